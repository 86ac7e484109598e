// The remote tracker server's operations on its parts: security, the runtime snapshot and the
// broadcasts, the tracker locks, the video relay, and the diagnostics for the status displays.
#include <algorithm>
#include <set>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "remote/server/remote_tracker_server.h"
#include "remote/server/server_parts.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

}  // namespace

// A value that to_int or the clamp rejects by throwing counts as a limit of 1, so bad settings
// never stop the password from being applied.
void RemoteTrackerServer::set_security(const core::Json& max_clients, const std::string& password) {
    int limit = 1;
    try {
        limit = clamp_max_clients(core::to_int(max_clients));
    } catch (const std::exception& error) {
        LOG.debug("Could not parse max_clients, using default 1: {}", error.what());
        limit = 1;
    }
    // When admission returns false, no session is woken. Otherwise the wake is needed because a
    // logged-in session can sit in poll with no timeout: serve() tests is_authorised only at the
    // top of its loop, so an idle client would stay connected until its next traffic.
    if (!_parts->admission.set_security(limit, password)) return;
    // Every session authenticated before this password closes; the session thread decides, from the
    // generation its authentication was granted under, so a hello checked against the old digest at
    // this very moment is caught as well.
    for (const auto& state : _parts->clients.copy()) state->waker.wake();
}

int RemoteTrackerServer::max_clients() const {
    return _parts->admission.max_clients();
}

bool RemoteTrackerServer::password_required() const {
    return _parts->admission.password_required();
}

// Counts the places admission has given out, not the connections in the client table, so
// connections still waiting for their hello are not what this reports.
int RemoteTrackerServer::client_count() const {
    return static_cast<int>(_parts->admission.placed_count());
}

bool RemoteTrackerServer::_is_at_capacity() const {
    return _parts->admission.at_capacity();
}

// A plain yes or no: the generation the check fills in is dropped, and as no session is passed in,
// none is logged in by it.
bool RemoteTrackerServer::_check_password(const std::string& incoming_password) const {
    std::uint64_t generation = 0;
    return _parts->admission.check_password(incoming_password, generation);
}

std::vector<std::string> RemoteTrackerServer::_trackers() const {
    return _parts->outside.tracker_names();
}

void RemoteTrackerServer::_broadcast_tracker_list() {
    _parts->clients.broadcast_tracker_list();
}

// The names are fetched before state_message is entered, so the supplier runs under no lock the
// snapshot may take.
core::JsonObject RemoteTrackerServer::_build_server_state_message() const {
    return _parts->snapshot.state_message(_trackers());
}

void RemoteTrackerServer::broadcast_server_state() {
    _parts->clients.broadcast_server_state();
}

void RemoteTrackerServer::set_runtime_state(const std::optional<core::JsonObject>& tracker_positions,
                                            const std::optional<core::JsonObject>& tracker_colors,
                                            const std::optional<core::JsonObject>& tracker_rises,
                                            const std::optional<core::JsonArray>& zones) {
    _parts->snapshot.set(tracker_positions, tracker_colors, tracker_rises, zones);
    _state_pushed();
}

void RemoteTrackerServer::set_tracker_state(const TrackerPositions& positions, const TrackerRises* rises) {
    _parts->snapshot.set_tracker_state(positions, rises);
    _state_pushed();
}

// Goes straight to the broadcast, without the pruning and list comparison of _state_pushed. A
// tracker added or removed is therefore picked up here only at the next set_runtime_state or
// set_tracker_state.
void RemoteTrackerServer::move_tracker(const std::string& tracker, TrackerPosition at,
                                       const TrackerRises* rises) {
    _parts->snapshot.move_tracker(tracker, at, rises);
    broadcast_server_state();
}

// The common end of the two full pushes. The names are fetched once, so pruning and comparison
// work on the same list. Pruning comes first, so that the state broadcast at the end is asked for
// after the locks of vanished trackers are gone.
void RemoteTrackerServer::_state_pushed() {
    std::vector<std::string> names = _trackers();
    _prune_missing_trackers(names);
    // The comparison is exact, including order and surrounding blanks: going from A, B to B, A
    // sends the list again, while repeated pushes with the same names send only the state. No lock
    // is taken for the remembered list, so pushes must not overlap.
    if (names != _last_tracker_tuple) {
        _last_tracker_tuple = std::move(names);
        _broadcast_tracker_list();
    }
    broadcast_server_state();
}

// Reduces the names to a trimmed set, so " A ", "A" and "" leave just "A", and locks and
// selections are matched against trimmed names. An empty list gives an empty set, and both calls
// below still run with it.
void RemoteTrackerServer::_prune_missing_trackers(const std::vector<std::string>& available) {
    std::set<std::string> names;
    for (const auto& name : available) {
        std::string trimmed = core::strip_text(name);
        if (!trimmed.empty()) names.insert(std::move(trimmed));
    }
    const bool locks_changed = _parts->snapshot.keep_only(names);
    if (locks_changed) emit tracker_locks_changed();
    // Kept as a statement of its own: folded into the || below, it would be skipped whenever a
    // lock had changed, leaving clients with selections of removed trackers.
    const bool selections_changed = _parts->clients.clear_missing_selections(names);
    if (locks_changed || selections_changed)
        LOG.info("Pruned remote tracker selections for removed trackers");
}

std::vector<TrackerLock> RemoteTrackerServer::tracker_locks() const {
    return _parts->snapshot.locks();
}

void RemoteTrackerServer::_set_video_subscriber(const std::string& client_id, const std::string& host,
                                                int udp_port, const std::string& zone_id) {
    _parts->relay.set_subscriber(client_id, host, udp_port, zone_id);
}

std::map<std::string, std::map<std::string, std::pair<std::string, int>>>
RemoteTrackerServer::video_subscribers() const {
    return _parts->relay.subscribers();
}

bool RemoteTrackerServer::has_video_subscribers() const {
    return _parts->relay.has_subscribers();
}

void RemoteTrackerServer::_clear_client_video_subscriptions(const std::string& client_id) {
    _parts->relay.clear_client(client_id);
}

void RemoteTrackerServer::set_video_stream_params(const core::Json& quality, const core::Json& max_width) {
    _parts->relay.set_stream_params(quality, max_width);
}

// Frames arriving while the server is not running are dropped before the relay sees them.
// Otherwise the frame is only queued here; the encoding is not done in this call.
void RemoteTrackerServer::broadcast_video_frame(const QImage& image, const std::string& zone_id) {
    if (!_running.load()) return;
    _parts->relay.queue_frame(image, zone_id);
}

std::vector<std::uint8_t> RemoteTrackerServer::_encode_frame(const QImage& image,
                                                             JpegEncoder& encoder) const {
    return _parts->relay.encode_frame(image, encoder);
}

void RemoteTrackerServer::_note_video_frame_sent(double when) {
    _parts->relay.note_frame_sent(when);
}

// The reference points into the shared parts, so it must not be used after they are gone.
const VideoRelay& RemoteTrackerServer::video_relay() const {
    return _parts->relay;
}

// Collects values from parts that each guard their own, with no lock over the whole, so entries
// may be moments apart while clients come and go.
core::JsonObject RemoteTrackerServer::diagnostics() const {
    core::JsonArray clients;
    for (const auto& state : _parts->clients.in_connection_order()) {
        // A connection that has not logged in is no client of the program's screens.
        if (!state->counted.load()) continue;
        std::string tracker;
        std::string operator_name;
        {
            // Held just long enough to copy the two strings, so that admission is not asked about
            // the session under its selection lock.
            std::lock_guard lock(state->selection_lock);
            tracker = state->tracker;
            operator_name = state->operator_name;
        }
        clients.emplace_back(core::JsonObject{{"client_id", state->client_id},
                                              {"tracker", std::move(tracker)},
                                              {"authenticated", _parts->admission.is_authorised(*state)},
                                              {"operator", std::move(operator_name)}});
    }
    const auto [host, port] = endpoint();
    // Taken before the list is moved into the record. It counts the clients listed here rather
    // than asking client_count(), so the number and the list in one record agree.
    const auto count = static_cast<long long>(clients.size());
    const VideoRelay& relay = _parts->relay;
    core::JsonObject record{
        {"running", _running.load()},
        {"bind_host", host},
        {"control_port", port},
        {"client_count", count},
        {"max_clients", _parts->admission.max_clients()},
        {"password_required", _parts->admission.password_required()},
        {"video_quality", relay.quality()},
        {"video_max_width", relay.max_width()},
        {"video_fps", relay.frame_rate(_services.clock())},
        {"clients", std::move(clients)},
    };
    // The key is present only when there is a problem to tell, so readers must take its absence as
    // none.
    if (!_listen_problem.empty()) record.set("listen_problem", _listen_problem);
    return record;
}

}  // namespace spotwright::remote
