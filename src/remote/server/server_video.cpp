// The video relay's subscriptions.
#include "core/text.h"
#include "remote/server/remote_tracker_server.h"

namespace spotwright::remote {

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
