// The rig the DMX output benchmarks drive: 64 universes of 8 six-channel "spot" fixtures (the type of
// dmx_bench_support.h's spot_services), patched back to back from channel 1, fixture ids 1, 2, ...
// in patch order, and the home page's controls of their pan, tilt and dimmer.
#pragma once

#include <string>

#include "core/json.h"
#include "tracking/home_records.h"

namespace spotwright::bench {

inline constexpr int RIG_UNIVERSES = 64;
inline constexpr int RIG_FIXTURES_PER_UNIVERSE = 8;
inline constexpr int RIG_FIXTURE_CHANNELS = 6;

inline std::string rig_fixture_id(int universe, int index) {
    return std::to_string((universe - 1) * RIG_FIXTURES_PER_UNIVERSE + index + 1);
}

inline core::Json rig_patch_json() {
    core::JsonArray fixtures;
    for (int u = 1; u <= RIG_UNIVERSES; ++u) {
        for (int i = 0; i < RIG_FIXTURES_PER_UNIVERSE; ++i) {
            fixtures.push_back(core::JsonObject{{"fixture_id", rig_fixture_id(u, i)},
                                                {"fixture_type_id", "spot"},
                                                {"mode_name", "Default"},
                                                {"patch_universe", u},
                                                {"patch_channel", 1 + i * RIG_FIXTURE_CHANNELS}});
        }
    }
    return core::JsonObject{{"fixtures", std::move(fixtures)}};
}

// Every fixture's pan, tilt and dimmer at 0, as the home page holds them.
inline tracking::FixtureControls rig_home_controls() {
    tracking::FixtureControls controls;
    for (int u = 1; u <= RIG_UNIVERSES; ++u) {
        for (int i = 0; i < RIG_FIXTURES_PER_UNIVERSE; ++i) {
            for (const char* attr : {"pan", "tilt", "dimmer"}) {
                tracking::ensure_attr_control(controls, rig_fixture_id(u, i), attr).invert.reset();
            }
        }
    }
    return controls;
}

}  // namespace spotwright::bench
