/*
 * Turns a stored mappings section of any shape into its canonical record and a list of the values
 * it refused. read_external_mappings_section takes the two sides apart, reads the switches and the
 * device name, and hands each binding list to normalize_bindings with that side's input
 * normaliser. The helpers signal refusal by a null Json or an empty optional and leave the reason
 * in `why`; the caller that knows the entry's place adds it to the shared problem list. The id
 * from mapping_target_id decides which bindings count as duplicates.
 */
#include "external/mappings/mappings_section.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/entry_values.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"

namespace spotwright::external {

using core::Json;
using core::JsonArray;
using core::JsonObject;

namespace {

auto& LOG = core::log::get_logger("external.mappings");

// The integer value of a member that defaults to `fallback` when absent; throws ConversionError.
std::int64_t int_member(const Json& record, std::string_view key, std::int64_t fallback) {
    const Json* value = mapping_member(record, key);
    // Only an absent member takes the fallback; one that is present but null still goes to the
    // conversion.
    return value == nullptr ? fallback : core::to_int(*value);
}

// A text member trimmed (and lower-cased); empty when absent. A value that is no text sets `why`.
std::optional<std::string> text_member(const Json& record, std::string_view key, bool lower,
                                       std::string& why) {
    const Json* value = mapping_member(record, key);
    // Null counts as absent here. An empty string means nothing was given, while nullopt means a
    // refused value, so callers test the optional before the text.
    if (value == nullptr || value->is_null()) return std::string();
    if (!core::read_text(*value, why)) return std::nullopt;
    return mapping_text(value, lower);
}

// A whole-number member within [lo, hi], `fallback` when absent.
std::optional<std::int64_t> whole_member(const Json& record, std::string_view key, std::int64_t fallback,
                                         std::int64_t lo, std::int64_t hi, std::string& why) {
    const Json* value = mapping_member(record, key);
    if (value == nullptr) return fallback;
    const std::optional<std::int64_t> whole = core::read_whole_in(*value, lo, hi, why);
    // The reason is prefixed with the key because a binding is reported as a whole and would not
    // show which number was refused.
    if (!whole) why = std::string(key) + " " + why;
    return whole;
}

// The normalised target, or null (with why) when it is not a valid target.
Json normalize_target(const Json& target, std::string& why) {
    const std::optional<std::string> type = text_member(target, "type", true, why);
    if (!type) return Json();
    JsonObject out{{"type", *type}};
    if (*type == "preset") {
        const std::optional<std::string> preset_id = text_member(target, "preset_id", false, why);
        // The name is read only when preset_id was readable, so `why` keeps the first reason and
        // the single check on `name` covers both reads.
        const std::optional<std::string> name =
            preset_id ? text_member(target, "name", false, why) : std::nullopt;
        if (!name) return Json();
        if (preset_id->empty() && name->empty()) {
            why = "a preset target without preset_id or name";
            return Json();
        }
        // An empty preset_id is dropped but the name is kept even when empty. For example, type
        // "Preset" with name " Warm " becomes {"type": "preset", "name": "Warm"}, whose id is
        // "preset_name:warm".
        if (!preset_id->empty()) out.set("preset_id", *preset_id);
        out.set("name", *name);
        return out;
    }
    if (*type == "fixture_attr" || *type == "fixture_offset") {
        const bool attr = *type == "fixture_attr";
        const char* what_key = attr ? "attr" : "offset";
        const std::optional<std::string> fixture_id = text_member(target, "fixture_id", false, why);
        const std::optional<std::string> what =
            fixture_id ? text_member(target, what_key, true, why) : std::nullopt;
        if (!what) return Json();
        if (fixture_id->empty() || what->empty()) {
            // When both texts are empty, fixture_id is the one named.
            why = std::string("a target without ") + (fixture_id->empty() ? "fixture_id" : what_key);
            return Json();
        }
        // Only offsets have a fixed set of names; any non-empty attribute text is accepted.
        if (!attr && *what != "pan_offset" && *what != "tilt_offset") {
            why = "an offset other than pan_offset or tilt_offset";
            return Json();
        }
        out.set("fixture_id", *fixture_id);
        out.set(what_key, *what);
        return out;
    }
    why = "a target of no known type";
    return Json();
}

// The normalised input of one side, or null (with why) when the binding cannot be taken.
Json normalize_midi_input(const Json& input, std::string& why) {
    const std::optional<std::string> kind = text_member(input, "kind", true, why);
    if (!kind) return Json();
    if (*kind != "cc" && *kind != "note") {
        why = "an input that is no MIDI cc or note";
        return Json();
    }
    // Out-of-range numbers are refused, not clamped: channel 17 drops the binding, while an absent
    // channel reads as 1. Channels count from 1 here, as in the records MidiInputService emits.
    const std::optional<std::int64_t> channel = whole_member(input, "channel", 1, 1, 16, why);
    const std::optional<std::int64_t> number =
        channel ? whole_member(input, "number", 0, 0, 127, why) : std::nullopt;
    if (!number) return Json();
    return JsonObject{{"kind", *kind}, {"channel", *channel}, {"number", *number}};
}

// Has the same signature and null-means-refused contract as normalize_midi_input, so either can be
// passed to normalize_bindings.
Json normalize_dmx_input(const Json& input, std::string& why) {
    const std::optional<std::string> kind = text_member(input, "kind", true, why);
    if (!kind) return Json();
    if (*kind != "dmx") {
        why = "an input that is no DMX channel";
        return Json();
    }
    const std::optional<std::int64_t> channel = whole_member(input, "channel", 1, 1, 512, why);
    if (!channel) return Json();
    return JsonObject{{"kind", "dmx"}, {"channel", *channel}};
}

using NormalizeInput = Json (*)(const Json&, std::string&);

// Keeps the usable bindings in stored order and reports the rest by their index in the stored
// list, so "[2]" is the third stored element even when earlier ones were dropped.
JsonArray normalize_bindings(const Json& side, std::string_view side_name, NormalizeInput normalize_input,
                             core::EntryProblems& problems) {
    JsonArray out;
    const Json* raw = mapping_member(side, "bindings");
    // An absent or falsy value gives no bindings and no problem entry; only a truthy value of
    // another kind is reported.
    if (raw == nullptr || !core::truthy(*raw)) return out;
    const std::string list_entry = std::string(side_name) + " bindings";
    if (!raw->is_array()) {
        problems.push_back({list_entry, core::dump_json(*raw), core::WHY_NOT_A_LIST});
        return out;
    }
    std::set<std::string> seen;
    const JsonArray& elements = raw->as_array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Json& element = elements[i];
        std::string why;
        // Captures `why` by reference, so the reason has to be set before the call.
        const auto left_out = [&] {
            problems.push_back({list_entry + "[" + std::to_string(i) + "]", core::dump_json(element), why});
        };
        if (!element.is_object()) {
            why = core::WHY_NOT_A_RECORD;
            left_out();
            continue;
        }
        // An absent or falsy target or input becomes an empty record and is refused later by its
        // missing type or kind; the check below catches only truthy values that are no record.
        const Json& target = record_or_empty_member(element, "target");
        const Json& input = record_or_empty_member(element, "input");
        if (!target.is_object() || !input.is_object()) {
            why = std::string(!target.is_object() ? "a target" : "an input") + " that is no record";
            left_out();
            continue;
        }
        Json normalized_target = normalize_target(target, why);
        // The input is not read after a refused target, which keeps the target's reason in `why`
        // and lets one null check cover both.
        Json normalized_input = normalized_target.is_null() ? Json() : normalize_input(input, why);
        if (normalized_input.is_null()) {
            left_out();
            continue;
        }
        const std::string id = mapping_target_id(normalized_target);
        // An id is recorded only once target and input have both passed, so a refused binding does
        // not block a later one for the same target. Preset names "Warm" and "warm" without ids
        // collide. The set lives for one call, so both sides may bind the same target.
        if (!seen.insert(id).second) {
            why = "a second binding of the same target";
            left_out();
            continue;
        }
        out.push_back(
            JsonObject{{"target", std::move(normalized_target)}, {"input", std::move(normalized_input)}});
    }
    return out;
}

// The side's record; a value of another kind is named and counts as empty.
Json side_record(const Json& sec, std::string_view key, core::EntryProblems& problems) {
    const Json& side = record_or_empty_member(sec, key);
    if (side.is_object()) return side;
    problems.push_back({std::string(key), core::dump_json(side), core::WHY_NOT_A_RECORD});
    return Json::object();
}

// A side's switch: true or false, off when absent; anything else is named and off.
bool side_enabled(const Json& side, std::string_view side_name, core::EntryProblems& problems) {
    const Json* value = mapping_member(side, "enabled");
    if (value == nullptr) return false;
    std::string why;
    // The condition asks whether a flag could be read, not whether it is on: a stored false
    // returns here without being reported.
    if (const std::optional<bool> on = core::read_flag(*value, why)) return *on;
    problems.push_back({std::string(side_name), core::entry_value_text("enabled", *value), why});
    return false;
}

}  // namespace

const Json* mapping_member(const Json& record, std::string_view key) {
    return record.find(key);
}

// Does not refuse values that are no text but uses their display form; text_member makes that
// check before calling it.
std::string mapping_text(const Json* value, bool lower) {
    if (value == nullptr) return {};
    std::string text = core::strip_text(core::display_text(*value));
    return lower ? core::lower_text(text) : text;
}

const Json& record_or_empty_member(const Json& record, std::string_view key) {
    // Static, so the returned reference outlives the call when the member is absent or falsy.
    static const Json EMPTY_RECORD = Json::object();
    const Json* value = mapping_member(record, key);
    return value != nullptr && core::truthy(*value) ? *value : EMPTY_RECORD;
}

MappingsSectionRead read_external_mappings_section(const Json& sec) {
    // Falsy values of any kind pass this check and are replaced by an empty record below.
    if (core::truthy(sec) && !sec.is_object()) {
        throw MappingsSectionError("external_mappings must be a record, not " + std::string(sec.type_name()));
    }
    MappingsSectionRead read;
    core::EntryProblems& problems = read.problems;
    const Json source = sec.is_object() ? sec : Json::object();
    const Json midi = side_record(source, "midi", problems);
    const Json dmx_in = side_record(source, "dmx_in", problems);
    std::string why;
    // The order of the reads from here on is the order of the reported problems.
    std::optional<std::string> device = text_member(midi, "device_name", false, why);
    if (!device) {
        problems.push_back(
            {"midi", core::entry_value_text("device_name", *mapping_member(midi, "device_name")), why});
        device = std::string();
    }
    const bool midi_enabled = side_enabled(midi, "midi", problems);
    JsonArray midi_bindings = normalize_bindings(midi, "midi", normalize_midi_input, problems);
    const bool dmx_enabled = side_enabled(dmx_in, "dmx_in", problems);
    JsonArray dmx_bindings = normalize_bindings(dmx_in, "dmx_in", normalize_dmx_input, problems);
    read.section = JsonObject{
        {"midi",
         JsonObject{
             {"enabled", midi_enabled}, {"device_name", *device}, {"bindings", std::move(midi_bindings)}}},
        {"dmx_in", JsonObject{{"enabled", dmx_enabled}, {"bindings", std::move(dmx_bindings)}}},
    };
    return read;
}

// Drops the problem list, but still throws MappingsSectionError for a truthy value that is no
// record.
Json normalize_external_mappings_section(const Json& sec) {
    return read_external_mappings_section(sec).section;
}

// Trims and lower-cases by itself, so raw and normalised targets give the same id. Preset and
// fixture ids keep their case, while names, attributes and offsets do not: fixture_id " F1 " with
// attr "Dimmer" gives "fixture_attr:F1:dimmer".
std::string mapping_target_id(const Json& target) {
    const std::string type = mapping_text(mapping_member(target, "type"), true);
    if (type == "preset") {
        const std::string preset_id = mapping_text(mapping_member(target, "preset_id"));
        // A preset_id takes precedence, so the name plays no part in the id when both are present.
        if (!preset_id.empty()) return "preset:" + preset_id;
        return "preset_name:" + mapping_text(mapping_member(target, "name"), true);
    }
    if (type == "fixture_attr") {
        return "fixture_attr:" + mapping_text(mapping_member(target, "fixture_id")) + ":" +
               mapping_text(mapping_member(target, "attr"), true);
    }
    if (type == "fixture_offset") {
        return "fixture_offset:" + mapping_text(mapping_member(target, "fixture_id")) + ":" +
               mapping_text(mapping_member(target, "offset"), true);
    }
    return {};
}

// Checks no ranges. {"kind": "CC", "number": 7} gives "cc:1:7".
std::string detail::input_id(const Json& inp) {
    return mapping_text(mapping_member(inp, "kind"), true) + ":" +
           std::to_string(int_member(inp, "channel", 1)) + ":" + std::to_string(int_member(inp, "number", 0));
}

int detail::clamp_midi(const Json& v) {
    const std::optional<std::int64_t> value = core::loose_int(v);
    if (!value) {
        LOG.debug("Cannot convert MIDI value to int: {}",
                  v.is_string() ? core::quoted_text(v.as_string()) : core::display_text(v));
        return 0;
    }
    // Bounded while still 64 bits wide, so the cast to int loses nothing: 200 gives 127 and -5
    // gives 0.
    return static_cast<int>(std::clamp<std::int64_t>(*value, 0, 127));
}

}  // namespace spotwright::external
