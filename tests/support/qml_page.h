// A page, panel or window file of the interface loaded on its own for a test: a QQuickView set up as
// the program sets up its engine, the context properties the test publishes, and a warning guard
// that fails the test on any QML warning. Items are found by objectName through the visual tree,
// since the delegates of views and repeaters have a visual parent only. Keyboard helpers act as an
// operator at the keyboard does: focus the control, then press a key on the window.
// Header only, for the test programs that link the user interface library; GUI thread only.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSize>
#include <QString>
#include <QTest>
#include <QVariant>

#include "support/qml_warnings.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::test {

class QmlPage {
public:
    QmlPage() {
        guard.watch(*view.engine());
        ui::qml_shell::registry::configure_engine(*view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
    }

    // Publishes `object` to the file under `name`; call before load().
    void publish(const QString& name, QObject* object) {
        view.rootContext()->setContextProperty(name, object);
    }

    // Loads `file`, a path below the QML assets folder ("spotwright/setup/PatchPage.qml"), at `size`,
    // and waits until the window is exposed. A file that does not load fails the running test;
    // callers check with ASSERT_NO_FATAL_FAILURE.
    void load(const QString& file, QSize size) {
        view.resize(size);
        view.setSource(QUrl::fromLocalFile(QDir(ui::qml_shell::registry::assets_qml_dir()).filePath(file)));
        ASSERT_EQ(view.status(), QQuickView::Ready) << file.toStdString();
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // The item named `name` at or below `root`, or nullptr.
    static QQuickItem* find_item(QQuickItem* root, const QString& name) {
        if (root == nullptr) return nullptr;
        if (root->objectName() == name) return root;
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = find_item(child, name)) return found;
        }
        return nullptr;
    }
    // The item named `name`, or nullptr without a failure (for items that come and go).
    QQuickItem* find(const QString& name) const { return find_item(view.rootObject(), name); }
    // The item named `name`; a missing one fails the running test and gives nullptr.
    QQuickItem* item(const QString& name) const {
        QQuickItem* found = find(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // A property of the named item; an invalid value when the item is missing (a failure too).
    QVariant prop(const QString& name, const char* property) const {
        QQuickItem* found = item(name);
        return found ? found->property(property) : QVariant();
    }

    // Gives the named control the keyboard focus.
    void focus(const QString& name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr);
        found->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(found->hasActiveFocus()) << name.toStdString();
    }
    // Focuses the named control and presses one key on it.
    void press(const QString& name, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        ASSERT_NO_FATAL_FAILURE(focus(name));
        QTest::keyClick(&view, key, modifiers);
    }
    // Presses a button the way an operator at the keyboard does, once it is visible and enabled:
    // focus, then Space.
    void activate(const QString& name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return found->isVisible() && found->isEnabled(); }, 10000))
            << name.toStdString();
        press(name, Qt::Key_Space);
    }
    // Types text into whatever has the focus. QTest types into widgets only; a window gets its
    // text one key at a time.
    void type(const QString& text) {
        for (QChar c : text) QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, c, Qt::NoModifier);
    }
    // A left click at the centre of the named item, which must be visible and enabled.
    void click(const QString& name, Qt::KeyboardModifiers modifiers = {}) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible() && target->isEnabled()) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, modifiers, centre.toPoint());
    }

    // Declared before the view, so the view and its engine are gone before the guard checks.
    QmlWarningGuard guard;
    QQuickView view;
};

}  // namespace spotwright::test
