// The rules by which the project's "tracking" section is read: the trackers with their colours,
// numbers, visibility and positions, the assignments, the plan layout, the presets, every fixture's
// controls and mask attenuation, and the calibration record (core/calibration_record.h). The entry
// check of an opened project leaves out what they cannot take; the home page, the tracker list and
// the panels read the section by the same rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/entry_values.h"
#include "core/json.h"

namespace spotwright::tracking {

// A tracker's stored colour: three whole numbers within 0..255 (a fourth is ignored).
std::optional<std::array<int, 3>> read_tracker_color(const core::Json& value, std::string& why);
// A tracker's stored number, which orders the list: a whole number from 1.
std::optional<std::int64_t> read_tracker_number(const core::Json& value, std::string& why);
// A node's place on the plan (topology_layout): two finite numbers (a third is ignored).
std::optional<std::array<double, 2>> read_plan_point(const core::Json& value, std::string& why);
// A preset's stored number: a whole number from 0 (0 for a preset the list did not number).
std::optional<std::int64_t> read_preset_number(const core::Json& value, std::string& why);
// A fixture attribute's stored value: a whole number within 0..65535.
std::optional<std::int64_t> read_attr_value(const core::Json& value, std::string& why);
// The XY pad's resolution of a fixture: "coarse" or "fine", in any letter case, as written.
std::optional<std::string> read_xy_mode(const core::Json& value, std::string& why);

// Leaves out of `section` (the stored "tracking" section) every entry the rules cannot take, naming
// each; a tracker whose stored position cannot be read is left out with it. A section no show can
// run from (its trackers no list; its assignments, fixture controls, calibration or tracker
// positions no record) is refused. Empty values count as absent; what can be read stays as the file
// writes it.
core::SectionProblems leave_out_unreadable_tracking(core::Json& section);

}  // namespace spotwright::tracking
