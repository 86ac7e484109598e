// The video relay's subscriptions.
#include "core/text.h"
#include "remote/server/remote_tracker_server.h"

namespace spotwright::remote {

void RemoteTrackerServer::_set_video_subscriber(const std::string& client_id, const std::string& host,
                                                int udp_port, const std::string& zone_id) {
    const std::string id = core::strip_text(client_id);
    if (id.empty()) return;
    std::string zone = core::strip_text(zone_id);
    if (zone.empty()) zone = "zone_0";
    std::lock_guard lock(_video_lock);
    if (udp_port > 0 && !host.empty()) {
        _video_subscribers[zone][id] = {host, udp_port};
    } else if (const auto found = _video_subscribers.find(zone); found != _video_subscribers.end()) {
        found->second.erase(id);
    }
}

std::map<std::string, std::map<std::string, std::pair<std::string, int>>>
RemoteTrackerServer::video_subscribers() const {
    std::lock_guard lock(_video_lock);
    return _video_subscribers;
}

void RemoteTrackerServer::_clear_client_video_subscriptions(const std::string& client_id) {
    const std::string id = core::strip_text(client_id);
    if (id.empty()) return;
    std::lock_guard lock(_video_lock);
    for (auto& [zone, subscribers] : _video_subscribers) subscribers.erase(id);
}

void RemoteTrackerServer::_clear_video_subscribers() {
    std::lock_guard lock(_video_lock);
    _video_subscribers.clear();
}

}  // namespace spotwright::remote
