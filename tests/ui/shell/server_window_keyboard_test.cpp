// A show run from the keyboard, on the real workspace with the demo show open at 1280 x 800: Ctrl+Z
// reaches the window's undo from a text field that has nothing of its own to undo, the number keys
// pick a tracker and recall a preset, and Tab runs from the top bar to the stage, then the right column.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "demo_show_window.h"
#include "ui/qml_shell/bridge/home_panels/home_presets_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_trackers_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"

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

// Ctrl+n picks tracker n on the plan and hands the stage the arrows; Alt+n recalls preset n. Both act
// from a text field without typing into it, a plain digit still types, and neither acts past the
// list or off the home view.
TEST_F(KeyboardShow, NumberKeysPickTrackerNAndRecallPresetN) {
    auto* topology = home_bridge<ui::qml_shell::TopologyBridge>("homeTopologyBridge");
    auto* presets = home_bridge<ui::qml_shell::HomePresetsBridge>("homePresetsBridge");
    ASSERT_TRUE(topology && presets);
    const QStringList names = topology->trackerNames();
    ASSERT_GE(names.size(), 2);
    QSignalSpy recalled(presets, &ui::qml_shell::HomePresetsBridge::presetApplied);

    QQuickItem* field = quick::item(window, u"presetNameField"_qs);
    field->forceActiveFocus(Qt::TabFocusReason);
    keys(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(topology->selectedTrackerName(), names[1]);
    EXPECT_TRUE(focus_within(u"homeCanvas"_qs)) << "the arrows now move the picked tracker";
    keys(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(topology->selectedTrackerName(), names[0]);

    field->forceActiveFocus(Qt::TabFocusReason);
    keys(Qt::Key_2, Qt::AltModifier);
    ASSERT_EQ(recalled.count(), 1);
    EXPECT_EQ(recalled.at(0).at(0).toString(), u"Duet"_qs) << "the second preset of the list";
    keys(Qt::Key_3);
    EXPECT_EQ(field->property("text").toString(), u"3"_qs) << "a plain digit types";
    EXPECT_EQ(recalled.count(), 1);

    keys(Qt::Key_9, Qt::ControlModifier);
    keys(Qt::Key_9, Qt::AltModifier);
    EXPECT_EQ(topology->selectedTrackerName(), names[0]) << "no tracker 9";
    EXPECT_EQ(recalled.count(), 1) << "no preset 9";

    rig.w().workspace_bridge()->openSetup(u"network"_qs);
    quick::settle(window);
    keys(Qt::Key_2, Qt::ControlModifier);
    keys(Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(topology->selectedTrackerName(), names[0]);
    EXPECT_EQ(recalled.count(), 1) << "off the home view";
}

// From the window's start Tab runs through the top bar first (the menus, the live area, the view
// switch), then the stage, then the right column, and the left column after it.
TEST_F(KeyboardShow, TabRunsFromTheTopBarToTheStageThenTheRightColumn) {
    QStringList stops;
    for (int i = 0; i < 60; ++i) {
        keys(Qt::Key_Tab);
        QQuickItem* item = window->activeFocusItem();
        stops << (item ? item->objectName() : QString());
    }
    const QStringList first{u"projectMenuButton"_qs, u"editMenuButton"_qs,   u"setupMenuButton"_qs,
                            u"toolsMenuButton"_qs,   u"viewMenuButton"_qs,   u"showMenuButton"_qs,
                            u"helpMenuButton"_qs,    u"showModeButton"_qs,   u"homeTab"_qs,
                            u"setupTab"_qs,          u"toggleLeftColumn"_qs, u"toggleRightColumn"_qs,
                            u"homeCanvas"_qs};
    EXPECT_EQ(stops.mid(0, first.size()).join(u' ').toStdString(), first.join(u' ').toStdString());
    const qsizetype right = stops.indexOf(u"trackingDeadzoneSlider"_qs);
    const qsizetype left = stops.indexOf(u"trackerDraftField"_qs);
    const qsizetype again = stops.indexOf(u"projectMenuButton"_qs, 1);
    EXPECT_TRUE(first.size() < right && right < left && left < again)
        << "right column " << right << ", left column " << left << ", menus again " << again;
}

}  // namespace
}  // namespace spotwright::test::workspace
