// The home page's frame and its tracker drive: moves and snaps aim the assigned fixtures through the
// calibration of the zone under the tracker, on the real canvas model with fake hosts.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <limits>

#include "support/home_test_support.h"
#include "support/log_capture.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;
using Out = std::pair<std::int64_t, std::int64_t>;

// A calibration with the same normalised pan and tilt everywhere.
TransformRecord constant_norm(double pan, double tilt) {
    // The three corners share one target, so any mix of them gives the same result and the
    // tracker's place does not matter. The values are normalised from 0 to 1, not 16-bit.
    return core::calibration_math::delaunay_fit({{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}},
                                                {{pan, tilt}, {pan, tilt}, {pan, tilt}});
}

// One full-canvas zone "Z" whose calibration gives each fixture its own transform, fixtures on "A".
struct DriveRig : HomeRig {
    // The loop must read the fixture ids before the map is moved away in the next statement. The
    // tracker is also placed on the bridge because a snap reads its position from there, while a
    // move receives it as arguments.
    explicit DriveRig(FixtureTransforms transforms) {
        set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
        for (const auto& [fx, tr] : transforms) assign(fx, "A");
        p().set_zone_transforms("Z", std::move(transforms));
        bridge.place("A", 0.5, 0.5);
    }
};

TEST(HomePageFrame, BuildsHostsInOrderAndStartsIdle) {
    HomeRig rig;
    EXPECT_EQ(rig.hosts->made, (Lines{"presets", "trackers", "fixture_info", "tracking_settings", "topology",
                                      "calibration", "canvas_bridge"}));
    EXPECT_EQ(rig.page->canvas.get(), rig.page->canvas_surface());
    // The page holds the canvas in a smart pointer, so it has no Qt parent that would delete it
    // too. The settings host is a child of the page instead.
    EXPECT_EQ(rig.page->canvas->parent(), nullptr);
    EXPECT_EQ(rig.hosts->settings->parent(), rig.page.get());
    EXPECT_FALSE(rig.p().timer_active());
    // An interval of 33 ms gives about 30 ticks a second. The precise timer type matters because
    // Qt's default coarse timers may be off by some percent, which would make glides uneven.
    EXPECT_EQ(rig.p().timer_interval(), 33);
    EXPECT_EQ(rig.p().timer_type(), Qt::PreciseTimer);
    // The XY pad got the settings' factors during construction.
    EXPECT_EQ(rig.fixture_info().calls, (Lines{"xy 1.0 1.0"}));
    EXPECT_TRUE(rig.take_log().empty());
}

TEST(HomePageFrame, EmitTrackingHandsControlsThenAttenuationThenSignals) {
    HomeRig rig;
    rig.p().emit_tracking();
    EXPECT_EQ(rig.take_log(), (Lines{"tracking_changed"}));

    FakeEngine& engine = rig.attach_engine();
    const TrackingSection* received = nullptr;
    QObject::connect(rig.page.get(), &HomePage::tracking_changed,
                     [&](const TrackingSection& section) { received = &section; });
    rig.p().emit_tracking();
    EXPECT_EQ(rig.take_log(), (Lines{"set_fixture_controls", "set_mask_attenuation", "tracking_changed"}));
    // With nothing to drive the engine still gets both maps, as empty objects and not as null.
    EXPECT_EQ(engine.last_controls, Json::object());
    EXPECT_EQ(engine.last_attenuation, Json::object());
    EXPECT_EQ(received, &rig.p().tracking());  // the live section, not a copy
}

TEST(HomePageFrame, HandlerFailuresAreLoggedOncePerHandlerAndError) {
    HomeRig rig;
    test::LogCapture capture(core::log::Level::Warning);
    // guarded catches what the handler throws, so a fault in a timer tick does not leave the event
    // loop. Three equal failures give one log line, which keeps a tick that fails about 30 times a
    // second from flooding the log.
    for (int i = 0; i < 3; ++i)
        rig.p().guarded("_tick_smoothing", [] { throw std::runtime_error("broken"); });
    // The same handler with another message is logged again, since the record of what was reported
    // uses the name and the message together.
    rig.p().guarded("_tick_smoothing", [] { throw std::runtime_error("other"); });
    EXPECT_EQ(capture.count("_tick_smoothing failed: broken"), 1);
    EXPECT_EQ(capture.count("_tick_smoothing failed: other"), 1);
}

TEST(HomePageFrame, SettingsChangesResyncTheCanvasAndTheXyPad) {
    HomeRig rig;
    rig.settings().settings.rise_sensitivity = 0;
    rig.settings().settings.trackpad_xy_coarse_sensitivity = 0.05;
    rig.fixture_info().calls.clear();
    // The values are changed without a signal first, so what arrives at the canvas bridge and the
    // XY pad comes from this announcement. The zero must be passed on like any other value.
    rig.settings().announce_settings();
    EXPECT_EQ(rig.bridge.take(), (Lines{"set_rise_sensitivity 0"}));
    EXPECT_EQ(rig.fixture_info().calls, (Lines{"xy 0.05 1.0"}));
}

// Transform output, offsets and the 16-bit conversion (truncation, 65535 as multiplier, clamps).
TEST(TrackerDrive, SixteenBitValuesTruncateAndOffsetsClamp) {
    struct Case {
        double pan_norm, tilt_norm;
        std::int64_t pan_offset, tilt_offset;
        int pan, tilt;
    };
    // In the first row 0.5 * 65535 = 32767.5 is cut to 32767 and 0.25 * 65535 = 16383.75 to 16383.
    // In the second, 64879 + 2500 passes the top and stops at 65535, while 655 - 2500 stops at 0.
    // The offsets are added after the conversion, in 16-bit steps.
    const Case cases[] = {
        {0.5, 0.25, 0, 0, 32767, 16383},
        {0.99, 0.01, 2500, -2500, 65535, 0},
        {0.5, 0.5, 655, -655, 33422, 32112},
        {0.0, 1.0, -1, 1, 0, 65535},
    };
    for (const Case& c : cases) {
        DriveRig rig({{"1", constant_norm(c.pan_norm, c.tilt_norm)}});
        rig.settings().offsets["1"] = FixtureOffset{c.pan_offset, c.tilt_offset, false};
        rig.p().move("A", 0.5, 0.5);
        EXPECT_EQ(rig.output("1"), Out(c.pan, c.tilt)) << c.pan_norm << " " << c.pan_offset;
        // The target already contains the offset and the clamp, so a later glide or fade ends on
        // the same value that is written directly here.
        EXPECT_EQ(*rig.p().drive()._target_values.find("1"), (PanTilt16{c.pan, c.tilt}));
    }
}

TEST(TrackerDrive, SmoothingOffAppliesAndEmitsOncePerMove) {
    DriveRig rig({{"1", constant_transform(1000, 2000)}, {"2", constant_transform(3000, 4000)}});
    FakeEngine& engine = rig.attach_engine();
    rig.p().move("A", 0.3, 0.4);
    // Two fixtures follow this tracker, yet the engine is called once: their values are written
    // first and handed over together.
    EXPECT_EQ(rig.take_log(), (Lines{"set_fixture_controls", "set_mask_attenuation", "tracking_changed"}));
    EXPECT_FALSE(rig.p().timer_active());
    EXPECT_EQ(engine.last_controls, core::parse_json(R"({
        "1": {"attrs": {"pan": {"value": 1000, "invert": false}, "tilt": {"value": 2000, "invert": false}}},
        "2": {"attrs": {"pan": {"value": 3000, "invert": false}, "tilt": {"value": 4000, "invert": false}}}})"));
    EXPECT_EQ(rig.page->export_tracking_section().at("calibration").at("tracker_positions").at("A"),
              Json(JsonArray{0.3, 0.4}));
    // The section shares the live records: a commit copies pointers, not records.
    EXPECT_EQ(rig.p().tracking().fixture_controls.find("1")->get(), rig.p().controls().find("1")->get());
    // The smoothed position is kept in step even with smoothing off, so a glide started later
    // begins at the present aim.
    EXPECT_EQ(*rig.p().drive()._smoothed_values.find("2"), (PanTiltF{3000.0, 4000.0}));
}

// While another fixture fades, moved fixtures are written at once but reach the engine with a tick.
TEST(TrackerDrive, SmoothingOffDuringAnotherFadeWritesButLeavesTheEmitToTheTicks) {
    DriveRig rig({{"1", constant_transform(1000, 2000)}, {"2", constant_transform(3000, 4000)}});
    // A fade on fixture 2 is enough to hold back the direct hand-over for fixture 1 too. The
    // controls already have its new values, and the next tick carries them out along with the
    // fade.
    rig.p().drive()._fade_state.set("2", FadeRecord{0, 0, rig.now, 1.0});
    rig.p().move("A", 0.3, 0.4);
    EXPECT_EQ(rig.output("1"), Out(1000, 2000));
    EXPECT_EQ(rig.output("2"), Out(-1, -1));  // fading: only its target changed
    EXPECT_EQ(*rig.p().drive()._target_values.find("2"), (PanTilt16{3000, 4000}));
    EXPECT_TRUE(rig.take_log().empty());
    EXPECT_TRUE(rig.p().timer_active());
}

TEST(TrackerDrive, SmoothingOnWritesOnlyTargetsAndStartsTheTimer) {
    DriveRig rig({{"1", constant_transform(1000, 2000)}});
    rig.settings().settings.smoothing = 50;
    rig.p().move("A", 0.3, 0.4);
    EXPECT_TRUE(rig.take_log().empty());
    EXPECT_EQ(rig.output("1"), Out(-1, -1));
    EXPECT_EQ(*rig.p().drive()._target_values.find("1"), (PanTilt16{1000, 2000}));
    EXPECT_TRUE(rig.p().timer_active());
    // The tracker's position is recorded with the move itself, although the fixtures have not been
    // moved yet and nothing was emitted.
    EXPECT_EQ(rig.page->export_tracking_section().at("calibration").at("tracker_positions").at("A"),
              Json(JsonArray{0.3, 0.4}));
}

// A stored section whose tracker positions are no record: the moves still reach the engine, and
// the section written out holds the positions as a record.
TEST(TrackerDrive, PositionsStoredAsNoRecordAreReplacedNotInTheWay) {
    DriveRig rig({{"1", constant_transform(1000, 2000)}});
    FakeEngine& engine = rig.attach_engine();
    // An array stands where a record by tracker name belongs. The move must replace it and still
    // aim the fixtures, and the result holds A alone, with nothing left of 1 and 2.
    rig.p().tracking().record["calibration"]["tracker_positions"] = JsonArray{1, 2};
    rig.p().move("A", 0.3, 0.4);
    EXPECT_EQ(rig.take_log(), (Lines{"set_fixture_controls", "set_mask_attenuation", "tracking_changed"}));
    EXPECT_EQ(engine.last_controls.at("1").at("attrs").at("pan").at("value"), Json(1000));
    EXPECT_EQ(core::dump_json(rig.page->export_tracking_section().at("calibration").at("tracker_positions")),
              R"({"A": [0.3, 0.4]})");
}

TEST(TrackerDrive, MovesThatAimNothingEndSilently) {
    struct Case {
        const char* name;
        std::function<void(DriveRig&)> setup;
    };
    // Each setup removes one link between the tracker and an aim: the zone's transforms, the
    // assignment, the drive's ownership, or the transform of the assigned fixture. The rig would
    // otherwise aim fixture 1 at 1000, 2000.
    const Case cases[] = {
        {"zone without transforms", [](DriveRig& r) { r.set_zones({zone("Other", 0.0, 0.0, 1.0, 1.0)}); }},
        {"no fixture on the tracker",
         [](DriveRig& r) {
             r.p().set_assignments(JsonObject{{"1", "B"}});
         }},
        {"fixture under calibration",
         [](DriveRig& r) { r.p().set_ownership("1", FixtureOwnership::ManualCalibration); }},
        {"fixture without transform",
         [](DriveRig& r) {
             r.p().set_assignments(JsonObject{{"9", "A"}});
         }},
    };
    for (const Case& c : cases) {
        DriveRig rig({{"1", constant_transform(1000, 2000)}});
        c.setup(rig);
        rig.p().move("A", 0.3, 0.4);
        EXPECT_TRUE(rig.take_log().empty()) << c.name;
        EXPECT_TRUE(rig.p().drive()._target_values.empty()) << c.name;
        // A move without an effect must not even store the tracker's position, so the exported
        // section stays as it was.
        EXPECT_FALSE(rig.page->export_tracking_section().at("calibration").contains("tracker_positions"))
            << c.name;
        EXPECT_FALSE(rig.p().timer_active()) << c.name;
    }
}

TEST(TrackerDrive, NonTextAssignmentsCompareByTheirText) {
    DriveRig rig({{"1", constant_transform(1000, 2000)}});
    // The assignment is the number 7 and the tracker is named by the text "7". Comparing the raw
    // JSON value with a string would leave the fixture without its tracker.
    rig.p().set_assignments(JsonObject{{"1", 7}});
    rig.p().move("7", 0.3, 0.4);
    EXPECT_EQ(rig.output("1"), Out(1000, 2000));
}

TEST(TrackerDrive, WithoutZonesThePanelTransformsTakeTheCanvasPoint) {
    HomeRig rig;
    rig.assign("1", "A");
    // With no zone there is no calibration to choose, so the calibration window's own transforms
    // are used. The point is not converted to a zone: 0.25 of the canvas becomes about 0.25 *
    // 65535.
    rig.calibration().transforms =
        std::make_shared<const FixtureTransforms>(FixtureTransforms{{"1", identity_transform()}});
    rig.p().move("A", 0.25, 0.75);
    const auto [pan, tilt] = rig.output("1");
    // One step of tolerance covers the truncation to whole numbers and small errors from the
    // interpolation.
    EXPECT_NEAR(pan, 0.25 * 65535, 1.0);
    EXPECT_NEAR(tilt, 0.75 * 65535, 1.0);
}

TEST(TrackerDrive, TrackerOutsideEveryZoneAimsAtTheNearestZonesEdge) {
    HomeRig rig;
    rig.set_zones({zone("L", 0.0, 0.0, 0.4, 1.0), zone("R", 0.6, 0.0, 0.4, 1.0)});
    rig.assign("1", "A");
    rig.p().set_zone_transforms("R", {{"1", identity_transform()}});
    // The centres lie at x 0.2 and 0.8, so 0.55 is 0.35 from L and 0.25 from R. In R's frame x is
    // (0.55 - 0.6) / 0.4 = -0.125, which is limited to 0, while y stays at 0.5. L has no
    // transforms, so choosing it would aim nothing.
    rig.p().move("A", 0.55, 0.5);  // in the gap, nearer R's centre: clamped to R's left edge
    const auto [pan, tilt] = rig.output("1");
    EXPECT_EQ(pan, 0);
    EXPECT_NEAR(tilt, 0.5 * 65535, 1.0);
}

// The dead zone drops moves shorter than its threshold; a move passes at the threshold itself, a
// snap is allowed there too.
TEST(TrackerDrive, DeadZoneBelowAtAndAboveItsThreshold) {
    const double threshold = 50 * tracking::DEADZONE_FRACTION_PER_PERCENT;
    struct Case {
        double distance;
        bool passes;
    };
    const Case cases[] = {{0.01, false}, {threshold, true}, {0.02, true}};
    for (const Case& c : cases) {
        for (const bool by_snap : {false, true}) {
            DriveRig rig({{"1", identity_transform()}});
            rig.settings().settings.deadzone = 50;
            // The first move has no committed position to be measured against, so it passes at any
            // distance and sets the reference for the second one.
            rig.p().move("A", 0.2, 0.2);  // no committed position yet: passes and commits
            EXPECT_EQ(*rig.p().drive()._last_committed_pos.find("A"), QPointF(0.2, 0.2));
            const auto before = rig.output("1");
            rig.take_log();
            if (by_snap) {
                rig.bridge.place("A", 0.2 + c.distance, 0.2);
                rig.p().snap();
            } else {
                rig.p().move("A", 0.2 + c.distance, 0.2);
            }
            const QPointF committed = *rig.p().drive()._last_committed_pos.find("A");
            // The committed position, the output and the log must agree. A dropped move that still
            // shifted the reference would let many small steps add up without the fixture ever
            // following.
            EXPECT_EQ(committed.x() != 0.2, c.passes) << c.distance << (by_snap ? " snap" : " move");
            EXPECT_EQ(rig.output("1") != before, c.passes) << c.distance << (by_snap ? " snap" : " move");
            EXPECT_EQ(!rig.take_log().empty(), c.passes) << c.distance << (by_snap ? " snap" : " move");
        }
    }
}

TEST(TrackerDrive, DeadZoneOffNeverWritesCommittedPositions) {
    DriveRig rig({{"1", identity_transform()}});
    rig.p().move("A", 0.2, 0.2);
    rig.p().snap();
    // With the dead zone off no reference is stored. Turning it on later therefore begins with a
    // move that passes, not with one measured against an old point.
    EXPECT_TRUE(rig.p().drive()._last_committed_pos.empty());
}

TEST(TrackerDrive, RiseIsTrimmedByTheFirstFixtureThatMeetsATiltLimit) {
    for (const bool by_snap : {false, true}) {
        // For the move, 65000 + 1000 exceeds 65535, so 535 of the rise is kept; for the snap,
        // 64000 + 3000 leaves 1535. Different numbers keep the two paths from passing by accident.
        const int high_tilt = by_snap ? 64000 : 65000;
        const std::int64_t rise = by_snap ? 3000 : 1000;
        const std::int64_t kept = by_snap ? 1535 : 535;
        DriveRig rig({{"1", constant_transform(100, high_tilt)}, {"2", constant_transform(100, 20000)}});
        rig.p().drive()._tracker_rise_offsets.set("A", rise);
        if (by_snap) {
            rig.p().snap(true);
        } else {
            rig.p().move("A", 0.5, 0.5);
        }
        EXPECT_EQ(*rig.p().drive()._tracker_rise_offsets.find("A"), kept);
        EXPECT_EQ(rig.output("1").second, 65535);
        // Fixture 2 has plenty of room but gets the trimmed rise too, 20000 + 535 for the move.
        // The rise belongs to the tracker, so its fixtures stay together, and the stored value and
        // the canvas are corrected with it.
        EXPECT_EQ(rig.output("2").second, 20000 + kept);
        EXPECT_EQ(rig.bridge.take(), (Lines{"set_tracker_rise A " + std::to_string(kept)}));
    }
}

TEST(TrackerDrive, NegativeRiseStopsAtZero) {
    DriveRig rig({{"1", constant_transform(100, 300)}});
    rig.p().drive()._tracker_rise_offsets.set("A", -1000);
    // The sum 300 - 1000 would be negative, so the tilt stops at 0 and the stored rise becomes
    // -300, exactly the part that was used. Keeping -1000 would leave 700 steps to undo before the
    // light moves up again.
    rig.p().move("A", 0.5, 0.5);
    EXPECT_EQ(rig.output("1").second, 0);
    EXPECT_EQ(*rig.p().drive()._tracker_rise_offsets.find("A"), -300);
}

TEST(TrackerDrive, MaskAttenuationIsEvaluatedAtTheCanvasPoint) {
    DriveRig rig({{"1", constant_transform(100, 200)}, {"2", constant_transform(100, 200)}});
    rig.settings().offsets["1"].mask_enabled = true;
    rig.p().mask_attenuation().set("2", 0.5);  // masks are off for 2: its stale entry goes
    rig.p().set_masks(
        {core::IntensityMask{.cx = 0.3, .cy = 0.3, .width = 0.2, .height = 0.2, .feather = 0.0}});
    FakeEngine& engine = rig.attach_engine();
    rig.p().move("A", 0.3, 0.3);
    // Inside the mask the attenuation is 1.0, full dimming, and outside it is 0.0. Fixture 1 keeps
    // an entry in both places because its masks are switched on; fixture 2 loses its entry.
    EXPECT_EQ(engine.last_attenuation, Json(JsonObject{{"1", 1.0}}));
    rig.p().move("A", 0.9, 0.9);
    EXPECT_EQ(engine.last_attenuation, Json(JsonObject{{"1", 0.0}}));
    // Without masks the entry is removed and not set to 0.0, so the engine ends with an empty map.
    rig.p().set_masks({});
    rig.p().move("A", 0.3, 0.3);
    EXPECT_EQ(engine.last_attenuation, Json::object());
}

// The engine rebuilds its attenuation on every hand-over: moves inside one mask value hand none,
// a change hands it once, and a new engine gets the current one on its first pass.
TEST(TrackerDrive, MaskAttenuationReachesTheEngineOnlyWhenItChanges) {
    DriveRig rig({{"1", constant_transform(100, 200)}});
    rig.settings().offsets["1"].mask_enabled = true;
    rig.p().set_masks(
        {core::IntensityMask{.cx = 0.3, .cy = 0.3, .width = 0.2, .height = 0.2, .feather = 0.0}});
    rig.attach_engine();
    // take_log empties the log, so each call counts the hand-overs since the one before. That
    // includes those of the same move only, as the lambda runs once per step.
    const auto handed = [&rig] {
        const Lines log = rig.take_log();
        return std::count(log.begin(), log.end(), "set_mask_attenuation");
    };
    struct Step {
        double nx, ny;
        long handed;
    };
    // The first move hands over because nothing was sent yet. The next two stay inside the mask at
    // 1.0 and hand none, 0.9 changes the value to 0.0, 0.8 keeps it, and the return to 0.3 changes
    // it back.
    const Step steps[] = {{0.3, 0.3, 1}, {0.31, 0.3, 0}, {0.29, 0.31, 0},
                          {0.9, 0.9, 1}, {0.8, 0.9, 0},  {0.3, 0.3, 1}};
    for (const Step& step : steps) {
        rig.p().move("A", step.nx, step.ny);
        EXPECT_EQ(handed(), step.handed) << step.nx << "," << step.ny;
    }
    FakeEngine& fresh = rig.attach_engine();
    // The attenuation is still 1.0 from the last step, so comparing values alone would skip the
    // hand-over and leave the new engine without it.
    rig.p().move("A", 0.31, 0.31);
    EXPECT_EQ(handed(), 1);
    EXPECT_EQ(fresh.last_attenuation, Json(JsonObject{{"1", 1.0}}));
}

// On a turned zone and a wide viewport the canvas point and the feed-local point differ; the
// calibration and the beam fits take the feed-local one.
TEST(TrackerDrive, BeamTargetsFollowTheFeedLocalPoint) {
    HomeRig rig;
    rig.page->canvas->set_viewport_size(1600, 600);
    rig.set_zones({zone("Z", 0.2, 0.2, 0.6, 0.6, 30.0)});
    rig.assign("1", "A");
    rig.p().set_zone_transforms("Z", {{"1", identity_transform()}});
    // The fake returns numbers made from the point it is given, so the control values at the end
    // show which point reached the beam fit.
    rig.settings().beam = [](const std::string&, double nx, double ny) {
        return BeamValues{{"zoom", static_cast<std::int64_t>(nx * 255)},
                          {"iris", static_cast<std::int64_t>(ny * 255)}};
    };
    const QPointF feed = rig.page->canvas->canvas_to_feed_local("Z", 0.45, 0.4);
    // If the two points were nearly equal, the test would also pass with the canvas point in the
    // wrong place. This stops it before that can happen.
    ASSERT_GT(std::abs(feed.x() - 0.45) + std::abs(feed.y() - 0.4), 0.05);

    for (const bool by_snap : {false, true}) {
        rig.settings().beam_queries.clear();
        if (by_snap) {
            rig.bridge.place("A", 0.45, 0.4);
            rig.p().snap(true);
        } else {
            rig.p().move("A", 0.45, 0.4);
        }
        // One driven fixture means one query per pass. The list is emptied at the start of each
        // round, so index 0 belongs to the present path.
        ASSERT_EQ(rig.settings().beam_queries.size(), 1u);
        EXPECT_DOUBLE_EQ(rig.settings().beam_queries[0].nx, feed.x());
        EXPECT_DOUBLE_EQ(rig.settings().beam_queries[0].ny, feed.y());
    }
    const auto& attrs = (*rig.p().controls().find("1"))->attrs;
    EXPECT_EQ(attrs.find("zoom")->value, static_cast<std::int64_t>(feed.x() * 255));
    EXPECT_EQ(attrs.find("iris")->value, static_cast<std::int64_t>(feed.y() * 255));
    EXPECT_NEAR(rig.output("1").first, feed.x() * 65535, 1.0);
}

TEST(TrackerDrive, FailedTransformSkipsOnlyThatFixture) {
    TransformRecord broken = identity_transform();
    // The source points stay while their targets are gone, so applying this transform fails. The
    // error is caught per fixture: fixture 1 gets no values, and fixture 2 is still aimed in the
    // same move.
    broken.dst.clear();
    DriveRig rig({{"1", broken}, {"2", constant_transform(10, 20)}});
    test::LogCapture capture;
    rig.p().move("A", 0.5, 0.5);
    EXPECT_TRUE(capture.contains("apply_transform failed for fixture 1"));
    EXPECT_EQ(rig.output("1"), Out(-1, -1));
    EXPECT_EQ(rig.output("2"), Out(10, 20));
}

TEST(TrackerDrive, CanvasSignalReachesTheDrive) {
    DriveRig rig({{"1", constant_transform(10, 20)}});
    // The signal is emitted in place of calling move, so this covers the connection between canvas
    // and drive that the other tests bypass.
    emit rig.page->canvas->tracker_moved("A", 0.5, 0.5);
    EXPECT_EQ(rig.output("1"), Out(10, 20));
}

TEST(TrackerSnap, DropsStateOfFixturesNoLongerDriven) {
    DriveRig rig({{"1", constant_transform(10, 20)}, {"2", constant_transform(30, 40)}});
    // A beam answer is needed so that the first snap also creates beam targets; the checks for
    // their removal would otherwise pass on empty maps.
    rig.settings().beam = [](const std::string&, double, double) { return BeamValues{{"zoom", 9}}; };
    rig.p().snap();
    ASSERT_EQ(rig.p().drive()._target_values.size(), 2u);
    auto& drive = rig.p().drive();
    drive._fade_state.set("2", FadeRecord{1, 2, 0.0, 1.0});
    rig.p().mask_attenuation().set("2", 0.25);

    // 2 loses its transform everywhere: its targets go, its fade record and attenuation stay.
    rig.p().set_zone_transforms("Z", {{"1", constant_transform(10, 20)}});
    rig.p().snap();
    EXPECT_FALSE(drive._target_values.contains("2"));
    EXPECT_FALSE(drive._smoothed_values.contains("2"));
    EXPECT_FALSE(drive._target_beam_values.contains("2"));
    EXPECT_FALSE(drive._smoothed_beam_values.contains("2"));
    EXPECT_TRUE(drive._fade_state.contains("2"));
    EXPECT_TRUE(rig.p().mask_attenuation().contains("2"));

    // A fixture under calibration loses every drive entry.
    drive._fade_state.set("1", FadeRecord{1, 2, 0.0, 1.0});
    // Ownership goes further than a missing transform: the fade record is removed too, because a
    // running fade would otherwise work against the calibration.
    rig.p().set_ownership("1", FixtureOwnership::ManualCalibration);
    rig.p().snap();
    EXPECT_FALSE(drive._target_values.contains("1"));
    EXPECT_FALSE(drive._target_beam_values.contains("1"));
    EXPECT_FALSE(drive._fade_state.contains("1"));
}

TEST(TrackerSnap, NothingHappensWithoutTransformsOrAssignments) {
    for (const bool no_transforms : {true, false}) {
        HomeRig rig;
        rig.set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
        rig.bridge.place("A", 0.5, 0.5);
        if (!no_transforms) rig.p().set_zone_transforms("Z", {{"1", identity_transform()}});
        if (no_transforms) rig.assign("1", "A");
        // The stale target and the running timer are markers. If the snap went on to its cleaning
        // step, the target would be removed and the timer settled anew; both remain, so it returns
        // before that.
        rig.p().drive()._target_values.set("stale", PanTilt16{1, 2});
        rig.p().drive()._smooth_timer->start();
        rig.p().snap();
        EXPECT_TRUE(rig.p().drive()._target_values.contains("stale"));
        EXPECT_TRUE(rig.p().timer_active());
        EXPECT_TRUE(rig.take_log().empty());
        EXPECT_TRUE(rig.fixture_info().calls.size() == 1u);  // only the construction's XY sync
    }
}

// The snap settles the timer: it runs while smoothing has new targets or a fade remains.
TEST(TrackerSnap, TimerAndCommitFollowSmoothingAndFades) {
    struct Case {
        std::int64_t smoothing;
        bool fade;
        bool timer;
        bool emitted;
    };
    // In the first row the values are written and emitted at once and the timer stops. With
    // smoothing 40 only targets change and the ticks do the rest. In the third row the fade owns
    // the fixture, so the timer stays on and nothing is written directly.
    const Case cases[] = {{0, false, false, true}, {40, false, true, false}, {0, true, true, false}};
    for (const Case& c : cases) {
        DriveRig rig({{"1", constant_transform(10, 20)}});
        rig.settings().settings.smoothing = c.smoothing;
        if (c.fade) rig.p().drive()._fade_state.set("1", FadeRecord{0, 0, 100.0, 1.0});
        rig.p().drive()._smooth_timer->start();
        rig.p().snap();
        EXPECT_EQ(rig.p().timer_active(), c.timer) << c.smoothing << c.fade;
        EXPECT_EQ(!rig.take_log().empty(), c.emitted) << c.smoothing << c.fade;
        EXPECT_EQ(rig.output("1").first == 10, c.smoothing == 0 && !c.fade);
    }
}

TEST(TrackerSnap, TrackerWithoutPositionKeepsItsState) {
    DriveRig rig({{"1", constant_transform(10, 20)}});
    rig.p().drive()._target_values.set("1", PanTilt16{5, 6});
    // The tracker exists in the assignment but has no place on the canvas. Its fixture counts as
    // still driven, so the old target 5, 6 is neither recalculated nor cleared away.
    rig.bridge.positions = Json::object();
    rig.p().snap();
    EXPECT_EQ(*rig.p().drive()._target_values.find("1"), (PanTilt16{5, 6}));
    EXPECT_TRUE(rig.take_log().empty());
}

TEST(TrackerSnap, SettingsAndOffsetSignalsSnap) {
    DriveRig rig({{"1", identity_transform()}});
    rig.settings().settings.deadzone = 50;
    // The committed point equals the place of A on the bridge, a distance of 0. The settings
    // signal is therefore stopped by the dead zone, whereas new offsets must take effect even
    // though the tracker stands still.
    rig.p().drive()._last_committed_pos.set("A", QPointF(0.5, 0.5));
    rig.settings().announce_settings();  // dead zone honoured: A has not moved
    EXPECT_EQ(rig.output("1").first, -1);
    rig.settings().announce_offsets();  // dead zone ignored
    EXPECT_NEAR(rig.output("1").first, 0.5 * 65535, 1.0);
}

TEST(ValueWriters, FixtureValuesCreateRecordsAndFollowTheShownFixture) {
    HomeRig rig;
    rig.fixture_info().shown = "2";
    rig.fixture_info().calls.clear();
    // Fixture 1 has a record with an inverted pan and no tilt. Writing must change the value and
    // keep the invert flag, and create the missing tilt with the flag off.
    rig.p().controls().set("1", std::make_shared<FixtureControl>());
    (*rig.p().controls().find("1"))->attrs.set("pan", AttrControl{5, true});
    rig.p().apply_fixture_values("1", 100, 200);
    rig.p().apply_fixture_values("2", 300, 400);
    const auto& one = (*rig.p().controls().find("1"))->attrs;
    EXPECT_EQ(*one.find("pan"), (AttrControl{100, true}));
    EXPECT_EQ(*one.find("tilt"), (AttrControl{200, false}));
    // Only fixture 2 is shown, so the sliders move for its two values and not for fixture 1,
    // although both records were written.
    EXPECT_EQ(rig.fixture_info().calls, (Lines{"display pan 300", "display tilt 400"}));
}

TEST(ValueWriters, BeamValuesReportChangesAndTouchOnlyChangedSliders) {
    HomeRig rig;
    rig.fixture_info().shown = "1";
    rig.fixture_info().calls.clear();
    EXPECT_FALSE(rig.p().apply_beam_values("1", {}));
    // An empty set of beam values returns before a record is created, so a fixture without beam
    // fits does not appear in the controls.
    EXPECT_FALSE(rig.p().controls().contains("1"));
    EXPECT_TRUE(rig.p().apply_beam_values("1", {{"zoom", 40}, {"iris", 0}}));
    EXPECT_FALSE(rig.p().apply_beam_values("1", {{"zoom", 40}, {"iris", 0}}));
    // Iris 0 is stored as a new attribute, but an absent one already counts as 0, so its slider is
    // not touched. The second, equal call changes nothing and returns false.
    EXPECT_EQ(rig.fixture_info().calls, (Lines{"display zoom 40"}));
    EXPECT_EQ(*(*rig.p().controls().find("1"))->attrs.find("iris"), (AttrControl{0, false}));
}

TEST(ValueWriters, BeamTargetReportsChanges) {
    HomeRig rig;
    BeamValues answer{{"zoom", 12}, {"focus", 7}};
    // The lambda holds answer by reference, so clearing it further down changes what the next call
    // receives.
    rig.settings().beam = [&](const std::string&, double, double) { return answer; };
    EXPECT_TRUE(rig.p().set_beam_target("1", 0.1, 0.2));
    EXPECT_EQ(*rig.p().drive()._target_beam_values.find("1"), (BeamValues{{"zoom", 12}, {"focus", 7}}));
    EXPECT_FALSE(rig.p().set_beam_target("1", 0.1, 0.2));
    answer.clear();
    rig.p().drive()._smoothed_beam_values.set("1", {{"zoom", 3.0}});
    // An empty answer is a change while a target exists: target and smoothed values go together,
    // so no tick glides toward a value that nobody asks for. Called again with nothing left to
    // remove, it returns false.
    EXPECT_TRUE(rig.p().set_beam_target("1", 0.1, 0.2));
    EXPECT_FALSE(rig.p().drive()._target_beam_values.contains("1"));
    EXPECT_FALSE(rig.p().drive()._smoothed_beam_values.contains("1"));
    EXPECT_FALSE(rig.p().set_beam_target("1", 0.1, 0.2));
}

TEST(IntensityPreview, ShowsTheAttenuatedIntensityOfTheShownFixture) {
    struct Case {
        std::optional<double> attenuation;
        std::int64_t shown;
    };
    // The preview is 255 * (1 - attenuation): 0.25 gives 191.25, shown as 191. Values outside 0 to
    // 1 are limited first, so 1.5 gives 0 and not a negative number, and -0.5 gives 255. No entry
    // means no dimming.
    const Case cases[] = {{0.25, 191}, {1.0, 0}, {1.5, 0}, {-0.5, 255}, {std::nullopt, 255}};
    for (const Case& c : cases) {
        HomeRig rig;
        rig.fixture_info().shown = "1";
        rig.fixture_info().calls.clear();
        ensure_attr_control(rig.p().controls(), "1", "intensity").value = 255;
        if (c.attenuation) rig.p().mask_attenuation().set("1", *c.attenuation);
        rig.p().refresh_preview();
        EXPECT_EQ(rig.fixture_info().calls, (Lines{"visual intensity " + std::to_string(c.shown)}));
    }
    HomeRig rig;  // no intensity attribute: the slider keeps what it shows
    rig.fixture_info().shown = "1";
    rig.fixture_info().calls.clear();
    // The record exists but holds only pan. Treating the missing intensity as 0 would move the
    // slider to the bottom, so the preview makes no call at all.
    ensure_attr_control(rig.p().controls(), "1", "pan");
    rig.p().refresh_preview();
    EXPECT_TRUE(rig.fixture_info().calls.empty());
}

}  // namespace
}  // namespace spotwright::test::home
