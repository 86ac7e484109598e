// The rules the workspace's remote runtime is made of, as functions over the remote settings record
// and the interface list: the listen endpoint, the advertised host, the directed broadcast address,
// the stream preset and its timer interval, the zones handed to remote clients, the size of a
// relayed canvas frame and the status record of the remote settings page. Pure: no socket, no
// clock, no Qt object; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entry_values.h"
#include "core/json.h"
#include "ui/qml_shell/models/network_config.h"

namespace spotwright::workspace {

// One remote video preset: JPEG quality, largest frame width in pixels, frames per second.
struct RemoteVideoParams {
    int quality;
    int max_width;
    int fps;
    friend bool operator==(const RemoteVideoParams&, const RemoteVideoParams&) = default;
};
inline constexpr std::array<std::pair<const char*, RemoteVideoParams>, 4> REMOTE_VIDEO_PRESETS = {{
    {"low", {60, 640, 30}},
    {"mid", {78, 960, 25}},
    {"high", {86, 1280, 20}},
    {"extreme", {92, 1600, 15}},
}};
inline constexpr const char* DEFAULT_REMOTE_VIDEO_PRESET = "mid";

// A value of the remote section the remote server does not run with: where it stands (its key; empty
// for a section that is no record), its value and why, and whether the server stays off for it (a
// value that decides whether, where or with which password it listens: enabled, bind_host,
// control_port, password, or the section itself) or the key takes its default (name, max_clients 4,
// video_preset "mid", nic_name and bind_ip empty).
struct RemoteSectionProblem {
    core::EntryProblem entry;
    bool server_off = false;
};
// The remote section read by the rules the server runs by: enabled true or false (1 or 0), the texts
// (name, bind_host, password, nic_name, bind_ip) as texts, control_port a whole number from 1 to
// 65535, max_clients one from 1 (the server admits at most remote::MAX_CLIENTS_HIGHEST, and says so),
// video_preset the name of a preset (trimmed, in any letter case). A missing key takes its default.
std::vector<RemoteSectionProblem> remote_section_problems(const core::Json& section);

// The preset of that exact (already trimmed and lower-cased) name; null when the table lacks it.
const RemoteVideoParams* find_remote_video_preset(std::string_view name);

// The stream timer's interval for a frame rate: max(1, round(1000 / clamp(fps, 1, 30))), an exact
// half rounding to the even integer (16 fps gives 62 ms).
int remote_stream_interval_ms(std::int64_t fps);

// The triple of the record's "video_preset": a missing, null, false, zero or empty value counts as
// "mid"; the value is taken as text, trimmed and lower-cased; a name the table lacks gives "mid".
RemoteVideoParams remote_video_params(const core::JsonObject& remote_cfg);

// (host, port) the server listens on: "bind_host" as trimmed text ("0.0.0.0" when missing or
// blank), "control_port" as an integer (CONTROL_PORT when missing, not convertible, or 0 or less;
// no upper bound).
std::pair<std::string, int> remote_runtime_endpoint(const core::JsonObject& remote_cfg);

// "bind_ip" trimmed when it names an address (not empty, "0.0.0.0" or "::"); otherwise the first
// non-empty trimmed address of `nics` that does not begin with "127."; otherwise "127.0.0.1".
std::string remote_advertised_host(const core::JsonObject& remote_cfg,
                                   const std::vector<ui::qml_shell::NicInfo>& nics);

// The trimmed broadcast address of the first entry of `nics` whose trimmed address is the trimmed
// `bind_ip`; empty for an empty, "0.0.0.0" or "::" bind address and when no entry matches (the
// advert then goes to the limited broadcast address).
std::string remote_broadcast_addr(std::string_view bind_ip, const std::vector<ui::qml_shell::NicInfo>& nics);

// What remote clients are told of one zone: only the keys they draw from, each when present and in
// the zone's own order: id, name, canvas_rect, canvas_z, crop, rotation_deg and a video_feed with
// protocol, flip_horizontal, flip_vertical, ndi {source_name, stream_name}, rtsp {host, port,
// stream}, srt {host, port, mode} and camera {name}. Anything else (URLs, user names, passwords,
// passphrases, PTZ credentials, calibration, keys a later source version adds) never leaves. A
// video_feed or source part that is not a record is left out; a zone that is not a record gives
// an empty record.
core::JsonObject remote_zone_for_clients(const core::Json& zone);
// The same for each zone of a list (nothing for a value that is not a list).
core::JsonArray remote_zones_for_clients(const core::Json& zones);

// The pixel size of a relayed canvas frame for a canvas of w x h item units: a canvas wider than
// `max_width` is scaled down to that width, the height rounded (halves to even) and at least 1;
// otherwise the integer parts of w and h. Never enlarged.
std::pair<int, int> remote_capture_size(double w, double h, int max_width);

// The status record of the remote settings page: a copy of the server's diagnostics with name,
// bind_host, control_port, max_clients, password_required, video_preset and video_fps set from the
// server's values and the working copy as the status rules say. The password never appears.
core::JsonObject remote_diagnostics_record(const core::JsonObject& server_diagnostics,
                                           const core::JsonObject& remote_cfg);

}  // namespace spotwright::workspace
