// What the server and its client programs share on the remote link: the ports, the protocol version,
// the message vocabulary, the JSON codec, the app-version rule, the builders of the client messages,
// the server-state message and the discovery advert.
//
// Every function here keeps no state and may be called from any thread. Messages are order-keeping
// JSON objects; the codec writes compact ASCII-only JSON with the keys in insertion order.
// Log lines go to the logger "remote.protocol".
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_paths.h"
#include "core/json.h"
#include "core/log/log.h"
#include "core/product_identity.h"

namespace spotwright::remote {

inline constexpr int PROTOCOL_VERSION = 2;
inline constexpr std::uint16_t DISCOVERY_PORT = 43991;
inline constexpr std::uint16_t CONTROL_PORT = 43992;
inline constexpr const char* DISCOVERY_MAGIC = "spotwright-discovery-v1";

// A tracker's rise offset stays within +-RISE_OFFSET_MAX 16-bit tilt steps, so no tracker_rise can
// take it further than twice that: a delta beyond +-RISE_DELTA_MAX reaches nothing a rise can be.
inline constexpr std::int64_t RISE_OFFSET_MAX = 65535;
inline constexpr std::int64_t RISE_DELTA_MAX = 2 * RISE_OFFSET_MAX;
// The range of the client limit, the same on the Remote page and in the server: a project that holds
// more is admitted this many.
inline constexpr int MAX_CLIENTS_LOWEST = 1;
inline constexpr int MAX_CLIENTS_HIGHEST = 64;
inline constexpr int clamp_max_clients(std::int64_t limit) {
    return static_cast<int>(std::clamp<std::int64_t>(limit, MAX_CLIENTS_LOWEST, MAX_CLIENTS_HIGHEST));
}
// The one zone the video relay carries: the composite of the whole canvas.
inline constexpr const char* CANVAS_VIDEO_ZONE = "zone_0";

// The `type` of a control-channel message; the wire value is the text itself.
namespace MessageType {
inline constexpr const char* HELLO = "hello";
inline constexpr const char* TRACKER_LIST = "tracker_list";
inline constexpr const char* LIST_TRACKERS = "list_trackers";
inline constexpr const char* SELECT_TRACKER = "select_tracker";
inline constexpr const char* TRACKER_MOVE = "tracker_move";
inline constexpr const char* TRACKER_RISE = "tracker_rise";
inline constexpr const char* VIDEO_SUBSCRIBE = "video_subscribe";
inline constexpr const char* SERVER_STATE = "server_state";
inline constexpr const char* ACK = "ack";
inline constexpr const char* ERROR = "error";
}  // namespace MessageType

// The `code` of an error message.
namespace ErrorCode {
inline constexpr const char* AUTH_FAILED = "auth_failed";
inline constexpr const char* AUTH_REQUIRED = "auth_required";
inline constexpr const char* TRACKER_LOCKED = "tracker_locked";
inline constexpr const char* UNKNOWN_TRACKER = "unknown_tracker";
inline constexpr const char* PROTOCOL_MISMATCH = "protocol_mismatch";
inline constexpr const char* VERSION_MISMATCH = "version_mismatch";
inline constexpr const char* INTERNAL_ERROR = "internal_error";
}  // namespace ErrorCode

// --- codec -----------------------------------------------------------------------------------------

// Compact JSON ("," and ":" without blanks), keys in insertion order, every character outside
// printable ASCII as a lower-case \u escape, floats always with a fraction or an exponent, NaN and
// the infinities as bare tokens. No terminator.
std::string encode_json(const core::JsonObject& message);
// encode_json followed by one line feed: one line of the control channel.
std::string encode_line(const core::JsonObject& message);
// Any value as encode_json writes it: a piece of a message written on its own.
std::string encode_json_value(const core::Json& value);

// The object the bytes hold. Ill-formed UTF-8 is dropped first, and so is a \u escape of a lone
// surrogate (a character no UTF-8 text can hold); a leading byte-order mark, empty
// text, more than one value, nesting deeper than the reader allows and any other syntax error give
// nothing and the debug line "Failed to decode JSON payload". A well-formed value that is no object
// gives nothing without a log line. Never throws.
std::optional<core::JsonObject> decode_json(std::string_view data);
// decode_json of the bytes with ASCII white space (space, tab, LF, VT, FF, CR) removed from both ends.
std::optional<core::JsonObject> decode_line(std::string_view data);

// --- version rule ----------------------------------------------------------------------------------

// The major and minor number of a version text, each as its decimal digits without leading zeros
// ("0" for none), so that versions of any length compare as numbers without overflow.
struct VersionPair {
    std::string major = "0";
    std::string minor = "0";

    bool operator==(const VersionPair&) const = default;
    // By major, then minor, each numerically.
    friend bool operator<(const VersionPair& a, const VersionPair& b);
};

namespace detail {
// The text trimmed, split at ".", the first two pieces kept; each piece's decimal digits (of any
// script, by their digit value) read together as one number, other characters skipped; a missing or
// digitless piece counts 0.
VersionPair app_major_minor(std::string_view version);
}  // namespace detail
// True when both versions have the same major.minor.
bool app_versions_compatible(std::string_view a, std::string_view b);
// The operator text for two versions that fail the rule; names the newer of the two (the local one
// when both are equal) as the version to update to.
std::string version_mismatch_message(std::string_view local_version, std::string_view peer_version);

// --- client messages -------------------------------------------------------------------------------

// type, role (trimmed, lower case), protocol_version, app_version (this program's), then password
// (unchanged) when not empty and operator_name (trimmed) when not blank.
core::JsonObject make_hello_message(std::string_view role, std::string_view password = {},
                                    std::string_view operator_name = {});
core::JsonObject make_list_trackers_message();
// `tracker` is the trimmed name, the empty text when none is given.
core::JsonObject make_select_tracker_message(std::string_view tracker_name = {});
// nx and ny as floats, not clamped.
core::JsonObject make_tracker_move_message(double nx, double ny);
// `delta` as an integer: a float is truncated toward zero; throws core::ConversionError for what has no
// integer value (NaN, an infinity, a float beyond 64 bits, a text without an integer).
core::JsonObject make_tracker_rise_message(const core::Json& delta);
// `udp_port` may be an integer, a float (truncated) or a text holding a decimal integer; anything else
// logs "Could not parse udp_port <value>, using 0" at debug and sends 0. A negative port sends 0.
// zone_id is trimmed and sent only when not blank.
core::JsonObject make_video_subscribe_message(const core::Json& udp_port, bool enabled = true,
                                              std::string_view zone_id = {});

// --- server state ----------------------------------------------------------------------------------

// What the server state is built from; a record or list left empty gives an empty one in the message.
struct ServerStateInput {
    core::JsonArray trackers{};            // tracker names
    core::JsonObject tracker_positions{};  // name -> [nx, ny]
    core::JsonObject tracker_colors{};     // name -> [r, g, b]
    core::JsonObject tracker_rises{};      // name -> integer
    core::JsonObject tracker_locks{};      // name -> operator
    core::JsonArray zones{};               // zone records as the project holds them
    bool remote_enabled = true;
};

// The server_state message, every input cleaned: names trimmed and blank ones dropped, positions
// clamped to 0..1, colours to 0..255, unreadable entries dropped (with a debug line where a value
// could not be converted). Zones are rebuilt key by key with their defaults and their video_feed
// passed through blank_source_secrets. A zone that cannot be read (not a record, a rectangle or crop
// of the wrong kind, a value that does not convert, a video_feed that is no record) is left out, with
// one warning per zone id for the life of the process; the other zones are sent. Never throws for
// JSON input; changes none of its inputs.
core::JsonObject make_server_state_message(const ServerStateInput& input);
// The zones as the server_state message carries them, by the rules above (unreadable zones left out
// and warned once per id). Never throws for JSON input.
core::JsonArray server_state_zones(const core::JsonArray& zones);

// The cleaning of one tracker map of the server state: names trimmed, blank ones dropped, a later
// name that trims alike replacing the value in the earlier one's place. Positions need a list of at
// least two numbers (clamped to 0..1), colours of three integers (clamped to 0..255), rises an integer;
// a value of another shape is dropped silently, one that does not convert with the debug line
// "Could not parse tracker <what> for '<name>', skipping" on `log`.
core::JsonObject clean_tracker_positions(const core::JsonObject& input, core::log::Logger& log);
// A position's coordinate as the cleaning gives it: within 0..1, NaN as 1 and -0 as 0.
double clamp_canvas_fraction(double value);
core::JsonObject clean_tracker_colors(const core::JsonObject& input, core::log::Logger& log);
core::JsonObject clean_tracker_rises(const core::JsonObject& input, core::log::Logger& log);

// A copy of a zone's source settings with the camera and stream secrets removed: the secret keys of
// every source kind (core/video_source_kinds.h: rtsp.password, srt.passphrase) and
// ptz.onvif.password become the empty text where present, and the kind's URL (rtsp.url) loses its
// user information (everything of the authority up to and including its last "@"). Every other entry
// stays as it is and in its place.
core::JsonObject blank_source_secrets(const core::JsonObject& video_feed);

// --- discovery advert ------------------------------------------------------------------------------

// What a server announces on the local network. A value: a changed advert is a new one.
struct ServerAdvert {
    std::string host;  // address at which clients reach the control server
    std::string name = core::product_identity::DEFAULT_REMOTE_INSTANCE_NAME;
    std::int64_t control_port = CONTROL_PORT;
    std::int64_t protocol_version = PROTOCOL_VERSION;
    bool remote_enabled = true;
    std::string app_version = core::app_paths::APP_VERSION;

    bool operator==(const ServerAdvert&) const = default;

    // magic, host, name, control_port, protocol_version, remote_enabled, app_version, in this order.
    core::JsonObject to_dict() const;
    // The advert an object describes, or nothing when its trimmed magic is not DISCOVERY_MAGIC or its
    // trimmed host is empty. Texts are trimmed; a blank name gives the default name, a missing
    // app_version the empty text; a control_port or protocol_version that is no integer falls back to
    // its default with a debug line. Never throws.
    static std::optional<ServerAdvert> from_dict(const core::JsonObject& data);
};

}  // namespace spotwright::remote
