// A show run from the keyboard, on the real workspace with the demo show open at 1280 x 800: Ctrl+Z
// reaches the window's undo from a text field that has nothing of its own to undo.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "demo_show_window.h"
#include "ui/qml_shell/bridge/home_trackers_bridge.h"

namespace spotwright::test::workspace {
namespace {

namespace quick = test::quick;

class KeyboardShow : public DemoShowWindow {
protected:
    template <typename Bridge>
    Bridge* home_bridge(const char* name) {
        for (const auto& [context_name, object] : rig.w().home->qml_context_properties())
            if (context_name == QLatin1String(name)) return qobject_cast<Bridge*>(object);
        return nullptr;
    }
    // A key, then the pass of the event loop that closes an undo step.
    void keys(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(window, Qt::Key(key), mods);
        QCoreApplication::processEvents();
        quick::settle(window);
    }
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
        quick::settle(window);
    }
    std::string trackers() {
        return home_bridge<ui::qml_shell::HomeTrackersBridge>("homeTrackersBridge")
            ->trackers()
            .join(u',')
            .toStdString();
    }
    // The focused item is the named one or lies inside it.
    bool focus_within(const QString& name) const {
        for (QQuickItem* item = window->activeFocusItem(); item; item = item->parentItem())
            if (item->objectName() == name) return true;
        return false;
    }
};

// Adding a tracker with Enter leaves the name field, so Ctrl+Z undoes the add; in a field that has
// nothing of its own to undo Ctrl+Z is the window's too, while a field's own typing comes back first.
TEST_F(KeyboardShow, CtrlZUndoesTheAddFromTheNameFieldAndFromAFieldWithNothingToUndo) {
    const std::string before = trackers();
    const std::string added = before + ",Keys";
    QQuickItem* draft = quick::item(window, u"trackerDraftField"_qs);
    draft->forceActiveFocus(Qt::TabFocusReason);
    type(u"Keys"_qs);
    keys(Qt::Key_Return);
    ASSERT_EQ(trackers(), added);
    ASSERT_TRUE(rig.w().canUndo());
    EXPECT_TRUE(focus_within(u"trackerList"_qs)) << "the list took the keys from the name field";
    keys(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(trackers(), before) << "the add was undone";

    // Redone, then undone again from a field that was only given the focus.
    keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(trackers(), added);
    QQuickItem* preset_name = quick::item(window, u"presetNameField"_qs);
    preset_name->forceActiveFocus(Qt::TabFocusReason);
    type(u"ab"_qs);
    keys(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(preset_name->property("text").toString(), QString()) << "the field's own typing first";
    EXPECT_EQ(trackers(), added);
    keys(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(trackers(), before) << "then the window's step";
    EXPECT_TRUE(preset_name->hasActiveFocus()) << "a reloaded list keeps its hands off the keys";
}

}  // namespace
}  // namespace spotwright::test::workspace
