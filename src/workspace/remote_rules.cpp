/*
 * Turns the loosely typed remote settings record into values the server, the video stream and the
 * settings page can use, and cuts zones down to what clients may see. remote_section_problems is
 * the strict reader that reports bad values; the other functions are lenient and replace what they
 * cannot use with a default. The endpoint and preset readers share text_of and the preset table,
 * and the status record builds on the endpoint. Zones pass through lists of allowed keys, so a key
 * nobody listed is withheld. Nothing is kept between calls.
 */
#include "workspace/remote_rules.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "core/loose_values.h"
#include "core/product_identity.h"
#include "core/text.h"
#include "core/video_source_kinds.h"
#include "remote/protocol.h"
#include "workspace/section_records.h"

namespace spotwright::workspace {

namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;

// The value under `key` as text; empty for a missing or null value.
std::string text_of(const JsonObject& record, std::string_view key) {
    // A value that is not a string is turned into text rather than refused, so a number typed into
    // the settings still counts as a name or host.
    const Json* value = record.find(key);
    if (value == nullptr || value->is_null()) return {};
    return value->is_string() ? value->as_string() : core::display_text(*value);
}

bool is_any_address(std::string_view ip) {
    // Compares exactly, so callers strip blanks first; a single space would otherwise count as a
    // real address.
    return ip.empty() || ip == "0.0.0.0" || ip == "::";
}

bool in(std::string_view key, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), key) != allowed.end();
}

// The members of `record` whose keys are allowed, in the record's order.
template <typename Keys>
JsonObject only_keys(const JsonObject& record, const Keys& allowed) {
    JsonObject out;
    for (const auto& [key, value] : record) {
        if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) out.set(key, value);
    }
    return out;
}

// The record without its secrets and what only the server needs: the flips, and of each source
// kind's sub-record the keys its kind shows remote clients.
JsonObject video_feed_for_clients(const JsonObject& feed) {
    // With {"protocol": "rtsp", "url": ..., "rtsp": {"host": ..., "password": ...}} the protocol
    // and the host pass, while the url and the password are dropped. Copying the feed and removing
    // known secrets instead would let a newly added secret through.
    JsonObject out;
    for (const auto& [key, value] : feed) {
        if (in(key, {"protocol", "flip_horizontal", "flip_vertical"})) {
            out.set(key, value);
            continue;
        }
        if (!value.is_object()) continue;
        // The sub-record of every known source kind is passed on, not just that of the kind
        // `protocol` names.
        if (const core::VideoSourceKind* kind = core::find_video_source_kind(std::string_view(key)))
            out.set(key, only_keys(value.as_object(), kind->client_keys));
    }
    return out;
}

}  // namespace

std::vector<RemoteSectionProblem> remote_section_problems(const Json& section) {
    std::vector<RemoteSectionProblem> problems;
    // A null section counts as one that was never written, so it has no problems and every key
    // takes its default.
    if (section.is_null()) return problems;
    if (!section.is_object()) {
        problems.push_back({{"", core::printed_value(section), core::WHY_NOT_A_RECORD}, true});
        return problems;
    }
    const JsonObject& record = section.as_object();
    // Shared by all checks: a reader that returns false must have set it first, because check
    // copies it into the problem right after.
    std::string why;
    // A missing key is skipped, but a key present with null is still handed to its reader.
    // server_off is fixed per key and does not depend on what is wrong with the value.
    const auto check = [&](const char* key, bool server_off, auto read) {
        const Json* value = record.find(key);
        if (value == nullptr || read(*value)) return;
        problems.push_back({{key, core::printed_value(*value), why}, server_off});
    };
    const auto text = [&](const Json& value) { return core::read_text(value, why).has_value(); };
    check("enabled", true, [&](const Json& value) { return core::read_flag(value, why).has_value(); });
    check("name", false, text);
    check("bind_host", true, text);
    check("control_port", true,
          [&](const Json& value) { return core::read_whole_in(value, 1, 65535, why).has_value(); });
    check("max_clients", false,
          [&](const Json& value) { return core::read_whole_in(value, 1, INT32_MAX, why).has_value(); });
    check("password", true, text);
    // The reason is set by hand because read_text succeeded; without that, the problem could carry
    // the reason of an earlier key. " High " passes, as it is trimmed and lower-cased before the
    // lookup.
    check("video_preset", false, [&](const Json& value) {
        const std::optional<std::string> name = core::read_text(value, why);
        if (!name) return false;
        if (find_remote_video_preset(core::lower_text(core::strip_text(*name)))) return true;
        why = "not a video preset (low, mid, high or extreme)";
        return false;
    });
    check("nic_name", false, text);
    check("bind_ip", false, text);
    return problems;
}

const RemoteVideoParams* find_remote_video_preset(std::string_view name) {
    for (const auto& [preset, params] : REMOTE_VIDEO_PRESETS) {
        // The pointer leads into a constant table, so it stays valid for the whole run and needs
        // no owner.
        if (name == preset) return &params;
    }
    return nullptr;
}

int remote_stream_interval_ms(std::int64_t fps) {
    // The clamp keeps 0 and negative rates from the division: 0 counts as 1 and gives 1000 ms, 100
    // counts as 30 and gives 33 ms.
    const double rate = static_cast<double>(std::clamp<std::int64_t>(fps, 1, 30));
    return std::max(1, static_cast<int>(core::round_half_even(1000.0 / rate)));
}

RemoteVideoParams remote_video_params(const JsonObject& remote_cfg) {
    std::string name = DEFAULT_REMOTE_VIDEO_PRESET;
    if (records::truthy_member(remote_cfg, "video_preset") != nullptr) {
        name = core::lower_text(core::strip_text(text_of(remote_cfg, "video_preset")));
    }
    const RemoteVideoParams* params = find_remote_video_preset(name);
    // The second lookup is dereferenced unchecked, so DEFAULT_REMOTE_VIDEO_PRESET must remain a
    // name in the table.
    return params != nullptr ? *params : *find_remote_video_preset(DEFAULT_REMOTE_VIDEO_PRESET);
}

std::pair<std::string, int> remote_runtime_endpoint(const JsonObject& remote_cfg) {
    std::string host = core::strip_text(text_of(remote_cfg, "bind_host"));
    if (host.empty()) host = "0.0.0.0";
    int port = remote::CONTROL_PORT;
    if (const Json* value = remote_cfg.find("control_port")) {
        const std::optional<std::int64_t> parsed = core::loose_int(*value);
        // A value out of range leaves the default port in place rather than being clamped, and the
        // limit keeps the cast to int exact.
        if (parsed && *parsed > 0 && *parsed <= INT32_MAX) port = static_cast<int>(*parsed);
    }
    return {host, port};
}

std::string remote_advertised_host(const JsonObject& remote_cfg,
                                   const std::vector<ui::qml_shell::NicInfo>& nics) {
    // This reads bind_ip, the address told to clients, not bind_host, where the server listens.
    const std::string bind_ip = core::strip_text(text_of(remote_cfg, "bind_ip"));
    if (!is_any_address(bind_ip)) return bind_ip;
    for (const ui::qml_shell::NicInfo& nic : nics) {
        const std::string ip = core::strip_text(nic.ip.toStdString());
        if (!ip.empty() && !ip.starts_with("127.")) return ip;
    }
    return "127.0.0.1";
}

std::string remote_broadcast_addr(std::string_view bind_ip, const std::vector<ui::qml_shell::NicInfo>& nics) {
    const std::string wanted = core::strip_text(bind_ip);
    if (is_any_address(wanted)) return {};
    for (const ui::qml_shell::NicInfo& nic : nics) {
        if (core::strip_text(nic.ip.toStdString()) == wanted) {
            // The first matching interface decides, even if its broadcast text is empty.
            return core::strip_text(nic.broadcast.toStdString());
        }
    }
    return {};
}

JsonObject remote_zone_for_clients(const Json& zone) {
    JsonObject out;
    if (!zone.is_object()) return out;
    for (const auto& [key, value] : zone.as_object()) {
        if (in(key, {"id", "name", "canvas_rect", "canvas_z", "crop", "rotation_deg"})) {
            out.set(key, value);
        } else if (key == "video_feed" && value.is_object()) {
            out.set(key, video_feed_for_clients(value.as_object()));
        }
    }
    return out;
}

JsonArray remote_zones_for_clients(const Json& zones) {
    JsonArray out;
    if (!zones.is_array()) return out;
    out.reserve(zones.as_array().size());
    // Each entry gives one result, an empty record for a bad one, so positions in the list stay
    // the same.
    for (const Json& zone : zones.as_array()) out.emplace_back(remote_zone_for_clients(zone));
    return out;
}

std::pair<int, int> remote_capture_size(double w, double h, int max_width) {
    if (w > max_width) {
        // A canvas of 1920 x 1080 with max_width 960 gives 1080 * 0.5, so 960 x 540. A very flat
        // one, 4000 x 1, would round to height 0 and is raised to 1.
        const double scaled = core::round_half_even(h * (static_cast<double>(max_width) / w));
        return {max_width, std::max(1, static_cast<int>(scaled))};
    }
    return {static_cast<int>(w), static_cast<int>(h)};
}

JsonObject remote_diagnostics_record(const JsonObject& server_diagnostics, const JsonObject& remote_cfg) {
    // Starting from a copy keeps all other diagnostics; the keys set below then replace their raw
    // values.
    JsonObject out = server_diagnostics;
    const auto [cfg_host, cfg_port] = remote_runtime_endpoint(remote_cfg);

    out.set("name", records::truthy_member(remote_cfg, "name") != nullptr
                        ? text_of(remote_cfg, "name")
                        : std::string(core::product_identity::DEFAULT_REMOTE_INSTANCE_NAME));

    const std::string host = text_of(server_diagnostics, "bind_host");
    out.set("bind_host", host.empty() ? cfg_host : host);

    const Json* port = server_diagnostics.find("control_port");
    // A missing, unreadable or zero port from the server gives way to the configured one.
    const std::int64_t server_port = port != nullptr ? core::loose_int(*port).value_or(0) : 0;
    out.set("control_port", server_port != 0 ? server_port : static_cast<std::int64_t>(cfg_port));

    const Json* limit = server_diagnostics.find("max_clients");
    // The settings are consulted only when the server has no such key; a server value of 0 leads
    // straight to 4.
    if (limit == nullptr) limit = remote_cfg.find("max_clients");
    const std::int64_t max_clients = limit != nullptr ? core::loose_int(*limit).value_or(0) : 0;
    out.set("max_clients", max_clients != 0 ? max_clients : 4);

    const Json* required = server_diagnostics.find("password_required");
    // Only a yes or no is derived from the configured password, so its text does not enter the
    // record.
    out.set("password_required", required != nullptr
                                     ? core::truthy(*required)
                                     : records::truthy_member(remote_cfg, "password") != nullptr);

    // Shows the preset as it was typed, while remote_video_params normalizes it; an unknown name
    // appears here although the stream uses "mid".
    out.set("video_preset", records::truthy_member(remote_cfg, "video_preset") != nullptr
                                ? text_of(remote_cfg, "video_preset")
                                : std::string(DEFAULT_REMOTE_VIDEO_PRESET));

    const Json* fps = server_diagnostics.find("video_fps");
    // There is no fallback to the preset's rate: without a server value the page gets 0.
    out.set("video_fps", fps != nullptr ? core::loose_int(*fps).value_or(0) : 0);
    return out;
}

}  // namespace spotwright::workspace
