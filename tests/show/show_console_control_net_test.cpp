// A console in control of the running program: its ArtDmx on Art-Net universe 0, the control
// universe of most consoles, drives a DMX input binding onto a fixture's 16-bit intensity, read on
// the wire by the rig; packets of Length 2 between its full frames never dip that intensity. On an
// sACN control universe, a visualiser's preview data never drives, and a flood of low sources never
// locks the console out.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <tuple>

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

// The same show with its control input on sACN universe 10.
Json sacn_console_show() {
    Json record = console_show();
    record["network"]["control_protocol"] = "sacn";
    record["network"]["control_universe"] = 10;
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

TEST_F(ShowConsole, SacnPreviewDataNeverDrivesAndAFloodNeverLocksTheConsoleOut) {
    ASSERT_TRUE(start_record(sacn_console_show()));
    const auto intensity = [](const WireFrame& frame) { return value16(frame, 11); };
    const auto rig_shows = [&](int value, std::chrono::milliseconds bound) {
        return wait_for(
            [&] {
                const auto frames = reader->frames(Protocol::ArtNet, RIG_UNIVERSE);
                return !frames.empty() && intensity(frames.back()) == value;
            },
            bound);
    };
    // The console at priority 150 and a visualiser's preview at 200, with channel 5 at 100 (25801 of
    // 65535) and 200.
    SacnSources sources(net, 10);
    constexpr std::uint8_t DESK = 0xA1, PREVIEW = 0xE1, FLOOD = 0x10;
    SacnSources::Source desk{DESK, "desk", 150};
    desk.data[4] = 100;
    SacnSources::Source preview{PREVIEW, "visualiser", 200, 0x80};
    preview.data[4] = 200;
    sources.add(preview);
    sources.add(desk);
    ASSERT_TRUE(rig_shows(25801, 20s)) << "the console's channel never reached the fixture:\n"
                                       << program->logs();
    const auto held_since = [&](Clock::time_point from) {
        int frames = 0, off = 0;
        for (const WireFrame& frame : reader->frames(Protocol::ArtNet, RIG_UNIVERSE)) {
            if (frame.at < from) continue;
            ++frames;
            if (intensity(frame) != 25801) ++off;
        }
        return std::pair{frames, off};
    };
    auto from = Clock::now();
    std::this_thread::sleep_for(1500ms);
    auto [frames, off] = held_since(from);
    EXPECT_GE(frames, 30) << "the rig saw too little of the output";
    EXPECT_EQ(off, 0) << "the preview drove " << off << " of " << frames << " frames";

    // Seventeen priority-50 sources with channel 5 at 0 join; the console pauses for 3 s and they
    // drive as a backup would. Back, the console drives again within one source time-out.
    for (std::uint8_t i = 0; i < 17; ++i)
        sources.add({static_cast<std::uint8_t>(FLOOD + i), "flood " + std::to_string(i), 50});
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(rig_shows(25801, 1s));
    sources.set_on(DESK, false);
    EXPECT_TRUE(rig_shows(0, 5s)) << "the flood never took over from the silent console";
    std::this_thread::sleep_for(500ms);  // 3 s in all
    sources.set_on(DESK, true);
    const auto back = Clock::now();
    ASSERT_TRUE(rig_shows(25801, 2500ms)) << "the console never got its universe back:\n" << program->logs();
    EXPECT_LT(Clock::now() - back, 2500ms);
    from = Clock::now() + 100ms;
    std::this_thread::sleep_for(1s);
    std::tie(frames, off) = held_since(from);
    EXPECT_GE(frames, 20);
    EXPECT_EQ(off, 0);
    EXPECT_GE(program->count_in_logs("16 sources already send, the most it follows"), 1) << program->logs();
    EXPECT_EQ(program->count_in_logs("visualiser"), 0) << program->logs();
}

}  // namespace
}  // namespace spotwright::show_test
