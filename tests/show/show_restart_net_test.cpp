// A show machine that comes back by itself: killed while its show runs, the program restarted with
// "Reopen the last show at start" puts the same frames on the wire, the show's from the first one on
// and before its window has loaded; and a camera that comes up 10 s after the show was opened appears
// on its zone without anyone pressing Connect.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// The two spots' bytes as tracked_show gives them: spot 1 aimed at tracker A with dimmer 90, spot 2
// at its stored controls; shutter and zoom at their defaults.
std::vector<std::uint8_t> shown_spot_bytes() {
    std::vector<std::uint8_t> bytes(2 * SPOT_CHANNELS, 0);
    const auto write = [&](int spot, int pan, int tilt, int dimmer) {
        std::uint8_t* at = bytes.data() + spot * SPOT_CHANNELS;
        at[CH_PAN - 1] = pan >> 8;
        at[CH_PAN] = pan & 0xFF;
        at[CH_TILT - 1] = tilt >> 8;
        at[CH_TILT] = tilt & 0xFF;
        at[CH_DIMMER - 1] = dimmer;
        at[CH_SHUTTER - 1] = SHUTTER_DEFAULT;
        at[CH_ZOOM - 1] = ZOOM_DEFAULT;
    };
    const auto [pan, tilt] = aim_at(0.6, 0.3);
    write(0, pan, tilt, 90);
    write(1, 4321, 8765, 33);
    return bytes;
}

// Whether a frame carries the show's spot bytes (the aims within their one step of rounding).
bool is_the_show(const std::vector<std::uint8_t>& wire) {
    const std::vector<std::uint8_t> shown = shown_spot_bytes();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool aim_high = i % SPOT_CHANNELS == CH_PAN - 1 || i % SPOT_CHANNELS == CH_TILT - 1;
        if (aim_high) {
            if (!aims_match((wire[i] << 8) | wire[i + 1], (shown[i] << 8) | shown[i + 1])) return false;
            ++i;
        } else if (wire[i] != shown[i]) {
            return false;
        }
    }
    return true;
}

using ShowRestart = ShowTest;

// An unattended restart, by the project on the command line or by the reopen setting: the show is on
// the wire before the main window has loaded, its first frame is the show's, and the frames once the
// window is up are the same.
TEST_F(ShowRestart, TheFirstFrameOfARestartIsTheShowsAndComesBeforeTheWindow) {
    ASSERT_TRUE(start_show(tracked_show()));
    ASSERT_TRUE(wait_for([&] { return reader->frames(Protocol::ArtNet, OUT_UNIVERSE).size() >= 5; }, 20s));
    ASSERT_PRED1(is_the_show, spot_bytes(reader->frames(Protocol::ArtNet, OUT_UNIVERSE).back()));

    for (const bool on_command_line : {true, false}) {
        SCOPED_TRACE(on_command_line ? "the project on the command line" : "the last show reopened");
        program->kill();
        test::write_file(program->root() / "data" / "Spotwright" / "start_preferences.json",
                         core::dump_json(core::Json(core::JsonObject{{"last_project", project_path.string()},
                                                                     {"reopen_last_show_at_start", true}})));
        const int windows_before = program->count_in_logs(MAIN_WINDOW_LOADED);
        const auto started = Clock::now();
        ASSERT_TRUE(on_command_line ? program->start({QString::fromStdString(project_path.string())})
                                    : program->start());
        // When the window's load is in the log, as near as the log is read.
        std::optional<Clock::time_point> window_seen;
        ASSERT_TRUE(wait_for(
            [&] {
                if (!window_seen && program->count_in_logs(MAIN_WINDOW_LOADED) > windows_before)
                    window_seen = Clock::now();
                return window_seen.has_value();
            },
            START_BOUND))
            << program->logs();
        ASSERT_TRUE(wait_for(
            [&] { return reader->first_since(Protocol::ArtNet, OUT_UNIVERSE, started).has_value(); }, 20s))
            << "the restarted program sends nothing";
        const WireFrame first = *reader->first_since(Protocol::ArtNet, OUT_UNIVERSE, started);
        EXPECT_PRED1(is_the_show, spot_bytes(first)) << "the first frame after the restart";
        EXPECT_LT(first.at, *window_seen)
            << "the show waited for the window: its first frame came "
            << std::chrono::duration_cast<std::chrono::milliseconds>(first.at - *window_seen).count()
            << " ms after the window's load was in the log";

        const auto window_up = Clock::now();
        ASSERT_TRUE(wait_for(
            [&] {
                return reader->first_since(Protocol::ArtNet, OUT_UNIVERSE, window_up + 500ms).has_value();
            },
            20s));
        const WireFrame later = reader->frames(Protocol::ArtNet, OUT_UNIVERSE).back();
        EXPECT_EQ(later.data, first.data) << "the frames once the window is up";
    }
}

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
