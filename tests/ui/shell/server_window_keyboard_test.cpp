// A show run from the keyboard, on the real workspace with the demo show open at 1280 x 800: Ctrl+Z
// reaches the window's undo from a text field that has nothing of its own to undo, the number keys
// pick a tracker and recall a preset, F9 asks to go live and says what stands in the way, and Tab runs
// in reading order with a focus ring at every stop.
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "../server_window_support.h"
#include "demo_show_window.h"
#include "ui/qml_shell/bridge/home_panels/home_presets_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_trackers_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"

namespace spotwright::test::workspace {
namespace {

namespace quick = test::quick;
using test::shown_dialog;
using test::ShownDialog;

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
    EXPECT_EQ(presets->recalledPresetId(), recalled.at(0).at(1).toString()) << "the list marks it";
    keys(Qt::Key_3);
    EXPECT_EQ(field->property("text").toString(), u"3"_qs) << "a plain digit types";
    EXPECT_EQ(recalled.count(), 1);

    keys(Qt::Key_9, Qt::ControlModifier);
    EXPECT_EQ(topology->selectedTrackerName(), names[0]) << "no tracker 9 of the show's six";
    // The show has ten presets: the ninth is there to recall.
    keys(Qt::Key_9, Qt::AltModifier);
    ASSERT_EQ(recalled.count(), 2);
    EXPECT_EQ(recalled.at(1).at(0).toString(), u"Encore"_qs);

    rig.w().workspace_bridge()->openSetup(u"network"_qs);
    quick::settle(window);
    keys(Qt::Key_2, Qt::ControlModifier);
    keys(Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(topology->selectedTrackerName(), names[0]);
    EXPECT_EQ(recalled.count(), 2) << "off the home view";
}

// F9 on the demo show, which has no output row on: going live is refused in one message, in the
// one dialog style, that names where an output row is turned on; it offers no Go live, and once
// dismissed nothing else follows.
TEST_F(KeyboardShow, GoingLiveWithNoOutputRowIsRefusedInOneMessage) {
    keys(Qt::Key_F9);
    const ShownDialog asked = shown_dialog(window);
    ASSERT_TRUE(asked.open);
    EXPECT_EQ(asked.title, u"DMX not configured"_qs);
    EXPECT_EQ(asked.body,
              u"No DMX output row is on, so nothing would reach the rig: going live is refused until one "
              "is. Turn an output row on in Setup \u203a Network."_qs);
    EXPECT_EQ(asked.accept, u"OK"_qs);
    EXPECT_TRUE(asked.reject.isEmpty()) << "a question about a refused go-live";
    EXPECT_EQ(asked.severity, u"warning"_qs);
    keys(Qt::Key_Return);
    EXPECT_FALSE(shown_dialog(window).open) << "a second message followed";
    EXPECT_FALSE(rig.w().runtime_bridge()->showModeEnabled());
}

// A focus ring shows for the focused item: a shown SwFocusRing in it (or in the control it is part
// of), or the focus-coloured edge a text field or a box of choices draws round itself.
bool ring_shown(QQuickItem* focused) {
    const auto shown_ring = [](auto&& self, QQuickItem* item) -> bool {
        if (!item->isVisible()) return false;
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(u"SwFocusRing"_qs) &&
            item->property("shown").toBool())
            return true;
        for (QQuickItem* child : item->childItems())
            if (self(self, child)) return true;
        return false;
    };
    QQuickItem* control = focused;
    for (QQuickItem* at = focused; at; at = at->parentItem())
        if (at->inherits("QQuickControl")) {
            control = at;
            break;
        }
    if (shown_ring(shown_ring, control)) return true;
    const auto* edge = control->property("background").value<QQuickItem*>();
    if (!edge) return false;
    const QObject* pen = edge->property("border").value<QObject*>();
    return pen && pen->property("width").toDouble() >= 2 &&
           pen->property("color").value<QColor>() == QColor(u"#60a5fa"_qs);
}

// The item's box lies inside every area that clips it (a scrolled form, a list) and inside the
// window: the operator sees where the keys are.
bool in_sight(QQuickItem* item) {
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
        if (!at->clip()) continue;
        const QRectF area = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
        if (!area.adjusted(-1, -1, 1, 1).contains(box)) return false;
    }
    return QRectF(QPointF(0, 0), item->window()->size()).adjusted(-1, -1, 1, 1).contains(box);
}

// From the window's start Tab runs in reading order: the top bar (the menus, the live area, the view
// switch), the left column (trackers, presets, the plan), the stage, then the right column, and round
// to the menus again. Every stop shows its focus ring, the stage too with the pointer resting on it
// as an operator's does.
TEST_F(KeyboardShow, TabRunsInReadingOrderWithAFocusRingAtEveryStop) {
    QQuickItem* stage = quick::item(window, u"homeCanvasStage"_qs);
    QTest::mouseMove(window, stage->mapToScene(QPointF(stage->width() / 2, stage->height() / 2)).toPoint());
    QStringList stops;
    QStringList without_ring;
    for (int i = 0; i < 80; ++i) {
        keys(Qt::Key_Tab);
        QQuickItem* item = window->activeFocusItem();
        // A field inside a control (a spin box's number) goes by the control's name.
        QQuickItem* named = item;
        while (named && named->objectName().isEmpty()) named = named->parentItem();
        stops << (named ? named->objectName() : QString());
        if (!item || !ring_shown(item)) without_ring << stops.back();
        if (i > 0 && stops.back() == u"projectMenuButton"_qs) break;
    }
    const QStringList top{u"projectMenuButton"_qs, u"editMenuButton"_qs, u"setupMenuButton"_qs,
                          u"toolsMenuButton"_qs,   u"viewMenuButton"_qs, u"showMenuButton"_qs,
                          u"helpMenuButton"_qs,    u"showModeButton"_qs, u"homeTab"_qs,
                          u"setupTab"_qs};
    EXPECT_EQ(stops.mid(0, top.size()).join(u' ').toStdString(), top.join(u' ').toStdString());
    // One stop of each area, in the order they are read.
    const QStringList areas{u"trackerDraftField"_qs, u"trackerList"_qs,  u"presetNameField"_qs,
                            u"presetList"_qs,        u"topologyPlan"_qs, u"topologyFixtureList"_qs,
                            u"toggleLeftColumn"_qs,  u"homeCanvas"_qs,   u"trackingDeadzoneSlider"_qs};
    qsizetype last = top.size() - 1;
    for (const QString& area : areas) {
        const qsizetype at = stops.indexOf(area, last + 1);
        EXPECT_GT(at, last) << area.toStdString() << " in " << stops.join(u' ').toStdString();
        if (at > last) last = at;
    }
    EXPECT_EQ(stops.back(), u"projectMenuButton"_qs) << "round to the menus";
    EXPECT_TRUE(without_ring.isEmpty()) << "no ring at " << without_ring.join(u", ").toStdString();
}

// With a fixture selected the right column holds its attributes, taller than the panel: every stop
// Tab reaches is scrolled into sight with its ring, and two passes round the window stop at the same
// controls (the plan's list is one stop, its rows' choices none of their own).
TEST_F(KeyboardShow, WithAFixtureSelectedEveryTabStopIsInSightAndEachPassTheSame) {
    home_bridge<ui::qml_shell::TopologyBridge>("homeTopologyBridge")->selectFixtureId(u"1"_qs);
    quick::settle(window);
    QList<QStringList> passes;
    QStringList out_of_sight;
    QStringList without_ring;
    QStringList pass;
    for (int i = 0; i < 200 && passes.size() < 2; ++i) {
        keys(Qt::Key_Tab);
        QQuickItem* item = window->activeFocusItem();
        ASSERT_NE(item, nullptr);
        QQuickItem* named = item;
        while (named && named->objectName().isEmpty()) named = named->parentItem();
        const QString name = named ? named->objectName() : QString();
        if (name == u"projectMenuButton"_qs && !pass.isEmpty()) {
            passes << pass;
            pass.clear();
        }
        pass << name;
        if (!in_sight(item)) out_of_sight << name;
        if (!ring_shown(item)) without_ring << name;
    }
    ASSERT_EQ(passes.size(), 2) << "Tab came round to the menus twice";
    EXPECT_EQ(passes[1].join(u' ').toStdString(), passes[0].join(u' ').toStdString()) << "the same stops";
    EXPECT_TRUE(out_of_sight.isEmpty()) << "out of sight: " << out_of_sight.join(u", ").toStdString();
    EXPECT_TRUE(without_ring.isEmpty()) << "no ring at " << without_ring.join(u", ").toStdString();
    for (const QString& stop : passes[0])
        EXPECT_FALSE(stop.startsWith(u"topologyTrackerChoice"_qs)) << "a row's choice is no stop";
}

// The arrows move through the whole of the plan's fixture list, past the rows in sight, and the
// selection follows; Right assigns the current fixture the next tracker.
TEST_F(KeyboardShow, TheArrowsMoveThroughThePlansListWithTheSelection) {
    auto* topology = home_bridge<ui::qml_shell::TopologyBridge>("homeTopologyBridge");
    QQuickItem* list = quick::item(window, u"topologyFixtureList"_qs);
    ASSERT_TRUE(topology && list);
    list->forceActiveFocus(Qt::TabFocusReason);
    keys(Qt::Key_Down);
    EXPECT_EQ(topology->selectedFixtureId(), u"1"_qs);
    for (int i = 0; i < 11; ++i) keys(Qt::Key_Down);
    EXPECT_EQ(topology->selectedFixtureId(), u"12"_qs) << "the twelfth row, far below the first three";
    EXPECT_EQ(list->property("currentIndex").toInt(), 11);
    QQuickItem* row = list->property("currentItem").value<QQuickItem*>();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(in_sight(row)) << "the current row is scrolled into sight";
    keys(Qt::Key_Up);
    EXPECT_EQ(topology->selectedFixtureId(), u"11"_qs);
    const core::Json before = topology->assignments();
    EXPECT_EQ(before.find("11"), nullptr) << "the demo leaves it to no tracker";
    keys(Qt::Key_Right);
    const core::Json after = topology->assignments();
    ASSERT_NE(after.find("11"), nullptr);
    EXPECT_EQ(QString::fromStdString(after.at("11").as_string()), topology->trackerNames().value(0))
        << "from none to the first tracker";
    EXPECT_TRUE(list->hasActiveFocus()) << "the list keeps the keys";
}

// Alt+n recalls preset n and the list shows it: its row is current, in sight, and picked, so Recall
// sends it again.
TEST_F(KeyboardShow, ARecalledPresetIsTheOneTheListShows) {
    auto* presets = home_bridge<ui::qml_shell::HomePresetsBridge>("homePresetsBridge");
    QQuickItem* list = quick::item(window, u"presetList"_qs);
    ASSERT_TRUE(presets && list);
    presets->setSelectedName(u"Walk-in"_qs);
    quick::settle(window);
    keys(Qt::Key_7, Qt::AltModifier);
    EXPECT_EQ(presets->selectedName(), u"Drum solo"_qs) << "the picked preset is the recalled one";
    EXPECT_EQ(list->property("currentIndex").toInt(), 6);
    QQuickItem* row = list->property("currentItem").value<QQuickItem*>();
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(in_sight(row)) << "the recalled row is scrolled into sight";
}

}  // namespace
}  // namespace spotwright::test::workspace
