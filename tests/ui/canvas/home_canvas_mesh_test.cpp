// The canvas bridge's calibration mesh: the 14-pixel hit test, adding, dragging and deleting points,
// the mesh web, the calibrated marks, the background meshes and the crop preview.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>

#include "home_canvas_bridge_test_support.h"
#include "support/mesh_tie_points.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;
using Pairs = std::vector<std::pair<int, int>>;

// One zone over the whole canvas (feed-local and canvas fractions coincide), selected.
struct FullCanvasRig : BridgeRig {
    // The two drains come last, so whatever the zone setup and the mesh selection recorded cannot
    // appear in a test's own expectations.
    explicit FullCanvasRig(const QList<QPointF>& points) {
        set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
        select_with_mesh("A", points);
        take();
        signals_log->take();
    }
};

// The edges as index pairs of the published point records.
Pairs edge_pairs(const HomeCanvasBridge& bridge) {
    // Edge records carry only coordinates, so each end is traced back to a point by exact
    // comparison of doubles. That works only while edges and points are published with the very
    // same values; an end that matches no point becomes -1 and fails the comparison. Two points on
    // one spot would both resolve to the first of them.
    const auto& points = bridge.mesh_bridge()->mesh_point_records();
    const auto index_at = [&](double x, double y) {
        const auto it =
            std::find_if(points.begin(), points.end(), [&](const auto& p) { return p.x == x && p.y == y; });
        return it == points.end() ? -1 : it->index;
    };
    Pairs out;
    for (const auto& e : bridge.mesh_bridge()->mesh_edge_records())
        out.emplace_back(index_at(e.ax, e.ay), index_at(e.bx, e.by));
    return out;
}

TEST(HomeCanvasMesh, HitTestReachesFourteenPixelsAndTiesGoToTheHigherIndex) {
    // Offsets are written as pixels over the canvas size, so 14.0 / 1024 is exactly fourteen
    // pixels to the right, and -1 means that no point was hit. The two rows at 800 pin the width
    // used before a report: 13 / 800 would be 16.6 pixels on a 1024 canvas and miss, while 15 /
    // 800 would be 11.3 pixels on a 600 canvas and hit.
    const struct {
        const char* name;
        std::pair<int, int> viewport;  // {0, 0}: not reported yet (800 x 600)
        QList<QPointF> points;
        QPointF press;
        int hit;
    } rows[] = {
        {"14 px at 1024", {1024, 768}, {{0.5, 0.5}}, {0.5 + 14.0 / 1024, 0.5}, 0},
        {"15 px at 1024", {1024, 768}, {{0.5, 0.5}}, {0.5 + 15.0 / 1024, 0.5}, -1},
        {"13 px at 800 before any report", {0, 0}, {{0.5, 0.5}}, {0.5 + 13.0 / 800, 0.5}, 0},
        {"15 px at 800 before any report", {0, 0}, {{0.5, 0.5}}, {0.5 + 15.0 / 800, 0.5}, -1},
        {"pixels, not fractions, on a wide canvas", {1024, 256}, {{0.5, 0.5}}, {0.5, 0.5 + 15.0 / 256}, -1},
        {"equal distance", {1024, 768}, {{0.5 - 8.0 / 1024, 0.5}, {0.5 + 8.0 / 1024, 0.5}}, {0.5, 0.5}, 1},
        {"the same spot", {1024, 768}, {{0.3, 0.3}, {0.3, 0.3}, {0.3, 0.3}}, {0.3, 0.3}, 2},
        {"the nearest wins", {1024, 768}, {{0.5 + 3.0 / 1024, 0.5}, {0.5 + 9.0 / 1024, 0.5}}, {0.5, 0.5}, 0},
    };
    for (const auto& row : rows) {
        // A new rig for each row keeps a viewport reported by one row from reaching the next,
        // which the {0, 0} rows depend on.
        FullCanvasRig rig(row.points);
        if (row.viewport.first) rig.model.set_viewport_size(row.viewport.first, row.viewport.second);
        EXPECT_EQ(rig.peer->hit(row.press.x(), row.press.y()), row.hit) << row.name;
    }
}

TEST(HomeCanvasMesh, AddsUpToTwentyFourPointsAndTellsThePanel) {
    QList<QPointF> points;
    // The 23 points run from x 0.02 to 0.90 along y 0.1, far above the presses at 0.8 and 0.9.
    // Those presses therefore hit no point and count as requests to add one.
    for (int i = 0; i < 23; ++i) points.push_back({0.02 + 0.04 * i, 0.1});
    FullCanvasRig rig(points);
    rig.mesh_edit();
    // The spy is attached after the points and the edit mode are set up, so its count starts with
    // the press below.
    QSignalSpy changed(&rig.mesh("A"), &canvas::HomeMeshProxy::mesh_changed);
    rig.take();
    // The provider is asked again on a full refresh, so the rise of this counter stands for the
    // number of refreshes.
    int refreshes = rig.provider_calls;

    // The third argument is the Qt button value: 1 is the left button, which adds or drags, and 2
    // further down is the right button, which deletes.
    rig.bridge->mesh_bridge()->handlePointerPress(0.5, 0.8, 1);
    ASSERT_EQ(rig.mesh("A").point_count(), 24);
    EXPECT_EQ(rig.mesh("A").get_points().back(), QPointF(0.5, 0.8));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rig.provider_calls - refreshes, 1);
    // The log is searched for a prefix instead of compared whole, because the text after the name
    // and other calls around it are not what matters here.
    const Lines calls = rig.take();
    EXPECT_TRUE(std::find_if(calls.begin(), calls.end(), [](const std::string& l) {
                    return l.rfind("calibration on_mesh_changed", 0) == 0;
                }) != calls.end());
    EXPECT_EQ(rig.bridge->mesh_bridge()->meshPoints().size(), 24);

    // The counter is sampled again because the accepted press raised it. The refused press must
    // then leave the points, the change signal and the refreshes as they are.
    refreshes = rig.provider_calls;
    rig.bridge->mesh_bridge()->handlePointerPress(0.5, 0.9, 1);  // the 25th
    EXPECT_EQ(rig.mesh("A").point_count(), 24);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rig.provider_calls, refreshes);
}

// A zone half the canvas wide and all of its height: a 16:9 picture is letterboxed in its middle half.
TEST(HomeCanvasMesh, TheMeshIsDrawnInThePicturesFrameFromTheMomentItsAspectIsKnown) {
    BridgeRig rig;
    rig.set_zones({zone("A", 0.25, 0.0, 0.5, 1.0)});
    rig.select_with_mesh("A", {{0.5, 0.1}});
    // The record is fetched on each call instead of kept, so the second reading sees what was
    // republished after the aspect arrived.
    const auto drawn_y = [&] { return rig.bridge->mesh_bridge()->mesh_point_records().at(0).y; };
    EXPECT_DOUBLE_EQ(drawn_y(), 0.1) << "no picture yet: the whole rect";
    rig.model.set_feed_source_aspect("A", 16.0 / 9.0);  // nothing else happens on the canvas
    // The picture fills the zone's width and the middle half of its height, from 0.25 to 0.75, so
    // the point lands at 0.25 + 0.1 * 0.5 = 0.3. No refresh is called in between: the aspect alone
    // has to republish the mesh.
    EXPECT_NEAR(drawn_y(), 0.3, 1e-12);
}

TEST(HomeCanvasMesh, MeshEditingWaitsForThePicture) {
    BridgeRig rig;
    rig.set_zones({zone("A", 0.25, 0.0, 0.5, 1.0)});
    rig.select_with_mesh("A", {});
    rig.mesh_edit(false);
    HomeCanvasMeshBridge& mesh = *rig.bridge->mesh_bridge();
    EXPECT_EQ(mesh.meshHelperText(), "Waiting for the camera's picture: points go on it once it shows.");
    // Without an aspect the press cannot be turned into a fraction of the picture, so it is
    // dropped; it is not stored for later either, as the count of one after the second press
    // shows.
    mesh.handlePointerPress(0.5, 0.3, 1);
    EXPECT_EQ(rig.mesh("A").point_count(), 0) << "no frame to place it in";

    rig.model.set_feed_source_aspect("A", 16.0 / 9.0);
    EXPECT_EQ(mesh.meshHelperText(), "Click to add points.");
    mesh.handlePointerPress(0.5, 0.3, 1);
    ASSERT_EQ(rig.mesh("A").point_count(), 1);
    // The drawing rule runs backwards here: (0.3 - 0.25) / 0.5 = 0.1. The stored point belongs to
    // the picture, not to the canvas or the zone.
    EXPECT_NEAR(rig.mesh("A").get_points().at(0).y(), 0.1, 1e-12) << "in the picture's own fractions";
}

TEST(HomeCanvasMesh, DeletingAPointShiftsTheSelection) {
    // Point 2 is deleted in each row. A selection on the deleted point is cleared to -1, one above
    // it moves down with its point (5 becomes 4), and one below it stays.
    const struct {
        int selected;
        int expected;
    } rows[] = {{2, -1}, {5, 4}, {1, 1}};
    for (const auto& row : rows) {
        QList<QPointF> points;
        for (int i = 0; i < 6; ++i) points.push_back({0.1 + 0.15 * i, 0.5});
        FullCanvasRig rig(points);
        rig.mesh_edit();
        rig.mesh("A").set_selected_index(row.selected);
        rig.bridge->mesh_bridge()->handlePointerPress(0.4, 0.5, 2);  // point 2
        EXPECT_EQ(rig.mesh("A").point_count(), 5);
        // The old point 3 has moved into slot 2. Its x comes from 0.1 + 0.15 * 3, which need not
        // be the same double as 0.55; QPointF's own comparison allows for such rounding.
        EXPECT_EQ(rig.mesh("A").get_points()[2], QPointF(0.55, 0.5));
        EXPECT_EQ(rig.mesh("A").selected_index(), row.expected) << "selected " << row.selected;
    }
}

TEST(HomeCanvasMesh, ALiveDragRepublishesOnlyTheMeshUntilTheRelease) {
    FullCanvasRig rig({{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.8}});
    rig.mesh_edit();
    rig.mesh("A").set_selected_index(1);
    // The selection was set straight on the proxy. Refreshing now publishes it before the logs are
    // emptied, so the signals seen later belong to the drag alone.
    rig.bridge->refresh();
    QSignalSpy changed(&rig.mesh("A"), &canvas::HomeMeshProxy::mesh_changed);
    rig.signals_log->take();
    rig.take();
    const int refreshes = rig.provider_calls;

    // The press lands on point 2, so it arms a drag of that point instead of adding a fourth one.
    rig.bridge->mesh_bridge()->handlePointerPress(0.5, 0.8, 1);
    EXPECT_EQ(rig.peer->drag_index(), 2);
    EXPECT_TRUE(rig.signals_log->take().empty()) << "arming shows nothing";
    rig.bridge->mesh_bridge()->handlePointerMove(0.6, 0.7);
    rig.bridge->mesh_bridge()->handlePointerMove(0.6, 0.7);  // the same place: nothing new
    // One pair of signals for two moves: the second move repeats the position and publishes
    // nothing.
    EXPECT_EQ(rig.signals_log->take(), (Lines{"_meshPointsChanged", "_meshEdgesChanged"}));
    EXPECT_EQ(rig.provider_calls, refreshes);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(rig.take().empty()) << "the panel hears nothing during the drag";
    // During the drag the proxy keeps the old place and only the published records show the new
    // one. This is what keeps the panel and the provider quiet until the release commits the
    // point.
    EXPECT_EQ(rig.mesh("A").get_points()[2], QPointF(0.5, 0.8));
    const auto& live = rig.bridge->mesh_bridge()->mesh_point_records();
    EXPECT_EQ(live[2].x, 0.6);
    // The live records mark the dragged point as selected although the proxy still holds index 1.
    // The release check further down relies on that difference.
    EXPECT_TRUE(live[2].selected);
    EXPECT_FALSE(live[1].selected);

    // The release writes the last live position to the proxy, which gives one change signal and
    // one full refresh for the whole drag, however many moves it had.
    rig.bridge->mesh_bridge()->handlePointerRelease();
    EXPECT_EQ(rig.peer->drag_index(), -1);
    EXPECT_EQ(rig.mesh("A").get_points()[2], QPointF(0.6, 0.7));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rig.provider_calls - refreshes, 1);
    EXPECT_TRUE(rig.bridge->mesh_bridge()->mesh_point_records()[1].selected)
        << "the full refresh shows the proxy's selection";

    // A press and release without a move commits nothing.
    rig.bridge->mesh_bridge()->handlePointerPress(0.2, 0.2, 1);
    // The drag ends, but with no move there is no new position to write, so the change count stays
    // at the one from the first drag.
    rig.bridge->mesh_bridge()->handlePointerRelease();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(rig.peer->drag_index(), -1);
}

TEST(HomeCanvasMesh, TheWebJoinsEachPointToItsThreeNearest) {
    // A pair is listed with its lower index first and the pairs are in ascending order. An edge
    // exists when either end picks the other. In the five-point row the centre and two sides are
    // nearer to each corner than the diagonal, so 0-3 and 1-2 drop out. Point 4 has corners 2 and
    // 3 at one distance and room for only one of them, yet 3-4 stays because corner 3 picks the
    // centre.
    const struct {
        QList<QPointF> points;
        Pairs edges;
    } rows[] = {
        {{{0.5, 0.5}}, {}},
        {{{0.1, 0.1}, {0.9, 0.9}}, {{0, 1}}},
        {{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}, {{0, 1}, {0, 2}, {1, 2}}},
        {{{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}}, {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
        {{{0.1, 0.1}, {0.9, 0.1}, {0.1, 0.9}, {0.9, 0.9}, {0.5, 0.45}},
         {{0, 1}, {0, 2}, {0, 4}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}},
        // Point 0 has four neighbours at one distance and takes the three lower indices.
        {mesh::TIE_POINTS, mesh::TIE_EDGES},
    };
    for (const auto& row : rows) {
        FullCanvasRig rig(row.points);
        rig.mesh_edit();
        EXPECT_EQ(rig.bridge->mesh_bridge()->meshPoints().size(), row.points.size());
        // Whole vectors are compared, so a duplicate edge or a changed order fails as well as a
        // missing one.
        EXPECT_EQ(edge_pairs(*rig.bridge), row.edges) << row.points.size() << " points";
        EXPECT_EQ(rig.bridge->mesh_bridge()->meshHelperText(),
                  "Click to add points. Drag to adjust. Right-click to remove.");
    }
    // With no points the mesh is not visible, and the helper leaves out dragging and removing, as
    // there is nothing to do that with.
    FullCanvasRig empty({});
    empty.mesh_edit();
    EXPECT_FALSE(empty.bridge->mesh_bridge()->meshVisible());
    EXPECT_EQ(empty.bridge->mesh_bridge()->meshHelperText(), "Click to add points.");
}

// While the beam window is open on a chosen zone, the helper names the window's next step: Start,
// then Compute once the session is finished, then closing the window once the map is computed.
TEST(HomeCanvasMesh, TheBeamHelperNamesTheWindowsNextStep) {
    FullCanvasRig rig({{0.1, 0.1}, {0.9, 0.9}});
    rig.settings.beam_dialog_visible = true;
    // The first text is the status as JSON, the second the helper expected for it. The empty
    // object checks that absent flags read as a session not yet completed.
    const std::pair<const char*, const char*> steps[] = {
        {"{}", "Start the calibration in the Beam Calibration window."},
        {R"({"completed": true, "computed": false})",
         "Compute the calibration in the Beam Calibration window."},
        {R"({"completed": true, "computed": true})",
         "Beam calibration computed: close the Beam Calibration window to track with it."},
    };
    for (const auto& [status, said] : steps) {
        SCOPED_TRACE(status);
        // Only the status changes and its signal is sent; no refresh is called, so the bridge has
        // to update the helper from the signal itself.
        rig.settings.beam_state = core::parse_json(status);
        emit rig.settings.beam_status_changed();
        EXPECT_EQ(rig.bridge->interactionMode(), "feed_select_for_beam");
        EXPECT_EQ(rig.bridge->mesh_bridge()->meshHelperText(), QString::fromLatin1(said));
    }
}

TEST(HomeCanvasMesh, CalibratedMarksFollowTheCurrentFixturesRecordedPoints) {
    FullCanvasRig rig({{0.1, 0.1}, {0.5, 0.5}, {0.9, 0.9}});
    // Values are keyed by fixture id and point index. The one stored for fixture "2" must never
    // mark point 1, since that fixture does not become the current one here.
    rig.calibration.point_values[{"1", 0}] = {100, 200};
    rig.calibration.point_values[{"1", 2}] = {300, 400};
    rig.calibration.point_values[{"2", 1}] = {500, 600};
    // The calibration fields are plain data and notify nobody when they are set, so each reading
    // refreshes the bridge first.
    const auto marks = [&] {
        rig.bridge->refresh();
        std::vector<bool> out;
        for (const auto& p : rig.bridge->mesh_bridge()->mesh_point_records()) out.push_back(p.calibrated);
        return out;
    };
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, false})) << "no current fixture";
    rig.calibration.fixture_id = "1";
    // Point 1 does have a value, but reading it is set to fail. It has to show as not calibrated
    // without taking the marks of points 0 and 2 with it.
    rig.calibration.point_values[{"1", 1}] = {1, 1};
    rig.calibration.failing_points = {1};
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, true}));
    // When the current fixture cannot be read, the marks fall back to those of no fixture, though
    // the recorded values are still there.
    rig.calibration.fails.insert("current_fixture_id");
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, false}));
}

TEST(HomeCanvasMesh, BackgroundMeshesShowTheOtherZonesZoneByZone) {
    BridgeRig rig;
    rig.set_zones({zone("A", 0.0, 0.0, 0.5, 0.5), zone("B", 0.5, 0.0, 0.5, 0.5),
                   zone("C", 0.0, 0.5, 0.5, 0.5), zone("D", 0.5, 0.5, 0.5, 0.5)});
    rig.model.select_feed("A");
    // No zone has reported a picture, so the points are placed in the whole zone rects. D gets no
    // points and adds nothing to the lists.
    rig.mesh("A").set_points(QList<QPointF>{{0.5, 0.5}});
    rig.mesh("B").set_points(QList<QPointF>{{0.0, 0.0}, {1.0, 1.0}});
    rig.mesh("C").set_points(QList<QPointF>{{0.5, 0.5}});
    // The provider also lists a zone the canvas does not hold and records without a usable id.
    JsonArray listed = rig.zones.as_array();
    listed.push_back(JsonObject{{"id", "ghost"}});
    listed.push_back(JsonObject{{"name", "no id"}});
    listed.push_back(JsonObject{{"id", ""}});
    rig.zones = Json(listed);
    rig.bridge->refresh();

    // The records follow the order of the zones, and the index starts again at 0 in each zone.
    // Zone-local fractions become canvas fractions: C's centre is 0.0 + 0.5 * 0.5 = 0.25 across
    // and 0.5 + 0.5 * 0.5 = 0.75 down. The selected zone A is left out, as its mesh is the one in
    // the foreground.
    const auto& points = rig.bridge->mesh_bridge()->background_point_records();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], (ui::qml_shell::BackgroundMeshPointRec{"B", {0, 0.5, 0.0, false, false}}));
    EXPECT_EQ(points[1], (ui::qml_shell::BackgroundMeshPointRec{"B", {1, 1.0, 0.5, false, false}}));
    EXPECT_EQ(points[2], (ui::qml_shell::BackgroundMeshPointRec{"C", {0, 0.25, 0.75, false, false}}));
    // B's two points give the single edge; the one point of C has nothing to join to, and points
    // of different zones are not joined.
    ASSERT_EQ(rig.bridge->mesh_bridge()->background_edge_records().size(), 1u);
    EXPECT_EQ(rig.bridge->mesh_bridge()->background_edge_records()[0],
              (ui::qml_shell::BackgroundMeshEdgeRec{{0.5, 0.0, 1.0, 0.5}, "B"}));
    const QVariantMap first = rig.bridge->mesh_bridge()->backgroundMeshPoints()[0].toMap();
    EXPECT_EQ(first.value("zone_id").toString(), "B");
    EXPECT_EQ(rig.bridge->mesh_bridge()->backgroundMeshEdges()[0].toMap().value("zone_id").toString(), "B");

    // The selection change alone must republish the background: A's one point joins the three
    // already there.
    rig.model.deselect_all();
    EXPECT_EQ(rig.bridge->mesh_bridge()->background_point_records().size(), 4u)
        << "with nothing selected A shows too";
}

TEST(HomeCanvasMesh, WithNoFeedSelectedTheLastCalibratedZoneIsDrawnOutsideTheCalibrationFlow) {
    BridgeRig rig;
    rig.set_zones({zone("A", 0.0, 0.0, 0.5, 1.0), zone("B", 0.5, 0.0, 0.5, 1.0)});
    rig.select_with_mesh("A", {{0.5, 0.5}});
    rig.model.deselect_all();
    EXPECT_EQ(rig.bridge->mesh_bridge()->meshPoints().size(), 1) << "mode none, A calibrated last";
    rig.calibration.visible = true;
    rig.bridge->refresh();
    EXPECT_TRUE(rig.bridge->mesh_bridge()->meshPoints().isEmpty()) << "choosing a feed";
    rig.calibration.visible = false;
    // The list now names only B. The remembered zone has to be looked up in it, or A's mesh would
    // still be drawn after A had gone.
    rig.zones = Json(JsonArray{zone("B", 0.5, 0.0, 0.5, 1.0)});
    rig.bridge->refresh();
    EXPECT_TRUE(rig.bridge->mesh_bridge()->meshPoints().isEmpty()) << "A is no longer listed";
    // An empty list is not taken as news that A was removed, so its mesh comes back. This also
    // shows that the step before hid A without forgetting it.
    rig.zones = Json::array();
    rig.bridge->refresh();
    EXPECT_EQ(rig.bridge->mesh_bridge()->meshPoints().size(), 1) << "an empty list keeps A";
}

TEST(HomeCanvasMesh, ACropPreviewRefreshesOncePerRealChange) {
    FullCanvasRig rig({{0.5, 0.5}});
    const canvas::CropMap crop{{"left", 0.1}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}};
    // Returns how many refreshes one step caused, so the order of the calls below matters: each
    // starts from the preview the last one left.
    const auto refreshes_of = [&](const std::function<void()>& step) {
        const int before = rig.provider_calls;
        step();
        return rig.provider_calls - before;
    };
    EXPECT_EQ(refreshes_of([&] { rig.peer->clear_crop_preview(); }), 0);
    EXPECT_EQ(refreshes_of([&] { rig.peer->set_crop_preview("A", crop); }), 1);
    EXPECT_EQ(refreshes_of([&] { rig.peer->set_crop_preview("A", crop); }), 0);
    // A crop of zero differs from the crop before it and counts as a change, even though it cuts
    // nothing away.
    EXPECT_EQ(refreshes_of([&] { rig.peer->set_crop_preview("A", canvas::CropMap::zero()); }), 1);
    // No crop is a state of its own, distinct from a crop of zero, and a preview without a crop is
    // still held for "A". That is why the clear after it refreshes once more and only the second
    // clear does nothing.
    EXPECT_EQ(refreshes_of([&] { rig.peer->set_crop_preview("A", std::nullopt); }), 1);
    EXPECT_EQ(refreshes_of([&] { rig.peer->clear_crop_preview(); }), 1);
    EXPECT_EQ(refreshes_of([&] { rig.peer->clear_crop_preview(); }), 0);
    // The crop does not move mesh points.
    EXPECT_EQ(rig.bridge->mesh_bridge()->mesh_point_records()[0].x, 0.5);
}

TEST(HomeCanvasMesh, APressOnADrawnPointOfARotatedZoneHitsIt) {
    BridgeRig rig;
    // Rotation, an offset zone and a 4:3 picture on a 16:9 canvas are combined, so drawing and hit
    // testing agree only if both use the same full transform.
    rig.set_zones({zone("A", 0.2, 0.15, 0.5, 0.6, 30.0)});
    rig.model.set_viewport_size(1600, 900);
    rig.model.set_feed_source_aspect("A", 4.0 / 3.0);
    rig.select_with_mesh("A", {{0.5, 0.5}, {0.85, 0.2}, {0.1, 0.9}});
    rig.ctrl->set_position_calibration_active(true);
    for (int i = 0; i < 3; ++i) {
        // The expected places are taken from the published records, not worked out here. The rule
        // under test is that a press where a point is drawn finds that same point.
        const auto& drawn = rig.bridge->mesh_bridge()->mesh_point_records()[static_cast<std::size_t>(i)];
        EXPECT_EQ(rig.peer->hit(drawn.x, drawn.y), i);
        // Ten pixels across and eight up are about 12.8 pixels away, still inside the reach of
        // fourteen. Each axis is divided by its own canvas size.
        EXPECT_EQ(rig.peer->hit(drawn.x + 10.0 / 1600, drawn.y - 8.0 / 900), i);
    }
    const auto& corner = rig.bridge->mesh_bridge()->mesh_point_records()[1];
    rig.take();
    // During position calibration a press on a point selects it on the proxy, whereas the press of
    // a mesh edit arms a drag.
    rig.bridge->mesh_bridge()->handlePointerPress(corner.x, corner.y, Qt::LeftButton);
    EXPECT_EQ(rig.mesh("A").selected_index(), 1);
}

}  // namespace
}  // namespace spotwright::test::home
