// The tracker list and the server state, sent to one client or to every authenticated one, and the
// release of a departed client's tracker locks.
#include "core/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "remote/server/remote_tracker_server.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

}  // namespace

std::vector<std::string> RemoteTrackerServer::_trackers() const {
    if (!_services.tracker_supplier) return {};
    try {
        std::vector<std::string> kept;
        for (auto& name : _services.tracker_supplier()) {
            if (!core::strip_text(name).empty()) kept.push_back(std::move(name));
        }
        return kept;
    } catch (...) {
        LOG.log_exc(core::log::Level::Debug, "Tracker supplier raised an exception");
        return {};
    }
}

std::vector<ClientPtr> RemoteTrackerServer::_copy_clients() const {
    std::vector<ClientPtr> copy;
    std::lock_guard lock(_clients_lock);
    copy.reserve(_clients.size());
    for (const auto& [id, state] : _clients) copy.push_back(state);
    return copy;
}

void RemoteTrackerServer::_send_to_authorised(const core::JsonObject& msg) {
    const std::string line = encode_line(msg);
    for (const auto& state : _copy_clients()) {
        if (_is_authorised(*state)) _send_client_line(state, line);
    }
}

void RemoteTrackerServer::_broadcast_tracker_list() {
    core::JsonArray names;
    for (auto& name : _trackers()) names.emplace_back(std::move(name));
    _send_to_authorised(
        core::JsonObject{{"type", MessageType::TRACKER_LIST}, {"trackers", std::move(names)}});
}

core::JsonObject RemoteTrackerServer::_build_server_state_message() const {
    ServerStateInput input;
    core::JsonObject locks;
    std::shared_ptr<const core::JsonArray> zones;
    {
        std::lock_guard lock(_snapshot_lock);
        input.tracker_positions = _tracker_positions;
        input.tracker_colors = _tracker_colors;
        input.tracker_rises = _tracker_rises;
        zones = _zones_list;
        locks = _tracker_locks;
    }
    input.zones = *zones;
    {
        std::lock_guard lock(_clients_lock);
        for (const auto& [tracker, holder] : locks) {
            const std::string holder_id = core::display_text(holder);
            const auto found = _clients.find(holder_id);
            if (found == _clients.end()) continue;
            const std::string& name = found->second->operator_name;
            input.tracker_locks.set(tracker, name.empty() ? holder_id : name);
        }
    }
    for (auto& name : _trackers()) input.trackers.emplace_back(std::move(name));
    input.remote_enabled = _running.load();
    return make_server_state_message(input);
}

void RemoteTrackerServer::broadcast_server_state() {
    _send_to_authorised(_build_server_state_message());
}

void RemoteTrackerServer::_release_client_locks(const std::string& client_id) {
    bool released = false;
    {
        std::lock_guard lock(_snapshot_lock);
        for (const auto& tracker : _tracker_locks.keys()) {
            const core::Json* holder = _tracker_locks.find(tracker);
            if (holder != nullptr && holder->is_string() && holder->as_string() == client_id) {
                _tracker_locks.erase(tracker);
                released = true;
            }
        }
    }
    if (released) broadcast_server_state();
}

}  // namespace spotwright::remote
