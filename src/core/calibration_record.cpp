/*
 * Walks a stored calibration record and takes out the values its readers could not use, listing
 * what went and why. leave_out_unreadable_calibration passes the record and one shared problem
 * list through a check per section, and these checks edit the record in place. Whether a value may
 * stay is mostly decided by small read functions that return the value or set a reason; the checks
 * look only at success, so accepted values keep the form they were stored in. Recorded pan and
 * tilt must be checked before the mesh points, because dropping a mesh point rewrites their index
 * keys.
 */
#include "core/calibration_record.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/loose_values.h"
#include "core/text.h"

namespace spotwright::core {

namespace {

std::string printed(const Json& value) {
    return dump_json(value);
}

// Notes what is wrong under `entry`.
void note(EntryProblems& problems, const std::string& entry, std::string value, std::string why) {
    problems.push_back(EntryProblem{entry, std::move(value), std::move(why)});
}

// The recorded values of the point `removed` go, and those of the later points move down one index.
void renumber_after_removed_point(JsonObject& calib_data, std::int64_t removed) {
    for (auto& [fixture, values] : calib_data) {
        if (!values.is_object()) continue;
        // The map is built anew because moving keys in place could hit a neighbour that has not
        // moved yet. With point 1 removed, key 0 stays, 1 goes, 2 becomes 1 and 3 becomes 2; keys
        // below the removed point keep their spelling.
        JsonObject renumbered;
        for (const auto& [key, pair] : values.as_object()) {
            std::string why;
            const std::optional<std::int64_t> index = read_point_index(key, why);
            if (!index) continue;  // already left out
            if (*index == removed) continue;
            renumbered.set(*index > removed ? std::to_string(*index - 1) : key, pair);
        }
        values = std::move(renumbered);
    }
}

void check_calib_data(JsonObject& record, const std::string& entry, EntryProblems& problems) {
    check_member_records(
        record, "calib_data", entry, problems, [&](JsonObject& points, const std::string& at) {
            leave_out_members(points, at, problems,
                              [](const std::string& key, const Json& pair, std::string& why) {
                                  // An optional is true when it holds a value, so index 0 passes.
                                  // A bad key ends the test before the pair is read, and the
                                  // reason then speaks of the key.
                                  return read_point_index(key, why) && read_pan_tilt(pair, why);
                              });
        });
}

void check_mesh_points(JsonObject& record, const std::string& entry, EntryProblems& problems) {
    JsonArray* mesh = list_member(record, "mesh_points", entry, problems);
    if (mesh == nullptr) return;
    const std::string mesh_entry = entry + " mesh_points";
    JsonArray& points = *mesh;
    // Runs from the back so that i is still the point's place in the stored list, both in the
    // message and in the calib_data keys. With points 1 and 3 of four unreadable, 3 goes first,
    // then 1, and the values of point 2 end under index 1. The test comes before the decrement, so
    // the unsigned i stops at 0 without wrapping.
    for (std::size_t i = points.size(); i-- > 0;) {
        std::string why;
        if (read_fraction_point(points[i], why)) continue;
        // Must come before the erase, after which points[i] is the next point or past the end.
        note(problems, fmt::format("{}[{}]", mesh_entry, i), printed(points[i]), std::move(why));
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
        // check_calib_data has already dropped the unreadable keys, so the renumbering loses no
        // entry that is not yet in the problem list. An absent or null calib_data has nothing to
        // move.
        if (Json* data = record.find("calib_data"); data != nullptr && data->is_object())
            renumber_after_removed_point(data->as_object(), static_cast<std::int64_t>(i));
    }
}

void check_completed(JsonObject& record, const std::string& entry, EntryProblems& problems) {
    JsonArray* completed = list_member(record, "completed_fixtures", entry, problems);
    if (completed == nullptr) return;
    const std::string list_entry = entry + " completed_fixtures";
    // Accepted ids are gathered in a second list instead of erasing the others, so the index in a
    // message is the stored one. For ["7", 7] the first stays and the second is noted as
    // completed_fixtures[1], not a text. Since ids refers to the list itself, the replacement
    // waits until the loop is done.
    JsonArray kept;
    const JsonArray& ids = *completed;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::string why;
        if (read_text(ids[i], why)) {
            kept.push_back(ids[i]);
            continue;
        }
        note(problems, fmt::format("{}[{}]", list_entry, i), printed(ids[i]), std::move(why));
    }
    *completed = std::move(kept);
}

void check_offsets(JsonObject& record, const std::string& entry, EntryProblems& problems) {
    check_member_records(
        record, "fixture_offsets", entry, problems, [&](JsonObject& fields, const std::string& at) {
            leave_out_members(fields, at, problems,
                              [](const std::string& key, const Json& value, std::string& why) {
                                  if (key == "mask_enabled") return read_flag(value, why).has_value();
                                  if (key == "pan_offset" || key == "tilt_offset")
                                      return read_fixture_offset(value, why).has_value();
                                  // Keys without a rule here pass untouched, so a record with
                                  // additional fields keeps them.
                                  return true;
                              });
        });
}

void check_follow_settings(JsonObject& record, const std::string& entry, EntryProblems& problems) {
    JsonObject* settings = record_member(record, "global_settings", entry, problems);
    if (settings == nullptr) return;
    leave_out_members(*settings, entry + " global_settings", problems,
                      [](const std::string& key, const Json& value, std::string& why) {
                          const FollowSettingRule* rule = follow_setting_rule(key);
                          // A key without a rule is accepted as it stands; only the listed
                          // settings are held to a range.
                          return rule == nullptr || read_follow_setting(*rule, value, why).has_value();
                      });
}

// The beam mode as the record writes it, in any letter case and with blanks around it.
std::optional<std::string> read_beam_mode(const Json& value, std::string& why) {
    const std::optional<std::string> text = read_text(value, why);
    if (!text) return std::nullopt;
    // Folding and stripping serve the comparison alone. A stored " Zoom " passes and is handed
    // back with its blanks and capital, so whoever uses the mode has to fold it likewise.
    if (!is_beam_mode(lower_text(strip_text(*text)))) {
        why = "not off, iris, zoom or zoom_focus";
        return std::nullopt;
    }
    return text;
}

// Works in layers: first the plain fields, then the members of attr_max, then calib_data, which
// comes last because its absence ends the function. The first pass lets attr_max and calib_data
// through unseen, as they have their own checks below.
void check_beam_record(JsonObject& beam, const std::string& entry, EntryProblems& problems) {
    leave_out_members(beam, entry, problems, [](const std::string& key, const Json& value, std::string& why) {
        if (key == "mode") return read_beam_mode(value, why).has_value();
        if (key == "completed") return read_flag(value, why).has_value();
        return true;
    });
    if (JsonObject* maxima = record_member(beam, "attr_max", entry, problems)) {
        leave_out_members(*maxima, entry + " attr_max", problems,
                          [](const std::string&, const Json& value, std::string& why) {
                              // The range starts at 1, so a maximum of 0 is refused, whereas the
                              // recorded values further down may be 0.
                              return read_whole_in(value, 1, DMX16_MAX, why).has_value();
                          });
    }
    JsonObject* points = record_member(beam, "calib_data", entry, problems);
    if (points == nullptr) return;
    const std::string points_entry = entry + " calib_data";
    // This pass settles the outer level, index keys that hold records. The loop after it calls
    // as_object on each value left and depends on that.
    leave_out_members(*points, points_entry, problems,
                      [](const std::string& key, const Json& values, std::string& why) {
                          if (!read_point_index(key, why)) return false;
                          if (values.is_object()) return true;
                          why = WHY_NOT_A_RECORD;
                          return false;
                      });
    for (auto& [key, values] : *points) {
        leave_out_members(values.as_object(), points_entry + " " + entry_name(key), problems,
                          [](const std::string&, const Json& value, std::string& why) {
                              return read_whole_in(value, 0, DMX16_MAX, why).has_value();
                          });
    }
}

void check_beams(JsonObject& record, const std::string& entry, EntryProblems& problems) {
    // The entry text grows with the depth: for fixture 12 it ends in beam_compensation "12", and
    // check_beam_record appends attr_max or calib_data to it.
    check_member_records(
        record, "beam_compensation", entry, problems,
        [&](JsonObject& beam, const std::string& at) { check_beam_record(beam, at, problems); });
}

// Returns the names refused one by one, in stored order. If tracker_positions as a whole is of the
// wrong kind, record_member notes and removes it, and the list comes back empty.
std::vector<std::string> check_tracker_positions(JsonObject& record, const std::string& entry,
                                                 EntryProblems& problems) {
    std::vector<std::string> left_out;
    JsonObject* positions = record_member(record, "tracker_positions", entry, problems);
    if (positions == nullptr) return left_out;
    leave_out_members(*positions, entry + " tracker_positions", problems,
                      [&](const std::string& name, const Json& at, std::string& why) {
                          // The test also collects the name as it refuses, which works because
                          // leave_out_members asks once per member.
                          if (read_fraction_point(at, why)) return true;
                          left_out.push_back(name);
                          return false;
                      });
    return left_out;
}

}  // namespace

std::optional<QPointF> read_fraction_point(const Json& value, std::string& why) {
    // The size test guards the two at() calls below. Both bounds count as inside, and y is read
    // only once x has passed, so the reason belongs to the first coordinate that fails: [0.5, 1.2]
    // gives "not between 0 and 1".
    if (!value.is_array() || value.size() < 2) {
        why = "not a pair of numbers";
        return std::nullopt;
    }
    const std::optional<double> x = read_finite_in(value.at(0), 0.0, 1.0, why);
    if (!x) return std::nullopt;
    const std::optional<double> y = read_finite_in(value.at(1), 0.0, 1.0, why);
    if (!y) return std::nullopt;
    return QPointF(*x, *y);
}

// Takes whatever read_whole_in takes, so 32768.0 counts as 32768. Of [40000, 70000] the tilt fails
// with "not between 0 and 65535", and the pair is refused whole.
std::optional<std::array<std::int64_t, 2>> read_pan_tilt(const Json& value, std::string& why) {
    if (!value.is_array() || value.size() < 2) {
        why = "not a pair of numbers";
        return std::nullopt;
    }
    const std::optional<std::int64_t> pan = read_whole_in(value.at(0), 0, DMX16_MAX, why);
    if (!pan) return std::nullopt;
    const std::optional<std::int64_t> tilt = read_whole_in(value.at(1), 0, DMX16_MAX, why);
    if (!tilt) return std::nullopt;
    return std::array<std::int64_t, 2>{*pan, *tilt};
}

// The checks and renumber_after_removed_point both read keys through here, so they agree on which
// keys are indices. Zero is valid, negative numbers are not.
std::optional<std::int64_t> read_point_index(std::string_view key, std::string& why) {
    const std::optional<std::int64_t> index = loose_int(key);
    if (!index || *index < 0) {
        why = "not a point number";
        return std::nullopt;
    }
    return index;
}

std::optional<std::int64_t> read_fixture_offset(const Json& value, std::string& why) {
    return read_whole_in(value, -FIXTURE_OFFSET_LIMIT, FIXTURE_OFFSET_LIMIT, why);
}

const std::vector<FollowSettingRule>& follow_setting_rules() {
    // Built on the first call and constant from then on, which is why follow_setting_rule can hand
    // out pointers into it.
    static const std::vector<FollowSettingRule> rules{
        {"deadzone", 0, 100, true},
        {"smoothing", 0, 100, true},
        {"crossfade_time", 0, 10, false},
        {"rise_sensitivity", 1, 5000, true},
        {"rise_reset_time", 0, 10, false},
        {"trackpad_xy_coarse_sensitivity", 0.1, 3.0, false},
        {"trackpad_xy_fine_sensitivity", 0.1, 3.0, false},
    };
    return rules;
}

const FollowSettingRule* follow_setting_rule(std::string_view key) {
    for (const FollowSettingRule& rule : follow_setting_rules()) {
        if (key == rule.key) return &rule;
    }
    return nullptr;
}

// Both branches answer in double, whatever the rule's kind. A smoothing of 50.5 is refused as not
// a whole number, while a crossfade_time of 2.5 is returned as 2.5.
std::optional<double> read_follow_setting(const FollowSettingRule& rule, const Json& value,
                                          std::string& why) {
    if (rule.whole) {
        // The casts cut off a fraction, so a rule marked whole needs whole bounds; a lower bound
        // of 0.5 would act as 0.
        const auto whole =
            read_whole_in(value, static_cast<std::int64_t>(rule.lo), static_cast<std::int64_t>(rule.hi), why);
        return whole ? std::optional<double>(static_cast<double>(*whole)) : std::nullopt;
    }
    return read_finite_in(value, rule.lo, rule.hi, why);
}

// Compares exactly, in lower case and without blanks; read_beam_mode folds its text before asking.
bool is_beam_mode(std::string_view mode) {
    return mode == "off" || mode == "iris" || mode == "zoom" || mode == "zoom_focus";
}

CalibrationLeftOut leave_out_unreadable_calibration(Json& record, const std::string& entry,
                                                    EntryProblems& problems) {
    CalibrationLeftOut left_out;
    if (!record.is_object()) {
        // An empty value of another kind, such as null or [], stays as it is and is not noted. The
        // caller can therefore still hold something that is not an object afterwards.
        if (!truthy(record)) return left_out;
        // The value is printed before the next line replaces it with an empty object.
        note(problems, entry, printed(record), WHY_NOT_A_RECORD);
        record = Json::object();
        return left_out;
    }
    JsonObject& calibration = record.as_object();
    // Has to run ahead of check_mesh_points, which shifts the index keys left here. The checks
    // after these two touch separate members and do not depend on each other.
    check_calib_data(calibration, entry, problems);
    check_mesh_points(calibration, entry, problems);
    check_completed(calibration, entry, problems);
    check_offsets(calibration, entry, problems);
    check_follow_settings(calibration, entry, problems);
    check_beams(calibration, entry, problems);
    left_out.tracker_positions = check_tracker_positions(calibration, entry, problems);
    return left_out;
}

}  // namespace spotwright::core
