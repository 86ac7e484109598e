// Position calibration on the home page: the session's claim on its fixture, the calibration save
// and its target zone, the clearing of a zone's calibration, the restore of recorded values, and the
// fixture ownership map that the sessions override and rebuild.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

// Entries follow the order of the map, so comparing this line also checks the order in which the
// fixtures were published.
std::string ownership_line(const OrderedMap<std::string, FixtureOwnership>& map) {
    std::string line = "ownership";
    for (const auto& [fx, state] : map) line += " " + fx + ":" + ownership_text(state);
    return line;
}

// One full-canvas zone "Z" (on the canvas only) calibrated for fixtures 1 and 2, both on tracker "A".
struct SessionRig : HomeRig {
    SessionRig() {
        set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
        assign("1", "A");
        assign("2", "A");
        // With identity transforms the tracker's place is the output as a share of the 16-bit
        // range: the tracker at 0.5 gives 0.5 * 65535 = 32767.5, cut to 32767.
        p().set_zone_transforms("Z", {{"1", identity_transform()}, {"2", identity_transform()}});
        bridge.place("A", 0.5, 0.5);
        QObject::connect(page.get(), &HomePage::fixture_ownership_changed,
                         [this](const OrderedMap<std::string, FixtureOwnership>& map) {
                             log->push_back(ownership_line(map));
                         });
    }
};

// A position calibration of fixture "1" over three points: pan follows x, tilt follows y.
Json recorded_calibration() {
    // The three points fix the mapping completely: (0, 0) is pan 0 and tilt 0, (1, 0) is full pan,
    // (0, 1) is full tilt. A tracker at (0.75, 0.25) therefore aims at pan 49151 and tilt 16383.
    return core::parse_json(R"({"mesh_points": [[0.0, 0.0], [1.0, 0.0], [0.0, 1.0]],
        "calib_data": {"1": {"0": [0, 0], "1": [65535, 0], "2": [0, 65535]}}, "completed_fixtures": ["1"]})");
}

TEST(PositionSession, StartClaimsOneFixtureAndTheOthersKeepGliding) {
    SessionRig rig;
    // Smoothing makes a fixture approach its target over several ticks. Without it nothing would
    // still be on its way when the session starts, and the timer check below would prove nothing.
    rig.settings().settings.smoothing = 50;
    rig.p().move("A", 0.2, 0.2);
    rig.p().tick();
    // No tick follows this move, so both fixtures still have a way to go when fixture 1 is
    // claimed.
    rig.p().move("A", 0.8, 0.8);
    ASSERT_TRUE(rig.p().timer_active());
    rig.calibration().fixture_id = "1";
    rig.take_log();

    emit rig.calibration().calibration_started();
    EXPECT_EQ(rig.take_log(), (Lines{"ownership 1:manual_calibration"}));
    EXPECT_TRUE(rig.p().ctrl().calibration_mode().position_active);
    // Both entries of the claimed fixture have to go. A remaining target would let the next tick
    // push the fixture while the operator is aiming it by hand.
    auto& drive = rig.p().drive();
    EXPECT_FALSE(drive._target_values.contains("1"));
    EXPECT_FALSE(drive._smoothed_values.contains("1"));
    EXPECT_TRUE(drive._target_values.contains("2"));
    // The timer keeps running for the fixture still on its way.
    EXPECT_TRUE(rig.p().timer_active());

    // Both outputs are noted before the ticks, so the checks can tell a fixture that stands still
    // from one that moves on.
    const auto held = rig.output("1");
    const auto before = rig.output("2");
    rig.p().tick();
    rig.p().tick();
    EXPECT_GT(rig.output("2").first, before.first);
    EXPECT_EQ(rig.output("1"), held);
    // A fresh tracker move must not create the target again, although fixture 1 is still assigned
    // to this tracker.
    rig.p().move("A", 0.9, 0.9);
    EXPECT_FALSE(drive._target_values.contains("1"));
}

TEST(PositionSession, StartWithoutFixtureOnlySetsTheFlag) {
    SessionRig rig;
    rig.take_log();
    // The panel names no fixture, so there is nothing to claim: the mode flag is set, but no
    // ownership entry is made and no map is published.
    emit rig.calibration().calibration_started();
    EXPECT_TRUE(rig.take_log().empty());
    EXPECT_TRUE(rig.p().ctrl().calibration_mode().position_active);
    EXPECT_TRUE(rig.p().ownership().empty());
}

TEST(PositionSession, StopSavesRebuildsWithoutEngineCallsAndAimsAgain) {
    SessionRig rig;
    // The rebuild lists patched fixtures, so without this patch the published map would be empty.
    rig.p().patch() = core::parse_json(R"({"fixtures": [{"fixture_id": "1"}, {"fixture_id": "2"}]})");
    // A crossfade time above 0 is what lets a rebuild send release_fixture for a fixture that
    // loses its tracker. With 0 the check that no release is sent would pass for the wrong reason.
    rig.settings().settings.crossfade_time = 1.5;
    rig.attach_engine();
    // Makes both fixtures tracked before the session, so that the stop has a normal state to
    // return to.
    rig.p().rebuild_ownership();
    rig.calibration().fixture_id = "1";
    emit rig.calibration().calibration_started();
    // A leftover smoothed value away from the tracker's place. If the stop glided on from here,
    // the output would not be exactly 32767 right afterwards.
    rig.p().drive()._smoothed_values.set("1", PanTiltF{1.0, 1.0});
    rig.take_log();

    emit rig.calibration().calibration_stopped();
    EXPECT_FALSE(rig.p().ctrl().calibration_mode().position_active);
    const Lines log = rig.take_log();
    const Lines expected_start{"set_fixture_controls", "set_mask_attenuation", "tracking_changed",
                               "ownership 1:tracked 2:tracked"};
    // An assertion and not an expectation: the next line takes four entries from the start of the
    // log and would run past the end of a shorter one.
    ASSERT_GE(log.size(), expected_start.size()) << ::testing::PrintToString(log);
    EXPECT_EQ(Lines(log.begin(), log.begin() + 4), expected_start) << ::testing::PrintToString(log);
    // Lines after the first four are left open, except that no release and no fade cancel may
    // stand anywhere in the log. Fixture 1 returns from the session straight to its tracker,
    // without a hand-off.
    for (const std::string& line : log) {
        EXPECT_EQ(line.rfind("release_fixture", 0), std::string::npos) << line;
        EXPECT_EQ(line.rfind("cancel_fade", 0), std::string::npos) << line;
    }
    // Snapped to the tracker's place, dead zone or not.
    EXPECT_EQ(rig.output("1"), (std::pair<std::int64_t, std::int64_t>{32767, 32767}));
}

TEST(CalibrationSave, TargetIsTheArgumentThenSelectionThenLastZoneThenTheOnlyZone) {
    struct Case {
        const char* name;
        std::vector<std::string> zone_ids;
        std::function<void(HomeRig&)> setup;
        std::optional<QString> argument;
        std::string expected;  // empty: no zone
    };
    // Each case also sets up what the winning source has to beat. The first selects A and passes
    // B, so B can come from the argument alone. An argument that no zone has is not replaced by
    // another source: the zones stay as they are.
    const Case cases[] = {
        {"argument", {"A", "B"}, [](HomeRig& r) { r.page->canvas->select_feed("A"); }, QString("B"), "B"},
        {"canvas selection",
         {"A", "B"},
         [](HomeRig& r) { r.page->canvas->select_feed("A"); },
         std::nullopt,
         "A"},
        {"controller's zone",
         {"A", "B"},
         [](HomeRig& r) {
             // Selecting and then deselecting leaves the canvas without a selection while the
             // controller still remembers B, which separates the third source from the second.
             r.page->canvas->select_feed("B");
             r.page->canvas->deselect_all();
         },
         std::nullopt,
         "B"},
        {"the only zone", {"S"}, [](HomeRig&) {}, std::nullopt, "S"},
        {"two zones and nothing else", {"A", "B"}, [](HomeRig&) {}, std::nullopt, ""},
        {"an id no zone has", {"A", "B"}, [](HomeRig&) {}, QString("X"), ""},
    };
    for (const Case& c : cases) {
        // A new rig for each case, since the controller's remembered zone would otherwise carry
        // over and decide the next one.
        HomeRig rig;
        JsonArray zones;
        for (std::size_t i = 0; i < c.zone_ids.size(); ++i)
            zones.push_back(zone(c.zone_ids[i], 0.5 * i, 0, 0.5, 1));
        rig.load_zones(zones);
        c.setup(rig);
        rig.calibration().save_data = recorded_calibration();
        rig.bridge.place("T", 0.25, 0.5);
        rig.take_log();

        rig.p().save(c.argument);
        Json expected = recorded_calibration();
        // The save writes these three sections even when they are empty and adds where the
        // trackers stand, so the comparison would fail without them.
        expected.as_object().set("fixture_offsets", Json::object());
        expected.as_object().set("global_settings", Json::object());
        expected.as_object().set("beam_compensation", Json::object());
        expected.as_object().set("tracker_positions", JsonObject{{"T", JsonArray{0.25, 0.5}}});
        // The page's own record is written in every case, also when no zone is found; what the
        // target decides is which zone gets a copy.
        EXPECT_EQ(rig.p().tracking().record.at("calibration"), expected) << c.name;
        const Lines log = rig.take_log();  // a wired mesh first hands its points to the settings
        EXPECT_EQ(std::count(log.begin(), log.end(), "tracking_changed"), 1) << c.name;
        EXPECT_EQ(log.back(), "tracking_changed") << c.name;
        for (const Json& z : rig.p().zones().as_array()) {
            const std::string id = z.at("id").as_string();
            const Json* stored = z.find("calibration");
            const bool target = id == c.expected;
            // This checks both directions: the target zone must hold exactly the saved calibration
            // and any other zone must not. With an empty expected id no zone is the target, so
            // none may hold it.
            EXPECT_EQ(stored && *stored == expected, target) << c.name << " zone " << id;
            const SharedTransforms* transforms = rig.p().zone_transforms(QString::fromStdString(id));
            // The transforms must follow the calibration: a zone that has the saved data but no
            // transform for fixture 1 could not drive it.
            EXPECT_EQ(transforms && (*transforms)->count("1"), target) << c.name << " zone " << id;
        }
    }
}

TEST(CalibrationSave, TheZoneKeepsItsOwnCopyWhenTrackersMoveLater) {
    HomeRig rig;
    rig.load_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    rig.calibration().save_data = recorded_calibration();
    rig.bridge.place("T", 0.25, 0.5);
    rig.assign("1", "T");
    rig.p().save();
    // Taken before the tracker moves, as the reference for the zone's copy.
    const Json saved = rig.p().zones().as_array().front().at("calibration");

    rig.p().move("T", 0.75, 0.25);
    // 0.75 * 65535 = 49151.25 and 0.25 * 65535 = 16383.75, both cut to integers. The values show
    // that the save put the new transforms into use at once.
    EXPECT_EQ(rig.output("1"), (std::pair<std::int64_t, std::int64_t>{49151, 16383}));
    // The exported section follows the tracker's live place, in contrast to the zone's copy
    // checked next.
    EXPECT_EQ(rig.page->export_tracking_section().at("calibration").at("tracker_positions").at("T"),
              (JsonArray{0.75, 0.25}));
    EXPECT_EQ(rig.p().zones().as_array().front().at("calibration"), saved);
    // Checked against plain numbers as well: if the zone and this reference shared their data, a
    // change to both would slip through the comparison above.
    EXPECT_EQ(saved.at("tracker_positions").at("T"), (JsonArray{0.25, 0.5}));

    // The drive's move alone left the canvas drawing T where it was: the next save takes that.
    rig.p().save();
    EXPECT_EQ(rig.page->export_tracking_section().at("calibration").at("tracker_positions").at("T"),
              (JsonArray{0.25, 0.5}));
}

TEST(CalibrationSave, CanvasMeshReachesTheSettingsAlwaysAndAnEmptyPanelOnly) {
    HomeRig rig;
    rig.load_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    rig.page->canvas->select_feed("A");
    // A point placed on the canvas while the calibration panel has no mesh of its own, so the
    // first save has to hand it to both panels.
    rig.p().ctrl().active_mesh()->set_points(QList<QPointF>{{0.5, 0.25}});
    rig.take_log();
    rig.p().save();
    EXPECT_EQ(rig.take_log(), (Lines{"settings set_mesh_points [(0.5,0.25)]",
                                     "calibration set_mesh_points [(0.5,0.25)]", "tracking_changed"}));
    // Now the panel holds a different point. The save must not overwrite it with the canvas mesh,
    // so the calibration line is missing from the second log.
    rig.calibration().mesh = {{0.1, 0.1}};
    rig.p().save();
    EXPECT_EQ(rig.take_log(), (Lines{"settings set_mesh_points [(0.5,0.25)]", "tracking_changed"}));
}

TEST(CalibrationClear, AnotherZoneIsEmptiedWithoutThePanelsAndTheHeldZoneThroughThem) {
    HomeRig rig;
    Json a = zone("A", 0.0, 0.0, 0.5, 1.0);
    Json b = zone("B", 0.5, 0.0, 0.5, 1.0);
    a.as_object().set("calibration", recorded_calibration());
    b.as_object().set("calibration", recorded_calibration());
    rig.load_zones({a, b});
    // Both zones get transforms, so that clearing one can be seen to leave the other's in place.
    rig.p().set_zone_transforms("A", core::compute_transforms_from_calib_data(recorded_calibration()));
    rig.p().set_zone_transforms("B", core::compute_transforms_from_calib_data(recorded_calibration()));
    rig.page->canvas->select_feed("A");
    QObject::connect(rig.page->canvas.get(), &canvas::HomeCanvasModel::canvas_view_changed,
                     [&rig] { rig.log->push_back("canvas_view_changed"); });
    rig.take_log();

    // An unknown id is ignored without a save or a redraw.
    rig.p().clear_zone("X");
    EXPECT_TRUE(rig.take_log().empty());

    // B is not the selected zone, so its stored record is emptied directly and its transforms
    // entry is removed. The panels show A's calibration, and loading an empty one into them here
    // would wipe A's data at the next save.
    rig.p().clear_zone("B");
    EXPECT_EQ(rig.take_log(), (Lines{"tracking_changed", "canvas_view_changed"}));
    EXPECT_EQ(rig.p().zones().as_array()[1].at("calibration"), Json::object());
    EXPECT_EQ(rig.p().zone_transforms("B"), nullptr);
    EXPECT_EQ(rig.p().zones().as_array()[0].at("calibration"), recorded_calibration());
    EXPECT_NE(rig.p().zone_transforms("A"), nullptr);

    // The selected zone is emptied by loading empty data into both panels and then saving them.
    // The result differs from B's: the record keeps its keys with empty contents, and the
    // transforms entry exists but holds no fixture.
    rig.p().clear_zone("A");
    EXPECT_EQ(rig.take_log(),
              (Lines{"calibration load_save_data {}", "settings load_save_data {}",
                     "settings set_mesh_points []", "tracking_changed", "canvas_view_changed"}));
    EXPECT_EQ(rig.p().zones().as_array()[0].at("calibration").at("completed_fixtures"), Json::array());
    // The entry has to exist before the next line looks through it, so this check stops the test.
    ASSERT_NE(rig.p().zone_transforms("A"), nullptr);
    EXPECT_TRUE((*rig.p().zone_transforms("A"))->empty());
}

// A running session belongs to the calibration a project load or a cleared zone replaces: it ends
// as its abort before the panels take the new calibration, a position and a beam session alike.
TEST(CalibrationClear, ALoadOrAClearedZoneAbortsARunningSessionFirst) {
    // The two ways to replace a calibration and the two kinds of session give four combinations,
    // each on a rig of its own.
    for (const char* how : {"load", "clear"}) {
        for (const bool beam : {false, true}) {
            SCOPED_TRACE(std::string(how) + (beam ? " beam" : " position"));
            HomeRig rig;
            Json z = zone("Z", 0.0, 0.0, 1.0, 1.0);
            z.as_object().set("calibration", recorded_calibration());
            rig.load_zones({z});
            // The zone has to be the selected one, because clearing any other bypasses the panels
            // and there would be no load to compare the abort with.
            rig.page->canvas->select_feed("Z");
            (beam ? rig.settings().beam_calibrating : rig.calibration().calibrating) = true;
            rig.take_log();
            if (std::string(how) == "load") {
                rig.page->set_project_sections(Json::object(), Json::object());
            } else {
                rig.p().clear_zone("Z");
            }
            const Lines log = rig.take_log();
            const std::string abort =
                beam ? "settings abort_beam_calibration" : "calibration abort_calibration";
            // The order matters because an abort after the load would act on the new calibration
            // instead of the one the session belongs to.
            const auto aborted = std::find(log.begin(), log.end(), abort);
            // Searched by prefix, since the text after the call's name depends on the data loaded.
            const auto loaded = std::find_if(log.begin(), log.end(), [](const std::string& line) {
                return line.rfind("calibration load_save_data", 0) == 0;
            });
            // Both lines must be present before their places are compared: with the load missing,
            // its iterator would be the end of the log, and any abort would count as earlier.
            ASSERT_NE(aborted, log.end()) << ::testing::PrintToString(log);
            ASSERT_NE(loaded, log.end()) << ::testing::PrintToString(log);
            EXPECT_LT(aborted, loaded) << ::testing::PrintToString(log);
        }
    }
}

TEST(CalibrationWindow, DiscardRestoresTheMeshResetClearsAndCloseSavesAndDeselects) {
    HomeRig rig;
    rig.load_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    rig.page->canvas->select_feed("A");
    canvas::HomeMeshProxy* mesh = rig.p().ctrl().active_mesh();
    ASSERT_NE(mesh, nullptr);
    rig.take_log();

    // Putting the old mesh back updates the canvas and both panels but sends no tracking_changed,
    // because a discard is not a change to store.
    rig.calibration().restore_mesh_cb({{0.1, 0.2}});  // nothing saved
    EXPECT_EQ(mesh->get_points(), (QList<QPointF>{{0.1, 0.2}}));
    EXPECT_EQ(rig.take_log(),
              (Lines{"calibration set_mesh_points [(0.1,0.2)]", "settings set_mesh_points [(0.1,0.2)]"}));

    // A reset also drops the offsets and then saves. The save hands the mesh to the settings
    // again, which is why the same empty list appears twice.
    emit rig.calibration().mesh_cleared();
    EXPECT_TRUE(mesh->get_points().isEmpty());
    EXPECT_EQ(rig.take_log(), (Lines{"settings set_mesh_points []", "settings clear_all_offsets",
                                     "settings set_mesh_points []", "tracking_changed"}));

    // A selected point, so that the close has something to reset.
    mesh->set_selected_index(1);
    emit rig.calibration().finished(1);
    // Saved, then the deselection makes the controller save its zone once more and unwire.
    EXPECT_EQ(rig.take_log(),
              (Lines{"settings set_mesh_points []", "tracking_changed", "settings set_mesh_points []",
                     "tracking_changed", "calibration set_active_zone "}));
    // Read through the pointer taken at the start, because active_mesh() gives null once the zone
    // is deselected. The mesh object itself has to outlive that deselection.
    EXPECT_EQ(mesh->selected_index(), -1);
    EXPECT_TRUE(rig.page->canvas->selected_zone_id().isEmpty());
    EXPECT_EQ(rig.p().ctrl().active_mesh(), nullptr);
    // The controller still remembers the zone after the close, so a later save without an argument
    // or a selection can find it.
    EXPECT_EQ(rig.p().ctrl().last_calib_zone_id(), "A");
}

TEST(CalibrationRestore, RecordedValuesGoToTheShownFixtureAsIntegers) {
    HomeRig rig;
    // The fractions are cut off, not rounded: 1000.7 is sent as 1000.
    rig.p().restore_calib_values(1000.7, 2000.2);
    EXPECT_EQ(rig.take_log(), (Lines{R"(fixture set_attr_values {"pan": 1000, "tilt": 2000})"}));

    rig.fixture_info().shown = "7";
    // Recorded values are looked up by the shown fixture together with the point's index, so this
    // entry answers for point 1 of fixture 7 and nothing else.
    rig.calibration().point_values[{"7", 1}] = {300.9, 400.1};
    rig.p().mesh_point_selected(1);  // outside a beam session
    EXPECT_TRUE(rig.take_log().empty());
    rig.p().ctrl().set_beam_calibration_active(true);
    // Drops whatever switching the mode may have logged, so the next check sees the selections
    // alone.
    rig.take_log();
    // Index -1 stands for no selected point and point 2 has no recorded value; neither may move
    // the fixture.
    for (int index : {-1, 2}) rig.p().mesh_point_selected(index);
    EXPECT_TRUE(rig.take_log().empty());
    rig.p().mesh_point_selected(1);
    EXPECT_EQ(rig.take_log(), (Lines{R"(fixture set_attr_values {"pan": 300, "tilt": 400})"}));
}

TEST(FixtureOwnership, RebuildCallsTheEngineBeforeItPublishesTheMap) {
    struct Row {
        const char* fx;
        std::optional<FixtureOwnership> old_state;
        bool assigned;
    };
    // Each row is one step from an old state to a new one. Engine calls belong to the steps
    // between tracked and idle; a fixture that comes from a session or is seen for the first time
    // changes state without one, as row 4 shows by ending idle with no release.
    const Row rows[] = {
        {"1", FixtureOwnership::Tracked, false},           // released with the crossfade time
        {"2", FixtureOwnership::Idle, true},               // its hand-off fade cancelled
        {"3", FixtureOwnership::ManualCalibration, true},  // back from a session: no call
        {"4", FixtureOwnership::ManualCalibration, false},
        {"5", std::nullopt, true},  // first seen
        {"6", FixtureOwnership::Tracked, true},
    };
    // With a crossfade time of 0 fixture 1 still becomes idle but no release is sent. The fade
    // cancel for fixture 2 does not depend on the time.
    for (double crossfade : {1.5, 0.0}) {
        SessionRig rig;
        // The rig assigns fixtures 1 and 2 when it is built. Without this, row 1 would still have
        // its tracker and would not be released.
        rig.p().set_assignments(Json::object());
        JsonArray fixtures;
        for (const Row& row : rows) {
            fixtures.push_back(JsonObject{{"fixture_id", row.fx}});
            if (row.old_state) rig.p().set_ownership(row.fx, *row.old_state);
            if (row.assigned) rig.assign(row.fx, "A");
        }
        // An empty id and a second entry for fixture 2 must not count: the expected log has one
        // fade cancel for 2 and one entry for it in the map.
        fixtures.push_back(JsonObject{{"fixture_id", ""}});
        fixtures.push_back(JsonObject{{"fixture_id", "2"}});
        // The rebuild starts from the patch, so this old entry disappears from the map, and no
        // release is sent for it although it was tracked.
        rig.p().set_ownership("9", FixtureOwnership::Tracked);  // no longer patched
        rig.p().patch() = JsonObject{{"fixtures", fixtures}};
        rig.settings().settings.crossfade_time = crossfade;
        rig.attach_engine();
        rig.take_log();

        rig.p().rebuild_ownership();
        // The expected lines stand in call order, with the ownership line last, so whoever
        // receives the new map can count on the engine having been told already.
        Lines expected;
        if (crossfade > 0.0) expected.push_back("release_fixture 1 1.5");
        expected.push_back("cancel_fade 2");
        expected.push_back("ownership 1:idle 2:tracked 3:tracked 4:idle 5:tracked 6:tracked");
        EXPECT_EQ(rig.take_log(), expected) << crossfade;
    }
}

TEST(FixtureOwnership, OverrideReplacesOneEntryAndCallsNoEngine) {
    SessionRig rig;
    rig.attach_engine();
    rig.p().set_ownership("1", FixtureOwnership::Tracked);
    rig.p().set_ownership("2", FixtureOwnership::Idle);
    rig.p().override_ownership("1", FixtureOwnership::ManualCalibration);
    rig.p().override_ownership("7", FixtureOwnership::ManualCalibration);
    // Each override publishes the whole map, not just the changed entry. Fixture 7 had no entry
    // and is added at the end, without a check against the patch, and fixture 2 keeps its state
    // throughout.
    EXPECT_EQ(rig.take_log(), (Lines{"ownership 1:manual_calibration 2:idle",
                                     "ownership 1:manual_calibration 2:idle 7:manual_calibration"}));
    rig.p().rebuild_ownership();  // no patch: the override goes with everything else
    EXPECT_EQ(rig.take_log(), (Lines{"ownership"}));
}

}  // namespace
}  // namespace spotwright::test::home
