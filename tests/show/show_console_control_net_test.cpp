// A console in control of the running program: its ArtDmx on Art-Net universe 0, the control
// universe of most consoles, drives a DMX input binding onto a fixture's 16-bit intensity, read on
// the wire by the rig; packets of Length 2 between its full frames never dip that intensity.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int RIG_UNIVERSE = 3;  // the output row's Art-Net universe

// One dimmer with a 16-bit intensity on channels 11-12 of the output row; DMX input on, channel 5
// of the control universe (Art-Net 0) on its intensity.
Json console_show() {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, RIG_UNIVERSE, 1, "Rig"}};
    Json record = show_record(spec);
    record["network"]["control_protocol"] = "artnet";
    record["network"]["control_universe"] = 0;
    record["fixture_library"].as_array().push_back(core::parse_json(R"({"fixture_type_id": "show_dimmer",
        "manufacturer": "Show", "model": "Dimmer", "modes": [{"name": "Default", "channels": 2,
        "attributes": [{"attr": "intensity", "coarse": 1, "fine": 2, "default": 0}]}]})"));
    record["patch"]["fixtures"].as_array().push_back(core::parse_json(R"({"fixture_id": "21",
        "name": "Front", "fixture_type_id": "show_dimmer", "mode_name": "Default", "channels": 2,
        "patch_universe": 1, "patch_channel": 11})"));
    record.as_object().set("external_mappings", core::parse_json(R"({"dmx_in": {"enabled": true, "bindings": [
        {"target": {"type": "fixture_attr", "fixture_id": "21", "attr": "intensity"},
         "input": {"kind": "dmx", "channel": 5}}]}})"));
    return record;
}

using ShowConsole = ShowTest;

TEST_F(ShowConsole, ArtNetUniverseZeroDrivesTheBoundIntensityAndShortPacketsNeverDipIt) {
    ASSERT_TRUE(start_record(console_show()));
    ArtNetConsole console(net, 0);
    std::array<std::uint8_t, 512> desk{};
    desk[4] = 100;  // 50 of 127: intensity 25801 of 65535
    console.set(desk);
    const auto intensity = [](const WireFrame& frame) { return value16(frame, 11); };
    ASSERT_TRUE(wait_for(
        [&] {
            const auto frames = reader->frames(Protocol::ArtNet, RIG_UNIVERSE);
            return !frames.empty() && intensity(frames.back()) == 25801;
        },
        20s))
        << "the console's channel never reached the fixture:\n"
        << program->logs();

    // Between the console's full frames, packets that carry channels 1 and 2 only.
    console.interleave({9, 9});
    const auto from = Clock::now();
    std::this_thread::sleep_for(2s);
    int frames = 0, dips = 0;
    for (const WireFrame& frame : reader->frames(Protocol::ArtNet, RIG_UNIVERSE)) {
        if (frame.at < from + 100ms) continue;
        ++frames;
        if (intensity(frame) != 25801) ++dips;
    }
    EXPECT_GE(frames, 40) << "the rig saw too little of the output";
    EXPECT_EQ(dips, 0) << "the intensity left 25801 in " << dips << " of " << frames << " frames";
    EXPECT_EQ(program->count_in_logs("DMX input: receiving Art-Net universe 0 from " + std::string(FAR_IP)),
              1)
        << program->logs();
}

}  // namespace
}  // namespace spotwright::show_test
