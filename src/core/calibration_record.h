// The rules by which a zone's calibration record (and the tracking section's copy of it) is read:
// its mesh points, the pan and tilt recorded at them, the finished fixtures, the offsets, the follow
// settings, the beam compensation and the tracker positions. The readers of the record (the entry
// check of an opened project, the calibration fit, the zone list, the panels) take each value through
// these, so that a value reads the same wherever it is read.
//
// Keys: "mesh_points" [[x, y], ...] in frame fractions 0..1; "calib_data" {fixture: {index: [pan,
// tilt]}} with 16-bit values; "completed_fixtures" [fixture, ...]; "fixture_offsets" {fixture:
// {"pan_offset", "tilt_offset", "mask_enabled"}}; "global_settings" {follow setting: value};
// "beam_compensation" {fixture: {"mode", "attr_max", "calib_data", "completed"}};
// "tracker_positions" {tracker: [x, y]} in canvas fractions 0..1.
#pragma once

#include <QPointF>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entry_values.h"
#include "core/json.h"

namespace spotwright::core {

inline constexpr std::int64_t DMX16_MAX = 65535;
inline constexpr std::int64_t FIXTURE_OFFSET_LIMIT = 2500;  // 16-bit steps either way

// A point in fractions of a frame or of the canvas: a list whose first two entries are finite numbers
// within 0..1 (a third is ignored). `why` says which coordinate fails and how.
std::optional<QPointF> read_fraction_point(const Json& value, std::string& why);
// A recorded [pan, tilt]: two whole numbers within 0..65535.
std::optional<std::array<std::int64_t, 2>> read_pan_tilt(const Json& value, std::string& why);
// A point index as the record's keys write it: a decimal whole number from 0.
std::optional<std::int64_t> read_point_index(std::string_view key, std::string& why);
// A fixture's pan or tilt offset: a whole number within -2500..2500.
std::optional<std::int64_t> read_fixture_offset(const Json& value, std::string& why);

// The follow settings record's keys and their ranges, in the record's units.
struct FollowSettingRule {
    const char* key;
    double lo;
    double hi;
    bool whole;
};
// deadzone and smoothing 0..100 %, crossfade_time and rise_reset_time 0..10 s, rise_sensitivity
// 1..5000 steps, the trackpad sensitivities 0.1..3.0.
const std::vector<FollowSettingRule>& follow_setting_rules();
// The rule of `key`; nullptr for a key the record does not define.
const FollowSettingRule* follow_setting_rule(std::string_view key);
// A follow setting's value by its rule.
std::optional<double> read_follow_setting(const FollowSettingRule& rule, const Json& value, std::string& why);

// The beam modes a beam record may name, in the forms the record writes them.
bool is_beam_mode(std::string_view mode);

// What a calibration record's check left out that its owner must follow up.
struct CalibrationLeftOut {
    // The trackers whose stored position could not be read.
    std::vector<std::string> tracker_positions;
};

// Leaves out of `record` every value the rules above cannot take and names each in `problems`, its
// entry starting with `entry` ("zones[1] \"Wing\" calibration"). A mesh point that cannot be read
// goes with its recorded values, and the later points move down one index (as on the calibration
// desk). A record that is no record (and not empty) becomes an empty one. Nothing else changes: what
// can be read stays as the file writes it.
CalibrationLeftOut leave_out_unreadable_calibration(Json& record, const std::string& entry,
                                                    EntryProblems& problems);

}  // namespace spotwright::core
