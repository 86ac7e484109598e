// At 1280 x 800, the smallest screen the booth is given, every control of the main window's home
// view and of each setup page can be reached: scrolled into view by the lists and pages it lies in,
// its middle lies inside the window and inside every clipping parent. The window runs on the real
// workspace with the demo show opened.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "demo_show_window.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"

namespace spotwright::test::workspace {
namespace {

namespace quick = test::quick;

bool is_control(const QQuickItem* item) {
    for (const char* type : {"QQuickAbstractButton", "QQuickTextInput", "QQuickComboBox", "QQuickSlider",
                             "QQuickSpinBox", "QQuickTextEdit"}) {
        if (item->inherits(type)) return true;
    }
    return false;
}

// A control inside another (a spin box's field, a combo box's text) is reached with it.
bool inside_control(const QQuickItem* item) {
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem())
        if (is_control(up)) return true;
    return false;
}

void collect(QQuickItem* item, std::vector<QQuickItem*>& out) {
    if (!item->isVisible() || item->opacity() <= 0.0) return;
    if (is_control(item) && item->isEnabled() && item->width() > 0 && item->height() > 0 &&
        !inside_control(item))
        out.push_back(item);
    for (QQuickItem* child : item->childItems()) collect(child, out);
}

QString describe(const QQuickItem* item) {
    QString text = item->property("text").toString();
    return QStringLiteral("%1 '%2' %3")
        .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName(), text.left(40));
}

// Scrolls each flickable the item lies in so the item's middle is in its view.
void scroll_into_view(QQuickItem* item) {
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable")) continue;
        const QPointF mid = item->mapToItem(up, QPointF(item->width() / 2, item->height() / 2));
        const auto axis = [&](const char* pos, const char* origin, const char* size, double view, double at) {
            const double content = up->property(size).toDouble();
            const double lo = up->property(origin).toDouble();
            const double current = up->property(pos).toDouble();
            if (at >= 0 && at <= view) return;
            const double wanted = std::clamp(current + at - view / 2, lo, std::max(lo, lo + content - view));
            up->setProperty(pos, wanted);
        };
        axis("contentX", "originX", "contentWidth", up->width(), mid.x());
        axis("contentY", "originY", "contentHeight", up->height(), mid.y());
    }
}

// Why the item cannot be reached, or "" when it can.
QString unreachable(QQuickWindow* window, QQuickItem* item) {
    scroll_into_view(item);
    quick::settle(window);
    const QPointF mid = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(0, 0, window->width(), window->height()).contains(mid))
        return QStringLiteral("%1 lies outside the window at (%2, %3)")
            .arg(describe(item))
            .arg(mid.x())
            .arg(mid.y());
    for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->clip()) continue;
        const QRectF shown = up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
        if (!shown.contains(mid))
            return QStringLiteral("%1 is cut off by %2").arg(describe(item), describe(up));
    }
    return {};
}

class ReachAt1280x800 : public DemoShowWindow {
protected:
    // Every control shown now, each reachable.
    QStringList walk() {
        quick::settle(window);
        std::vector<QQuickItem*> controls;
        collect(window->contentItem(), controls);
        EXPECT_GT(controls.size(), 10u) << "the walk found the controls";
        QStringList problems;
        for (QQuickItem* control : controls) {
            const QString why = unreachable(window, control);
            if (!why.isEmpty()) problems << why;
        }
        return problems;
    }
};

TEST_F(ReachAt1280x800, EveryControlOfTheHomeViewAndOfEachSetupPage) {
    ASSERT_EQ(window->width(), 1280);
    EXPECT_EQ(walk().join(u'\n').toStdString(), "") << "home";
    for (const char* page : {"network", "patch", "remote", "video", "midi", "dmx"}) {
        rig.w().workspace_bridge()->openSetup(QString::fromLatin1(page));
        quick::settle(window);
        EXPECT_EQ(walk().join(u'\n').toStdString(), "") << page;
    }
}

}  // namespace
}  // namespace spotwright::test::workspace
