// The home side column's tracker list and topology plan panels, loaded over real bridges: no QML
// warning, and the keyboard and pointer reach the bridges' slots.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "core/json.h"
#include "panel_view_support.h"
#include "ui/qml_shell/pages/home_topology_host.h"
#include "ui/qml_shell/pages/home_trackers_host.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::parse_json;
using test::PanelView;

TEST(HomeTrackersPanel, TheKeyboardAddsMovesRenamesAndDeletes) {
    // The second argument answers the colour question with a fixed value, so the C key further
    // down gets its colour without a dialog.
    QmlHomeTrackersHost host(nullptr,
                             [](const QColor&, QWidget*, const QString&) { return QColor(1, 2, 3); });
    HomeTrackersBridge& bridge = *host.bridge();
    // Bass starts hidden while Lead is not named in the visibility record and so starts shown.
    // That is why a single Space on Lead later reads as false.
    host.set_trackers({"Lead", "Bass"}, Json(), Json(), parse_json(R"({"Bass": false})"));
    PanelView panel(u"HomeTrackersPanel.qml"_qs, u"homeTrackersBridge"_qs, &bridge, QSize(320, 420));

    // The draft keeps its spaces while it is typed; the trim to "Keys" happens when Return adds
    // the tracker, which also empties the draft on both the bridge and the field.
    panel.focus(u"trackerDraftField"_qs);
    panel.type(u"  Keys "_qs);
    EXPECT_EQ(bridge.draftName(), u"  Keys "_qs);
    panel.key(Qt::Key_Return);
    EXPECT_EQ(host.trackers(), (QStringList{"Lead", "Bass", "Keys"}));
    EXPECT_EQ(bridge.draftName(), "");
    EXPECT_EQ(panel.item(u"trackerDraftField"_qs)->property("text").toString(), "");
    EXPECT_EQ(panel.item(u"trackerName2"_qs)->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(panel.item(u"trackerNumber2"_qs)->property("text").toString(), "3");

    // The list took the keys, on the new tracker.
    EXPECT_TRUE(panel.item(u"trackerList"_qs)->hasActiveFocus());
    // The steps from here on share one current row. It starts on the new tracker, row 2, so two
    // Ups reach Lead in row 0.
    panel.key(Qt::Key_Up);
    panel.key(Qt::Key_Up);  // row 0
    // Ctrl+Down moves the tracker, and the current row goes with it: Lead is now row 1, so the
    // Space that follows hides index 1 and not Bass.
    panel.key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(host.trackers(), (QStringList{"Bass", "Lead", "Keys"}));
    panel.key(Qt::Key_Space);  // Lead hides
    EXPECT_FALSE(host.get_visibility()[1].second);
    panel.key(Qt::Key_C);
    EXPECT_EQ(host.get_color("Lead"), (tracking::canvas::Rgb{1, 2, 3}));

    // F2 asks for the new name through a signal whose fourth argument is the present name. The
    // test answers it with a rejection, so Lead still has its name when the second way of renaming
    // starts.
    QSignalSpy input(&bridge, &HomeTrackersBridge::inputRequested);
    panel.key(Qt::Key_F2);
    ASSERT_EQ(input.count(), 1);
    EXPECT_EQ(input.at(0).at(3).toString(), "Lead");
    bridge.handleInputRejected();

    // Return has two meanings here: on the list it opens the editor, in the editor it commits. The
    // typed text replaces the old name, since the result is "Vox" and not "LeadVox".
    panel.key(Qt::Key_Return);  // rename in place
    QQuickItem* editor = panel.item(u"trackerNameEditor"_qs);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->hasActiveFocus());
    panel.type(u"Vox"_qs);
    panel.key(Qt::Key_Return);
    EXPECT_EQ(host.trackers(), (QStringList{"Bass", "Vox", "Keys"}));

    QSignalSpy confirm(&bridge, &HomeTrackersBridge::confirmRequested);
    // The renamed tracker is still current in row 1, so Shift+Down extends the selection to Keys
    // in row 2. Delete then raises one question for both, and the trackers go when the bridge is
    // told it was accepted.
    panel.key(Qt::Key_Down, Qt::ShiftModifier);  // rows 1 and 2
    panel.key(Qt::Key_Delete);
    ASSERT_EQ(confirm.count(), 1);
    EXPECT_EQ(confirm.at(0).at(0).toString(), "Delete Trackers");
    bridge.handleConfirmAccepted();
    EXPECT_EQ(host.trackers(), QStringList{"Bass"});
}

TEST(HomeTrackersPanel, DraggingARowByItsGripMovesTheTracker) {
    QmlHomeTrackersHost host;
    host.set_trackers({"A", "B", "C"}, Json(), Json(), Json());
    PanelView panel(u"HomeTrackersPanel.qml"_qs, u"homeTrackersBridge"_qs, host.bridge(), QSize(320, 420));
    // Gives the middle of a named item in scene coordinates, the form in which the drag takes its
    // start and end.
    auto centre = [&](const QString& name) {
        QQuickItem* found = panel.item(name);
        return found->mapToScene(QPointF(found->width() / 2, found->height() / 2)).toPoint();
    };
    // Both points are worked out before the drag starts, so the target is where row 2 lay at
    // first. A leaves row 0 and lands last, and B and C each move up one.
    panel.drag(centre(u"trackerGrip0"_qs), centre(u"trackerRow2"_qs));
    EXPECT_EQ(host.trackers(), (QStringList{"B", "C", "A"}));
    // The number belongs to the place and not to the tracker: the last row still reads 3 although
    // A now sits in it.
    EXPECT_EQ(panel.item(u"trackerNumber2"_qs)->property("text").toString(), "3");
}

// A tracker a remote operator holds keeps its whole name in the narrowest column; the chip with the
// operator's name gives way, and stays clear of the shown mark.
TEST(HomeTrackersPanel, AHeldTrackerKeepsItsNameAndTheLockChipGivesWay) {
    QmlHomeTrackersHost host;
    host.set_trackers({"Lead vocal", "Guitar"}, Json(), Json(), Json());
    // A property map takes the place of the canvas bridge, as QML reads remoteLocks by name. It is
    // declared before the panel and so outlives the view that refers to it.
    QQmlPropertyMap canvas_trackers;
    canvas_trackers.insert(
        u"remoteLocks"_qs,
        QVariantMap{{u"Guitar"_qs, QVariantMap{{u"operator"_qs, u"Follow spot balcony left"_qs},
                                               {u"address"_qs, u"10.200.0.2"_qs}}}});
    PanelView panel(u"HomeTrackersPanel.qml"_qs, u"homeTrackersBridge"_qs, host.bridge(), QSize(290, 360),
                    {{u"homeCanvasTrackersBridge"_qs, &canvas_trackers}});
    QQuickItem* name = panel.item(u"trackerName1"_qs);
    QQuickItem* chip = panel.item(u"trackerLock1"_qs);
    QQuickItem* mark = panel.item(u"trackerVisible1"_qs);
    ASSERT_TRUE(name && chip && mark);
    ASSERT_TRUE(chip->isVisible());
    EXPECT_EQ(name->property("text").toString(), u"Guitar"_qs);
    EXPECT_FALSE(name->property("truncated").toBool());
    // The implicit width is what the chip would take if it had room. A smaller real width shows
    // that the chip gave up the space, while the name above is not truncated.
    EXPECT_LT(chip->width(), chip->implicitWidth()) << "the chip elides";
    // Compares the right edge of one item with the left edge of the next in scene coordinates,
    // because the two may have different parents. Half a pixel of overlap is allowed: an edge at
    // 120.4 passes against 120, one at 120.6 fails.
    const auto left_of = [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF(a->width(), 0)).x() <= b->mapToScene(QPointF(0, 0)).x() + 0.5;
    };
    EXPECT_TRUE(left_of(name, chip));
    EXPECT_TRUE(left_of(chip, mark));
}

// A filled host with fixtures at height 0.8 and trackers at 0.2, far enough apart for a test to
// aim at one node by its plan coordinates. The data goes in first, since colours and positions
// refer to its ids and names.
struct PlanRig {
    PlanRig() {
        host.set_data(
            parse_json(
                R"([{"fixture_id": "1", "name": "<b>Spot</b> 1"}, {"fixture_id": "2", "name": "Wash"}])"),
            {"A", "B"}, Json());
        host.set_tracker_colors(std::vector<std::pair<QString, std::array<int, 3>>>{{"A", {244, 63, 94}}});
        host.set_layout_positions(parse_json(R"({"fixtures": {"1": [0.2, 0.8], "2": [0.8, 0.8]},
                                                 "trackers": {"A": [0.3, 0.2], "B": [0.7, 0.2]}})"));
    }
    QmlHomeTopologyHost host;
};

TEST(HomeTopologyPanel, PointerSelectsMovesAndAltDragAssigns) {
    PlanRig rig;
    TopologyBridge& bridge = *rig.host.bridge();
    PanelView panel(u"HomeTopologyPanel.qml"_qs, u"homeTopologyBridge"_qs, &bridge, QSize(360, 600));
    QSignalSpy layout(&bridge, &TopologyBridge::layoutPositionsChanged);
    QSignalSpy assigned(&bridge, &TopologyBridge::assignmentsChanged);

    QTest::mouseClick(panel.view.get(), Qt::LeftButton, {}, panel.plan_point(0.2, 0.8));
    EXPECT_EQ(bridge.selectedFixtureId(), "1");
    QTest::mouseClick(panel.view.get(), Qt::LeftButton, {}, panel.plan_point(0.7, 0.2));
    EXPECT_EQ(bridge.selectedTrackerName(), "B");
    // No node lies near the middle of the plan, so this click hits bare ground and drops the
    // selection.
    QTest::mouseClick(panel.view.get(), Qt::LeftButton, {}, panel.plan_point(0.5, 0.5));
    EXPECT_EQ(bridge.selectedTrackerName(), "");

    // A plain drag reports once, at its end, with the whole record. The result is compared with a
    // tolerance because the pointer moves in pixels and the record holds fractions of the plan.
    panel.drag(panel.plan_point(0.8, 0.8), panel.plan_point(0.6, 0.5));
    ASSERT_EQ(layout.count(), 1);
    const Json moved = qvariant_cast<Json>(layout.at(0).at(0)).at("fixtures").at("2");
    EXPECT_NEAR(moved.at(std::size_t{0}).as_double(), 0.6, 0.02);
    EXPECT_NEAR(moved.at(std::size_t{1}).as_double(), 0.5, 0.02);
    EXPECT_EQ(assigned.count(), 0);

    // With Alt held the same gesture links fixture 1 to the tracker under the drop point, A at
    // (0.3, 0.2), and leaves the layout count at 1.
    panel.drag(panel.plan_point(0.2, 0.8), panel.plan_point(0.3, 0.2), Qt::AltModifier);
    ASSERT_EQ(assigned.count(), 1);
    EXPECT_EQ(qvariant_cast<Json>(assigned.at(0).at(0)), parse_json(R"({"1": "A"})"));
    EXPECT_EQ(layout.count(), 1) << "an assignment does not move the fixture";

    // The fixture list's keyboard: Right steps fixture 2 to the first tracker.
    panel.focus(u"topologyFixtureList"_qs);
    panel.key(Qt::Key_Down);
    panel.key(Qt::Key_Down);
    panel.key(Qt::Key_Right);
    // Two fixtures may follow one tracker: giving A to fixture 2 does not take it from fixture 1.
    EXPECT_EQ(bridge.assignments(), parse_json(R"({"1": "A", "2": "A"})"));
    EXPECT_EQ(panel.item(u"topologyTrackerChoice0"_qs)->property("currentText").toString(), "A");
    EXPECT_EQ(panel.item(u"topologyTrackerChoice1"_qs)->property("currentText").toString(), "A");
    panel.key(Qt::Key_Return);
    EXPECT_EQ(bridge.selectedFixtureId(), "2");
    panel.focus(u"topologyPlan"_qs);
    panel.key(Qt::Key_Escape);
    EXPECT_EQ(bridge.selectedFixtureId(), "");
}

TEST(HomeView, ShowsBothPanelsOnceTheirBridgesArePublished) {
    QmlHomeTrackersHost trackers;
    PlanRig plan;
    trackers.set_trackers({"A", "B"}, Json(), Json(), Json());
    PanelView view(u"HomeView.qml"_qs, u"homeTrackersBridge"_qs, trackers.bridge(), QSize(1400, 860));
    // The second bridge is published after the view has loaded, so the page has to build the plan
    // panel when the context property turns up.
    view.view->rootContext()->setContextProperty(u"homeTopologyBridge"_qs, plan.host.bridge());
    EXPECT_NE(view.item(u"trackerRow1"_qs), nullptr);
    EXPECT_NE(view.item(u"fixtureNode_2"_qs), nullptr);
}

// Qt's own warnings (a view's complaints come in no QML category) while the catcher lives.
class QtWarnings {
public:
    QtWarnings() {
        _current = this;
        // The handler is a plain function and finds its catcher through _current, so that is set
        // before the handler goes in. The destructor works the other way round: it puts the old
        // handler back before clearing the pointer.
        _previous = qInstallMessageHandler(&QtWarnings::_handle);
    }
    ~QtWarnings() {
        qInstallMessageHandler(_previous);
        _current = nullptr;
    }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;
    QStringList messages;

private:
    static void _handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (_current && type != QtDebugMsg && type != QtInfoMsg) _current->messages.push_back(message);
        // Messages of all types go on to the handler that was there before, so an outer listener
        // loses nothing while this one collects.
        if (_current && _current->_previous) _current->_previous(type, context, message);
    }
    static inline QtWarnings* _current = nullptr;
    QtMessageHandler _previous = nullptr;
};

// A new patch with fewer fixtures lands while the fixture list is still making the rows below its
// view: every row of the new list is there, and the view never cancels a row by an index the new
// list no longer has.
TEST(HomeTopologyPanel, AShorterPatchWhileTheListIsStillBuildingLeavesNothingHalfMade) {
    const auto fixtures = [](int count) {
        core::JsonArray list;
        for (int i = 1; i <= count; ++i)
            list.push_back(
                core::JsonObject{{"fixture_id", std::to_string(i)}, {"name", "Spot " + std::to_string(i)}});
        return Json(std::move(list));
    };
    QmlHomeTopologyHost host;
    PanelView panel(u"HomeTopologyPanel.qml"_qs, u"homeTopologyBridge"_qs, host.bridge(), QSize(360, 520));
    // Work the engine does in the background waits until the test lets it: a row begun there stays
    // half made, as it is for a moment on a busy machine.
    struct HeldIncubation : QQmlIncubationController {
    } held;
    // This controller has no timer or frame to drive it, so asynchronous rows stand still until
    // incubateFor() is called. It is set after the panel has loaded, which keeps the panel's own
    // creation out of the hold.
    panel.view->engine()->setIncubationController(&held);
    QtWarnings warnings;
    host.set_data(fixtures(40), {"A"}, Json());
    panel.settle();
    // A view makes the rows below its end a moment after it laid out the others.
    QTest::qWait(400);
    // The list drops from 40 rows to 1 while rows further down are still begun but not finished,
    // which is the moment under test.
    host.set_data(fixtures(1), {"A"}, Json());
    panel.settle();
    // Gives the held work up to a second to run, so that a complaint from a leftover row arrives
    // before the warnings are read.
    held.incubateFor(1000);
    EXPECT_TRUE(warnings.messages.isEmpty()) << warnings.messages.join(u'\n').toStdString();
    EXPECT_NE(panel.item(u"topologyTrackerChoice0"_qs), nullptr);
}

// No data is ever set here: the plan item has to exist with no fixtures, trackers or positions.
TEST(HomeTopologyPanel, LoadsEmpty) {
    QmlHomeTopologyHost host;
    PanelView panel(u"HomeTopologyPanel.qml"_qs, u"homeTopologyBridge"_qs, host.bridge(), QSize(360, 600));
    EXPECT_NE(panel.item(u"topologyPlan"_qs), nullptr);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
