// The drive timer's ticks: speed-adaptive smoothing toward the targets, and the ease-out cross-fades
// started when fixtures change trackers, with the clock moved by hand.
#include <gtest/gtest.h>

#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;
using Out = std::pair<std::int64_t, std::int64_t>;

// One fixture "1" with a target and a smoothed position, smoothing on, the timer running.
struct GlideRig : HomeRig {
    // The drive's maps are filled directly, without a move, so nothing else starts the timer and
    // the constructor has to do it. Without a smoothed position the first tick must find its own
    // starting point.
    GlideRig(std::int64_t smoothing, PanTilt16 target, std::optional<PanTiltF> smoothed) {
        settings().settings.smoothing = smoothing;
        p().drive()._target_values.set("1", target);
        if (smoothed) p().drive()._smoothed_values.set("1", *smoothed);
        p().drive()._smooth_timer->start();
    }
    PanTiltF smoothed() { return *p().drive()._smoothed_values.find("1"); }
};

TEST(SmoothingTick, HalfSmoothingGlidesAndArrivesOnTheEighthTick) {
    GlideRig rig(50, {1100, 500}, PanTiltF{1000.0, 500.0});
    // Smoothing 50 gives the factor 0.525. From 1000 the first step reaches 1052.5, rounded to the
    // even 1052; the next covers 0.525 of the remaining 47.5 and reaches 1077.44. After seven
    // ticks 0.55 is left, and the eighth brings it under 0.5, so the position is set to the
    // target.
    const int expected[] = {1052, 1077, 1089, 1095, 1098, 1099, 1099, 1100};
    for (int tick = 0; tick < 8; ++tick) {
        rig.p().tick();
        EXPECT_EQ(rig.output("1").first, expected[tick]) << "tick " << tick + 1;
        // A tick whose rounded output did not move hands nothing on.
        EXPECT_EQ(rig.take_log().size(), tick == 6 ? 0u : 1u) << "tick " << tick + 1;
        // The timer stops in the same tick that arrives. The seventh tick writes nothing, yet it
        // must not stop the timer, because the unrounded position is still more than 0.5 away.
        EXPECT_EQ(rig.p().timer_active(), tick < 7) << "tick " << tick + 1;
    }
    EXPECT_EQ(rig.smoothed(), (PanTiltF{1100.0, 500.0}));
}

TEST(SmoothingTick, FactorAdaptsToTheDistance) {
    struct Case {
        std::int64_t smoothing;
        int target;
        double first_step;
    };
    // The base factor is 1 - 0.95 * smoothing / 100, so 80 gives 0.24. Between 300 and 2000 steps
    // it rises in a straight line to 0.6: at 1150, halfway, it is 0.24 + 0.5 * 0.36 = 0.42, and
    // 0.42 * 1150 = 483.
    const Case cases[] = {
        {80, 1150, 483.0},   // alpha 0.24 raised to 0.42 at 1150 steps
        {80, 2000, 1200.0},  // at 2000 steps or more: 0.6
        {80, 200, 48.0},     // below 300 steps: the base factor
        {20, 2000, 1620.0},  // alpha 0.81 is above 0.6: never lowered
        {150, 100, 5.0},     // above 100: the floor 0.05
    };
    for (const Case& c : cases) {
        GlideRig rig(c.smoothing, {c.target, 0}, PanTiltF{0.0, 0.0});
        rig.p().tick();
        // The smoothed position is read instead of the output because it keeps its fraction;
        // rounding to whole steps would hide small errors in the factor.
        EXPECT_NEAR(rig.smoothed().pan, c.first_step, 1e-9) << c.smoothing << " " << c.target;
        EXPECT_TRUE(rig.p().timer_active());
    }
}

TEST(SmoothingTick, BothAxesMustArrive) {
    // Pan starts 0.2 from its target and tilt 1000 away. Setting each axis by itself would put pan
    // on 1000 at once, while the shared arrival test leaves it gliding.
    GlideRig rig(50, {1000, 2000}, PanTiltF{999.8, 1000.0});
    rig.p().tick();
    EXPECT_NE(rig.smoothed().pan, 1000.0);  // within 0.5, but tilt is not: neither is set
    EXPECT_TRUE(rig.p().timer_active());
}

TEST(SmoothingTick, SmoothingOffOnlyRunsTheFades) {
    GlideRig rig(0, {1000, 1000}, PanTiltF{0.0, 0.0});
    rig.p().tick();
    EXPECT_FALSE(rig.p().timer_active());
    // An output of -1, -1 means that the fixture has no control values. With smoothing off the
    // tick leaves the waiting target alone and, with no fade running, stops the timer.
    EXPECT_EQ(rig.output("1"), Out(-1, -1));

    // Half of the one-second fade gives an eased progress of 1 - 0.5 * 0.5 = 0.75, so the way from
    // 0 to 100 stands at 75. Fixture 1 still has a target and must stay unwritten beside it.
    rig.p().drive()._fade_state.set("2", FadeRecord{0, 0, rig.now, 1.0});
    rig.p().drive()._target_values.set("2", PanTilt16{100, 100});
    rig.p().drive()._smooth_timer->start();
    rig.now += 0.5;
    rig.p().tick();
    EXPECT_TRUE(rig.p().timer_active());
    EXPECT_EQ(rig.output("2"), Out(75, 75));
    EXPECT_EQ(rig.output("1"), Out(-1, -1));
}

TEST(SmoothingTick, StartsFromTheControlsOrAtTheTarget) {
    GlideRig from_controls(50, {1100, 500}, std::nullopt);
    // The written control values serve as the start when no smoothed position exists: from 1000
    // toward 1100 the first tick gives 1052, as with an explicit start.
    from_controls.p().apply_fixture_values("1", 1000, 500);
    from_controls.p().tick();
    EXPECT_EQ(from_controls.output("1").first, 1052);

    GlideRig at_target(50, {1100, 500}, std::nullopt);
    at_target.p().tick();
    EXPECT_EQ(at_target.output("1"), Out(-1, -1));  // arrived at once: nothing written
    EXPECT_EQ(at_target.smoothed(), (PanTiltF{1100.0, 500.0}));
    EXPECT_FALSE(at_target.p().timer_active());
}

TEST(SmoothingTick, ManualCalibrationDropsTheFixturesGlide) {
    GlideRig rig(50, {1100, 500}, PanTiltF{1000.0, 500.0});
    rig.p().drive()._target_beam_values.set("1", {{"zoom", 200}});
    rig.p().drive()._smoothed_beam_values.set("1", {{"zoom", 100.0}});
    // Calibration by hand takes the fixture away from the drive. The tick drops its smoothed pan,
    // tilt and beam values so that an old glide cannot go on later, but leaves the target, and
    // with nothing else to move the timer stops.
    rig.p().set_ownership("1", FixtureOwnership::ManualCalibration);
    rig.p().tick();
    EXPECT_FALSE(rig.p().drive()._smoothed_values.contains("1"));
    EXPECT_FALSE(rig.p().drive()._smoothed_beam_values.contains("1"));
    EXPECT_TRUE(rig.p().drive()._target_values.contains("1"));
    EXPECT_EQ(rig.output("1"), Out(-1, -1));
    EXPECT_FALSE(rig.p().timer_active());
}

TEST(SmoothingTick, BeamValuesGlideWithTheBaseFactorAlsoDuringAFade) {
    GlideRig rig(50, {1100, 500}, PanTiltF{1000.0, 500.0});
    rig.p().drive()._fade_state.set("1", FadeRecord{1000, 500, rig.now, 10.0});
    // There is no smoothed zoom yet, so the glide begins at this control value. The ten-second
    // fade occupies pan and tilt only; zoom must move in the same tick.
    ensure_attr_control(rig.p().controls(), "1", "zoom").value = 100;
    rig.p().drive()._target_beam_values.set("1", {{"zoom", 200}});
    rig.p().tick();
    const AttrControl* zoom = (*rig.p().controls().find("1"))->attrs.find("zoom");
    EXPECT_EQ(zoom->value, 152);  // 100 + 0.525 * 100 = 152.5, halves to even
    // The fraction is kept in the smoothed value while the control holds 152. Continuing from the
    // rounded value would add an error with each tick.
    EXPECT_DOUBLE_EQ(rig.p().drive()._smoothed_beam_values.find("1")->at(0).second, 152.5);
    // Pruned once the target is gone.
    rig.p().drive()._target_beam_values.erase("1");
    rig.p().tick();
    EXPECT_FALSE(rig.p().drive()._smoothed_beam_values.contains("1"));
}

TEST(SmoothingTick, MovesWithSmoothingReachTheEngineOnlyThroughTicks) {
    HomeRig rig;
    rig.set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
    rig.assign("1", "A");
    rig.p().set_zone_transforms("Z", {{"1", constant_transform(1000, 1000)}});
    rig.settings().settings.smoothing = 30;
    rig.attach_engine();
    // This gives the glide a start at 0, 0. Without control values the first tick would begin at
    // the target, write nothing, and the check for a handed-over output would fail.
    rig.p().apply_fixture_values("1", 0, 0);
    rig.p().move("A", 0.5, 0.5);
    EXPECT_TRUE(rig.take_log().empty());
    EXPECT_TRUE(rig.p().timer_active());
    rig.p().tick();
    // The move itself stays silent although an engine is attached; the tick is what hands over the
    // controls, then the attenuation, and then signals.
    EXPECT_EQ(rig.take_log(), (Lines{"set_fixture_controls", "set_mask_attenuation", "tracking_changed"}));
    EXPECT_GT(rig.output("1").first, 0);
}

// One fixture "1" on tracker "A" (target 1000, 2000), controls at 0, 0, cross-fade 1 s.
struct FadeRig : HomeRig {
    // The control values at 0, 0 are where a fade begins when no engine is attached, and the
    // target is set by hand because no move takes place in these tests.
    FadeRig() {
        settings().settings.crossfade_time = 1.0;
        p().set_assignments(JsonObject{{"1", "A"}});
        p().apply_fixture_values("1", 0, 0);
        p().drive()._target_values.set("1", PanTilt16{1000, 2000});
    }
    // This runs just the comparison of the old and the new map. The stored assignment stays on A,
    // so repeated calls compare against A again.
    void reassign(const std::string& tracker) {
        p().start_assignment_fade(JsonObject{{"1", "A"}}, JsonObject{{"1", tracker}});
    }
    const FadeRecord* fade() { return p().drive()._fade_state.find("1"); }
};

TEST(AssignmentFade, EasesOutAndEndsOnTheTarget) {
    FadeRig rig;
    rig.reassign("B");
    ASSERT_NE(rig.fade(), nullptr);
    // The record holds the start position, the start time and the duration. The rig's clock stands
    // at 100.0, and the duration is the cross-fade time at the moment of the change.
    EXPECT_EQ(*rig.fade(), (FadeRecord{0, 0, 100.0, 1.0}));
    rig.now += 0.5;
    rig.p().tick_transitions();
    // At half time the eased progress is 0.75, so pan is at 750 of 1000 and tilt at 1500 of 2000.
    // A linear fade would give 500 and 1000.
    EXPECT_EQ(rig.output("1"), Out(750, 1500));
    EXPECT_EQ(rig.take_log(), (Lines{"tracking_changed"}));
    rig.now += 0.5;
    rig.p().tick_transitions();
    EXPECT_EQ(rig.output("1"), Out(1000, 2000));
    // The end of the fade also sets the smoothed position, so a glide that follows starts where
    // the light stands and not where it was before the fade.
    EXPECT_EQ(*rig.p().drive()._smoothed_values.find("1"), (PanTiltF{1000.0, 2000.0}));
    EXPECT_EQ(rig.fade(), nullptr);
    rig.p().tick_transitions();  // nothing left: no emit
    EXPECT_EQ(rig.take_log(), (Lines{"tracking_changed"}));
}

// A restart halfway continues from the output of that moment (750), not from linear progress (500),
// which would throw the light back.
TEST(AssignmentFade, RestartStartsFromTheEasedPoint) {
    FadeRig rig;
    rig.reassign("B");
    rig.now += 0.5;
    rig.p().tick_transitions();
    rig.p().start_assignment_fade(JsonObject{{"1", "B"}}, JsonObject{{"1", "C"}});
    // The new record starts at the eased output of the moment, with the clock at 100.5 and a full
    // new duration. A tick without elapsed time then repeats 750, 1500.
    EXPECT_EQ(*rig.fade(), (FadeRecord{750, 1500, 100.5, 1.0}));
    rig.p().tick_transitions();
    EXPECT_EQ(rig.output("1"), Out(750, 1500));  // no jump back
}

TEST(AssignmentFade, LateFirstTickJumpsToTheTarget) {
    FadeRig rig;
    rig.reassign("B");
    // Five seconds is far beyond the duration of one, so the progress must be limited to 1.
    // Unlimited, the easing 1 - (1 - 5)^2 would give -15 and send pan to -15000.
    rig.now += 5.0;
    rig.p().tick_transitions();
    EXPECT_EQ(rig.output("1"), Out(1000, 2000));
    EXPECT_EQ(rig.fade(), nullptr);
}

TEST(AssignmentFade, TickRoundsHalvesToEvenAndFollowsAMovingTarget) {
    HomeRig rig;
    // Both ends are chosen to land on a half: 1 + 0.75 * 2 = 2.5 goes to 2, and 2 + 0.75 * 2 = 3.5
    // goes to 4. Rounding halves up would turn the first into 3.
    rig.p().drive()._fade_state.set("1", FadeRecord{1, 1, 100.0, 1.0});
    rig.p().drive()._fade_state.set("2", FadeRecord{2, 2, 100.0, 1.0});
    rig.p().drive()._target_values.set("1", PanTilt16{3, 3});
    rig.p().drive()._target_values.set("2", PanTilt16{4, 4});
    rig.now += 0.5;  // eased 0.75
    rig.p().tick_transitions();
    EXPECT_EQ(rig.output("1"), Out(2, 2));  // 2.5
    EXPECT_EQ(rig.output("2"), Out(4, 4));  // 3.5
    // The target is read again in each tick and not stored in the record. With the clock
    // unchanged, pan becomes 1 + 0.75 * 400 = 301.
    rig.p().drive()._target_values.set("1", PanTilt16{401, 401});
    rig.p().tick_transitions();
    EXPECT_EQ(rig.output("1"), Out(301, 301));
}

TEST(AssignmentFade, RecordsWithoutTargetOrDriveEndWithoutOutput) {
    HomeRig rig;
    rig.p().drive()._fade_state.set("1", FadeRecord{0, 0, 100.0, 1.0});
    rig.p().drive()._fade_state.set("2", FadeRecord{0, 0, 100.0, 1.0});
    rig.p().drive()._target_values.set("2", PanTilt16{10, 10});
    // Fixture 1 has no target to fade to, and fixture 2 has one but is under manual calibration.
    // Both records are removed, and since no value is written, no control record appears and no
    // signal is sent.
    rig.p().set_ownership("2", FixtureOwnership::ManualCalibration);
    rig.p().tick_transitions();
    EXPECT_TRUE(rig.p().drive()._fade_state.empty());
    EXPECT_TRUE(rig.take_log().empty());
    EXPECT_TRUE(rig.p().controls().empty());
}

// Where a new fade starts, by the situation at the change.
TEST(AssignmentFade, StartPositionTable) {
    struct Case {
        const char* name;
        bool engine;
        bool handing_back;
        bool was_assigned;
        Out start;
        Lines calls;
    };
    // The engine's answers decide the start. A fixture it is handing back starts from the logical
    // output, a newly assigned one from the console's input, and one that was already assigned
    // from its own controls. Without an engine the controls are used as well, whatever the other
    // flags say.
    const Case cases[] = {
        {"hand-off fade",
         true,
         true,
         true,
         Out(111, 222),
         {"has_active_fade 1", "get_logical_output 1", "set_fixture_controls", "cancel_fade 1"}},
        {"console, newly assigned",
         true,
         false,
         false,
         Out(333, 444),
         {"has_active_fade 1", "get_input_logical 1", "set_fixture_controls", "cancel_fade 1"}},
        {"moved between trackers", true, false, true, Out(5, 6), {"has_active_fade 1"}},
        {"no engine", false, true, false, Out(5, 6), {}},
    };
    for (const Case& c : cases) {
        HomeRig rig;
        rig.settings().settings.crossfade_time = 2.0;
        rig.p().apply_fixture_values("1", 5, 6);
        if (c.engine) {
            FakeEngine& engine = rig.attach_engine();
            if (c.handing_back) engine.handing_back.insert("1");
            // The three sources hold different numbers, 111, 333 and the controls' 5, so the start
            // alone shows which one was read. The zoom entry is extra and takes no part in the
            // start.
            engine.logical_output = core::parse_json(R"({"1": {"pan": 111, "tilt": 222, "zoom": 3}})");
            engine.input_logical = core::parse_json(R"({"1": {"pan": 333, "tilt": 444}})");
        }
        const Json old_map = c.was_assigned ? Json(JsonObject{{"1", "A"}}) : Json::object();
        rig.p().start_assignment_fade(old_map, JsonObject{{"1", "B"}});
        EXPECT_EQ(rig.take_log(), c.calls) << c.name;
        const FadeRecord* fade = rig.p().drive()._fade_state.find("1");
        ASSERT_NE(fade, nullptr) << c.name;
        EXPECT_EQ(Out(fade->start_pan, fade->start_tilt), c.start) << c.name;
        EXPECT_EQ(fade->duration, 2.0);
        EXPECT_EQ(*rig.p().drive()._smoothed_values.find("1"),
                  (PanTiltF{double(c.start.first), double(c.start.second)}));
        // More than one call means that the position came from the engine. It is then written to
        // the controls first: cancelling the engine's fade before they hold the start could let
        // the light jump to an older value.
        if (c.calls.size() > 1) {
            // The engine got the start in the controls before its fade was cancelled.
            EXPECT_EQ(rig.engine_fake->last_controls.at("1").at("attrs").at("pan").at("value"),
                      Json(c.start.first));
            EXPECT_EQ(rig.output("1"), c.start);
        }
    }
}

TEST(AssignmentFade, RunningFadeWithoutTargetKeepsItsStart) {
    HomeRig rig;
    rig.settings().settings.crossfade_time = 1.0;
    // This record began at 50.0 and its second is long over at 100.0, but without a target no
    // eased point can be worked out. The start 7, 8 is kept, the clock starts anew, and the
    // attached engine is not asked.
    rig.p().drive()._fade_state.set("1", FadeRecord{7, 8, 50.0, 1.0});
    rig.attach_engine();
    rig.p().start_assignment_fade(JsonObject{{"1", "A"}}, JsonObject{{"1", "B"}});
    EXPECT_EQ(*rig.p().drive()._fade_state.find("1"), (FadeRecord{7, 8, 100.0, 1.0}));
    EXPECT_TRUE(rig.take_log().empty());
}

TEST(AssignmentFade, WhatMakesNoFade) {
    FadeRig rig;
    // A cross-fade time of 0 turns fades off: a real change of tracker leaves no record behind.
    rig.settings().settings.crossfade_time = 0.0;
    rig.reassign("B");
    EXPECT_EQ(rig.fade(), nullptr);

    rig.settings().settings.crossfade_time = 1.0;
    rig.p().drive()._fade_state.set("1", FadeRecord{9, 9, 1.0, 1.0});
    rig.reassign("A");  // same tracker: the running fade stays untouched
    EXPECT_EQ(*rig.fade(), (FadeRecord{9, 9, 1.0, 1.0}));
    // The new map names fixture 2 with an empty tracker, which counts as unassigned, so nothing
    // changes for it. The same map no longer names fixture 1, and that removes the record that
    // survived the previous call.
    rig.p().start_assignment_fade(Json::object(), JsonObject{{"2", ""}});  // "" equals the missing name
    EXPECT_FALSE(rig.p().drive()._fade_state.contains("2"));
    EXPECT_FALSE(rig.p().drive()._fade_state.contains("1"));  // 1 left the assignment: its fade ends
}

}  // namespace
}  // namespace spotwright::test::home
