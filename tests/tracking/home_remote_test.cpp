// The remote tracker server's entry points: name checks, clamping, refused coordinates and deltas,
// and the tracker names read from another thread while the GUI thread changes the list.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "support/home_engine_test_support.h"
#include "support/log_capture.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

// Fixture "1" on tracker "A" (pan follows x, tilt follows y over the whole canvas); "B" and " C "
// exist without fixtures.
struct RemoteRig : HomeRig {
    RemoteRig() {
        set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
        p().set_trackers(JsonArray{"A", "B", " C "});
        assign("1", "A");
        p().set_zone_transforms("Z", {{"1", identity_transform()}});
        bridge.place("A", 0.5, 0.5);
        bridge.take();
    }
    std::int64_t offset(const QString& tracker) {
        const std::int64_t* stored = p().drive()._tracker_rise_offsets.find(tracker);
        return stored ? *stored : 0;
    }
};

TEST(RemoteTrackerMove, NamesAreTrimmedAndMatchedExactly) {
    struct Case {
        const char* name;
        bool applied;
    };
    for (const Case c : {Case{" A ", true}, Case{"B", true}, Case{"a", false}, Case{"", false},
                         Case{"   ", false}, Case{"C", false}, Case{" C ", false}, Case{"Q", false}}) {
        RemoteRig rig;
        EXPECT_EQ(rig.page->apply_remote_tracker_move(c.name, 0.25, 0.75), c.applied) << c.name;
        const Lines events = rig.bridge.take();
        const bool moved = std::find_if(events.begin(), events.end(), [](const std::string& line) {
                               return line.rfind("set_tracker_position", 0) == 0;
                           }) != events.end();
        EXPECT_EQ(moved, c.applied) << c.name;
    }
    // The trimmed name reaches the drive: A's fixture is aimed at the new point.
    RemoteRig rig;
    ASSERT_TRUE(rig.page->apply_remote_tracker_move(" A ", 0.25, 0.75));
    const auto out = rig.output("1");
    EXPECT_NEAR(static_cast<double>(out.first), 0.25 * 65535, 2.0);
    EXPECT_NEAR(static_cast<double>(out.second), 0.75 * 65535, 2.0);
}

TEST(RemoteTrackerMove, ClampsAndRefusesNonFiniteCoordinates) {
    {
        RemoteRig rig;
        EXPECT_TRUE(rig.page->apply_remote_tracker_move("A", 1.7, -0.2));
        EXPECT_EQ(rig.bridge.take(), (Lines{"set_tracker_position A 1 0"}));
        EXPECT_EQ(rig.output("1"), (std::pair<std::int64_t, std::int64_t>{65535, 0}));
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double nx, ny;
        const char* logged;
    };
    for (const Case c : {Case{nan, 0.5, "Cannot parse remote tracker position (nan, 0.5)"},
                         Case{0.5, inf, "Cannot parse remote tracker position (0.5, inf)"},
                         Case{-inf, nan, "Cannot parse remote tracker position (-inf, nan)"}}) {
        RemoteRig rig;
        LogCapture capture;
        const auto before = rig.output("1");
        EXPECT_FALSE(rig.page->apply_remote_tracker_move("A", c.nx, c.ny)) << c.logged;
        EXPECT_TRUE(capture.contains(c.logged)) << c.logged;
        EXPECT_TRUE(rig.bridge.take().empty());
        EXPECT_EQ(rig.output("1"), before);
    }
}

TEST(RemoteTrackerRise, TruncatesRefusesHugeDeltasAndPassesZero) {
    RemoteRig rig;
    rig.take_log();
    rig.page->apply_remote_tracker_rise(" A ", 2.9);
    EXPECT_EQ(rig.offset("A"), 2);
    rig.page->apply_remote_tracker_rise("A", -1.9);
    EXPECT_EQ(rig.offset("A"), 1);
    {
        LogCapture capture;
        rig.take_log();
        rig.page->apply_remote_tracker_rise("A", 1e30);
        rig.page->apply_remote_tracker_rise("A", std::numeric_limits<double>::quiet_NaN());
        EXPECT_TRUE(capture.contains("Cannot parse tracker rise delta 1e+30"));
        EXPECT_TRUE(capture.contains("Cannot parse tracker rise delta nan"));
        EXPECT_EQ(rig.offset("A"), 1);
        EXPECT_TRUE(rig.take_log().empty());
    }
    rig.page->apply_remote_tracker_rise("a", 5);
    rig.page->apply_remote_tracker_rise("", 5);
    EXPECT_EQ(rig.offset("A"), 1);
    EXPECT_TRUE(rig.take_log().empty());

    // A zero delta still re-aims (the dead zone ignored) and announces the offsets.
    rig.p().controls().clear();
    rig.page->apply_remote_tracker_rise("A", 0);
    EXPECT_NE(rig.output("1").first, -1);
    const Lines log = rig.take_log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "rise_offsets_changed"), 1);
}

TEST(TrackerNames, KeepsStoredTextAndSkipsBlanks) {
    RemoteRig rig;
    rig.p().set_trackers(JsonArray{"A", " ", 5, " C ", "A"});
    EXPECT_EQ(rig.page->tracker_names(), (QStringList{"A", "5", " C ", "A"}));
    rig.p().set_trackers(JsonArray{});
    EXPECT_TRUE(rig.page->tracker_names().isEmpty());
}

// A remote move on a real engine: the frame holds the pan and tilt that the project's calibration
// gives for the point, worked out without the page.
TEST(RemoteTrackerMove, TheEnginesFrameHoldsTheCalibratedPanAndTilt) {
    const ProjectSections project = one_fixture_project();
    dmx::engine::FixtureCatalog catalog;
    catalog["spot"] = spot_fixture_type();
    EngineHome home(std::move(catalog), project.patch, JsonArray{"pan", "tilt"});
    home.rig.bridge.keep_positions = true;
    home.rig.load(project);
    const auto [pan, tilt] = acceptance_aim(0.47, 0.43);
    ASSERT_NE(pan, 0);
    ASSERT_NE(tilt, 0);
    ASSERT_TRUE(home.rig.page->apply_remote_tracker_move(" A ", 0.47, 0.43));
    const auto frames = home.engine._build_local_frames();  // returned by value: kept while read
    const auto& frame = frames.at(1);
    EXPECT_EQ(frame[0] << 8 | frame[1], pan);
    EXPECT_EQ(frame[2] << 8 | frame[3], tilt);
}

// A second thread sees only whole published lists while loads, renames and list changes replace
// the list.
TEST(TrackerNames, ReadersOnOtherThreadsSeeOnlyPublishedLists) {
    RemoteRig rig;
    const QStringList first{"A", "B", "C"};
    const QStringList second{"X", "Y"};
    const QStringList renamed{"Q", "B", "C"};
    const QStringList shortened{"B", "C"};
    ProjectSections one = one_fixture_project();
    ProjectSections two = one;
    one.tracking.as_object().set("trackers", JsonArray{"A", "B", "C"});
    two.tracking.as_object().set("trackers", JsonArray{"X", "Y"});
    rig.load(one);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const QStringList names = rig.page->tracker_names();
            if (names != first && names != second && names != renamed && names != shortened) ++bad;
            ++reads;
        }
    });
    for (int i = 0; i < 100; ++i) {
        rig.load(one);
        emit rig.trackers().tracker_renamed("A", "Q");
        emit rig.trackers().trackers_changed(shortened);
        rig.load(two);
    }
    while (reads.load() < 100) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace spotwright::test::home
