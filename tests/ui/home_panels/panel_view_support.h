// A panel file of assets/qml/spotwright/home in a view of its own over one published bridge, with
// the keyboard and pointer helpers the panel tests use. Fails the test on any QML warning.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <memory>
#include <utility>

#include "../../support/quick_window_support.h"
#include "support/qml_warnings.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::test {

// `name` is the context property the bridge is published under; `more` are further context
// properties the panel reads.
class PanelView {
public:
    PanelView(const QString& file, const QString& name, QObject* bridge, QSize size,
              const QList<std::pair<QString, QObject*>>& more = {}) {
        view = std::make_unique<QQuickView>();
        // Watched before anything is loaded, so warnings raised while the panel's QML is being
        // created count too.
        guard.watch(*view->engine());
        ui::qml_shell::registry::configure_engine(*view->engine());
        // Context properties go in before setSource: bindings are first evaluated during the load,
        // and a name not yet published would be a ReferenceError warning there. The context does
        // not own these objects, so the caller keeps them alive as long as the view.
        view->rootContext()->setContextProperty(u"uiTypography"_qs,
                                                ui::qml_shell::registry::typography_bridge());
        view->rootContext()->setContextProperty(name, bridge);
        for (const auto& [more_name, object] : more)
            view->rootContext()->setContextProperty(more_name, object);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setSource(QUrl::fromLocalFile(
            QDir(ui::qml_shell::registry::assets_qml_dir()).filePath(u"spotwright/home/"_qs + file)));
        EXPECT_EQ(view->status(), QQuickView::Ready);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }
    ~PanelView() { view.reset(); }

    // Grabbing the window renders a frame at once, which carries out pending polish and layout;
    // the image itself is dropped.
    void settle() { (void)view->grabWindow(); }
    QQuickItem* item(const QString& name) {
        settle();
        QQuickItem* found = quick::find_visual_item(view->rootObject(), name);
        // A missing item fails the test, but the call still returns, with null.
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    void focus(const QString& name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr);
        found->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(found->hasActiveFocus()) << name.toStdString();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view.get(), k, mods); }
    void type(const QString& text) {
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, view.get(), Qt::Key_unknown, c, Qt::NoModifier);
    }
    // The scene point at plan fractions (x, y).
    QPoint plan_point(double x, double y) {
        QQuickItem* plan = item(u"topologyPlan"_qs);
        // On a plan 400 by 200 the fractions (0.5, 0.25) give the item point (200, 50), which is
        // then mapped to where the plan lies in the scene and rounded to whole pixels.
        return plan->mapToScene(QPointF(x * plan->width(), y * plan->height())).toPoint();
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mousePress(view.get(), Qt::LeftButton, mods, from);
        for (int i = 1; i <= 5; ++i) {
            // Multiplying before dividing makes the fifth step land exactly on `to`: from (0,0) to
            // (10,3) the moves go to (2,1), (4,1), (6,2), (8,2) and (10,3).
            const QPoint at = from + (to - from) * i / 5;
            // No button changes during a move, but the left one is reported as held; without that
            // the move would read as a hover instead of a drag.
            QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                             mods);
            QCoreApplication::sendEvent(view.get(), &move);
        }
        QTest::mouseRelease(view.get(), Qt::LeftButton, mods, to);
    }

    // Declared before `view`, so it is still there when the view and its engine are torn down.
    test::QmlWarningGuard guard;
    std::unique_ptr<QQuickView> view;
};

}  // namespace spotwright::test
