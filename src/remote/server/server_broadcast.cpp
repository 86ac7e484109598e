// The tracker list and the server state, sent to one client or to every authenticated one (the
// state through each session's own pacing), and the release of a departed client's tracker locks.
#include "core/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "remote/server/remote_tracker_server.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

}  // namespace

// Keeps the supplier's order and drops blank names. Stripping serves only the test: " A " is kept
// with its spaces, while "  " goes.
std::vector<std::string> RemoteTrackerServer::_trackers() const {
    if (!_services.tracker_supplier) return {};
    try {
        std::vector<std::string> kept;
        for (auto& name : _services.tracker_supplier()) {
            if (!core::strip_text(name).empty()) kept.push_back(std::move(name));
        }
        return kept;
    } catch (...) {
        // A supplier that throws counts as having no trackers, so the failure does not reach the
        // thread that is building or sending a message.
        LOG.log_exc(core::log::Level::Debug, "Tracker supplier raised an exception");
        return {};
    }
}

// The copied pointers keep the records alive, so callers can send without holding _clients_lock. A
// client may leave the table meanwhile and still be in the copy.
std::vector<ClientPtr> RemoteTrackerServer::_copy_clients() const {
    std::vector<ClientPtr> copy;
    std::lock_guard lock(_clients_lock);
    copy.reserve(_clients.size());
    for (const auto& [id, state] : _clients) copy.push_back(state);
    return copy;
}

void RemoteTrackerServer::_send_to_authorised(const Line& line) {
    for (const auto& state : _copy_clients()) {
        if (_is_authorised(*state)) _send_client_line(state, line);
    }
}

void RemoteTrackerServer::_broadcast_tracker_list() {
    _send_to_authorised(_list_and_state_lines().first);
}

// Returns the cached pair while the generation, the running flag and the tracker names are all
// unchanged, so many sessions asking for the same state share one encoding. The names are compared
// by value because they come afresh from the supplier on each call.
std::pair<RemoteTrackerServer::Line, RemoteTrackerServer::Line> RemoteTrackerServer::_list_and_state_lines() {
    // The generation is read first: what is built below is at least as new as it.
    const std::uint64_t generation = _state_generation.load();
    const bool running = _running.load();
    std::vector<std::string> names = _trackers();
    {
        std::lock_guard lock(_lines_lock);
        if (_state_line && _lines_generation == generation && _lines_running == running &&
            _lines_names == names)
            return {_list_line, _state_line};
    }
    core::JsonArray listed;
    for (const auto& name : names) listed.emplace_back(name);
    auto list_line = std::make_shared<const std::string>(
        encode_line(core::JsonObject{{"type", MessageType::TRACKER_LIST}, {"trackers", std::move(listed)}}));
    // Encoded without _lines_lock, since building takes other locks and calls the supplier. Two
    // threads may therefore build at the same time, which the check below settles.
    auto state_line = std::make_shared<const std::string>(encode_line(_build_server_state_message()));
    std::lock_guard lock(_lines_lock);
    // If a build begun at generation 7 ends after one of generation 8 was stored, 7 >= 8 fails and
    // the cache keeps the newer lines; the caller still gets its own. Equal generations do
    // replace, as the names or the running flag may differ.
    if (!_state_line || generation >= _lines_generation) {  // never an older build over a newer one
        _lines_generation = generation;
        _lines_running = running;
        _lines_names = std::move(names);
        _list_line = list_line;
        _state_line = state_line;
    }
    return {std::move(list_line), std::move(state_line)};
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
        // Only the pointer is copied under the lock; the array itself is copied after release.
        // _zones_list must never be null, as it is dereferenced unchecked.
        zones = _zones_list;
        locks = _tracker_locks;
    }
    input.zones = *zones;
    {
        std::lock_guard lock(_clients_lock);
        for (const auto& [tracker, holder] : locks) {
            const std::string holder_id = core::display_text(holder);
            const auto found = _clients.find(holder_id);
            // The two locks are taken one after the other, so a holder may have left the table
            // since the snapshot; its tracker is then reported as not locked.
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
    // Nothing is built here: each session builds (or shares) the state when it is its turn to send.
    for (const auto& state : _copy_clients()) {
        if (_is_authorised(*state)) _want_state(state);
    }
}

void RemoteTrackerServer::_want_state(const ClientPtr& state) {
    if (!state) return;
    {
        std::lock_guard lock(state->send_lock);
        // A request already pending absorbs later ones: ten changes before the session's next send
        // cause one wake-up and one state. Closed or overflowed sessions are skipped.
        if (!state->open || state->too_slow || state->state_wanted) return;
        state->state_wanted = true;
    }
    state->waker.wake();
}

void RemoteTrackerServer::_send_list_and_state(const ClientPtr& state) {
    // The list is sent right away, while the state is only requested and is built when the
    // session's turn comes, so it may be newer than this list.
    _send_client_line(state, _list_and_state_lines().first);
    _want_state(state);
}

void RemoteTrackerServer::_release_client_locks(const std::string& client_id, const std::string& who) {
    std::vector<std::string> released;
    {
        std::lock_guard lock(_snapshot_lock);
        // Walks the keys and looks each one up, because the loop erases entries as it goes.
        for (const auto& tracker : _tracker_locks.keys()) {
            const core::Json* holder = _tracker_locks.find(tracker);
            // Compares the holder as well, so a tracker that another client holds by now stays
            // locked.
            if (holder != nullptr && holder->is_string() && holder->as_string() == client_id) {
                _tracker_locks.erase(tracker);
                released.push_back(tracker);
            }
        }
    }
    // A client that held nothing leaves without a signal or a broadcast.
    if (released.empty()) return;
    for (const std::string& tracker : released)
        LOG.info("Remote {} let go of tracker '{}' on leaving", who, tracker);
    // These run after _snapshot_lock is released, because a slot connected to the signal may call
    // tracker_locks(), which takes that lock itself.
    _state_changed();
    emit tracker_locks_changed();
    broadcast_server_state();
}

std::vector<TrackerLock> RemoteTrackerServer::tracker_locks() const {
    core::JsonObject locks;
    {
        std::lock_guard lock(_snapshot_lock);
        locks = _tracker_locks;
    }
    std::vector<TrackerLock> out;
    std::lock_guard lock(_clients_lock);
    for (const auto& [tracker, holder] : locks) {
        const std::string holder_id = core::display_text(holder);
        const auto found = _clients.find(holder_id);
        // A lock whose client has left the table is on its way out with that client.
        if (found == _clients.end()) continue;
        // Gives id and operator name separately, with the name possibly empty, whereas the state
        // message merges them into one text.
        out.push_back({tracker, holder_id, found->second->client_host, found->second->operator_name});
    }
    return out;
}

}  // namespace spotwright::remote
