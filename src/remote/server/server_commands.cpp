// The commands of an authenticated client: tracker selection with its exclusive lock, tracker move
// and rise (handed to the GUI thread through the input slots), and the video subscription.
#include <QMetaObject>
#include <cmath>
#include <limits>

#include "core/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "remote/server/remote_tracker_server.h"
#include "remote/server/server_fields.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

using detail::text_member;

constexpr std::int64_t INT_MIN_64 = std::numeric_limits<int>::min();
constexpr std::int64_t INT_MAX_64 = std::numeric_limits<int>::max();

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

// An integer: a number truncated toward zero, a boolean, or a text holding a decimal integer. A
// finite float beyond 64 bits saturates; NaN, the infinities and other values give nothing.
std::optional<std::int64_t> integer_of(const core::Json& value) {
    if (value.is_double()) {
        const double number = value.as_double();
        if (!std::isfinite(number)) return std::nullopt;
        if (number >= core::INT64_SATURATION_BOUND) return std::numeric_limits<std::int64_t>::max();
        if (number <= -core::INT64_SATURATION_BOUND) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(number);
    }
    if (value.is_array() || value.is_object() || value.is_null()) return std::nullopt;
    return core::loose_int(value);
}

std::int64_t clamp_to_int(std::int64_t value) {
    return std::max(INT_MIN_64, std::min(INT_MAX_64, value));
}

}  // namespace

bool RemoteTrackerServer::_handle_command(const std::string& client_id, const ClientPtr& state,
                                          const std::string& type, const core::JsonObject& msg) {
    if (type == MessageType::SELECT_TRACKER) {
        _select_tracker(client_id, state, msg);
    } else if (type == MessageType::TRACKER_MOVE) {
        _tracker_move(client_id, state, msg);
    } else if (type == MessageType::TRACKER_RISE) {
        _tracker_rise(client_id, state, msg);
    } else if (type == MessageType::VIDEO_SUBSCRIBE) {
        _video_subscribe(client_id, state, msg);
    } else {
        _send_client(state, plain_error("Unknown message type: " + type));
    }
    return true;
}

void RemoteTrackerServer::_select_tracker(const std::string& client_id, const ClientPtr& state,
                                          const core::JsonObject& msg) {
    const std::string name = core::strip_text(text_member(msg, "tracker"));
    if (!name.empty()) {
        const auto names = _trackers();
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            _send_client(state, core::JsonObject{{"type", MessageType::ERROR},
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

    // The holder test, the taking of the new lock and the release of the previous one happen under
    // one hold: a refused select keeps both the previous lock and the selection.
    std::string holder;
    bool locks_changed = false;
    bool took = false;
    bool let_go = false;  // of the previous selection's lock
    {
        std::lock_guard lock(_snapshot_lock);
        if (!name.empty()) {
            const core::Json* current = _tracker_locks.find(name);
            const std::string current_id = current ? core::display_text(*current) : std::string();
            if (current && !current_id.empty() && current_id != client_id) {
                holder = current_id;
            } else {
                took = current_id != client_id;
                locks_changed = took;
                _tracker_locks.set(name, client_id);
            }
        }
        if (holder.empty() && !previous.empty() && previous != name) {
            const core::Json* old = _tracker_locks.find(previous);
            if (old && old->is_string() && old->as_string() == client_id) {
                _tracker_locks.erase(previous);
                locks_changed = true;
                let_go = true;
            }
        }
    }
    if (locks_changed) emit tracker_locks_changed();
    if (let_go) LOG.info("Remote {} let go of tracker '{}'", _who(*state), previous);
    if (took) LOG.info("Remote {} took tracker '{}'", _who(*state), name);
    if (!holder.empty()) {
        std::string holder_name;
        {
            std::lock_guard lock(_clients_lock);
            const auto found = _clients.find(holder);
            if (found != _clients.end()) holder_name = found->second->operator_name;
        }
        if (holder_name.empty()) holder_name = holder;
        LOG.info("Remote {} was refused tracker '{}': held by '{}'", _who(*state), name, holder_name);
        _send_client(state, core::JsonObject{{"type", MessageType::ERROR},
                                             {"code", ErrorCode::TRACKER_LOCKED},
                                             {"message", "Locked by " + holder_name}});
        return;
    }
    {
        std::lock_guard lock(state->selection_lock);
        state->tracker = name;
    }
    _state_changed();
    _send_client(state, ack("tracker:" + name));
    broadcast_server_state();
}

std::string RemoteTrackerServer::_who(const RemoteClientRecord& state) const {
    std::string name;
    {
        std::lock_guard lock(_clients_lock);
        name = state.operator_name;
    }
    return name.empty() ? "client " + state.client_id : "operator '" + name + "' (" + state.client_id + ")";
}

std::string RemoteTrackerServer::_selected_tracker_or_reply(const ClientPtr& state) {
    std::string tracker;
    {
        std::lock_guard lock(state->selection_lock);
        tracker = core::strip_text(state->tracker);
    }
    if (tracker.empty()) _send_client(state, plain_error("No tracker selected"));
    return tracker;
}

void RemoteTrackerServer::_tracker_move(const std::string& client_id, const ClientPtr& state,
                                        const core::JsonObject& msg) {
    const std::string tracker = _selected_tracker_or_reply(state);
    if (tracker.empty()) return;
    const auto nx = coordinate(msg, "nx");
    const auto ny = coordinate(msg, "ny");
    if (!nx || !ny) {
        LOG.log_once(core::log::Level::Error, "invalid move from " + client_id,
                     "Invalid coordinates in TRACKER_MOVE from " + client_id);
        _send_client(state, plain_error("Invalid coordinates"));
        return;
    }
    _queue_input(state, tracker, std::pair{*nx, *ny}, 0);
}

void RemoteTrackerServer::_tracker_rise(const std::string& client_id, const ClientPtr& state,
                                        const core::JsonObject& msg) {
    const std::string tracker = _selected_tracker_or_reply(state);
    if (tracker.empty()) return;
    const core::Json* raw = msg.find("delta");
    const std::optional<std::int64_t> delta = raw ? integer_of(*raw) : std::int64_t{0};
    if (!delta) {
        LOG.log_once(core::log::Level::Error, "invalid rise from " + client_id,
                     "Invalid delta in TRACKER_RISE from " + client_id);
        _send_client(state, plain_error("Invalid delta"));
        return;
    }
    _queue_input(state, tracker, std::nullopt, clamp_to_int(*delta));
}

void RemoteTrackerServer::_video_subscribe(const std::string& client_id, const ClientPtr& state,
                                           const core::JsonObject& msg) {
    const core::Json* enabled_field = msg.find("enabled");
    const bool enabled = enabled_field == nullptr || core::truthy(*enabled_field);
    std::int64_t port = 0;
    if (const core::Json* raw = msg.find("udp_port")) {
        if (const auto parsed = integer_of(*raw)) {
            port = *parsed;
        } else {
            LOG.debug("Could not parse udp_port, using 0: {}", core::display_text(*raw));
        }
    }
    if (!enabled) port = 0;
    if (port < 0 || port > 65535) {
        _send_client(state, plain_error("Invalid UDP port"));
        return;
    }
    std::string zone = core::strip_text(text_member(msg, "zone_id"));
    if (zone.empty()) zone = state->active_zone;
    state->video_udp_port = static_cast<int>(port);
    _set_video_subscriber(client_id, core::strip_text(state->client_host), static_cast<int>(port), zone);
    _send_client(state, ack(port > 0 ? "video:" + std::to_string(port) : std::string("video:off")));
}

void RemoteTrackerServer::_queue_input(const ClientPtr& state, const std::string& tracker,
                                       const std::optional<std::pair<double, double>>& move,
                                       std::int64_t rise) {
    bool enlist = false;
    {
        std::lock_guard lock(state->input_lock);
        InputSlot* slot = nullptr;
        for (auto& candidate : state->input_slots) {
            if (candidate.tracker == tracker) slot = &candidate;
        }
        if (slot == nullptr) {
            slot = &state->input_slots.emplace_back();
            slot->tracker = tracker;
        }
        if (move) {
            slot->has_move = true;
            slot->nx = move->first;
            slot->ny = move->second;
        } else {
            slot->has_rise = true;
            slot->rise = clamp_to_int(slot->rise + rise);
        }
        enlist = !state->input_queued;
        state->input_queued = true;
    }
    // The server-wide lock only once per client and delivery, however fast the client sends.
    if (!enlist) return;
    bool post = false;
    {
        std::lock_guard lock(_input_lock);
        _input_clients.push_back(state);
        post = !_delivery_posted;
        _delivery_posted = true;
    }
    if (post)
        QMetaObject::invokeMethod(
            this, [this] { _deliver_input(); }, Qt::QueuedConnection);
}

void RemoteTrackerServer::_deliver_input() {
    std::vector<ClientPtr> clients;
    {
        std::lock_guard lock(_input_lock);
        clients.swap(_input_clients);
        _delivery_posted = false;
    }
    for (const auto& state : clients) {
        std::vector<InputSlot> filled;
        {
            std::lock_guard lock(state->input_lock);
            filled.swap(state->input_slots);
            state->input_queued = false;
        }
        const QString id = QString::fromStdString(state->client_id);
        for (const auto& slot : filled) {
            const QString tracker = QString::fromStdString(slot.tracker);
            if (slot.has_move) emit tracker_move_received(id, tracker, slot.nx, slot.ny);
            if (slot.has_rise) emit tracker_rise_received(id, tracker, static_cast<int>(slot.rise));
        }
    }
}

}  // namespace spotwright::remote
