// The commands of an authenticated client: tracker selection with its exclusive lock, tracker move
// and rise (handed to the GUI thread through the input mailbox), and the video subscription; and
// what a session's end gives up.
#include "remote/server/server_commands.h"

#include <algorithm>
#include <cmath>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "remote/protocol.h"
#include "remote/server/server_fields.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

using detail::text_member;

// How many times a minute a client's taking (or letting go, or being refused) one tracker is logged
// line by line; the times beyond are counted and logged as one line when the minute is over.
inline constexpr std::uint64_t SELECTIONS_TOLD = 5;

// The UDP ports a subscription may name; 0 ends it.
inline constexpr std::int64_t UDP_PORT_MAX = 65535;

core::JsonObject plain_error(const std::string& message) {
    return core::JsonObject{{"type", MessageType::ERROR}, {"message", message}};
}

core::JsonObject ack(const std::string& message) {
    return core::JsonObject{{"type", MessageType::ACK}, {"message", message}};
}

// A coordinate: a number, a boolean or a text holding a number, clamped to 0..1. Absent gives 0.5;
// what is not a finite number gives nothing (NaN would otherwise clamp to an edge of the canvas).
std::optional<double> coordinate(const core::JsonObject& msg, std::string_view key) {
    const core::Json* value = msg.find(key);
    if (value == nullptr) return 0.5;
    const std::optional<double> number = core::loose_float(*value);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return std::max(0.0, std::min(1.0, *number));
}

}  // namespace

ServerCommands::ServerCommands(const RemoteServerLimits& limits, MonotonicClock clock,
                               ServerAdmission& admission, ClientTable& clients, ServerSnapshot& snapshot,
                               VideoRelay& relay, InputMailbox& inputs, ServerOutside& outside)
    : _clock(std::move(clock)),
      _admission(admission),
      _clients(clients),
      _snapshot(snapshot),
      _relay(relay),
      _inputs(inputs),
      _outside(outside),
      _repeated_selections(limits.quiet_connection_window_s) {}

void ServerCommands::handle_command(const ClientPtr& state, const std::string& type,
                                    const core::JsonObject& msg) {
    if (type == MessageType::SELECT_TRACKER) {
        select_tracker(state, msg);
    } else if (type == MessageType::TRACKER_MOVE) {
        tracker_move(state, msg);
    } else if (type == MessageType::TRACKER_RISE) {
        tracker_rise(state, msg);
    } else if (type == MessageType::VIDEO_SUBSCRIBE) {
        video_subscribe(state, msg);
    } else {
        send_message(state, plain_error("Unknown message type: " + type));
    }
}

void ServerCommands::select_tracker(const ClientPtr& state, const core::JsonObject& msg) {
    const std::string name = core::strip_text(text_member(msg, "tracker"));
    if (!name.empty()) {
        const auto names = _outside.tracker_names();
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            send_message(state, core::JsonObject{{"type", MessageType::ERROR},
                                                 {"code", ErrorCode::UNKNOWN_TRACKER},
                                                 {"message", "Unknown tracker"}});
            return;
        }
    }
    std::string previous;
    {
        std::lock_guard lock(state->selection_lock);
        previous = core::strip_text(state->tracker);
    }
    const ServerSnapshot::Claim claim = _snapshot.claim(state, name, previous);
    if (claim.locks_changed) _outside.tracker_locks_changed();
    if (claim.let_go) log_selection(*state, "let go of", previous);
    if (claim.took) log_selection(*state, "took", name);
    if (claim.refused) {
        std::string holder_name;
        if (claim.holder->listed.load()) holder_name = operator_name_of(*claim.holder);
        if (holder_name.empty()) holder_name = claim.holder_id;
        log_selection(*state, "was refused", name, ": held by '" + holder_name + "'");
        send_message(state, core::JsonObject{{"type", MessageType::ERROR},
                                             {"code", ErrorCode::TRACKER_LOCKED},
                                             {"message", "Locked by " + holder_name}});
        return;
    }
    {
        std::lock_guard lock(state->selection_lock);
        state->tracker = name;
    }
    _snapshot.changed();
    send_message(state, ack("tracker:" + name));
    _clients.broadcast_server_state();
}

std::string ServerCommands::selected_tracker_or_reply(const ClientPtr& state) {
    std::string tracker;
    {
        std::lock_guard lock(state->selection_lock);
        tracker = core::strip_text(state->tracker);
    }
    if (tracker.empty()) send_message(state, plain_error("No tracker selected"));
    return tracker;
}

void ServerCommands::tracker_move(const ClientPtr& state, const core::JsonObject& msg) {
    const std::string tracker = selected_tracker_or_reply(state);
    if (tracker.empty()) return;
    const auto nx = coordinate(msg, "nx");
    const auto ny = coordinate(msg, "ny");
    if (!nx || !ny) {
        LOG.log_once(core::log::Level::Error, "invalid move from " + state->client_id,
                     "Invalid coordinates in TRACKER_MOVE from " + state->client_id);
        send_message(state, plain_error("Invalid coordinates"));
        return;
    }
    queue_input(state, tracker, std::pair{*nx, *ny}, 0);
}

void ServerCommands::tracker_rise(const ClientPtr& state, const core::JsonObject& msg) {
    const std::string tracker = selected_tracker_or_reply(state);
    if (tracker.empty()) return;
    // A number truncated toward zero, a boolean or a text holding a decimal integer; a finite float
    // beyond 64 bits saturates. NaN, the infinities, containers and null give nothing.
    // A delta no rise offset can take (beyond +-RISE_DELTA_MAX) is refused as well: clamped, 2^63
    // would drive the tilt to its end as if the client had meant it.
    const core::Json* raw = msg.find("delta");
    const std::optional<std::int64_t> delta = raw ? core::saturating_int(*raw) : std::int64_t{0};
    if (!delta || *delta < -RISE_DELTA_MAX || *delta > RISE_DELTA_MAX) {
        LOG.log_once(core::log::Level::Error, "invalid rise from " + state->client_id,
                     "Invalid delta in TRACKER_RISE from " + state->client_id);
        send_message(state, plain_error("Invalid delta"));
        return;
    }
    queue_input(state, tracker, std::nullopt, *delta);
}

void ServerCommands::video_subscribe(const ClientPtr& state, const core::JsonObject& msg) {
    const core::Json* enabled_field = msg.find("enabled");
    const bool enabled = enabled_field == nullptr || core::truthy(*enabled_field);
    std::int64_t port = 0;
    if (const core::Json* raw = msg.find("udp_port")) {
        if (const auto parsed = core::saturating_int(*raw)) {
            port = *parsed;
        } else {
            LOG.debug("Could not parse udp_port, using 0: {}", core::display_text(*raw));
        }
    }
    if (!enabled) port = 0;
    if (port < 0 || port > UDP_PORT_MAX) {
        send_message(state, plain_error("Invalid UDP port"));
        return;
    }
    std::string zone = core::strip_text(text_member(msg, "zone_id"));
    if (zone.empty()) zone = state->active_zone;
    // Frames of any other zone never come: a subscription to one is no subscription at all.
    if (port > 0 && !VideoRelay::carries(zone)) {
        send_message(state, plain_error("Unknown zone"));
        return;
    }
    state->video_udp_port = static_cast<int>(port);
    _relay.set_subscriber(state->client_id, core::strip_text(state->client_host), static_cast<int>(port),
                          zone);
    send_message(state, ack(port > 0 ? "video:" + std::to_string(port) : std::string("video:off")));
}

void ServerCommands::queue_input(const ClientPtr& state, const std::string& tracker,
                                 const std::optional<std::pair<double, double>>& move, std::int64_t rise) {
    if (_inputs.put(state, tracker, move, rise)) _outside.input_waiting();
}

void ServerCommands::log_selection(RemoteClientRecord& state, const char* what, const std::string& tracker,
                                   const std::string& detail) {
    const std::string client = who(state);
    // The tracker's name comes last: it is the one part that may hold anything.
    if (!_repeated_selections.count_after(client + '\n' + what + '\n' + tracker, _clock(), SELECTIONS_TOLD))
        return;
    LOG.info("Remote {} {} tracker '{}'{}", client, what, tracker, detail);
}

void ServerCommands::log_repeated_selections(bool all) {
    const auto counts = all ? _repeated_selections.take_all() : _repeated_selections.take_due(_clock());
    for (const auto& [key, times] : counts) {
        const auto first = key.find('\n');
        const auto second = key.find('\n', first + 1);
        LOG.info("Remote {} {} tracker '{}' {} more times within the last minute", key.substr(0, first),
                 key.substr(first + 1, second - first - 1), key.substr(second + 1), times);
    }
}

void ServerCommands::release_client_locks(const std::string& client_id, const std::string& who) {
    const std::vector<std::string> released = _snapshot.release_locks_of(client_id);
    if (released.empty()) return;
    for (const std::string& tracker : released)
        LOG.info("Remote {} let go of tracker '{}' on leaving", who, tracker);
    _outside.tracker_locks_changed();
    _clients.broadcast_server_state();
}

void ServerCommands::session_ended(const ClientPtr& state) {
    release_client_locks(state->client_id, who(*state));
    _relay.clear_client(state->client_id);
    LOG.forget_once("invalid move from " + state->client_id);
    LOG.forget_once("invalid rise from " + state->client_id);
}

}  // namespace spotwright::remote
