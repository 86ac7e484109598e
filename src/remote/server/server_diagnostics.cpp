// The server's state as one plain record, for the status displays.
#include <algorithm>

#include "remote/server/remote_tracker_server.h"

namespace spotwright::remote {

// Builds the record in steps, each under the one lock it needs and none held while another is
// taken here, so the parts may stem from slightly different moments. Connections that have not
// logged in are listed and counted too, told apart by `authenticated`.
core::JsonObject RemoteTrackerServer::diagnostics() const {
    std::vector<std::pair<std::uint64_t, ClientPtr>> entries;
    {
        std::lock_guard lock(_clients_lock);
        entries.reserve(_clients.size());
        // The copied ClientPtr keeps a record alive when its session leaves the table after the
        // lock is gone.
        for (const auto& [id, state] : _clients) entries.emplace_back(state->order, state);
    }
    // By `order`, not by place in the table: orders 7, 3, 5 are listed as 3, 5, 7.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    core::JsonArray clients;
    for (const auto& [order, state] : entries) {
        std::string tracker;
        {
            std::lock_guard lock(state->selection_lock);
            tracker = state->tracker;
        }
        clients.emplace_back(core::JsonObject{{"client_id", state->client_id},
                                              {"tracker", std::move(tracker)},
                                              {"authenticated", _is_authorised(*state)}});
    }
    int max_clients = 0;
    bool password = false;
    {
        std::lock_guard lock(_settings_lock);
        max_clients = _max_clients;
        password = _password_set;
    }
    const double now = _now();
    int fps = 0;
    {
        std::lock_guard lock(_video_lock);
        fps = _video_send_times.rate(now);
    }
    const auto [host, port] = endpoint();
    // Taken before `clients` is moved into the record, and from the same list, so the two agree.
    const auto count = static_cast<long long>(clients.size());
    return core::JsonObject{
        {"running", _running.load()},
        {"bind_host", host},
        {"control_port", port},
        {"client_count", count},
        {"max_clients", max_clients},
        {"password_required", password},
        {"video_quality", _video_quality.load()},
        {"video_max_width", _video_max_width.load()},
        {"video_fps", fps},
        {"clients", std::move(clients)},
    };
}

// `when` has to come from the same clock as _now(), since diagnostics() works out the rate from
// both.
void RemoteTrackerServer::_note_video_frame_sent(double when) {
    std::lock_guard lock(_video_lock);
    _video_send_times.push(when);
}

}  // namespace spotwright::remote
