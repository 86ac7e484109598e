// The main window on the demo show against what a start reckons with before the window exists:
// its least size is never more than window_fit's, so a size the View menu offers is one the next
// start keeps; the menu and the opening place come from the window's own screen, and the menu offers
// only the sizes the window's renderer draws whole.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>

#include "demo_show_window.h"
#include "workspace/window_fit.h"

namespace spotwright::test::workspace {
namespace {

namespace fit = spotwright::workspace::window_fit;

class WindowFit : public DemoShowWindow {};

TEST_F(WindowFit, TheLeastWindowIsNoMoreThanAStartReckonsWithAndTheMenuOffersWhatFits) {
    const QSize least = window->minimumSize();
    EXPECT_LE(least.width(), fit::LEAST_WINDOW_SIZE.width());
    EXPECT_LE(least.height(), fit::LEAST_WINDOW_SIZE.height());
    // Room for the desktop's own bars on the booth's smallest screen.
    EXPECT_LE(least.height() + fit::TITLE_BAR_ROOM, 800 - 40);

    // The offscreen platform has no OpenGL: the window is drawn in software, at one device pixel per
    // logical pixel, below which the software renderer draws a window cut off.
    ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    ASSERT_EQ(window->devicePixelRatio(), 1.0);
    const QSizeF screen = QSizeF(window->screen()->availableGeometry().size());
    QVariantList expected;
    for (const double scale : fit::offered_ui_scales(screen, QSizeF(least), 1.0)) expected << scale;
    const QVariantList offered = rig.w().uiScalesOffered(least.width(), least.height());
    EXPECT_EQ(offered, expected);
    EXPECT_FALSE(offered.contains(QVariant(0.75))) << "75 % is drawn cut off in software";

    const QVariantMap at = rig.w().windowPlacement(least.width(), least.height());
    const QRect placed(at.value(u"x"_qs).toInt(), at.value(u"y"_qs).toInt(), at.value(u"width"_qs).toInt(),
                       at.value(u"height"_qs).toInt());
    EXPECT_GE(placed.width(), least.width());
    EXPECT_GE(placed.height(), least.height());
    if (least.width() <= screen.width() && least.height() + fit::TITLE_BAR_ROOM <= screen.height()) {
        EXPECT_TRUE(window->screen()->availableGeometry().contains(placed)) << "whole on its screen";
    }
}

}  // namespace
}  // namespace spotwright::test::workspace
