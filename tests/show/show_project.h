// Hand-written projects, as a user writes one: a fixture type of its own in the file's library, a
// patch, output (and console input) rows bound to the show machine's 10.200.0.1, a zone with a
// three-point calibration of every tracked fixture, a tracker at a stored position, the remote
// server on the show machine's address. The aim a tracker position gives is worked out here from the
// calibration points, as the calibration math defines it (barycentric inside the triangle).
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "support/private_net.h"

namespace spotwright::show_test {

using namespace test::private_net;

using core::Json;
using core::JsonArray;
using core::JsonObject;

inline constexpr const char* SPOT_TYPE = "show_spot";
inline constexpr int SPOT_CHANNELS = 8;
// The spot's channels, 1-based within the fixture.
inline constexpr int CH_PAN = 1, CH_TILT = 3, CH_DIMMER = 5, CH_SHUTTER = 6, CH_ZOOM = 7, CH_FOCUS = 8;
inline constexpr int SHUTTER_DEFAULT = 255;
inline constexpr int ZOOM_DEFAULT = 40;
inline constexpr const char* REMOTE_PASSWORD = "rig-pass";
inline constexpr int REMOTE_PORT = 43992;

// A spot with 16-bit pan and tilt, dimmer, shutter (open by default), zoom (40 by default) and focus.
inline Json spot_type() {
    return core::parse_json(std::string(R"({"fixture_type_id": ")") + SPOT_TYPE +
                            R"(", "manufacturer": "Show", "model": "Spot", "modes": [{"name": "Default",
        "channels": 8, "attributes": [
        {"attr": "pan", "coarse": 1, "fine": 2, "default": 0},
        {"attr": "tilt", "coarse": 3, "fine": 4, "default": 0},
        {"attr": "dimmer", "coarse": 5, "fine": null, "default": 0},
        {"attr": "shutter", "coarse": 6, "fine": null, "default": 255},
        {"attr": "zoom", "coarse": 7, "fine": null, "default": 40},
        {"attr": "focus", "coarse": 8, "fine": null, "default": 0}]}]})");
}

// The calibration of every fixture: three mesh points of the zone's frame with their 16-bit aims.
inline constexpr double MESH[3][2] = {{0.1, 0.1}, {0.9, 0.2}, {0.3, 0.8}};
inline constexpr int AIMS[3][2] = {{10000, 20000}, {50000, 15000}, {25000, 60000}};

// The pan and tilt a tracker at canvas point (cx, cy) gives, for a zone that fills the canvas:
// barycentric weights of the point in the mesh triangle, the aims blended and truncated to 16 bits.
// A blend that lands on a whole step may truncate to the step below in the program's arithmetic:
// compare with aims_match.
struct Aim {
    int pan = 0;
    int tilt = 0;
};
inline Aim aim_at(double cx, double cy) {
    const auto& m = MESH;
    const double det = (m[1][1] - m[2][1]) * (m[0][0] - m[2][0]) + (m[2][0] - m[1][0]) * (m[0][1] - m[2][1]);
    const double w0 = ((m[1][1] - m[2][1]) * (cx - m[2][0]) + (m[2][0] - m[1][0]) * (cy - m[2][1])) / det;
    const double w1 = ((m[2][1] - m[0][1]) * (cx - m[2][0]) + (m[0][0] - m[2][0]) * (cy - m[2][1])) / det;
    const double w2 = 1.0 - w0 - w1;
    const auto axis = [&](int a) {
        const double norm = (w0 * AIMS[0][a] + w1 * AIMS[1][a] + w2 * AIMS[2][a]) / 65535.0;
        return std::clamp(static_cast<int>(std::trunc(norm * 65535)), 0, 65535);
    };
    return {axis(0), axis(1)};
}

// Whether a 16-bit value on the wire is the aim worked out here (within the one step of rounding).
inline bool aims_match(int wire, int aim) {
    return std::abs(wire - aim) <= 1;
}

struct Row {
    std::string protocol;  // "artnet" or "sacn"
    std::string direction = "out";
    int local_universe = 1;
    int protocol_universe = 1;
    int amount = 1;
    std::string name = "Rig";
};

struct PatchedSpot {
    std::string id;
    int universe = 1;  // local
    int channel = 1;
};

struct ShowSpec {
    std::vector<Row> rows;
    std::vector<PatchedSpot> spots;
    // Fixture id -> tracker; every tracked fixture is calibrated in the zone.
    std::vector<std::pair<std::string, std::string>> assignments;
    std::vector<std::pair<std::string, std::pair<double, double>>> trackers;  // name, stored position
    // Stored controls, fixture id -> attribute -> value (what the file holds before any aiming).
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, int>>>> controls;
    bool merge = false;  // show mode on, merge, pan and tilt allowed
    Json show_mode;      // the show_mode section itself; null: as `merge` says
    bool remote = false;
    Json zone_feed = JsonObject{};  // the zone's video_feed
    std::string zone_id = "zone1";
    std::string video_preset = "mid";  // of the remote relay
};

// A spot at `spot_channel` of Art-Net universe `universe` on tracker A, trackers B and C following
// nothing, the remote server on: what remote clients move in the remote show tests.
inline ShowSpec three_tracker_remote_show(int universe, int spot_channel) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, universe, 1, "Rig"}};
    spec.spots = {{"1", 1, spot_channel}};
    spec.assignments = {{"1", "A"}};
    spec.trackers = {{"A", {0.35, 0.25}}, {"B", {0.5, 0.5}}, {"C", {0.6, 0.6}}};
    spec.remote = true;
    return spec;
}

inline Json show_record(const ShowSpec& spec) {
    JsonArray universes;
    for (const Row& row : spec.rows) {
        universes.push_back(JsonObject{{"name", row.name},
                                       {"enabled", true},
                                       {"user_enabled", true},
                                       {"direction", row.direction},
                                       {"protocol", row.protocol},
                                       {"mode", row.protocol == "sacn" ? "multicast" : "broadcast"},
                                       {"destination_ip", ""},
                                       {"local_universe", row.local_universe},
                                       {"amount", row.amount},
                                       {"protocol_universe", row.protocol_universe},
                                       {"priority", 100}});
    }
    JsonArray fixtures;
    for (const PatchedSpot& spot : spec.spots) {
        fixtures.push_back(JsonObject{{"fixture_id", spot.id},
                                      {"name", "Spot " + spot.id},
                                      {"fixture_type_id", SPOT_TYPE},
                                      {"mode_name", "Default"},
                                      {"channels", SPOT_CHANNELS},
                                      {"patch_universe", spot.universe},
                                      {"patch_channel", spot.channel}});
    }
    JsonArray mesh;
    JsonObject points;
    for (int i = 0; i < 3; ++i) {
        mesh.push_back(JsonArray{MESH[i][0], MESH[i][1]});
        points.set(std::to_string(i), JsonArray{AIMS[i][0], AIMS[i][1]});
    }
    JsonObject calib_data;
    JsonArray completed;
    JsonObject assignments;
    for (const auto& [fixture, tracker] : spec.assignments) {
        calib_data.set(fixture, points);
        completed.emplace_back(fixture);
        assignments.set(fixture, tracker);
    }
    JsonObject calibration{
        {"mesh_points", mesh}, {"calib_data", calib_data}, {"completed_fixtures", completed}};
    JsonArray tracker_names;
    JsonObject positions;
    for (const auto& [name, at] : spec.trackers) {
        tracker_names.emplace_back(name);
        positions.set(name, JsonArray{at.first, at.second});
    }
    JsonObject tracking_calibration = calibration;
    tracking_calibration.set("tracker_positions", positions);
    JsonObject controls;
    for (const auto& [fixture, attrs] : spec.controls) {
        JsonObject values;
        for (const auto& [attr, value] : attrs)
            values.set(attr, JsonObject{{"value", value}, {"invert", false}});
        controls.set(fixture, JsonObject{{"attrs", values}});
    }
    JsonObject zone{{"id", spec.zone_id},
                    {"name", "Stage"},
                    {"canvas_rect", JsonObject{{"x", 0.0}, {"y", 0.0}, {"w", 1.0}, {"h", 1.0}}},
                    {"canvas_z", 0},
                    {"rotation_deg", 0.0},
                    {"video_feed", spec.zone_feed},
                    {"calibration", calibration}};
    JsonObject record{
        {"app", "spotwright"},
        {"schema_version", 2},
        {"network", JsonObject{{"nic_name", PROGRAM_DEV},
                               {"bind_ip", PROGRAM_IP},
                               {"control_protocol", ""},
                               {"control_universe", 0},
                               {"universes", universes}}},
        {"patch", JsonObject{{"fixtures", fixtures}}},
        {"fixture_library", JsonArray{spot_type()}},
        {"tracking", JsonObject{{"trackers", tracker_names},
                                {"assignments", assignments},
                                {"fixture_controls", controls},
                                {"calibration", tracking_calibration}}},
        {"zones", JsonArray{zone}},
        {"home_canvas", JsonObject{{"layout_mode", "custom"}}},
        {"show_mode", !spec.show_mode.is_null() ? spec.show_mode
                      : spec.merge              ? core::parse_json(R"({"enabled": true, "mode": "merge",
                                         "allowed_attrs": ["pan", "tilt"]})")
                                   : core::parse_json(R"({"enabled": false, "mode": "standalone",
                                         "allowed_attrs": []})")},
    };
    if (spec.remote) {
        record.set("remote", JsonObject{{"enabled", true},
                                        {"name", "Show"},
                                        {"bind_host", PROGRAM_IP},
                                        {"control_port", REMOTE_PORT},
                                        {"max_clients", 4},
                                        {"password", REMOTE_PASSWORD},
                                        {"video_preset", spec.video_preset},
                                        {"nic_name", PROGRAM_DEV},
                                        {"bind_ip", PROGRAM_IP}});
    }
    return record;
}

}  // namespace spotwright::show_test
