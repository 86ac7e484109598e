// The show of a show machine at work, for the tests and benchmarks that load it: a camera live on
// the zone, spots on several trackers, the remote relay at its high preset.
#pragma once

#include <string>

#include "rtsp_test_server.h"
#include "show_project.h"

namespace spotwright::show_test {

// The Art-Net universe the spots are patched on.
inline constexpr int OUT_UNIVERSE = 0x0331;

// `trackers` trackers T1.. (the first ones A, B, C, D when there are four), `spots_per_tracker`
// spots on each, a camera on the zone and the relay at its high preset.
inline ShowSpec camera_show(const test::RtspTestServer& camera, int trackers, int spots_per_tracker) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    const auto name = [&](int t) {
        return trackers == 4 ? std::string(1, static_cast<char>('A' + t)) : "T" + std::to_string(t + 1);
    };
    for (int i = 0; i < trackers * spots_per_tracker; ++i) {
        const std::string id = std::to_string(i + 1);
        spec.spots.push_back({id, 1, 1 + SPOT_CHANNELS * i});
        spec.assignments.push_back({id, name(i % trackers)});
    }
    for (int t = 0; t < trackers; ++t)
        spec.trackers.push_back({name(t), {0.1 + 0.8 * t / trackers, 0.3 + 0.02 * (t % 10)}});
    spec.video_preset = "high";
    spec.remote = true;
    spec.zone_feed =
        core::parse_json(R"({"protocol": "rtsp", "rtsp": {"url": ")" + camera.url("admin", "secret") +
                         R"(", "username": "admin", "password": "secret"}})");
    return spec;
}

}  // namespace spotwright::show_test
