// The opened show is on the wire from its first frame: the type's defaults, the stored controls and
// the pan and tilt that the stored tracker position gives, standalone and in merge with a console
// feeding the show machine; the file's raw pan and tilt never go out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int OUT_UNIVERSE = 0x0301;
constexpr int CONSOLE_UNIVERSE = 0x0300;
constexpr int SPOT_CHANNEL = 101;
constexpr double TRACKER_X = 0.35, TRACKER_Y = 0.25;

// Spot "1" at channel 101 of local universe 1, on tracker "A" stored at (0.35, 0.25), its stored
// controls holding pan and tilt 0 (what a hand-written file or one saved before aiming holds),
// dimmer 200 and no shutter or zoom (their defaults apply).
ShowSpec tracked_spot(bool merge) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    if (merge) spec.rows.push_back({"artnet", "in", 1, CONSOLE_UNIVERSE, 1, "Desk"});
    spec.spots = {{"1", 1, SPOT_CHANNEL}};
    spec.assignments = {{"1", "A"}};
    spec.trackers = {{"A", {TRACKER_X, TRACKER_Y}}};
    spec.controls = {{"1", {{"pan", 0}, {"tilt", 0}, {"dimmer", 200}}}};
    spec.merge = merge;
    return spec;
}

int byte_at(const WireFrame& frame, int channel) {
    return frame.data[static_cast<std::size_t>(channel - 1)];
}

using ShowOpen = ShowTest;

TEST_F(ShowOpen, TheFirstFramesCarryTheAimDefaultsAndStoredControls) {
    const auto [pan, tilt] = aim_at(TRACKER_X, TRACKER_Y);
    ASSERT_TRUE(start_show(tracked_spot(false)));
    ASSERT_TRUE(wait_for([&] { return reader->frames(Protocol::ArtNet, OUT_UNIVERSE).size() >= 10; }, 20s));
    const std::vector<WireFrame> frames = reader->frames(Protocol::ArtNet, OUT_UNIVERSE);
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_PRED2(aims_match, value16(frames[i], SPOT_CHANNEL + CH_PAN - 1), pan);
        EXPECT_PRED2(aims_match, value16(frames[i], SPOT_CHANNEL + CH_TILT - 1), tilt);
        EXPECT_EQ(byte_at(frames[i], SPOT_CHANNEL + CH_DIMMER - 1), 200);
        EXPECT_EQ(byte_at(frames[i], SPOT_CHANNEL + CH_SHUTTER - 1), SHUTTER_DEFAULT);
        EXPECT_EQ(byte_at(frames[i], SPOT_CHANNEL + CH_ZOOM - 1), ZOOM_DEFAULT);
    }
}

// In merge the program replaces only the tracked fixture's allowed attributes (pan and tilt) with
// its aim, from the first frame on; the console's other bytes pass through.
TEST_F(ShowOpen, InMergeTheTrackedHeadIsAimedOverTheConsoleFromTheFirstFrame) {
    const auto [pan, tilt] = aim_at(TRACKER_X, TRACKER_Y);
    reader = std::make_unique<WireReader>(net);
    ArtNetConsole console(net, CONSOLE_UNIVERSE);
    std::array<std::uint8_t, 512> desk{};
    desk.fill(0x11);
    desk[SPOT_CHANNEL + CH_DIMMER - 2] = 77;
    console.set(desk);
    ASSERT_TRUE(start_show(tracked_spot(true)));
    ASSERT_TRUE(wait_for(
        [&] {
            const auto frames = reader->frames(Protocol::ArtNet, OUT_UNIVERSE);
            return !frames.empty() && byte_at(frames.back(), 1) == 0x11;
        },
        20s))
        << "the console's data never came through";
    const std::vector<WireFrame> frames = reader->frames(Protocol::ArtNet, OUT_UNIVERSE);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_PRED2(aims_match, value16(frames[i], SPOT_CHANNEL + CH_PAN - 1), pan);
        ASSERT_PRED2(aims_match, value16(frames[i], SPOT_CHANNEL + CH_TILT - 1), tilt);
    }
    const WireFrame& last = frames.back();
    EXPECT_EQ(byte_at(last, SPOT_CHANNEL + CH_DIMMER - 1), 77) << "the console drives the dimmer";
    EXPECT_EQ(byte_at(last, 512), 0x11);
}

}  // namespace
}  // namespace spotwright::show_test
