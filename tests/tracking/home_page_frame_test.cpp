// The home page's frame: the canvas bridge built on the page's model and controller, the objects it
// publishes to the QML, the hand-over and shutdown of the bridge, and every signal of the hosts,
// the controller and the canvas reaching its handler, in the order that shared signals run them.
#include <gtest/gtest.h>

#include <QImage>

#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

TEST(HomePageFrame, CanvasBridgeSitsOnTheModelAndTheController) {
    HomeRig rig;
    FakeCanvasBridgeLink& bridge = rig.canvas_bridge();
    // The bridge must be the last object the hosts make, because it is handed the canvas model and
    // the controller, which therefore have to exist by then.
    EXPECT_EQ(rig.hosts->made.back(), "canvas_bridge");
    // The surface given to the bridge and the page's model are one object, so a change made
    // through either is seen by both.
    EXPECT_EQ(bridge.canvas, rig.page->canvas_surface());
    EXPECT_EQ(bridge.canvas, rig.page->canvas.get());
    EXPECT_EQ(bridge.controller, &rig.p().ctrl());
    // The page is the bridge's Qt parent, which ties the bridge's lifetime to the page.
    EXPECT_EQ(bridge.parent(), rig.page.get());
    // The start sensitivity went to the canvas, and through the model's sink to the bridge.
    EXPECT_EQ(rig.construction_events, (Lines{"set_rise_sensitivity 200"}));

    // The model answers tracker positions from the bridge and forwards overlay calls to it.
    rig.bridge.place("A", 0.25, 0.75);
    const canvas::TrackerPositions positions = rig.page->canvas->get_tracker_positions();
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].first, "A");
    EXPECT_EQ(positions[0].second, QPointF(0.25, 0.75));
    rig.page->canvas->set_tracker_position("A", 0.5, 0.5);
    EXPECT_EQ(rig.bridge.take(), (Lines{"set_tracker_position A 0.5 0.5"}));

    // The zones provider hands out a new list of the page's current records on every call.
    rig.p().zones() = Json(JsonArray{zone("Z", 0.0, 0.0, 1.0, 1.0)});
    Json given = bridge.hooks.zones_provider();
    EXPECT_EQ(given, rig.p().zones());
    // Emptying the returned list must leave the page's zone in place: the caller owns a copy and
    // may edit it freely.
    given.as_array().clear();
    EXPECT_EQ(rig.p().zones().as_array().size(), 1u);
    // The whole zones value is replaced after the hook was installed. A hook that had captured the
    // old value would still answer with "Z".
    rig.p().zones() = Json(JsonArray{zone("Y", 0.0, 0.0, 1.0, 1.0), zone("X", 0.0, 0.0, 1.0, 1.0)});
    EXPECT_EQ(bridge.hooks.zones_provider(), rig.p().zones());

    // A zone cleared by a layout edit loses its calibration; a feed switch outside a beam session
    // happens at once.
    rig.p().zones().as_array()[0].as_object().set("calibration", JsonObject{{"mesh_points", Json::array()}});
    bridge.hooks.on_calibration_cleared("Y");
    EXPECT_EQ(rig.p().zones().as_array()[0].at("calibration"), Json::object());
    // True means that the switch was carried out within the call and the bridge need not wait.
    EXPECT_TRUE(bridge.hooks.request_beam_feed_switch("X"));
}

TEST(HomePageFrame, PublishesSixObjectsInOrderAsTheyAreAtEachCall) {
    HomeRig rig;
    // Plain objects are enough here, since only their addresses are compared.
    QObject presets, trackers, topology, fixture, settings, replaced;
    rig.presets().bridge_object = &presets;
    rig.trackers().bridge_object = &trackers;
    rig.topology().bridge_object = &topology;
    rig.fixture_info().bridge_object = &fixture;
    rig.settings().bridge_object = &settings;
    // Comparing the whole vector pins the names, the order and the number of entries together, so
    // a new published object has to be added here too.
    const std::vector<std::pair<QString, QObject*>> expected{
        {"homeCanvasBridge", &rig.canvas_bridge()}, {"homePresetsBridge", &presets},
        {"homeTrackersBridge", &trackers},          {"homeTopologyBridge", &topology},
        {"selectedFixtureBridge", &fixture},        {"trackingSettingsBridge", &settings}};
    EXPECT_EQ(rig.page->qml_context_properties(), expected);
    // The host swaps its object after the first call. Entry 3 must follow, so the page has to ask
    // the hosts each time and not cache the list.
    rig.topology().bridge_object = &replaced;
    EXPECT_EQ(rig.page->qml_context_properties()[3].second, &replaced);
}

TEST(HomePageFrame, VideoAndShutdownGoThroughTheBridgeWhichThenHearsNothing) {
    HomeRig rig;
    auto* manager = reinterpret_cast<video::VideoFeedManager*>(&rig);  // only passed on, never used
    rig.page->set_video_manager(manager);
    EXPECT_EQ(rig.canvas_bridge().video_manager, manager);
    QImage picture(4, 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    rig.canvas_bridge().frames = {{"Z", picture}};
    const auto frames = rig.page->latest_video_frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, "Z");
    // QImage compares content, so this checks the picture itself and not only its zone name.
    EXPECT_EQ(frames[0].second, picture);

    // A tracker is placed before the shutdown, so the empty position list at the end means that
    // the model lost its source, not that there was nothing to report.
    rig.bridge.place("A", 0.1, 0.2);
    rig.take_log();
    // The model outlives the bridge's shutdown because the page still holds it. The shutdown
    // therefore has to cut both directions: overlay calls going out and position queries coming
    // in.
    rig.page->shutdown_canvas();
    EXPECT_EQ(rig.take_log(), (Lines{"bridge shutdown"}));
    rig.page->canvas->set_tracker_position("A", 0.5, 0.5);
    EXPECT_TRUE(rig.bridge.take().empty());
    EXPECT_TRUE(rig.page->canvas->get_tracker_positions().empty());
}

// One row per connection: the emit, then the handlers it must start, in order. Rows that share a
// signal are one row. A session's start and stop also switch the controller's mode, whose handler
// runs inside them.
TEST(HomePageFrame, EverySignalReachesItsHandlersInOrder) {
    HomeRig rig;
    canvas::HomeCanvasModel& model = *rig.page->canvas;
    // The lambdas capture the rig and the model by reference, so rows must not outlive this test.
    // The handlers field is the complete expected trace, not just a part that must occur.
    struct Row {
        const char* signal;
        std::function<void()> emit_it;
        Lines handlers;
    };
    // All rows run on one page, so their order matters: tracker "A" is renamed to "B" before "B"
    // is deleted, and each session's start comes before its stop. A new row should leave the page
    // in a state that the following rows can work with.
    const Row rows[] = {
        {"finished", [&] { emit rig.calibration().finished(1); }, {"_on_calib_dialog_finished"}},
        {"calibration_mode_changed",
         [&] {
             // The signal is emitted directly with both flags off, so the mode handler runs here
             // alone, without the session handlers that surround it in the start and stop rows.
             emit rig.p().ctrl().calibration_mode_changed(canvas::CalibrationMode{false, false});
         },
         {"_on_calibration_mode_changed"}},
        {"mesh_point_selected",
         [&] { emit rig.p().ctrl().mesh_point_selected(canvas::MeshPointSelection{2}); },
         {"_on_mesh_point_selected"}},
        {"trackers_changed", [&] { emit rig.trackers().trackers_changed({"A"}); }, {"_on_trackers_changed"}},
        {"tracker_numbers_changed",
         [&] { emit rig.trackers().tracker_numbers_changed(Json::object()); },
         {"_on_tracker_numbers_changed"}},
        {"tracker_renamed", [&] { emit rig.trackers().tracker_renamed("A", "B"); }, {"_on_tracker_renamed"}},
        {"tracker_deleted", [&] { emit rig.trackers().tracker_deleted("B"); }, {"_on_tracker_deleted"}},
        {"tracker_color_changed",
         [&] {
             // The tracker was renamed and deleted in earlier rows, so this colour change names
             // one that may no longer be known; the handler must still be reached.
             emit rig.trackers().tracker_color_changed("A", {1, 2, 3});
         },
         {"_on_tracker_color_changed"}},
        {"tracker_visibility_changed",
         [&] { emit rig.trackers().tracker_visibility_changed("A", false); },
         {"_on_tracker_visibility_changed"}},
        {"assignments_changed",
         [&] { emit rig.topology().assignments_changed(Json::object()); },
         {"_on_assignments_changed"}},
        {"selected_fixture_changed",
         [&] { emit rig.topology().selected_fixture_changed(Json()); },
         {"_on_topology_fixture_selected"}},
        {"layout_positions_changed",
         [&] { emit rig.topology().layout_positions_changed(Json::object()); },
         {"_on_topology_layout_positions_changed"}},
        {"snapshot_requested",
         [&] { emit rig.presets().snapshot_requested("P"); },
         {"_on_snapshot_requested"}},
        {"preset_applied", [&] { emit rig.presets().preset_applied("P"); }, {"_on_preset_applied"}},
        {"preset_renamed", [&] { emit rig.presets().preset_renamed("P", "Q"); }, {"_on_preset_renamed"}},
        {"preset_deleted", [&] { emit rig.presets().preset_deleted("Q"); }, {"_on_preset_deleted"}},
        {"preset_update_requested",
         [&] { emit rig.presets().preset_update_requested("Q"); },
         {"_on_preset_update_requested"}},
        {"preset_numbers_changed",
         [&] { emit rig.presets().preset_numbers_changed(Json::object()); },
         {"_on_preset_numbers_changed"}},
        {"preset_order_changed",
         [&] { emit rig.presets().preset_order_changed({}); },
         {"_on_preset_order_changed"}},
        {"state_changed",
         [&] { emit rig.fixture_info().state_changed(FixtureControls{}); },
         {"_on_fixture_controls_changed"}},
        {"invert_toggled",
         [&] { emit rig.fixture_info().invert_toggled("1", "pan"); },
         {"_on_fixture_invert_toggled"}},
        {"calibration_started",
         [&] { emit rig.calibration().calibration_started(); },
         {"_on_position_calibration_started", "_on_calibration_mode_changed"}},
        {"calibration_stopped",
         [&] { emit rig.calibration().calibration_stopped(); },
         {"_on_position_calibration_stopped", "_on_calibration_mode_changed"}},
        {"restore_fixture_values",
         [&] { emit rig.calibration().restore_fixture_values(10, 20); },
         {"_on_restore_calib_values"}},
        {"beam_calibration_started",
         [&] { emit rig.settings().beam_calibration_started(); },
         {"_on_beam_calibration_started", "_on_calibration_mode_changed"}},
        {"beam_calibration_stopped",
         [&] { emit rig.settings().beam_calibration_stopped(); },
         {"_on_beam_calibration_stopped", "_on_calibration_mode_changed"}},
        {"beam_restore_values_requested",
         [&] { emit rig.settings().beam_restore_values_requested(Json::object()); },
         {"_on_restore_beam_values"}},
        {"beam_dialog_opened", [&] { emit rig.settings().beam_dialog_opened(); }, {"_on_beam_dialog_opened"}},
        {"beam_dialog_closed", [&] { emit rig.settings().beam_dialog_closed(); }, {"_on_beam_dialog_closed"}},
        {"tracker_moved", [&] { emit model.tracker_moved("A", 0.5, 0.5); }, {"_on_tracker_moved"}},
        {"tracker_rise_changed",
         [&] { emit model.tracker_rise_changed("A", 3); },
         {"_on_tracker_rise_changed"}},
        {"tracker_rise_reset", [&] { emit model.tracker_rise_reset("A"); }, {"_on_tracker_rise_reset"}},
        {"feed_selected", [&] { emit model.feed_selected(""); }, {"_on_canvas_feed_selected"}},
        {"feed_layout_changed", [&] { emit model.feed_layout_changed(); }, {"_on_feed_layout_changed"}},
        // The bridge connected while it was built, before the page's handlers.
        {"feed_flip_changed",
         [&] { emit model.feed_flip_changed("Z", true, false); },
         {"bridge feed_flip_changed", "_on_feed_flip_changed"}},
        {"feed_reset_transform", [&] { emit model.feed_reset_transform("Z"); }, {"_on_feed_reset_transform"}},
        {"layout_editing_finished", [&] { emit model.layout_editing_finished(); }, {"exit_layout_edit"}},
        {"calibration_data_changed",
         [&] { emit rig.calibration().calibration_data_changed(); },
         {"_save_calib_state"}},
        {"mesh_cleared", [&] { emit rig.calibration().mesh_cleared(); }, {"_on_mesh_reset"}},
        {"offsets_changed",
         [&] { rig.settings().announce_offsets(); },
         {"_snap_fixtures_to_trackers", "_save_calib_state"}},
        {"global_settings_changed",
         [&] { rig.settings().announce_settings(); },
         {"_snap_fixtures_to_trackers", "_save_calib_state", "_sync_rise_sensitivity",
          "_sync_xy_sensitivity"}},
    };
    for (const Row& row : rows) {
        // The trace is cleared for each row, so handlers started by earlier rows cannot satisfy or
        // spoil this one.
        rig.trace.clear();
        row.emit_it();
        // Exact equality also fails on an additional handler or a changed order, for example when
        // a second connection makes one handler run twice. The signal name tells which row failed.
        EXPECT_EQ(rig.trace, row.handlers) << row.signal;
    }
}

// The two re-aims differ: a change of an offset moves every fixture whatever the dead zone, a
// change of the global settings honours it.
TEST(HomePageFrame, OffsetChangesIgnoreTheDeadZoneAndSettingsChangesHonourIt) {
    HomeRig rig;
    rig.set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
    // The fixture needs an assignment, a zone and a transform for that zone before a move can
    // produce an output; without them both comparisons below would have nothing to measure.
    rig.assign("1", "A");
    rig.p().set_zone_transforms("Z", {{"1", identity_transform()}});
    rig.settings().settings.deadzone = 100;  // 0.03 of the canvas
    rig.bridge.place("A", 0.5, 0.5);
    // This move sets the reference point from which the dead zone is measured, and the output it
    // produces is the baseline.
    rig.p().move("A", 0.5, 0.5);
    const auto first = rig.output("1");
    // Placing the tracker changes only what the bridge reports and emits no move, so just the two
    // announcements below can re-aim the fixture.
    rig.bridge.place("A", 0.51, 0.5);  // inside the dead zone
    // The tracker is 0.01 from its reference, less than the 0.03 dead zone, so the re-aim keeps
    // the old output.
    rig.settings().announce_settings();
    EXPECT_EQ(rig.output("1"), first);
    rig.settings().announce_offsets();
    // The same 0.01 now counts. Pan is the first value and follows x under the identity transform,
    // so it has to grow; the exact amount is left open.
    EXPECT_GT(rig.output("1").first, first.first);
}

TEST(HomePageFrame, InvertToggleChangesNothing) {
    HomeRig rig;
    // With an engine attached, calls to it would show up in the log too, so the empty log covers
    // the engine as well as the page's own signals.
    rig.attach_engine();
    // The record is copied before the signal, so the comparison at the end sees changes made in
    // place.
    const Json before = rig.p().tracking().record;
    rig.take_log();
    emit rig.fixture_info().invert_toggled("1", "pan");
    EXPECT_TRUE(rig.take_log().empty());
    EXPECT_EQ(rig.p().tracking().record, before);
}

}  // namespace
}  // namespace spotwright::test::home
