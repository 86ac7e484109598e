// Rise offsets and the overlay sync: rise changes and resets re-aim a tracker's fixtures and reach
// the canvas overlay, whose events the fake bridge records.
#include <gtest/gtest.h>

#include <limits>

#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;
using Out = std::pair<std::int64_t, std::int64_t>;

// Fixtures "1" (tilt 20000) and "2" (tilt 30000) on tracker "A" over the zone "Z".
struct RiseRig : HomeRig {
    RiseRig() {
        set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
        assign("1", "A");
        assign("2", "A");
        // The transforms give the same pan and tilt at every point, so a change in tilt can come
        // from the rise alone.
        p().set_zone_transforms(
            "Z", {{"1", constant_transform(100, 20000)}, {"2", constant_transform(200, 30000)}});
        bridge.place("A", 0.5, 0.5);
    }
    // Returns -1 for a tracker without an entry, which keeps it apart from a stored rise of 0.
    std::int64_t offset(const QString& tracker) {
        const std::int64_t* stored = p().drive()._tracker_rise_offsets.find(tracker);
        return stored ? *stored : -1;
    }
};

TEST(RiseOffsets, ChangesAddUpReachTheOverlayAndReaim) {
    RiseRig rig;
    // The overlay is sent the running sum, not the delta: 200, 400, then 300. Fixture "1" ends at
    // 20000 + 300.
    for (const std::int64_t delta : {200, 200, -100}) rig.p().rise("A", delta);
    EXPECT_EQ(rig.offset("A"), 300);
    EXPECT_EQ(rig.bridge.take(),
              (Lines{"set_tracker_rise A 200", "set_tracker_rise A 400", "set_tracker_rise A 300"}));
    EXPECT_EQ(rig.output("1").second, 20300);
    EXPECT_EQ(rig.output("2").second, 30300);
    Lines log = rig.take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "rise_offsets_changed"), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), "tracking_changed"), 3);
}

// Fixture "2" at 30000 can rise by 65535 - 30000 = 35535 at most, so the stored 40000 is cut to
// that. The overlay gets both values, first the full sum and then the trimmed one.
TEST(RiseOffsets, ARiseBeyondTheTiltRangeIsTrimmedAfterTheFullSumWasShown) {
    RiseRig rig;
    rig.p().rise("A", 40000);
    EXPECT_EQ(rig.offset("A"), 35535);
    EXPECT_EQ(rig.bridge.take(), (Lines{"set_tracker_rise A 40000", "set_tracker_rise A 35535"}));
    EXPECT_EQ(rig.output("1").second, 60000);  // aimed before the second fixture trimmed the rise
    EXPECT_EQ(rig.output("2").second, 65535);
    // Aiming again applies the trimmed rise to fixture "1" too: 20000 + 35535 = 55535.
    rig.p().snap(true);
    EXPECT_EQ(rig.output("1").second, 55535);
}

// The sum saturates within -65535..65535, so no delta overflows or survives beyond any 16-bit tilt.
TEST(RiseOffsets, HugeDeltasSaturate) {
    struct Case {
        std::int64_t start;
        std::int64_t delta;
        std::int64_t stored;
    };
    // The first three cases would overflow 64 bits if simply added. In the others the plain sum
    // passes the limit: 60000 + 10000 = 70000 becomes 65535, and 100 - 70000 = -69900 becomes
    // -65535.
    const Case cases[] = {
        {0, std::numeric_limits<std::int64_t>::max(), 65535},
        {65535, std::numeric_limits<std::int64_t>::max(), 65535},
        {-65535, std::numeric_limits<std::int64_t>::min(), -65535},
        {60000, 10000, 65535},
        {100, -70000, -65535},
    };
    for (const Case& c : cases) {
        HomeRig rig;  // no fixtures: nothing trims
        rig.p().drive()._tracker_rise_offsets.set("A", c.start);
        rig.p().rise("A", c.delta);
        EXPECT_EQ(*rig.p().drive()._tracker_rise_offsets.find("A"), c.stored) << c.start << " " << c.delta;
    }
}

// "B" has neither fixtures nor an entry. The zero change still creates one, so the offset reads 0
// and not -1.
TEST(RiseOffsets, ZeroChangeOfANewTrackerStillSyncsAndEmits) {
    RiseRig rig;
    rig.p().rise("B", 0);
    EXPECT_EQ(rig.offset("B"), 0);
    EXPECT_EQ(rig.bridge.take(), (Lines{"set_tracker_rise B 0"}));
    const Lines log = rig.take_log();
    EXPECT_EQ(log.back(), "rise_offsets_changed");
}

TEST(RiseOffsets, ResetOfNoRiseDoesNothing) {
    RiseRig rig;
    // "A" has no entry and "B" a stored 0; both count as no rise.
    rig.p().drive()._tracker_rise_offsets.set("B", 0);
    // With a reset time set, a reset that went ahead could start a fade and the timer, which the
    // last two checks would catch.
    rig.settings().settings.rise_reset_time = 1.0;
    rig.p().rise_reset("A");
    rig.p().rise_reset("B");
    EXPECT_TRUE(rig.bridge.take().empty());
    EXPECT_TRUE(rig.take_log().empty());
    EXPECT_TRUE(rig.p().drive()._fade_state.empty());
    EXPECT_FALSE(rig.p().timer_active());
}

TEST(RiseOffsets, ResetAtOnce) {
    RiseRig rig;
    rig.p().rise("A", 500);
    // Throws away what the rise itself recorded, so that the exact lists below hold the reset's
    // events alone.
    rig.bridge.take();
    rig.take_log();
    rig.p().rise_reset("A");
    EXPECT_EQ(rig.offset("A"), 0);
    EXPECT_EQ(rig.bridge.take(), (Lines{"set_tracker_rise A 0"}));
    // The fixtures are re-aimed before the new offsets are announced.
    EXPECT_EQ(rig.take_log(), (Lines{"tracking_changed", "rise_offsets_changed"}));
    EXPECT_EQ(rig.output("1").second, 20000);
    EXPECT_TRUE(rig.p().drive()._fade_state.empty());
    EXPECT_FALSE(rig.p().timer_active());
}

TEST(RiseOffsets, TimedResetFadesEveryFixtureOfTheTracker) {
    RiseRig rig;
    rig.assign("3", "A");  // no controls yet: starts from 0, 0
    rig.p().rise("A", 1000);
    rig.settings().settings.rise_reset_time = 1.5;
    rig.now = 200.0;
    rig.p().rise_reset("A");
    auto& fades = rig.p().drive()._fade_state;
    // The fade starts from the output at the time of the reset, rise included (20000 + 1000), and
    // keeps the start time and the length in seconds.
    EXPECT_EQ(*fades.find("1"), (FadeRecord{100, 21000, 200.0, 1.5}));
    EXPECT_EQ(*fades.find("2"), (FadeRecord{200, 31000, 200.0, 1.5}));
    EXPECT_EQ(*fades.find("3"), (FadeRecord{0, 0, 200.0, 1.5}));
    EXPECT_TRUE(rig.p().timer_active());
    // The snap set the targets without the rise; the fade carries the fixtures there.
    EXPECT_EQ(rig.output("1").second, 21000);
    // At 201.5 the whole 1.5 seconds have passed, so one tick puts the fixture on its target
    // without the rise and, with no fade left, stops the timer.
    rig.now += 1.5;
    rig.p().tick();
    EXPECT_EQ(rig.output("1").second, 20000);
    EXPECT_FALSE(rig.p().timer_active());
}

TEST(RiseOffsets, TimedResetWithoutFixturesStartsTheTimerThatTheTickStops) {
    HomeRig rig;
    rig.p().drive()._tracker_rise_offsets.set("A", 300);
    rig.settings().settings.rise_reset_time = 1.0;
    rig.p().rise_reset("A");
    EXPECT_TRUE(rig.p().drive()._fade_state.empty());
    EXPECT_EQ(*rig.p().drive()._tracker_rise_offsets.find("A"), 0);
    // No fixture was re-aimed, so there is no "tracking_changed" here, unlike in the immediate
    // reset above.
    EXPECT_EQ(rig.take_log(), (Lines{"rise_offsets_changed"}));
    EXPECT_TRUE(rig.p().timer_active());
    rig.p().tick();
    EXPECT_FALSE(rig.p().timer_active());
}

TEST(RiseOffsets, CanvasGesturesReachTheHandlers) {
    RiseRig rig;
    emit rig.page->canvas->tracker_rise_changed("A", 400);
    EXPECT_EQ(rig.offset("A"), 400);
    emit rig.page->canvas->tracker_rise_reset("A");
    EXPECT_EQ(rig.offset("A"), 0);
    // A reset sets the offset to 0 but leaves the tracker's entry in the map.
    EXPECT_EQ(rig.page->tracker_rise_offsets().size(), 1u);
}

TEST(OverlaySync, TrackerListWithColoursAndVisibility) {
    HomeRig rig;
    // "Z" isn't in the list synced below, yet its colour and visibility are sent as well: the
    // panel's maps go out whole, not filtered by the list.
    rig.trackers().colors = {{"B", {255, 0, 16}}, {"Z", {1, 2, 3}}};
    rig.trackers().visibility = {{"B", true}, {"Z", false}};
    rig.p().sync_overlay_trackers({"A", "B"});
    EXPECT_EQ(rig.bridge.take(),
              (Lines{"set_trackers [A,B]", "set_trackers_live true", "set_tracker_color B [255,0,16,]",
                     "set_tracker_color Z [1,2,3,]", "set_tracker_visibility_map {B:true,Z:false,}"}));
    // An empty list turns the live state off; that event is the second one, after the list itself.
    rig.p().sync_overlay_trackers({});
    EXPECT_EQ(rig.bridge.take().at(1), "set_trackers_live false");
    rig.p().sync_overlay_tracker_position("A", 0.25, 0.5);
    EXPECT_EQ(rig.bridge.take(), (Lines{"set_tracker_position A 0.25 0.5"}));
}

}  // namespace
}  // namespace spotwright::test::home
