// The main window on the demo show against what a start reckons with before the window exists:
// its least size is never more than window_fit's, so a size the View menu offers is one the next
// start keeps; the menu and the opening place come from the window's own screen.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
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

    const QSizeF screen = QSizeF(window->screen()->availableGeometry().size());
    QVariantList expected;
    for (const double scale : fit::offered_ui_scales(screen, QSizeF(least))) expected << scale;
    EXPECT_EQ(rig.w().uiScalesOffered(least.width(), least.height()), expected);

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
