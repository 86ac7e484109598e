// The server_state message and the blanking of camera secrets in a zone's source settings.
#include <cmath>
#include <optional>
#include <stdexcept>

#include "core/loose_values.h"
#include "core/text.h"
#include "core/video_source_kinds.h"
#include "remote/protocol.h"
#include "remote/protocol_internal.h"

namespace spotwright::remote {

namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;

class ZoneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string trimmed_text(const Json& value) {
    return core::strip_text(core::display_text(value));
}

std::int64_t clamp_byte(std::int64_t value) {
    return value > 255 ? 255 : value < 0 ? 0 : value;
}

// The list a position or colour entry holds when it has at least `count` elements; nothing otherwise.
const JsonArray* list_of_at_least(const Json& value, std::size_t count) {
    if (!value.is_array() || value.as_array().size() < count) return nullptr;
    return &value.as_array();
}

// The entries of `input` under their trimmed names, each value by `convert`: nothing drops the entry
// silently, a ConversionError drops it with a debug line naming the tracker.
template <typename Convert>
JsonObject tracker_entries(const JsonObject& input, core::log::Logger& log, std::string_view what,
                           Convert convert) {
    JsonObject out;
    for (const auto& [key, value] : input) {
        const std::string name = core::strip_text(key);
        if (name.empty()) continue;
        try {
            if (std::optional<Json> converted = convert(value)) out.set(name, std::move(*converted));
        } catch (const core::ConversionError&) {
            log.log_caught(core::log::Level::Debug, "Could not parse tracker {} for {}, skipping", what,
                           core::quoted_text(name));
        }
    }
    return out;
}

}  // namespace

double clamp_canvas_fraction(double value) {
    if (std::isnan(value) || value > 1.0) value = 1.0;
    return value <= 0.0 ? 0.0 : value;  // also turns -0.0 into 0.0
}

JsonObject clean_tracker_positions(const JsonObject& input, core::log::Logger& log) {
    return tracker_entries(input, log, "position", [](const Json& value) -> std::optional<Json> {
        const JsonArray* xy = list_of_at_least(value, 2);
        if (!xy) return std::nullopt;
        return JsonArray{clamp_canvas_fraction(core::to_float((*xy)[0])),
                         clamp_canvas_fraction(core::to_float((*xy)[1]))};
    });
}

JsonObject clean_tracker_colors(const JsonObject& input, core::log::Logger& log) {
    return tracker_entries(input, log, "color", [](const Json& value) -> std::optional<Json> {
        const JsonArray* rgb = list_of_at_least(value, 3);
        if (!rgb) return std::nullopt;
        JsonArray channels;
        for (std::size_t i = 0; i < 3; ++i)
            channels.emplace_back(static_cast<long long>(clamp_byte(core::to_int((*rgb)[i]))));
        return channels;
    });
}

JsonObject clean_tracker_rises(const JsonObject& input, core::log::Logger& log) {
    return tracker_entries(input, log, "rise", [](const Json& value) -> std::optional<Json> {
        return Json(static_cast<long long>(core::to_int(value)));
    });
}

namespace {

JsonObject locks(const JsonObject& input) {
    JsonObject out;
    for (const auto& [key, value] : input) {
        if (key.empty() || !core::truthy(value)) continue;
        out.set(key, core::display_text(value));
    }
    return out;
}

// The record a zone holds under `key`: an empty one when the key is missing or its value is empty.
const JsonObject& sub_record(const JsonObject& zone, std::string_view key) {
    static const JsonObject EMPTY;
    const Json* value = zone.find(key);
    if (!value || !core::truthy(*value)) return EMPTY;
    if (!value->is_object()) {
        throw ZoneError(fmt::format("{} is a {}, not a record", key, value->type_name()));
    }
    return value->as_object();
}

// The value of a zone field by `convert`, or `fallback` when the key is missing.
template <typename Convert, typename Value>
Json zone_number(const JsonObject& record, std::string_view path, std::string_view key, Value fallback,
                 Convert convert) {
    const Json* value = record.find(key);
    if (!value) return fallback;
    try {
        return convert(*value);
    } catch (const core::ConversionError& e) {
        throw ZoneError(fmt::format("{}{}: {}", path, key, e.what()));
    }
}

Json float_field(const JsonObject& record, std::string_view path, std::string_view key, double fallback) {
    return zone_number(record, path, key, fallback, [](const Json& v) { return Json(core::to_float(v)); });
}

// The zone as the message carries it; throws ZoneError when the zone cannot be read.
JsonObject zone_record(const JsonObject& zone, const std::string& id) {
    const JsonObject& rect = sub_record(zone, "canvas_rect");
    const JsonObject& crop = sub_record(zone, "crop");
    const Json* name = zone.find("name");
    const Json canvas_z = zone_number(
        zone, "", "canvas_z", 0, [](const Json& v) { return Json(static_cast<long long>(core::to_int(v))); });
    return JsonObject{
        {"id", id},
        {"name", name ? core::display_text(*name) : std::string()},
        {"canvas_rect", JsonObject{{"x", float_field(rect, "canvas_rect.", "x", 0.0)},
                                   {"y", float_field(rect, "canvas_rect.", "y", 0.0)},
                                   {"w", float_field(rect, "canvas_rect.", "w", 1.0)},
                                   {"h", float_field(rect, "canvas_rect.", "h", 1.0)}}},
        {"canvas_z", canvas_z},
        {"crop", JsonObject{{"left", float_field(crop, "crop.", "left", 0.0)},
                            {"top", float_field(crop, "crop.", "top", 0.0)},
                            {"right", float_field(crop, "crop.", "right", 0.0)},
                            {"bottom", float_field(crop, "crop.", "bottom", 0.0)}}},
        {"rotation_deg", float_field(zone, "", "rotation_deg", 0.0)},
        {"video_feed", blank_source_secrets(sub_record(zone, "video_feed"))},
    };
}

}  // namespace

// One unreadable zone must not cost every client its view: it is left out and reported once.
JsonArray server_state_zones(const JsonArray& input) {
    JsonArray out;
    for (const Json& element : input) {
        if (!element.is_object()) {
            detail::protocol_log().log_once(
                core::log::Level::Warning, "server_state zone without id",
                fmt::format("Leaving a zone out of the server state: it is a {}, not a record",
                            element.type_name()));
            continue;
        }
        const JsonObject& zone = element.as_object();
        const Json* raw_id = zone.find("id");
        const std::string id = raw_id ? trimmed_text(*raw_id) : std::string();
        if (id.empty()) continue;
        try {
            out.emplace_back(zone_record(zone, id));
        } catch (const ZoneError& e) {
            detail::protocol_log().log_once(
                core::log::Level::Warning, "server_state zone " + id,
                fmt::format("Leaving zone {} out of the server state: {}", core::quoted_text(id), e.what()));
        }
    }
    return out;
}

namespace {

// Removes the user information ("user:password@") from the authority of a URL. Without a scheme
// before the first "/" the text is taken to begin with its authority.
std::string without_user_info(const std::string& url) {
    const std::size_t scheme_end = url.find("://");
    const bool has_scheme = scheme_end != std::string::npos && url.find('/') == scheme_end + 1;
    const std::size_t authority = has_scheme ? scheme_end + 3 : 0;
    const std::size_t authority_end = url.find_first_of("/?#", authority);
    const std::size_t length = (authority_end == std::string::npos ? url.size() : authority_end) - authority;
    const std::size_t at = url.substr(authority, length).rfind('@');
    if (at == std::string::npos) return url;
    return url.substr(0, authority) + url.substr(authority + at + 1);
}

// Empties `key` of `record` where present.
void blank(JsonObject& record, std::string_view key) {
    if (Json* value = record.find(key)) *value = Json("");
}

JsonObject* child_record(JsonObject& record, std::string_view key) {
    Json* value = record.find(key);
    return value && value->is_object() ? &value->as_object() : nullptr;
}

}  // namespace

JsonObject blank_source_secrets(const JsonObject& video_feed) {
    JsonObject feed = video_feed;
    for (const core::VideoSourceKind& kind : core::video_source_kinds()) {
        JsonObject* sub = child_record(feed, kind.protocol);
        if (sub == nullptr) continue;
        for (std::string_view key : kind.secret_keys) blank(*sub, key);
        if (kind.secret_url_key.empty()) continue;
        if (Json* url = sub->find(kind.secret_url_key); url && url->is_string())
            *url = Json(without_user_info(url->as_string()));
    }
    if (JsonObject* ptz = child_record(feed, "ptz")) {
        if (JsonObject* onvif = child_record(*ptz, "onvif")) blank(*onvif, "password");
    }
    return feed;
}

JsonObject make_server_state_message(const ServerStateInput& input) {
    JsonArray names;
    for (const Json& raw : input.trackers) {
        if (std::string name = trimmed_text(raw); !name.empty()) names.emplace_back(std::move(name));
    }
    JsonObject message{{"type", MessageType::SERVER_STATE}, {"trackers", std::move(names)}};
    message.set("tracker_positions",
                clean_tracker_positions(input.tracker_positions, detail::protocol_log()));
    message.set("tracker_colors", clean_tracker_colors(input.tracker_colors, detail::protocol_log()));
    message.set("tracker_rises", clean_tracker_rises(input.tracker_rises, detail::protocol_log()));
    message.set("tracker_locks", locks(input.tracker_locks));
    message.set("zones", server_state_zones(input.zones));
    message.set("remote_enabled", input.remote_enabled);
    return message;
}

}  // namespace spotwright::remote
