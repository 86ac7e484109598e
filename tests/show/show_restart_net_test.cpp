// A show machine that comes back by itself: killed while its show runs, the program restarted with
// "Reopen the last show at start" puts the same frames on the wire; and a camera that comes up 10 s
// after the show was opened appears on its zone without anyone pressing Connect.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/json.h"
#include "rtsp_test_server.h"
#include "show_fixture.h"
#include "support/free_port.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int OUT_UNIVERSE = 0x0341;
constexpr int SPOT_CHANNEL = 201;

ShowSpec tracked_show() {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    spec.spots = {{"1", 1, SPOT_CHANNEL}, {"2", 1, SPOT_CHANNEL + SPOT_CHANNELS}};
    spec.assignments = {{"1", "A"}};
    spec.trackers = {{"A", {0.6, 0.3}}};
    spec.controls = {{"1", {{"dimmer", 90}}}, {"2", {{"pan", 4321}, {"tilt", 8765}, {"dimmer", 33}}}};
    return spec;
}

// The two spots' bytes of a frame.
std::vector<std::uint8_t> spot_bytes(const WireFrame& frame) {
    return {frame.data.begin() + SPOT_CHANNEL - 1, frame.data.begin() + SPOT_CHANNEL - 1 + 2 * SPOT_CHANNELS};
}

using ShowRestart = ShowTest;

TEST_F(ShowRestart, AKilledShowMachineComesBackOnTheSameFramesWithTheReopenSetting) {
    ASSERT_TRUE(start_show(tracked_show()));
    ASSERT_TRUE(wait_for([&] { return reader->frames(Protocol::ArtNet, OUT_UNIVERSE).size() >= 5; }, 20s));
    const std::vector<std::uint8_t> before =
        spot_bytes(reader->frames(Protocol::ArtNet, OUT_UNIVERSE).back());
    const auto [pan, tilt] = aim_at(0.6, 0.3);
    ASSERT_PRED2(aims_match, (before[CH_PAN - 1] << 8) | before[CH_PAN], pan);
    ASSERT_PRED2(aims_match, (before[CH_TILT - 1] << 8) | before[CH_TILT], tilt);

    program->kill();
    // The operator had "Reopen the last show at start" on (the per-user start preferences).
    test::write_file(program->root() / "data" / "Spotwright" / "start_preferences.json",
                     core::dump_json(core::Json(core::JsonObject{{"last_project", project_path.string()},
                                                                 {"reopen_last_show_at_start", true}})));
    const auto killed = Clock::now();
    ASSERT_TRUE(program->start());
    ASSERT_TRUE(program->wait_for_log(PROJECT_LOADED + project_path.string(), 2)) << program->logs();
    ASSERT_TRUE(wait_for(
        [&] { return reader->first_since(Protocol::ArtNet, OUT_UNIVERSE, killed).has_value(); }, 20s))
        << "the restarted program sends nothing";
    const auto first = reader->first_since(Protocol::ArtNet, OUT_UNIVERSE, killed);
    EXPECT_EQ(spot_bytes(*first), before) << "the first frame after the restart";
    EXPECT_EQ(spot_bytes(reader->frames(Protocol::ArtNet, OUT_UNIVERSE).back()), before);
}

TEST_F(ShowRestart, ACameraThatComesUpTenSecondsAfterTheOpenAppearsByItself) {
    const int port = test::free_tcp_port();  // nothing listens there yet
    ShowSpec spec = tracked_show();
    spec.zone_feed =
        core::parse_json(R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://admin:secret@127.0.0.1:)" +
                         std::to_string(port) + R"(/cam", "username": "admin", "password": "secret"}})");
    ASSERT_TRUE(start_show(spec));
    const auto opened = Clock::now();
    std::this_thread::sleep_until(opened + 10s);
    ASSERT_TRUE(program->running());

    test::RtspTestServer camera({.user = "admin", .password = "secret", .port = port});
    EXPECT_TRUE(wait_for([&] { return camera.plays() >= 1; }, 60s)) << "the zone never asked for the stream";
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(camera.clients(), 1) << "the zone keeps watching the camera";
}

}  // namespace
}  // namespace spotwright::show_test
