#include "external/mappings/mappings_section.h"

#include <algorithm>
#include <set>
#include <utility>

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
    return value == nullptr ? fallback : core::to_int(*value);
}

// The normalised target, or null when it is not a valid target.
Json normalize_target(const Json& target) {
    const std::string type = mapping_text(mapping_member(target, "type"), true);
    JsonObject out{{"type", type}};
    if (type == "preset") {
        const std::string preset_id = mapping_text(mapping_member(target, "preset_id"));
        const std::string name = mapping_text(mapping_member(target, "name"));
        if (preset_id.empty() && name.empty()) return Json();
        if (!preset_id.empty()) out.set("preset_id", preset_id);
        out.set("name", name);
        return out;
    }
    if (type == "fixture_attr" || type == "fixture_offset") {
        const bool attr = type == "fixture_attr";
        const std::string fixture_id = mapping_text(mapping_member(target, "fixture_id"));
        const std::string what = mapping_text(mapping_member(target, attr ? "attr" : "offset"), true);
        if (fixture_id.empty() || what.empty()) return Json();
        if (!attr && what != "pan_offset" && what != "tilt_offset") return Json();
        out.set("fixture_id", fixture_id);
        out.set(attr ? "attr" : "offset", what);
        return out;
    }
    return Json();
}

// The normalised input of one side, or null when the element is dropped.
Json normalize_midi_input(const Json& input) {
    const std::string kind = mapping_text(mapping_member(input, "kind"), true);
    if (kind != "cc" && kind != "note") return Json();
    std::int64_t channel = 0;
    std::int64_t number = 0;
    try {
        channel = int_member(input, "channel", 1);
        number = int_member(input, "number", 0);
    } catch (const core::ConversionError&) {
        LOG.log_caught(core::log::Level::Debug, "Invalid MIDI binding channel/number");
        return Json();
    }
    if (channel < 1 || channel > 16 || number < 0 || number > 127) return Json();
    return JsonObject{{"kind", kind}, {"channel", channel}, {"number", number}};
}

Json normalize_dmx_input(const Json& input) {
    if (mapping_text(mapping_member(input, "kind"), true) != "dmx") return Json();
    std::int64_t channel = 0;
    try {
        channel = int_member(input, "channel", 1);
    } catch (const core::ConversionError&) {
        LOG.log_caught(core::log::Level::Debug, "Invalid DMX binding channel");
        return Json();
    }
    if (channel < 1 || channel > 512) return Json();
    return JsonObject{{"kind", "dmx"}, {"channel", channel}};
}

JsonArray normalize_bindings(const Json& side, Json (*normalize_input)(const Json&)) {
    JsonArray out;
    const Json* raw = mapping_member(side, "bindings");
    if (raw == nullptr || !core::truthy(*raw) || !raw->is_array()) return out;
    std::set<std::string> seen;
    for (const Json& element : raw->as_array()) {
        if (!element.is_object()) continue;
        const Json& target = record_or_empty_member(element, "target");
        const Json& input = record_or_empty_member(element, "input");
        if (!target.is_object() || !input.is_object()) continue;
        Json normalized_target = normalize_target(target);
        if (normalized_target.is_null()) continue;
        Json normalized_input = normalize_input(input);
        if (normalized_input.is_null()) continue;
        const std::string id = mapping_target_id(normalized_target);
        if (id.empty() || !seen.insert(id).second) continue;
        out.push_back(
            JsonObject{{"target", std::move(normalized_target)}, {"input", std::move(normalized_input)}});
    }
    return out;
}

Json side_record(const Json& sec, std::string_view key) {
    Json side = record_or_empty_member(sec, key);
    return side.is_object() ? side : Json::object();
}

}  // namespace

const Json* mapping_member(const Json& record, std::string_view key) {
    return record.find(key);
}

std::string mapping_text(const Json* value, bool lower) {
    if (value == nullptr) return {};
    std::string text = core::strip_text(core::display_text(*value));
    return lower ? core::lower_text(text) : text;
}

const Json& record_or_empty_member(const Json& record, std::string_view key) {
    static const Json EMPTY_RECORD = Json::object();
    const Json* value = mapping_member(record, key);
    return value != nullptr && core::truthy(*value) ? *value : EMPTY_RECORD;
}

Json normalize_external_mappings_section(const Json& sec) {
    if (core::truthy(sec) && !sec.is_object()) {
        throw MappingsSectionError("external_mappings must be a record, not " + std::string(sec.type_name()));
    }
    const Json source = sec.is_object() ? sec : Json::object();
    const Json midi = side_record(source, "midi");
    const Json dmx_in = side_record(source, "dmx_in");
    const Json* midi_enabled = mapping_member(midi, "enabled");
    const Json* dmx_enabled = mapping_member(dmx_in, "enabled");
    return JsonObject{
        {"midi", JsonObject{{"enabled", midi_enabled != nullptr && core::truthy(*midi_enabled)},
                            {"device_name", mapping_text(mapping_member(midi, "device_name"))},
                            {"bindings", normalize_bindings(midi, normalize_midi_input)}}},
        {"dmx_in", JsonObject{{"enabled", dmx_enabled != nullptr && core::truthy(*dmx_enabled)},
                              {"bindings", normalize_bindings(dmx_in, normalize_dmx_input)}}},
    };
}

std::string mapping_target_id(const Json& target) {
    const std::string type = mapping_text(mapping_member(target, "type"), true);
    if (type == "preset") {
        const std::string preset_id = mapping_text(mapping_member(target, "preset_id"));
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
    return static_cast<int>(std::clamp<std::int64_t>(*value, 0, 127));
}

}  // namespace spotwright::external
