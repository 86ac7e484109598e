// Going live in standalone on the wire: the show machine runs a show outside show mode, then the same
// show saved live is opened on it (a second start hands it over). No channel of the rig changes at
// go-live, with nothing allowed or with pan, tilt and dimmer allowed; afterwards a tracker moved by a
// remote operator changes only what it drives: the allowed attributes of its fixture.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "remote_client.h"
#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int OUT_UNIVERSE = 0x0331;
constexpr int TRACKED_AT = 1;  // spot "1", on tracker "A"
constexpr int IDLE_AT = 41;    // spot "2", on no tracker
constexpr double START_X = 0.35, START_Y = 0.25;
constexpr double MOVED_X = 0.5, MOVED_Y = 0.4;

// Waits until `count` frames of the universe came after `since`.
bool frames_after(const WireReader& reader, Clock::time_point since, std::size_t count) {
    return wait_for(
        [&] {
            std::size_t seen = 0;
            for (const WireFrame& frame : reader.frames(Protocol::ArtNet, OUT_UNIVERSE))
                seen += frame.at >= since;
            return seen >= count;
        },
        10s);
}

ShowSpec show(const Json& show_mode) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    spec.spots = {{"1", 1, TRACKED_AT}, {"2", 1, IDLE_AT}};
    spec.assignments = {{"1", "A"}};
    spec.trackers = {{"A", {START_X, START_Y}}};
    // The shutters and the tracked spot's zoom keep their type defaults (open, 40).
    spec.controls = {{"1", {{"pan", 0}, {"tilt", 0}, {"dimmer", 200}}},
                     {"2", {{"dimmer", 120}, {"zoom", 77}}}};
    spec.remote = true;
    spec.show_mode = show_mode;
    return spec;
}

using ShowLive = ShowTest;

TEST_F(ShowLive, GoingLiveInStandaloneChangesNoChannelButThoseTheTrackersDrive) {
    struct Case {
        const char* allowed;
        bool follows;  // pan and tilt follow the tracker
    };
    const Case cases[] = {{"[]", false}, {R"(["pan", "tilt", "dimmer"])", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        if (program) {
            EXPECT_TRUE(program->stop());
        }
        program.reset();
        reader.reset();
        ASSERT_TRUE(start_show(show(core::parse_json(R"({"enabled": false, "mode": "standalone",
                                                        "allowed_attrs": )" +
                                                     std::string(c.allowed) + "}"))));
        ASSERT_TRUE(
            wait_for([&] { return reader->frames(Protocol::ArtNet, OUT_UNIVERSE).size() >= 10; }, 20s));
        const WireFrame before = reader->frames(Protocol::ArtNet, OUT_UNIVERSE).back();
        const auto [pan, tilt] = aim_at(START_X, START_Y);
        ASSERT_PRED2(aims_match, value16(before, TRACKED_AT + CH_PAN - 1), pan);
        ASSERT_EQ(before.data[TRACKED_AT + CH_SHUTTER - 2], SHUTTER_DEFAULT);
        ASSERT_EQ(before.data[IDLE_AT + CH_ZOOM - 2], 77);

        // The same show, saved live, opened on the running machine.
        const auto live = program->root() / "live.spw";
        write_project_file(
            live,
            show_record(show(core::parse_json(R"({"enabled": true, "mode": "standalone", "allowed_attrs": )" +
                                              std::string(c.allowed) + "}"))));
        const auto opened = Clock::now();
        ASSERT_TRUE(program->start_another({QString::fromStdString(live.string())}));
        ASSERT_TRUE(program->wait_for_log(PROJECT_LOADED + live.string())) << program->logs();
        ASSERT_TRUE(program->wait_for_log("Going live: show mode on (standalone")) << program->logs();
        ASSERT_TRUE(frames_after(*reader, opened, 30));  // a second on the wire
        int frames = 0;
        for (const WireFrame& frame : reader->frames(Protocol::ArtNet, OUT_UNIVERSE)) {
            if (frame.at < opened) continue;
            ++frames;
            ASSERT_EQ(frame.data, before.data) << "a channel changed at go-live, frame " << frames;
        }

        // A remote operator moves the tracker: only what the show lets the program drive follows.
        RemoteClient operator_(net);
        ASSERT_TRUE(operator_.connected() && operator_.log_in("Follow 1"));
        operator_.select("A");
        operator_.move(MOVED_X, MOVED_Y);
        ASSERT_TRUE(operator_.sees_tracker_at("A", MOVED_X, MOVED_Y));
        const Aim moved_aim = aim_at(MOVED_X, MOVED_Y);
        const auto moved = Clock::now();
        if (c.follows) {
            ASSERT_TRUE(wait_for(
                [&] {
                    // The newest frame, since the aim may glide there over a few frames.
                    const auto frames = reader->frames(Protocol::ArtNet, OUT_UNIVERSE);
                    return !frames.empty() && frames.back().at >= moved &&
                           aims_match(value16(frames.back(), TRACKED_AT + CH_PAN - 1), moved_aim.pan);
                },
                5s))
                << "the tracked spot did not follow";
        } else {
            ASSERT_TRUE(frames_after(*reader, moved, 30));
        }
        const WireFrame after = reader->frames(Protocol::ArtNet, OUT_UNIVERSE).back();
        for (int channel = 1; channel <= 512; ++channel) {
            const bool aim = channel >= TRACKED_AT + CH_PAN - 1 && channel < TRACKED_AT + CH_DIMMER - 1;
            if (c.follows && aim) continue;
            ASSERT_EQ(after.data[channel - 1], before.data[channel - 1]) << "channel " << channel;
        }
        if (c.follows) {
            EXPECT_PRED2(aims_match, value16(after, TRACKED_AT + CH_PAN - 1), moved_aim.pan);
            EXPECT_PRED2(aims_match, value16(after, TRACKED_AT + CH_TILT - 1), moved_aim.tilt);
        }
    }
}

// The system ends a live show (SIGTERM, as at a shutdown): no question holds it, the program ends
// with status 0, the wire goes quiet, and the log says who ended the live show.
TEST_F(ShowLive, ASystemShutdownIsNotAskedAndLogsTheLeave) {
    ASSERT_TRUE(start_show(
        show(core::parse_json(R"({"enabled": true, "mode": "standalone", "allowed_attrs": []})"))));
    ASSERT_TRUE(program->wait_for_log("Going live: show mode on (standalone")) << program->logs();
    ASSERT_TRUE(frames_after(*reader, Clock::now(), 10));
    ASSERT_TRUE(program->stop()) << "the program did not quit in order";
    EXPECT_EQ(program->exit_code(), 0);
    EXPECT_EQ(program->count_in_logs("Leaving show mode, source: SIGTERM"), 1) << program->logs();
    EXPECT_EQ(program->count_in_logs("Quitting, source: SIGTERM"), 1);
    const auto ended = Clock::now();
    std::this_thread::sleep_for(500ms);
    std::size_t after = 0;
    for (const WireFrame& frame : reader->frames(Protocol::ArtNet, OUT_UNIVERSE)) after += frame.at >= ended;
    EXPECT_EQ(after, 0u) << "the output went on after the program ended";
}

}  // namespace
}  // namespace spotwright::show_test
