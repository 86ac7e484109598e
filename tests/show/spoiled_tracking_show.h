// A known show of the tracking side, and the cells that spoil one of its values: two spots on two
// trackers in a calibrated zone, a second zone clear of them, masks away from them, presets,
// mappings and the show's own fixture type. What each spot sends is worked out here from what the
// cell leaves of the show.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "json_path.h"
#include "show_project.h"

namespace spotwright::show_test::tracking_cells {

inline constexpr int RIG_UNIVERSE = 0x03b1;     // the spoiled file's row
inline constexpr int BEFORE_UNIVERSE = 0x03b0;  // the show open before it
inline constexpr int SPOT1 = 11;                // spot "1" (tracker A) and "2" (tracker B), 1-based
inline constexpr int SPOT2 = 101;
inline constexpr double A_X = 0.35, A_Y = 0.25, B_X = 0.5, B_Y = 0.5;
// What the file stores for the spots before any aiming: they send these while nothing aims them.
inline constexpr int STORED_PAN1 = 11111, STORED_TILT1 = 22222, STORED_PAN2 = 33333, STORED_TILT2 = 44444;
inline constexpr int DIMMER1 = 200, ZOOM1 = 90;

// The show: zone "Stage" over the canvas calibrates both spots; "Wing" sits in a corner. The
// tracking section's own calibration holds the tracker positions only, so that a spot no zone
// aims stays where the file has it.
inline Json show_file(int universe) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, universe, 1, "Rig"}};
    spec.spots = {{"1", 1, SPOT1}, {"2", 1, SPOT2}};
    spec.assignments = {{"1", "A"}, {"2", "B"}};
    spec.trackers = {{"A", {A_X, A_Y}}, {"B", {B_X, B_Y}}};
    spec.controls = {
        {"1", {{"pan", STORED_PAN1}, {"tilt", STORED_TILT1}, {"dimmer", DIMMER1}, {"zoom", ZOOM1}}},
        {"2", {{"pan", STORED_PAN2}, {"tilt", STORED_TILT2}}}};
    Json record = show_record(spec);
    JsonObject& calibration = at(record, {"tracking", "calibration"}).as_object();
    for (const char* key : {"mesh_points", "calib_data", "completed_fixtures"}) calibration.erase(key);
    Json wing = at(record, {"zones", 0});
    wing.as_object().set("id", "zone2");
    wing.as_object().set("name", "Wing");
    wing.as_object().set("canvas_rect", JsonObject{{"x", 0.9}, {"y", 0.9}, {"w", 0.1}, {"h", 0.1}});
    wing.as_object().set("canvas_z", 1);
    wing.as_object().set("calibration", JsonObject{});
    at(record, {"zones"}).as_array().push_back(wing);
    record.as_object().set("intensity_masks", JsonObject{{"masks", JsonArray{JsonObject{{"id", "far"},
                                                                                        {"name", "Far"},
                                                                                        {"cx", 0.9},
                                                                                        {"cy", 0.9},
                                                                                        {"width", 0.05},
                                                                                        {"height", 0.05},
                                                                                        {"rotation", 0.0},
                                                                                        {"feather", 0.3}}}}});
    JsonObject& tracking = at(record, {"tracking"}).as_object();
    tracking.set("tracker_colors", JsonObject{{"A", JsonArray{255, 0, 0}}, {"B", JsonArray{0, 255, 0}}});
    tracking.set("tracker_numbers", JsonObject{{"A", 1}, {"B", 2}});
    tracking.set("tracker_visibility", JsonObject{{"A", true}, {"B", true}});
    tracking.set(
        "presets",
        JsonArray{JsonObject{
            {"preset_id", "p1"}, {"name", "Verse"}, {"mapping", JsonObject{{"1", "A"}}}, {"number", 1}}});
    record.as_object().set("external_mappings",
                           core::parse_json(R"({"midi": {"enabled": false, "device_name": "", "bindings": []},
            "dmx_in": {"enabled": false, "bindings": [{"target": {"type": "preset", "preset_id": "p1",
            "name": "Verse"}, "input": {"kind": "dmx", "channel": 5}}]}})"));
    return record;
}

// What one spot sends: its 16-bit pan and tilt, and for spot 1 its dimmer and zoom.
struct SpotOut {
    int pan = 0;
    int tilt = 0;
};
inline SpotOut aimed(double x, double y) {
    const auto [pan, tilt] = aim_at(x, y);
    return {pan, tilt};
}

// A cell: the spoil, the warning it must give (the log line's tail after "Project entry: show.spw: ")
// or, for a refused file, the words of the refusal, and what the spots send after it.
struct Cell {
    const char* name = "";
    std::function<void(Json&)> spoil;
    std::string named;  // empty: the file opens and nothing is named
    bool refused = false;
    SpotOut spot1 = aimed(A_X, A_Y);
    SpotOut spot2 = aimed(B_X, B_Y);
    int zoom1 = ZOOM1;
    bool no_fixture_type = false;  // the spots' type is left out: they send nothing of their own
    // The spoil works on the file's text (a key written twice), after the record is written out.
    std::function<std::string(std::string)> spoil_text;
};

inline void PrintTo(const Cell& cell, std::ostream* os) {
    *os << cell.name;
}

inline std::function<void(Json&)> set(std::vector<Step> path, Json value) {
    return [path = std::move(path), value = std::move(value)](Json& r) { at(r, path) = value; };
}

inline const SpotOut STORED1{STORED_PAN1, STORED_TILT1};
inline const SpotOut STORED2{STORED_PAN2, STORED_TILT2};

}  // namespace spotwright::show_test::tracking_cells
