/*
 * Checks a stored tracking section in place: entries their reader cannot take are removed and
 * reported, and the rest stays as written. A container of the wrong kind refuses the whole section
 * first, before any entry is dropped. After that the checks work one after another on the same
 * record and append to the same problem list. Trackers come before their positions, because an
 * unreadable position also takes the name off the tracker list. The read_ functions each hold the
 * rule for one kind of value: on failure they return nothing and leave the reason in `why`.
 */
#include "tracking/tracking_section_entries.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "core/calibration_record.h"
#include "core/text.h"

namespace spotwright::tracking {

using core::EntryProblem;
using core::EntryProblems;
using core::Json;
using core::JsonArray;
using core::JsonObject;

namespace {

std::string printed(const Json& value) {
    return core::dump_json(value);
}

// The problem that refuses the section when `key` holds a value other than `kind` says.
template <typename Kind>
std::optional<EntryProblem> wrong_container(JsonObject& record, std::string_view key,
                                            const std::string& entry, Kind kind, const char* why) {
    // A key without a present value is no reason to refuse: the section simply has nothing there.
    const Json* value = core::present_member(record, key);
    if (value == nullptr || kind(*value)) return std::nullopt;
    return EntryProblem{core::entry_of(entry, key), printed(*value), why};
}

// Returns the first wrong container only. The later checks call as_array() and as_object() on
// these members without testing their kind again, so this must run before them.
std::optional<EntryProblem> refusal_of(JsonObject& section) {
    const auto is_record = [](const Json& v) { return v.is_object(); };
    if (auto p = wrong_container(
            section, "trackers", "", [](const Json& v) { return v.is_array(); }, core::WHY_NOT_A_LIST))
        return p;
    for (const char* key : {"assignments", "fixture_controls", "calibration"}) {
        if (auto p = wrong_container(section, key, "", is_record, core::WHY_NOT_A_RECORD)) return p;
    }
    // The loop above has already returned if a present calibration is no record, so as_object()
    // holds here.
    if (Json* calibration = core::present_member(section, "calibration"))
        return wrong_container(calibration->as_object(), "tracker_positions", "calibration", is_record,
                               core::WHY_NOT_A_RECORD);
    return std::nullopt;
}

void check_trackers(JsonObject& section, EntryProblems& problems) {
    JsonArray* trackers = core::list_member(section, "trackers", "", problems);
    if (trackers == nullptr) return;
    JsonArray kept;
    // `i` counts the stored list, not `kept`, so the reported index matches the file even after
    // earlier drops: if the second and third of four entries are refused, they are reported as
    // trackers[1] and trackers[2].
    for (std::size_t i = 0; i < trackers->size(); ++i) {
        std::string why;
        if (core::read_text((*trackers)[i], why)) {
            // Moving out of the old list is fine because the whole list is replaced by `kept`
            // after the loop.
            kept.push_back(std::move((*trackers)[i]));
            continue;
        }
        problems.push_back(
            EntryProblem{fmt::format("trackers[{}]", i), printed((*trackers)[i]), std::move(why)});
    }
    *trackers = std::move(kept);
}

// A tracker whose position cannot be read is no tracker the show can aim by: it goes with its position.
void check_tracker_positions(JsonObject& section, EntryProblems& problems) {
    Json* calibration = core::present_member(section, "calibration");
    Json* positions = calibration != nullptr
                          ? core::present_member(calibration->as_object(), "tracker_positions")
                          : nullptr;
    if (positions == nullptr) return;
    Json* trackers = core::present_member(section, "trackers");
    // Goes over the key list and not over the map itself, since the body erases members of that
    // map.
    for (const std::string& name : positions->as_object().keys()) {
        std::string why;
        const Json& at = positions->as_object().at(name);
        if (core::read_fraction_point(at, why)) continue;
        // `at` refers into the map, so its text has to be taken before the erase below.
        problems.push_back(EntryProblem{"trackers " + core::entry_name(name),
                                        core::entry_value_text("position", at), std::move(why)});
        positions->as_object().erase(name);
        if (trackers == nullptr) continue;
        JsonArray& list = trackers->as_array();
        // Removes every entry with this name, so duplicates go too; one left behind would be a
        // tracker without the position that was just refused.
        list.erase(
            std::remove_if(list.begin(), list.end(),
                           [&](const Json& entry) { return entry.is_string() && entry.as_string() == name; }),
            list.end());
    }
}

// The members of the map under `key` by `ok`.
template <typename Ok>
void check_map(JsonObject& section, std::string_view key, const std::string& entry, EntryProblems& problems,
               Ok ok) {
    // `ok` gets a member's key, its value and `why`, and returns true to keep the member. A
    // refused member is dropped alone; the map and its other members stay.
    if (JsonObject* map = core::record_member(section, key, entry, problems))
        core::leave_out_members(*map, core::entry_of(entry, key), problems, ok);
}

// Gives read_text the signature check_map expects; the key plays no part in the rule.
bool text_member(const std::string&, const Json& value, std::string& why) {
    return core::read_text(value, why).has_value();
}

bool plan_point(const std::string&, const Json& value, std::string& why) {
    return read_plan_point(value, why).has_value();
}

// A preset that is no record, or whose name cannot be read, is dropped whole. Any other preset is
// kept and loses only the members that cannot be read.
void check_presets(JsonObject& section, EntryProblems& problems) {
    JsonArray* presets = core::list_member(section, "presets", "", problems);
    if (presets == nullptr) return;
    JsonArray kept;
    for (std::size_t i = 0; i < presets->size(); ++i) {
        Json& preset = (*presets)[i];
        std::string entry = fmt::format("presets[{}]", i);
        std::string why;
        if (!preset.is_object()) {
            problems.push_back(EntryProblem{entry, printed(preset), core::WHY_NOT_A_RECORD});
            continue;
        }
        JsonObject& record = preset.as_object();
        // A missing name is accepted; only a name that is there and unreadable costs the preset.
        const Json* name = record.find("name");
        if (name != nullptr && !core::read_text(*name, why)) {
            problems.push_back(EntryProblem{entry, core::entry_value_text("name", *name), std::move(why)});
            continue;
        }
        // Later problems then carry both index and name: the third preset, named Solo, is reported
        // under presets[2] "Solo".
        if (name != nullptr) entry += " " + printed(*name);
        core::leave_out_members(record, entry, problems,
                                [](const std::string& key, const Json& value, std::string& why) {
                                    // Only these two keys are judged here. The name was checked
                                    // above, the mapping has its own check below, and unknown keys
                                    // are kept as they are.
                                    if (key == "preset_id") return core::read_text(value, why).has_value();
                                    if (key == "number") return read_preset_number(value, why).has_value();
                                    return true;
                                });
        check_map(record, "mapping", entry, problems, text_member);
        kept.push_back(std::move(preset));
    }
    *presets = std::move(kept);
}

// Goes down three levels: the fixture's control record, its "attrs", then each attribute's
// members. A bad member is left out at its own level, so an unreadable "xy_mode" leaves the
// fixture's attributes in place.
void check_fixture_controls(JsonObject& section, EntryProblems& problems) {
    core::check_member_records(
        section, "fixture_controls", "", problems, [&](JsonObject& control, const std::string& entry) {
            core::leave_out_members(control, entry, problems,
                                    [](const std::string& key, const Json& value, std::string& why) {
                                        // True for every key but "xy_mode", whose value alone is
                                        // put to the reader.
                                        return key != "xy_mode" || read_xy_mode(value, why).has_value();
                                    });
            core::check_member_records(
                control, "attrs", entry, problems, [&](JsonObject& attr, const std::string& at) {
                    core::leave_out_members(attr, at, problems,
                                            [](const std::string& key, const Json& value, std::string& why) {
                                                if (key == "value")
                                                    return read_attr_value(value, why).has_value();
                                                if (key == "invert")
                                                    return core::read_flag(value, why).has_value();
                                                return true;
                                            });
                });
        });
}

}  // namespace

std::optional<std::array<int, 3>> read_tracker_color(const core::Json& value, std::string& why) {
    // The array test comes first, so size() is asked only of an array. [255, 128] is refused here,
    // while [255, 128, 0, 40] reads as 255, 128, 0.
    if (!value.is_array() || value.size() < 3) {
        why = "not three numbers";
        return std::nullopt;
    }
    std::array<int, 3> rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Stops at the first bad component, so `why` speaks of that one: [10, 300, -1] is refused
        // for the 300.
        const std::optional<std::int64_t> component = core::read_whole_in(value.at(i), 0, 255, why);
        if (!component) return std::nullopt;
        rgb[i] = static_cast<int>(*component);
    }
    return rgb;
}

std::optional<std::int64_t> read_tracker_number(const core::Json& value, std::string& why) {
    // The upper bound lets a caller narrow the 64-bit result to a 32-bit int without loss.
    return core::read_whole_in(value, 1, std::numeric_limits<std::int32_t>::max(), why);
}

std::optional<std::array<double, 2>> read_plan_point(const core::Json& value, std::string& why) {
    if (!value.is_array() || value.size() < 2) {
        why = "not a pair of numbers";
        return std::nullopt;
    }
    const std::optional<double> x = core::read_finite(value.at(0), why);
    // y is read only if x could be, so a reason given for x is not overwritten, and the one test
    // of y below covers both.
    const std::optional<double> y = x ? core::read_finite(value.at(1), why) : std::nullopt;
    if (!y) return std::nullopt;
    return std::array<double, 2>{*x, *y};
}

std::optional<std::int64_t> read_preset_number(const core::Json& value, std::string& why) {
    // Starts at 0, unlike a tracker's number, which starts at 1.
    return core::read_whole_in(value, 0, std::numeric_limits<std::int32_t>::max(), why);
}

std::optional<std::int64_t> read_attr_value(const core::Json& value, std::string& why) {
    return core::read_whole_in(value, 0, core::DMX16_MAX, why);
}

std::optional<std::string> read_xy_mode(const core::Json& value, std::string& why) {
    const std::optional<std::string> mode = core::read_text(value, why);
    if (!mode) return std::nullopt;
    // Lowered only for the comparison. A stored "Fine" passes and is returned as "Fine", so
    // callers that compare the result must allow for letter case.
    const std::string lowered = core::lower_text(*mode);
    if (lowered != "coarse" && lowered != "fine") {
        why = "not coarse or fine";
        return std::nullopt;
    }
    return mode;
}

core::SectionProblems leave_out_unreadable_tracking(core::Json& section) {
    core::SectionProblems found;
    // A section that is no record gives an empty result: neither a refusal nor an entry left out.
    if (!section.is_object()) return found;
    JsonObject& record = section.as_object();
    found.refusal = refusal_of(record);
    // On a refusal `left_out` stays empty, so a caller sees either a refusal or a list of dropped
    // entries, not both.
    if (found.refusal) return found;
    EntryProblems& problems = found.left_out;
    // Must come before the positions check, which takes names off the list this call has rebuilt.
    check_trackers(record, problems);
    check_tracker_positions(record, problems);
    check_map(record, "tracker_colors", "", problems,
              [](const std::string&, const Json& value, std::string& why) {
                  return read_tracker_color(value, why).has_value();
              });
    check_map(record, "tracker_numbers", "", problems,
              [](const std::string&, const Json& value, std::string& why) {
                  return read_tracker_number(value, why).has_value();
              });
    check_map(record, "tracker_visibility", "", problems,
              [](const std::string&, const Json& value, std::string& why) {
                  return core::read_flag(value, why).has_value();
              });
    check_map(record, "assignments", "", problems, text_member);
    // The two node maps are checked separately, so a bad fixture point does not cost the trackers
    // their places.
    if (JsonObject* layout = core::record_member(record, "topology_layout", "", problems)) {
        for (const char* nodes : {"fixtures", "trackers"})
            check_map(*layout, nodes, "topology_layout", problems, plan_point);
    }
    check_presets(record, problems);
    check_fixture_controls(record, problems);
    check_map(record, "mask_attenuation", "", problems,
              [](const std::string&, const Json& value, std::string& why) {
                  // A factor outside 0.0 to 1.0, such as 1.5, is left out, and that key then has
                  // no entry.
                  return core::read_finite_in(value, 0.0, 1.0, why).has_value();
              });
    // Runs after check_tracker_positions, so unreadable positions are already gone and reported
    // under their tracker's name when the calibration rules see the record.
    if (Json* calibration = record.find("calibration"))
        core::leave_out_unreadable_calibration(*calibration, "calibration", problems);
    return found;
}

}  // namespace spotwright::tracking
