// The position calibration bridge: workflow states, the order of its signals with re-entering
// listeners, the mesh reconciliation, the capture session, the fit and the zone record, the texts.
#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "calibration_panel_test_support.h"
#include "core/calibration_math.h"
#include "core/json.h"
#include "core/loose_values.h"
#include "support/log_capture.h"

namespace spotwright::ui::qml_shell {
namespace {

using qml_shell::CalibState;
using test::calibration::REFRESH_ORDER;
using test::calibration::WiredBridge;

// The corners in order around the square. Aims are tied to a point's index, so SQUARE.mid(1)
// shifts each remaining corner down by one and SQUARE.mid(2) leaves (1, 1) and (0, 1) as points 0
// and 1.
const QList<QPointF> SQUARE = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}};

// An n by n mesh over 0 to 1, row by row. For n = 3 the step is 0.5 and index 4 is (0.5, 0.5). n
// must be at least 2, as n - 1 is the divisor.
QList<QPointF> grid(int n) {
    QList<QPointF> points;
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) points.push_back({col / double(n - 1), row / double(n - 1)});
    return points;
}

// The aim recorded at old point i in the record helpers below.
PanTiltValue aim(int i) {
    // Point 0 gives (1000, 500) and point 3 gives (4000, 2000). The pairs differ from point to
    // point and pan differs from tilt, so an aim at the wrong index or a swapped pair shows up in
    // a comparison.
    return {1000 * (i + 1), 500 * (i + 1)};
}

core::Json points_json(const QList<QPointF>& points) {
    core::JsonArray out;
    for (const QPointF& p : points) out.push_back(core::JsonArray{p.x(), p.y()});
    return out;
}

// A zone record with `points`, fixture A's aims aim(i) at `valued` and A completed when asked.
core::Json record(const QList<QPointF>& points, const QList<int>& valued, bool completed) {
    // Indexes are stored as string keys. They are not checked against the points, so a test can
    // build a record whose aims name points that do not exist.
    core::JsonObject values;
    for (int i : valued) values.set(std::to_string(i), core::JsonArray{aim(i).first, aim(i).second});
    core::JsonObject calib;
    // Without aims, fixture A is left out of calib_data altogether. Completion is set
    // independently, so a record can name A as completed with no aims at all.
    if (!valued.isEmpty()) calib.set("A", std::move(values));
    core::JsonArray done;
    if (completed) done.push_back("A");
    return core::JsonObject{{"mesh_points", points_json(points)},
                            {"calib_data", std::move(calib)},
                            {"completed_fixtures", std::move(done)}};
}

QList<int> all_of(const QList<QPointF>& points) {
    QList<int> out;
    for (int i = 0; i < points.size(); ++i) out << i;
    return out;
}

// The state before any zone, mesh or fixture. The current row is -1 when nothing is selected, and
// even an empty bridge saves all three keys of the zone record.
TEST(CalibrationPanelBridge, ANewBridgeIsIdleAndEmpty) {
    CalibrationPanelBridge bridge;
    EXPECT_EQ(bridge.state(), CalibState::IDLE);
    EXPECT_FALSE(bridge.showContent());
    EXPECT_EQ(bridge.activeZone(), "");
    EXPECT_EQ(bridge.step1State(), "idle");
    EXPECT_EQ(bridge.meshButtonLabel(), "Start Mesh");
    EXPECT_FALSE(bridge.meshButtonChecked());
    EXPECT_TRUE(bridge.meshButtonEnabled());
    EXPECT_FALSE(bridge.clearButtonEnabled());
    EXPECT_EQ(bridge.pointsLabel(), "0 / 24 points");
    EXPECT_FALSE(bridge.calibrating());
    EXPECT_FALSE(bridge.allVisited());
    EXPECT_FALSE(bridge.canStart());
    EXPECT_EQ(bridge.startLabelIdle(), "Start Calibration");
    EXPECT_FALSE(bridge.completed());
    EXPECT_EQ(bridge.calibrationSummary(), "");
    EXPECT_EQ(bridge.statusText(), "Add points first");
    EXPECT_EQ(bridge.fixtureLabel(), "");
    EXPECT_EQ(bridge.pointStatus(), "");
    EXPECT_FALSE(bridge.pointStatusVisible());
    EXPECT_EQ(bridge.fixturesDone(), "");
    EXPECT_TRUE(bridge.rows().isEmpty());
    EXPECT_FALSE(bridge.tableVisible());
    EXPECT_EQ(bridge.currentRow(), -1);
    EXPECT_EQ(bridge.current_fixture_id(), "");
    EXPECT_EQ(bridge.current_fixture_label(), "");
    EXPECT_TRUE(bridge.get_transforms().empty());
    EXPECT_EQ(core::dump_json(bridge.get_save_data()),
              R"({"mesh_points": [], "calib_data": {}, "completed_fixtures": []})");
}

TEST(CalibrationPanelBridge, EveryRefreshEmitsTheTwentyNotifiesInOrder) {
    WiredBridge wb;
    wb.bridge.startMeshEdit();
    // The notifies come first and the event signal last, so a listener of mesh_edit_started
    // already reads the new state. raw() lists each notify by itself, where events() in the other
    // tests shows one refresh as a single entry.
    QStringList expected = REFRESH_ORDER;
    expected << "mesh_edit_started";
    EXPECT_EQ(wb.recorder.raw(), expected);
    wb.recorder.clear();
    wb.bridge.startMeshEdit();  // the same state again still refreshes everything
    EXPECT_EQ(wb.recorder.raw(), expected);
}

TEST(CalibrationPanelBridge, PropertiesFollowStateFixtureAndVisits) {
    WiredBridge wb;
    CalibrationPanelBridge& b = wb.bridge;
    // One point makes a locked mesh here, because loading does not ask for the three points that
    // the mesh button asks for.
    b.load_save_data(record({{0.5, 0.5}}, {}, false));
    EXPECT_EQ(b.state(), CalibState::MESH_LOCKED);
    EXPECT_FALSE(b.canStart()) << "no fixture";
    b.set_current_fixture("7");
    EXPECT_TRUE(b.canStart()) << "one point is enough to start";
    EXPECT_EQ(b.fixtureLabel(), "7");
    // An open edit blocks starting, and the clear button is enabled only while an edit is open and
    // the canvas has points.
    b.startMeshEdit();
    EXPECT_FALSE(b.canStart());
    EXPECT_TRUE(b.clearButtonEnabled());
    wb.canvas_edit({});
    EXPECT_FALSE(b.clearButtonEnabled()) << "nothing to reset";
    wb.canvas_edit(SQUARE);
    b.finish_mesh_edit();
    EXPECT_FALSE(b.clearButtonEnabled());
    b.startStopCalibration();
    EXPECT_FALSE(b.canStart());
    EXPECT_FALSE(b.meshButtonEnabled());
    EXPECT_EQ(b.meshButtonLabel(), "Edit Mesh");
    EXPECT_EQ(b.step1State(), "done");
    EXPECT_EQ(b.statusText(), "Calibrating: 7");
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(b.allVisited()) << i;
        // allVisited() stays false until the fourth point has its report. Point 0 is given the
        // pair 0, 0, which counts as a recorded aim like any other.
        b.on_point_clicked(i);
        b.on_fixture_values_changed(100 * i, 200 * i);
    }
    EXPECT_TRUE(b.allVisited());
    b.startStopCalibration();
    EXPECT_EQ(b.state(), CalibState::COMPUTED);
    EXPECT_TRUE(b.allVisited()) << "a completed session keeps its visits";
    EXPECT_EQ(b.startLabelIdle(), "Edit Calibration");
    EXPECT_EQ(b.calibrationSummary(), "Calibration ready for tracking (save the project to keep it).");
    EXPECT_EQ(b.fixturesDone(), "1 fixture calibrated ✓");
    // A second fixture completed on the same mesh adds to the count, and the text changes from
    // "fixture" to "fixtures".
    wb.calibrate("8", {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
    EXPECT_EQ(b.fixturesDone(), "2 fixtures calibrated ✓");
    // The state stays COMPUTED, since the maps belong to the zone, but starting and the summary
    // both need a selected fixture.
    b.set_current_fixture(QString());
    EXPECT_FALSE(b.canStart()) << "COMPUTED without a fixture";
    EXPECT_EQ(b.calibrationSummary(), "");
}

TEST(CalibrationPanelBridge, DialogAnswersGoToTheLatestRequestOnce) {
    CalibrationPanelBridge b;
    QStringList calls;
    // Only one request is pending at a time. The second one replaces the first with both of its
    // callbacks, so rejecting it must not run "cancel 1".
    b._confirm(
        "one", "", [&] { calls << "accept 1"; }, "Confirm", "danger", [&] { calls << "cancel 1"; });
    b._confirm("two", "", [&] { calls << "accept 2"; });
    b.handleConfirmRejected();
    EXPECT_TRUE(calls.isEmpty()) << "the second request has no cancel";
    b.handleConfirmAccepted();
    EXPECT_TRUE(calls.isEmpty()) << "a rejected request is answered";

    b._confirm(
        "three", "", [&] { calls << "accept 3"; }, "Confirm", "danger", [&] { calls << "cancel 3"; });
    // An answer uses the request up: the rejection that follows the acceptance finds nothing
    // pending, and "cancel 3" does not run.
    b.handleConfirmAccepted();
    b.handleConfirmRejected();
    EXPECT_EQ(calls, QStringList{"accept 3"});

    // A callback that asks again leaves the new request pending.
    calls.clear();
    // The outer request has to be cleared before its callback runs. Cleared afterwards, it would
    // take the inner request with it, and the second acceptance would do nothing.
    b._confirm("outer", "", [&] {
        calls << "outer";
        b._confirm("inner", "", [&] { calls << "inner"; });
    });
    b.handleConfirmAccepted();
    EXPECT_EQ(calls, QStringList{"outer"});
    b.handleConfirmAccepted();
    EXPECT_EQ(calls, (QStringList{"outer", "inner"}));

    QStringList texts;
    b._input("t", "l", "p", "v", [&](const QString& text) { texts << text; });
    // Empty text is a valid answer and reaches the callback. It also uses up the request, so
    // "late" is dropped, as is the text sent after a rejection. One entry remains in the end.
    b.handleInputConfirmed(QString());
    b.handleInputConfirmed("late");
    b._input("t", "l", "p", "v", [&](const QString& text) { texts << text; });
    b.handleInputRejected();
    b.handleInputConfirmed("after reject");
    EXPECT_EQ(texts, QStringList{QString()});
}

// finishMeshEdit_qml() is what the button calls, and it refuses one or two points with an alert.
// finish_mesh_edit() has no such minimum, as the programmatic case further down shows.
TEST(CalibrationPanelBridge, TheMeshButtonAsksForThreePoints) {
    for (int count : {1, 2}) {
        WiredBridge wb;
        wb.bridge.startMeshEdit();
        wb.canvas_edit(SQUARE.mid(0, count));
        wb.recorder.clear();
        wb.bridge.finishMeshEdit_qml();
        EXPECT_EQ(wb.recorder.events(), QStringList{"alertRequested(Not Enough Points)"});
        ASSERT_EQ(wb.recorder.alerts.size(), 1);
        EXPECT_EQ(
            wb.recorder.alerts[0].body,
            QString("You have %1 %2, but at least 3 are required for calibration.\n\nAdd more points or "
                    "clear the mesh.")
                .arg(count)
                .arg(count == 1 ? "point" : "points"));
        EXPECT_EQ(wb.recorder.alerts[0].severity, "warning");
        EXPECT_EQ(wb.bridge.state(), CalibState::MESH_EDIT);
        // The points drawn are still only on the canvas side: the label counts them, but
        // mesh_points() stays empty because the refused finish committed nothing.
        EXPECT_TRUE(wb.bridge.mesh_points().isEmpty());
        EXPECT_EQ(wb.bridge.pointsLabel(), QString("%1 / 24 points  ·  min. 3 required").arg(count));
    }

    WiredBridge programmatic;
    programmatic.edit_mesh(SQUARE.mid(0, 2));
    EXPECT_EQ(programmatic.bridge.state(), CalibState::MESH_LOCKED);
    EXPECT_TRUE(programmatic.recorder.alerts.isEmpty());

    // No points at all is not an error: the edit ends without an alert and the bridge returns to
    // IDLE, with the selection cleared between the two refreshes.
    WiredBridge empty;
    empty.bridge.startMeshEdit();
    empty.recorder.clear();
    empty.bridge.finishMeshEdit_qml();
    EXPECT_EQ(empty.bridge.state(), CalibState::IDLE);
    EXPECT_EQ(empty.recorder.events(),
              (QStringList{"refresh", "mesh_edit_stopped", "selected_point_changed(-1)", "refresh"}));
}

// One edit of a mesh: what was loaded, what the canvas reported, and where each old aim must end
// up. An index missing from expected must have no aim after the edit.
struct ReconcileRow {
    const char* what;
    QList<QPointF> old_points;
    QList<int> valued;  // old points with A's aim(i)
    bool completed;
    QList<QPointF> via;  // an intermediate canvas report, when not empty
    QList<QPointF> new_points;
    std::map<int, int> expected;  // new index -> old index whose aim it carries
    bool still_completed;
    CalibState state;
};

TEST(CalibrationPanelBridge, AnEditCarriesRecordedAimsToTheNewIndexes) {
    // This point is 2e-07 from old point 2 and 2e-07 from old point 5 in the list below, so both
    // are within the 1e-06 tolerance and the choice between them is made by index.
    const QPointF near_2a(0.5 + 2e-07, 0.5);
    const QList<QPointF> six = {{0, 0}, {1, 0}, {0.5, 0.5}, {1, 1}, {0, 1}, {0.5 + 4e-07, 0.5}};
    // A new point takes the aim of an old one when x and y each differ by less than 1e-06. The
    // axes are compared separately: a move of 9.9e-07 on both still matches, though the distance
    // is about 1.4e-06. Each old point is used once, so the second of two new points at one place
    // gets the next candidate or nothing. The fixture stays completed only if every new point has
    // an aim.
    const ReconcileRow rows[] = {
        {"delete the first of four",
         SQUARE,
         all_of(SQUARE),
         true,
         {},
         SQUARE.mid(1),
         {{0, 1}, {1, 2}, {2, 3}},
         true,
         CalibState::COMPUTED},
        {"add a fifth",
         SQUARE,
         all_of(SQUARE),
         true,
         {},
         SQUARE + QList<QPointF>{{0.5, 0.5}},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
         false,
         CalibState::MESH_LOCKED},
        {"move x by 1e-06",
         SQUARE,
         all_of(SQUARE),
         true,
         {},
         {{1e-06, 0}, {1, 0}, {1, 1}, {0, 1}},
         {{1, 1}, {2, 2}, {3, 3}},
         false,
         CalibState::MESH_LOCKED},
        {"move y by 1e-06",
         SQUARE,
         all_of(SQUARE),
         true,
         {},
         {{0, 1e-06}, {1, 0}, {1, 1}, {0, 1}},
         {{1, 1}, {2, 2}, {3, 3}},
         false,
         CalibState::MESH_LOCKED},
        {"move less than 1e-06",
         SQUARE,
         all_of(SQUARE),
         true,
         {},
         {{9.9e-07, 9.9e-07}, {1, 0}, {1, 1}, {0, 1}},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
         true,
         CalibState::COMPUTED},
        {"two candidates: the lower old index wins",
         six,
         all_of(six),
         true,
         {},
         {{0, 0}, {1, 0}, near_2a, {1, 1}, {0, 1}},
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}},
         true,
         CalibState::COMPUTED},
        {"two new points at two candidates",
         six,
         all_of(six),
         true,
         {},
         {{0, 0}, {1, 0}, near_2a, near_2a, {1, 1}, {0, 1}},
         {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {4, 3}, {5, 4}},
         true,
         CalibState::COMPUTED},
        {"two new points at one old point",
         SQUARE,
         all_of(SQUARE),
         true,
         {},
         {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1}},
         {{0, 0}, {2, 1}, {3, 2}, {4, 3}},
         false,
         CalibState::MESH_LOCKED},
        {"away and back",
         SQUARE,
         all_of(SQUARE),
         true,
         {{0.3, 0.3}, {1, 0}, {1, 1}, {0, 1}},
         SQUARE,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
         true,
         CalibState::COMPUTED},
        {"empty pre-edit without data", {}, {}, false, {}, SQUARE, {}, false, CalibState::MESH_LOCKED},
        {"empty pre-edit with data", {}, {0, 1, 2}, true, {}, SQUARE, {}, false, CalibState::MESH_LOCKED},
        {"emptied mesh", SQUARE, all_of(SQUARE), true, {}, {}, {}, false, CalibState::IDLE},
    };
    for (const ReconcileRow& row : rows) {
        SCOPED_TRACE(row.what);
        WiredBridge wb;
        CalibrationPanelBridge& b = wb.bridge;
        b.load_save_data(record(row.old_points, row.valued, row.completed));
        b.set_current_fixture("A");
        // Kept to show after the edit that the fit was made again. The map holds pointers to
        // records, so a later comparison tells a new record from the old one.
        const PositionMaps before = b.get_transforms();
        wb.recorder.clear();

        b.startMeshEdit();
        // The intermediate report moves point 0 away before the final one puts it back. Matching
        // against the mesh before the edit keeps its aim; matching report by report would lose it.
        if (!row.via.isEmpty()) wb.canvas_edit(row.via);
        wb.canvas_edit(row.new_points);
        b.finish_mesh_edit();

        EXPECT_EQ(b.mesh_points(), row.new_points);
        // Looks two indexes past the new mesh to catch aims left at old positions. After deleting
        // the first of four points, index 3 must be empty, as its aim moved to index 2.
        for (int i = 0; i < row.new_points.size() + 2; ++i) {
            const auto found = row.expected.find(i);
            const std::optional<PanTiltValue> want =
                found == row.expected.end() ? std::nullopt : std::optional(aim(found->second));
            EXPECT_EQ(b.get_fixture_point_values("A", i), want) << "new point " << i;
        }
        // With no aim carried over, the fixture's entry disappears from calib_data and does not
        // stay behind as an empty object.
        if (row.expected.empty()) {
            EXPECT_EQ(core::dump_json(b.get_save_data().at("calib_data")), "{}");
        }
        EXPECT_EQ(b.completed_fixture_ids(), row.still_completed ? QStringList{"A"} : QStringList{});
        EXPECT_EQ(b.state(), row.state);
        EXPECT_TRUE(wb.recorder.alerts.isEmpty());
        const PositionMaps after = b.get_transforms();
        EXPECT_EQ(after.size(), row.state == CalibState::COMPUTED ? 1u : 0u);
        // An edit whose canvas reported a mesh produces a new record even where the points ended
        // where they began, as in "away and back". The check needs a map on both sides.
        if (!before.empty() && !after.empty()) {
            EXPECT_NE(before.at("A"), after.at("A")) << "refitted";
        }
        // With neither an old mesh nor old aims there is nothing to match, so no indexes are
        // announced. Aims without a mesh still count as work: they are dropped, and an empty list
        // is announced.
        const bool reconciled = !(row.old_points.isEmpty() && row.valued.isEmpty());
        QStringList announced;
        // expected is a std::map, so the new indexes come out in ascending order, the order in
        // which the bridge announces them.
        for (const auto& entry : row.expected) announced << QString::number(entry.first);
        EXPECT_EQ(wb.recorder.events().count("calibrated_points_changed[" + announced.join(u',') + "]"),
                  reconciled ? 1 : 0);
        // An emptied mesh does not send calibration_data_changed from this path; any other
        // finished edit in the table sends it once.
        EXPECT_EQ(wb.recorder.events().count("calibration_data_changed"), row.new_points.isEmpty() ? 0 : 1);
    }
}

TEST(CalibrationPanelBridge, AnEditWithoutReportsChangesNothingButTheState) {
    WiredBridge wb;
    wb.bridge.load_save_data(record(SQUARE, all_of(SQUARE), true));
    ASSERT_EQ(wb.bridge.state(), CalibState::COMPUTED);
    const PositionMaps before = wb.bridge.get_transforms();
    // The canvas is given its points by hand, without the report that canvas_edit() would make, so
    // the bridge never hears of a changed mesh.
    wb.canvas_points = SQUARE;
    wb.bridge.startMeshEdit();
    wb.recorder.clear();
    wb.bridge.finishMeshEdit_qml();
    EXPECT_EQ(wb.bridge.state(), CalibState::MESH_LOCKED);
    // The very same maps are kept, compared by pointer, because without a report nothing is
    // matched or fitted. Only the state moves from COMPUTED to MESH_LOCKED.
    EXPECT_EQ(wb.bridge.get_transforms(), before);
    EXPECT_EQ(wb.recorder.events(), (QStringList{"refresh", "mesh_edit_stopped", "refresh"}));
}

TEST(CalibrationPanelBridge, AnEmptiedMeshLeavesNoFixtureCompletedAndTheNextMeshRaisesNoAlert) {
    WiredBridge wb;
    wb.bridge.load_save_data(record(SQUARE, all_of(SQUARE), true));
    wb.bridge.startMeshEdit();
    wb.canvas_edit({});
    wb.bridge.finishMeshEdit_qml();
    EXPECT_EQ(wb.bridge.state(), CalibState::IDLE);
    // Completion must go with the mesh. If A stayed completed without aims, finishing the next
    // mesh would try to fit it, fail and raise the alert that the end of this test rules out.
    EXPECT_TRUE(wb.bridge.completed_fixture_ids().isEmpty());
    EXPECT_EQ(wb.bridge.fixturesDone(), "");

    wb.bridge.startMeshEdit();
    wb.canvas_edit(SQUARE);
    wb.bridge.finishMeshEdit_qml();
    EXPECT_EQ(wb.bridge.state(), CalibState::MESH_LOCKED);
    EXPECT_TRUE(wb.recorder.alerts.isEmpty());
}

TEST(CalibrationPanelBridge, ARefitThatFailsRaisesTheAttentionAlert) {
    WiredBridge wb;
    wb.bridge.load_save_data(record(SQUARE, all_of(SQUARE), true));
    // Old points 2 and 3 become 0 and 1 and keep their aims, so A is still completed but has one
    // point too few for a fit. edit_mesh() finishes without the button's check for three points.
    wb.edit_mesh(SQUARE.mid(2));  // two points left, both still valued
    EXPECT_EQ(wb.bridge.state(), CalibState::MESH_LOCKED);
    ASSERT_EQ(wb.recorder.alerts.size(), 1);
    EXPECT_EQ(wb.recorder.alerts[0].title, "Calibration Needs Attention");
    EXPECT_EQ(
        wb.recorder.alerts[0].body,
        "Mesh changes were saved, but tracking could not be prepared.\n\nTracking will not work until the "
        "calibration is corrected. Adjust the mesh or calibration points and try again.\n\n"
        "Calibration mapping failed. A: need ≥3 pts (2 found)");
    // A failed fit does not cost any aims: new point 1 still has the (4000, 2000) of old point 3.
    EXPECT_EQ(wb.bridge.get_fixture_point_values("A", 1), aim(3));
}

TEST(CalibrationPanelBridge, DiscardPutsThePreEditMeshBackAndResetWipesInOrder) {
    WiredBridge wb;
    CalibrationPanelBridge& b = wb.bridge;
    b.load_save_data(record(SQUARE, all_of(SQUARE), true));
    wb.canvas_points = SQUARE;
    b.startMeshEdit();
    wb.canvas_edit(SQUARE.mid(1));
    // Closing the window: the canvas gets the pre-edit mesh back and commits it while the edit is
    // open, which keeps every value but drops the maps; then the edit is discarded.
    wb.canvas_points = b.mesh_points_before_edit();
    b.set_mesh_points(wb.canvas_points);
    EXPECT_EQ(b.state(), CalibState::MESH_EDIT);
    EXPECT_TRUE(b.get_transforms().empty());
    wb.recorder.clear();
    // Discarding sends no calibration_data_changed, and the state is MESH_LOCKED and not COMPUTED,
    // because the maps were dropped by the commit above. A remains completed with all its aims.
    b.discard_mesh_edit();
    EXPECT_EQ(wb.recorder.events(), (QStringList{"refresh", "mesh_edit_stopped", "refresh"}));
    EXPECT_EQ(b.mesh_points(), SQUARE);
    EXPECT_EQ(b.state(), CalibState::MESH_LOCKED);
    EXPECT_EQ(b.completed_fixture_ids(), QStringList{"A"});
    EXPECT_EQ(b.get_fixture_point_values("A", 0), aim(0));
    // Reading the flag clears it, so the discard is reported to one caller only. A discard outside
    // an edit does not set it.
    EXPECT_TRUE(b.consume_mesh_discarded_on_close());
    EXPECT_FALSE(b.consume_mesh_discarded_on_close());
    b.discard_mesh_edit();  // outside an edit: nothing
    EXPECT_FALSE(b.consume_mesh_discarded_on_close());

    b.set_current_fixture("A");
    b.startMeshEdit();
    wb.canvas_edit(SQUARE + QList<QPointF>{{0.5, 0.5}});
    // This only asks. The mesh, the aims and the maps are wiped when the confirmation is accepted
    // below.
    b.clearMesh();
    EXPECT_EQ(wb.recorder.events().back(), "confirmRequested(Reset Mesh)");
    wb.recorder.clear();
    b.handleConfirmAccepted();
    // mesh_cleared goes out before the data change, and the edit ends after both. The empty list
    // of calibrated points comes last, after the final refresh.
    EXPECT_EQ(wb.recorder.events(),
              (QStringList{"mesh_cleared", "calibration_data_changed", "refresh", "mesh_edit_stopped",
                           "selected_point_changed(-1)", "refresh", "calibrated_points_changed[]"}));
    EXPECT_EQ(b.state(), CalibState::IDLE);
    EXPECT_TRUE(b.mesh_points().isEmpty());
    EXPECT_TRUE(b.get_transforms().empty());
    EXPECT_TRUE(b.completed_fixture_ids().isEmpty());
    // The reset empties mesh_points() but keeps the copy taken when the edit was opened.
    EXPECT_EQ(b.mesh_points_before_edit(), SQUARE);
    EXPECT_EQ(core::dump_json(b.get_save_data()),
              R"({"mesh_points": [], "calib_data": {}, "completed_fixtures": []})");
}

TEST(CalibrationPanelBridge, SessionOperationsEmitInTheirOrder) {
    WiredBridge wb;
    CalibrationPanelBridge& b = wb.bridge;
    b.load_save_data(record(SQUARE, {}, false));
    QList<std::pair<CalibState, QString>> seen_at_stop;
    // Notes what a listener sees at the moment a session stops; the checks after the steps read
    // the state and the fixture from here.
    QObject::connect(&b, &CalibrationPanelBridge::calibration_stopped, &b, [&] {
        seen_at_stop.push_back({b.state(), b.current_fixture_id()});
    });
    // A live report sends these three notifies and not the full refresh, since it arrives again
    // and again while the fixture is being aimed.
    const QStringList narrow = {"_pointStatusChanged", "_allVisitedChanged", "_rowsChanged"};
    // One operation and the exact events it must cause. The steps share one bridge and build on
    // each other, so they cannot be reordered or run alone.
    struct Step {
        const char* what;
        std::function<void()> run;
        QStringList events;
    };
    // The first report at a point announces the recorded indexes, the next one does not, because
    // the set of points is the same. Leaving point 2 without a report stores the last pair there,
    // hence [1,2]. Returning to point 1 asks for its pair (30100, 20000) to be restored, and the
    // narrow notifies in the middle come from the echo of that request.
    const Step steps[] = {
        {"new fixture",
         [&] { b.set_current_fixture("A", "Spot A"); },
         {"selected_point_changed(-1)", "calibrated_points_changed[]", "refresh"}},
        {"same fixture", [&] { b.set_current_fixture("A", "other name"); }, {}},
        {"start", [&] { b.startStopCalibration(); }, {"refresh", "calibration_started"}},
        {"pick a point without value",
         [&] { b.on_point_clicked(1); },
         {"selected_point_changed(1)", "calibrated_points_changed[]", "refresh"}},
        {"first report", [&] { b.on_fixture_values_changed(30000, 20000); },
         QStringList{"calibrated_points_changed[1]"} + narrow},
        {"next report", [&] { b.on_fixture_values_changed(30100, 20000); }, narrow},
        {"leave for a point without value",
         [&] { b.on_point_clicked(2); },
         {"calibrated_points_changed[1]", "selected_point_changed(2)", "calibrated_points_changed[1]",
          "refresh"}},
        {"back to a point with value", [&] { b.on_point_clicked(1); },
         QStringList{"calibrated_points_changed[1,2]", "selected_point_changed(1)",
                     "restore_fixture_values(30100,20000)"} +
             narrow + QStringList{"calibrated_points_changed[1,2]", "refresh"}},
        {"stop with points unvisited",
         [&] { b.startStopCalibration(); },
         {"calibrated_points_changed[1,2]", "selected_point_changed(-1)", "calibrated_points_changed[]",
          "refresh", "calibration_stopped"}},
        {"refused outside a session",
         [&] {
             // Without a session, aborting reports false and a click on the overlay is ignored, so
             // neither emits anything.
             EXPECT_FALSE(b.abort_calibration());
             b.on_point_clicked(0);
         },
         {}},
        {"row outside a session",
         [&] {
             // The mesh has rows 0 to 3, so -1 and 4 are ignored. Row 2 is selected with just two
             // signals, as no point is being recorded.
             b.onRowClicked(-1);
             b.onRowClicked(4);
             b.onRowClicked(2);
         },
         {"selected_point_changed(2)", "_currentRowChanged"}},
        {"switch refused during a session",
         [&] {
             // The start belongs to the preparation, so its events are cleared and only the
             // refused switch is compared. After the refusal the session is still running, which
             // the next step needs.
             b.startStopCalibration();
             wb.recorder.clear();
             EXPECT_FALSE(b.set_current_fixture("B"));
         },
         {}},
        {"forced switch aborts first",
         [&] { EXPECT_TRUE(b.set_current_fixture("B", QString(), true)); },
         {"selected_point_changed(-1)", "calibrated_points_changed[]", "refresh", "calibration_stopped",
          "selected_point_changed(-1)", "calibrated_points_changed[]", "refresh"}},
        {"zone cleared", [&] { b.set_active_zone(QString()); }, {"selected_point_changed(-1)", "refresh"}},
        {"zone named", [&] { b.set_active_zone("Stage"); }, {"refresh"}},
    };
    for (const Step& step : steps) {
        wb.recorder.clear();
        step.run();
        EXPECT_EQ(wb.recorder.events(), step.events) << step.what;
    }
    // An empty label falls back to the fixture's id.
    EXPECT_EQ(b.current_fixture_label(), "B");
    // Only two of the four points were visited at the stop, so the session was thrown away and its
    // aims with it.
    EXPECT_FALSE(b.get_fixture_point_values("A", 1)) << "aborted first session leaves nothing";
    // One stop is from the incomplete session and one from the forced switch.
    ASSERT_EQ(seen_at_stop.size(), 2);
    EXPECT_EQ(seen_at_stop[1].first, CalibState::MESH_LOCKED);
    EXPECT_EQ(seen_at_stop[1].second, "A") << "the old fixture is current while it stops";

    // A complete stop.
    b.startStopCalibration();
    for (int i = 0; i < 4; ++i) {
        b.on_point_clicked(i);
        b.on_fixture_values_changed(1000 * i, 2000 * i);
    }
    wb.recorder.clear();
    b.startStopCalibration();
    // A complete stop announces the data change before the refresh and the stop, while the
    // incomplete one above sends no data change. The state is already COMPUTED when
    // calibration_stopped goes out.
    EXPECT_EQ(wb.recorder.events(),
              (QStringList{"calibrated_points_changed[0,1,2,3]", "selected_point_changed(-1)",
                           "calibration_data_changed", "refresh", "calibration_stopped"}));
    EXPECT_EQ(b.state(), CalibState::COMPUTED);
    EXPECT_EQ(seen_at_stop.back().first, CalibState::COMPUTED);
}

TEST(CalibrationPanelBridge, LeavingAPointRecordsOnlyThisFixturesReportedPair) {
    WiredBridge wb;
    CalibrationPanelBridge& b = wb.bridge;
    b.load_save_data(record(SQUARE, {}, false));
    b.set_current_fixture("A");
    // This pair belongs to A and must be forgotten on the switch; otherwise leaving point 0 would
    // store 111, 222 for B.
    b.on_fixture_values_changed(111, 222);  // A's aim, before B is chosen
    b.set_current_fixture("B");
    b.startStopCalibration();
    b.on_point_clicked(0);
    b.on_point_clicked(1);  // point 0 left without a report for B
    EXPECT_FALSE(b.get_fixture_point_values("B", 0));
    b.on_fixture_values_changed(300, 400);
    b.on_point_clicked(2);
    // B has reported by now, and the fixture still has that aim, so leaving point 2 records 300,
    // 400 there too.
    b.on_point_clicked(3);  // point 2 left without a report of its own: B's last pair
    EXPECT_EQ(b.get_fixture_point_values("B", 1), PanTiltValue(300, 400));
    EXPECT_EQ(b.get_fixture_point_values("B", 2), PanTiltValue(300, 400));
    // Points 1 and 2 have aims, which makes two of four. Point 0 was clicked but has no aim and
    // does not count; index 3 is shown as point 4.
    EXPECT_EQ(b.pointStatus(), "Point 4  — aim fixture, values saved live  (2/4 done)");

    // Before any report at all, nothing is recorded either.
    WiredBridge fresh;
    fresh.bridge.load_save_data(record(SQUARE, {}, false));
    fresh.bridge.set_current_fixture("A");
    fresh.bridge.startStopCalibration();
    fresh.bridge.on_point_clicked(0);
    fresh.bridge.on_point_clicked(1);
    EXPECT_FALSE(fresh.bridge.get_fixture_point_values("A", 0));
}

TEST(CalibrationPanelBridge, SessionsCompleteRestoreAndStartWithRecordedPointsVisited) {
    WiredBridge wb;
    CalibrationPanelBridge& b = wb.bridge;
    core::Json data = record(SQUARE, {0, 2}, false);
    // A fifth-index aim on a mesh of four points. It is loaded but must not be counted as a visit,
    // so the status says 2 and not 3.
    data["calib_data"]["A"].as_object().set("5", core::JsonArray{1, 1});
    b.load_save_data(data);
    b.set_current_fixture("A");
    b.startStopCalibration();
    EXPECT_EQ(b.pointStatus(), "Click a point on the overlay  (2/4 done)") << "index 5 names no point";
    b.on_point_clicked(1);
    b.on_fixture_values_changed(5, 6);
    // Points 0 and 2 were visited from the start and point 1 now, three of four. The discard
    // removes the new aim at 1 but keeps the earlier one at 2, without an alert.
    b.startStopCalibration();  // point 3 unvisited: the session is discarded
    EXPECT_FALSE(b.get_fixture_point_values("A", 1));
    EXPECT_EQ(b.get_fixture_point_values("A", 2), aim(2));
    EXPECT_TRUE(b.completed_fixture_ids().isEmpty());
    EXPECT_TRUE(wb.recorder.alerts.isEmpty());

    // Completing on two points fits nothing: the fixture stays completed, with an alert.
    WiredBridge two;
    two.bridge.load_save_data(record(SQUARE.mid(0, 2), {}, false));
    // Both points are visited, so the session counts as complete and A is marked as such. The fit
    // needs three points, so the state falls back to MESH_LOCKED and the aims are kept.
    two.calibrate("A", {{10, 20}, {30, 40}});
    EXPECT_EQ(two.bridge.state(), CalibState::MESH_LOCKED);
    EXPECT_EQ(two.bridge.completed_fixture_ids(), QStringList{"A"});
    ASSERT_EQ(two.recorder.alerts.size(), 1);
    EXPECT_EQ(two.recorder.alerts[0].title, "Calibration Not Ready");
    EXPECT_EQ(
        two.recorder.alerts[0].body,
        "Calibration points were saved, but tracking could not be prepared.\n\nCalibration mapping failed. "
        "A: need ≥3 pts (2 found)\n\nTracking will not work until the calibration is corrected. Adjust the "
        "mesh or add more calibration points and try again.");
    EXPECT_EQ(two.bridge.statusText(), "Calibration needs adjustment — A");
    EXPECT_EQ(two.bridge.calibrationSummary(), "Calibration recorded, but tracking is not ready yet.");

    // A completed fixture calibrated again stops complete at once, its values unchanged.
    WiredBridge again;
    again.bridge.load_save_data(record(SQUARE, all_of(SQUARE), true));
    again.bridge.set_current_fixture("A");
    // Each recorded point counts as visited at the start, so the second call finishes the session
    // and does not discard it.
    again.bridge.startStopCalibration();
    EXPECT_TRUE(again.bridge.allVisited());
    again.bridge.startStopCalibration();
    EXPECT_EQ(again.bridge.state(), CalibState::COMPUTED);
    EXPECT_EQ(again.bridge.get_fixture_point_values("A", 3), aim(3));
}

// While a session runs, the zone record holds its fixture as the session's abort would leave it
// (values and completion as at its start, or none); the saves its finish's signals make hold what
// the session recorded.
TEST(CalibrationPanelBridge, ARunningSessionIsSavedAsItsAbortWouldLeaveIt) {
    WiredBridge wb;
    CalibrationPanelBridge& b = wb.bridge;
    b.load_save_data(record(SQUARE, all_of(SQUARE), true));
    b.set_current_fixture("A");
    // The whole saved text is compared, so any trace of the running session in the aims or in the
    // completed list would show.
    const std::string before = core::dump_json(b.get_save_data());
    b.startStopCalibration();
    b.on_point_clicked(1);
    b.on_fixture_values_changed(5, 6);
    // The two views differ on purpose during a session: the saved record keeps the old aim of
    // point 1, while the query below returns the new one.
    EXPECT_EQ(core::dump_json(b.get_save_data()), before);
    EXPECT_EQ(b.get_fixture_point_values("A", 1), PanTiltValue(5, 6)) << "the session's aim went";

    // Saves from inside the handlers, as a listener that stores the project would. Both records
    // must already hold [5, 6], so the session has to be closed for saving before either signal
    // goes out.
    std::vector<core::Json> saved;
    for (auto signal :
         {&CalibrationPanelBridge::calibration_data_changed, &CalibrationPanelBridge::calibration_stopped})
        QObject::connect(&b, signal, &b, [&] { saved.push_back(b.get_save_data()); });
    b.startStopCalibration();  // every point visited: finished
    ASSERT_EQ(saved.size(), 2u);
    for (const core::Json& record : saved) {
        EXPECT_EQ(core::dump_json(record.at("calib_data").at("A").at("1")), "[5, 6]");
        EXPECT_EQ(core::dump_json(record.at("completed_fixtures")), R"(["A"])");
    }

    // A fixture without aims: none and not completed until its session is finished.
    b.set_current_fixture("B");
    b.startStopCalibration();
    b.on_point_clicked(0);
    b.on_fixture_values_changed(7, 8);
    ASSERT_EQ(b.state(), CalibState::CALIBRATING);
    const core::Json during = b.get_save_data();
    // B has an aim in the running session, but it had none at the start, so the saved record does
    // not contain its key yet.
    EXPECT_FALSE(during.at("calib_data").contains("B"));
    EXPECT_EQ(core::dump_json(during.at("completed_fixtures")), R"(["A"])");
}

TEST(CalibrationPanelBridge, TextsOfTheSessionAndThePointTable) {
    WiredBridge wb;
    CalibrationPanelBridge& b = wb.bridge;
    core::Json data = record(grid(3), {}, false);
    // Replaces the aims for two points of the nine. 255 and 65535 are values that would look
    // different if only one of the two bytes were shown.
    data["calib_data"] = core::JsonObject{
        {"A", core::JsonObject{{"2", core::JsonArray{30000, 20000}}, {"5", core::JsonArray{255, 65535}}}}};
    b.load_save_data(data);
    EXPECT_EQ(b.statusText(), "Select a fixture on the plan first");
    b.set_current_fixture("A", "Spot A");
    EXPECT_EQ(b.statusText(), "Ready — fixture: Spot A");
    EXPECT_TRUE(b.tableVisible()) << "the fixture has values";
    b.startStopCalibration();
    // The two aims loaded for points 2 and 5 are counted as done before anything is clicked.
    EXPECT_EQ(b.pointStatus(), "Click a point on the overlay  (2/9 done)");
    b.on_point_clicked(2);
    // The whole 16-bit values, so a fine adjustment shows.
    EXPECT_EQ(b.pointStatus(), "Point 3 ✓  pan=30000  tilt=20000  (2/9 done)");
    EXPECT_EQ(b.currentRow(), 2);
    const QVariantList rows = b.rows();
    ASSERT_EQ(rows.size(), 9);
    // The first cell is the point's number counted from 1, followed by pan and tilt. A point
    // without an aim shows dashes and has the state "missing".
    EXPECT_EQ(rows[2].toMap().value("cells").toStringList(), (QStringList{"3", "30000", "20000"}));
    EXPECT_EQ(rows[2].toMap().value("state").toString(), "ok");
    EXPECT_EQ(rows[5].toMap().value("cells").toStringList(), (QStringList{"6", "255", "65535"}));
    EXPECT_EQ(rows[0].toMap().value("cells").toStringList(), (QStringList{"1", "—", "—"}));
    EXPECT_EQ(rows[0].toMap().value("state").toString(), "missing");
    b.on_point_clicked(0);
    EXPECT_EQ(b.pointStatus(), "Point 1  — aim fixture, values saved live  (2/9 done)");
    // 256 and 511 share the high byte 1 and differ in the low byte, so the table has to show the
    // full numbers.
    b.on_fixture_values_changed(256, 511);
    EXPECT_EQ(b.rows()[0].toMap().value("cells").toStringList(), (QStringList{"1", "256", "511"}));

    WiredBridge other;
    other.bridge.load_save_data(record(SQUARE, {}, false));
    other.bridge.set_current_fixture("B");
    // The table is shown when the fixture has aims or a session runs, and a mesh without points
    // hides it again below.
    EXPECT_FALSE(other.bridge.tableVisible()) << "no values outside a session";
    other.bridge.startStopCalibration();
    EXPECT_TRUE(other.bridge.tableVisible());
    other.bridge.startMeshEdit();  // not offered while calibrating, but the texts still follow
    other.bridge.on_mesh_changed(SQUARE.mid(0, 2));
    EXPECT_EQ(other.bridge.statusText(), "Finish the mesh first");
    other.bridge.on_mesh_changed({});
    EXPECT_EQ(other.bridge.statusText(), "Add points first");
    EXPECT_FALSE(other.bridge.tableVisible());
    // The hint about the minimum of three is left out both for no points and for three or more. It
    // appears for one or two, as the test of the mesh button shows.
    for (int count : {0, 3}) {
        other.bridge.on_mesh_changed(grid(2).mid(0, count));
        EXPECT_EQ(other.bridge.pointsLabel(), QString("%1 / 24 points").arg(count));
    }
}

TEST(CalibrationPanelBridge, FitStatusTexts) {
    const QList<QPointF> nine = grid(3);
    // Two completed fixtures on nine points: A has an aim at every point, B the same pair 7, 7 at
    // the given ones. Indexes outside the mesh are allowed, to test how they are counted.
    auto two_fixtures = [&](const QList<int>& b_points) {
        core::Json data = record(nine, all_of(nine), true);
        core::JsonObject b_values;
        for (int i : b_points) b_values.set(std::to_string(i), core::JsonArray{7, 7});
        data["calib_data"].as_object().set("B", std::move(b_values));
        data["completed_fixtures"].push_back("B");
        return data;
    };
    WiredBridge wb;
    wb.bridge.load_save_data(two_fixtures(all_of(nine)));
    EXPECT_EQ(wb.bridge.compute_status_text(), "✓ Computed 2 calibration maps.");
    wb.calibrate("A", {});  // every point already visited: completes at once and refits
    EXPECT_EQ(wb.bridge.compute_status_text(), "✓ Re-computed 2 calibration maps.");

    // The mesh has indexes 0 to 8, so B's aim at 12 is not counted and one point remains. A still
    // gets its map: one fixture that fails does not stop the others.
    wb.bridge.load_save_data(two_fixtures({0, 12}));
    EXPECT_EQ(wb.bridge.compute_status_text(),
              "✓ Computed 1 calibration map.  Errors: B: need ≥3 pts (1 found)");

    // A is completed but has no aims. It is still tried and reported with 0 points, not passed
    // over.
    core::Json no_values = record(nine, {}, true);
    wb.bridge.load_save_data(no_values);
    EXPECT_EQ(wb.bridge.state(), CalibState::MESH_LOCKED);
    EXPECT_EQ(wb.bridge.compute_status_text(), "Calibration mapping failed. A: need ≥3 pts (0 found)");

    // The fit is passed in through the constructor, so an error can be forced. The text of a
    // std::runtime_error ends up in the status after the fixture's id.
    WiredBridge failing([](const core::calibration_math::PointRows&, const core::calibration_math::PointRows&)
                            -> core::calibration_math::TransformRecord { throw std::runtime_error("boom"); });
    failing.bridge.load_save_data(record(nine, all_of(nine), true));
    EXPECT_EQ(failing.bridge.compute_status_text(), "Calibration mapping failed. A: boom");
    EXPECT_EQ(failing.bridge.state(), CalibState::MESH_LOCKED);

    // Without a completed fixture the recompute fits nothing and asks nothing.
    WiredBridge none;
    none.bridge.load_save_data(record(nine, {}, false));
    none.edit_mesh(nine.mid(1));
    EXPECT_EQ(none.bridge.state(), CalibState::MESH_LOCKED);
    EXPECT_TRUE(none.recorder.alerts.isEmpty());
    // The edit changed the mesh and is announced once, even though there was nothing to fit.
    EXPECT_EQ(none.recorder.events().count("calibration_data_changed"), 1);
}

TEST(CalibrationPanelBridge, ARealFitMapsEachMeshPointBackToItsAim) {
    WiredBridge wb;
    wb.bridge.load_save_data(record(grid(3), {}, false));
    QList<std::pair<int, int>> aims;
    // Pan runs from 1000 up to 57000 and tilt from 60000 down to 12000, both inside the 16-bit
    // range. They move in opposite directions, so a mix-up of the two would show.
    for (int i = 0; i < 9; ++i) aims.push_back({1000 + 7000 * i, 60000 - 6000 * i});
    wb.calibrate("A", aims);
    ASSERT_EQ(wb.bridge.state(), CalibState::COMPUTED);
    const PositionMaps maps = wb.bridge.get_transforms();
    ASSERT_EQ(maps.count("A"), 1u);
    // A copy of the record's contents, to be compared after the refit. Comparing the pointer with
    // itself would not show a change made in place.
    const core::calibration_math::TransformRecord taken = *maps.at("A");
    for (int i = 0; i < 9; ++i) {
        const QPointF p = grid(3)[i];
        const auto pt = core::apply_transform(*maps.at("A"), p.x(), p.y());
        // The map returns fractions of the 16-bit range: the aim 1000 at point 0 must come back as
        // 1000 / 65535, about 0.01526.
        EXPECT_NEAR(pt.pan_norm, aims[i].first / 65535.0, 1e-12) << i;
        EXPECT_NEAR(pt.tilt_norm, aims[i].second / 65535.0, 1e-12) << i;
    }
    wb.calibrate("B", aims);
    // No aims are given, as all of A's points are already visited, so the session completes at
    // once and fits again. The maps taken earlier keep their one entry and its contents, while the
    // bridge now has two entries and a new record for A.
    wb.calibrate("A", {});  // refit of A
    EXPECT_EQ(*maps.at("A"), taken) << "a map handed out stays as it was";
    EXPECT_EQ(maps.size(), 1u);
    EXPECT_EQ(wb.bridge.get_transforms().size(), 2u);
    EXPECT_NE(wb.bridge.get_transforms().at("A"), maps.at("A"));
}

TEST(CalibrationPanelBridge, TheZoneRecordRoundTrips) {
    WiredBridge wb;
    CalibrationPanelBridge& b = wb.bridge;
    b.load_save_data(record({{0.25, 0.5}, {1, 0}, {0, 1}}, {}, false));
    wb.calibrate("12", {{100, 200}, {300, 400}, {65535, 0}});
    wb.calibrate("3", {{1, 2}, {3, 4}, {5, 6}});
    const core::Json saved = b.get_save_data();
    // Coordinates are written as decimals and aims as whole numbers, and the keys are strings. The
    // maps are not part of the record.
    EXPECT_EQ(core::dump_json(saved),
              R"({"mesh_points": [[0.25, 0.5], [1.0, 0.0], [0.0, 1.0]], )"
              R"("calib_data": {"12": {"0": [100, 200], "1": [300, 400], "2": [65535, 0]}, )"
              R"("3": {"0": [1, 2], "1": [3, 4], "2": [5, 6]}}, "completed_fixtures": ["12", "3"]})");
    EXPECT_EQ(b.completed_fixture_ids(), (QStringList{"12", "3"}));

    CalibrationPanelBridge loaded;
    loaded.load_save_data(saved);
    // As the record holds no maps, loading has to fit them again from the aims, and the state is
    // COMPUTED straight away.
    EXPECT_EQ(loaded.state(), CalibState::COMPUTED);
    EXPECT_EQ(core::dump_json(loaded.get_save_data()), core::dump_json(saved));
    EXPECT_EQ(loaded.get_transforms().size(), 2u);
    // The records are compared by contents, since the two bridges own separate objects.
    EXPECT_EQ(*loaded.get_transforms().at("12"), *b.get_transforms().at("12"));
}

TEST(CalibrationPanelBridge, LoadingConvertsLooseValuesAndRefusesBadOnesWhole) {
    CalibrationPanelBridge b;
    b.set_current_fixture("gone");
    // [0.5] is too short and is skipped, the text "1" is read as a number and the extra 9 is
    // ignored, which leaves three points. The key " 1 " becomes index 1 and 12.9 is cut to 12. The
    // aim at -1 is accepted but not counted by the fit, and the repeated 7 is stored once.
    b.load_save_data(core::parse_json(R"({
        "mesh_points": [[0, 0], [0.5], ["1", 0, 9], [0, 1.0]],
        "calib_data": {"7": {" 1 ": [12.9, "34"], "-1": [1, 1]}},
        "completed_fixtures": [7, 7],
        "tracker_positions": {}
    })"));
    EXPECT_EQ(b.mesh_points(), (QList<QPointF>{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(b.get_fixture_point_values("7", 1), PanTiltValue(12, 34));
    EXPECT_EQ(b.completed_fixture_ids(), QStringList{"7"});
    EXPECT_EQ(b.current_fixture_id(), "") << "a fixture without data is dropped";
    EXPECT_EQ(b.compute_status_text(), "Calibration mapping failed. 7: need ≥3 pts (1 found)");

    // null and false in place of the lists are taken as empty, so this clears the zone and does
    // not throw.
    b.load_save_data(
        core::parse_json(R"({"mesh_points": null, "calib_data": false, "completed_fixtures": []})"));
    EXPECT_EQ(b.state(), CalibState::IDLE);

    b.load_save_data(record(SQUARE, all_of(SQUARE), true));
    b.set_current_fixture("A");
    const std::string before = core::dump_json(b.get_save_data());
    const PositionMaps maps = b.get_transforms();
    // Each entry breaks one rule: a point that is no list, a coordinate that is no number, an
    // index that is no number, an aim with one value, a text that is no whole number, a completed
    // list that is no list. The last has a valid mesh, so nothing may be stored until the whole
    // record is converted.
    for (const char* bad : {R"({"mesh_points": [[0, 0], 5]})", R"({"mesh_points": [["x", 0]]})",
                            R"({"calib_data": {"A": {"x": [1, 2]}}})", R"({"calib_data": {"A": {"0": [1]}}})",
                            R"({"calib_data": {"A": {"0": [1, "2.5"]}}})",
                            R"({"mesh_points": [[0, 0]], "completed_fixtures": 5})"}) {
        EXPECT_THROW(b.load_save_data(core::parse_json(bad)), core::ConversionError) << bad;
        EXPECT_EQ(core::dump_json(b.get_save_data()), before) << bad;
        EXPECT_EQ(b.state(), CalibState::COMPUTED) << bad;
        // Equal maps here means the same pointers: a refused load must not even fit again.
        EXPECT_EQ(b.get_transforms(), maps) << bad;
        EXPECT_EQ(b.current_fixture_id(), "A") << bad;
    }
}

TEST(CalibrationPanelBridge, AFitThatThrowsDuringALoadIsLogged) {
    // The capture has to exist before the load that writes the warning.
    test::LogCapture logs;
    // Not an error the fit reports (those become status texts): the load still finishes.
    CalibrationPanelBridge b(
        [](const auto&, const auto&) -> core::calibration_math::TransformRecord { throw 42; });
    b.load_save_data(record(SQUARE, all_of(SQUARE), true));
    // The mesh and the aims are loaded in spite of the throw; only the maps are missing, so the
    // state stops at MESH_LOCKED.
    EXPECT_EQ(b.state(), CalibState::MESH_LOCKED);
    EXPECT_TRUE(b.get_transforms().empty());
    EXPECT_EQ(
        logs.count("WARNING ui.qml_shell.bridge.calibration_panel_bridge: Auto-recompute failed after load"),
        1);
}

TEST(CalibrationPanelBridge, PointValuesQueries) {
    CalibrationPanelBridge b;
    b.load_save_data(record(SQUARE, {1}, false));
    // An empty id stands for the current fixture. With none selected there is no answer, and after
    // the selection the same call returns aim(1), which is (2000, 1000).
    EXPECT_FALSE(b.get_fixture_point_values("", 1)) << "no current fixture";
    b.set_current_fixture("A");
    EXPECT_EQ(b.get_fixture_point_values("", 1), aim(1));
    // A negative index, a point without an aim and an unknown fixture each give an empty result
    // and do not throw.
    EXPECT_FALSE(b.get_fixture_point_values("A", -1));
    EXPECT_FALSE(b.get_fixture_point_values("A", 0));
    EXPECT_FALSE(b.get_fixture_point_values("Z", 1));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
