// The video relay's subscriptions, stream parameters, frame queue, socket and JPEG encoding.
#include <QImage>
#include <algorithm>

#include "core/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "net/udp_socket.h"
#include "remote/server/remote_tracker_server.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

// Subscriptions and frames both pass their zone through here, so they meet under the same key; an
// id that strips to nothing counts as "zone_0".
std::string video_zone(const std::string& zone_id) {
    std::string zone = core::strip_text(zone_id);
    if (zone.empty()) zone = "zone_0";
    return zone;
}

// The clamp comes before the narrowing, so a 64-bit value cannot wrap: 5000000000 becomes 1000000,
// which the caller's own limits then cut further. A value that to_int throws on gives `fallback`;
// `name` serves only the log line.
int parse_stream_param(const core::Json& value, int fallback, const char* name) {
    try {
        const std::int64_t parsed = core::to_int(value);
        return static_cast<int>(std::clamp<std::int64_t>(parsed, -1'000'000, 1'000'000));
    } catch (const std::exception& error) {
        LOG.debug("Could not parse video {}, using default {}: {}", name, fallback, error.what());
        return fallback;
    }
}

}  // namespace

void RemoteTrackerServer::Event::set() {
    {
        // The flag changes under the mutex, so a waiter that has just found it down cannot miss
        // the notify before it sleeps.
        std::lock_guard lock(mutex);
        flag = true;
    }
    cv.notify_all();
}

void RemoteTrackerServer::Event::clear() {
    std::lock_guard lock(mutex);
    flag = false;
}

// A set made before the wait counts too. The flag stays up after a successful wait, so later waits
// return at once until clear is called; false means the bound passed with the flag down.
bool RemoteTrackerServer::Event::wait_for(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, bound, [this] { return flag; });
}

void RemoteTrackerServer::_set_video_subscriber(const std::string& client_id, const std::string& host,
                                                int udp_port, const std::string& zone_id) {
    const std::string id = core::strip_text(client_id);
    if (id.empty()) return;
    const std::string zone = video_zone(zone_id);
    std::lock_guard lock(_video_lock);
    // A usable address adds the client or updates its address; a port of 0 or below, or an empty
    // host, unsubscribes it from this zone only.
    if (udp_port > 0 && !host.empty()) {
        auto& subscribers = _video_subscribers[zone];
        // The number is given only on entry: a client that sends a new port keeps its old one,
        // while a client that left and came back gets a higher one.
        if (!subscribers.contains(id)) _video_subscribe_order[zone][id] = ++_video_subscriptions_made;
        subscribers[id] = {host, udp_port};
    } else if (const auto found = _video_subscribers.find(zone); found != _video_subscribers.end()) {
        found->second.erase(id);
        _video_subscribe_order[zone].erase(id);
    }
}

std::map<std::string, std::map<std::string, std::pair<std::string, int>>>
RemoteTrackerServer::video_subscribers() const {
    std::lock_guard lock(_video_lock);
    return _video_subscribers;
}

bool RemoteTrackerServer::has_video_subscribers() const {
    std::lock_guard lock(_video_lock);
    // Unsubscribing leaves an empty map under the zone, so a zone being present proves nothing and
    // its contents are checked.
    return std::any_of(_video_subscribers.begin(), _video_subscribers.end(),
                       [](const auto& zone) { return !zone.second.empty(); });
}

void RemoteTrackerServer::_clear_client_video_subscriptions(const std::string& client_id) {
    const std::string id = core::strip_text(client_id);
    if (id.empty()) return;
    std::lock_guard lock(_video_lock);
    for (auto& [zone, subscribers] : _video_subscribers) subscribers.erase(id);
    for (auto& [zone, order] : _video_subscribe_order) order.erase(id);
}

void RemoteTrackerServer::_clear_video_subscribers() {
    std::lock_guard lock(_video_lock);
    _video_subscribers.clear();
    _video_subscribe_order.clear();
}

void RemoteTrackerServer::set_video_stream_params(const core::Json& quality, const core::Json& max_width) {
    // An unreadable quality falls back to 78, and the clamp holds a readable one within 30..95, so
    // 200 becomes 95 and 5 becomes 30.
    const int q = std::clamp(parse_stream_param(quality, 78, "quality"), 30, 95);
    const int w = std::clamp(parse_stream_param(max_width, 960, "max_width"), 320, 1920);
    std::lock_guard lock(_video_lock);
    _video_quality.store(q);
    _video_max_width.store(w);
}

void RemoteTrackerServer::broadcast_video_frame(const QImage& image, const std::string& zone_id) {
    if (!_running.load() || image.isNull()) return;
    const std::string zone = video_zone(zone_id);
    {
        // Checked first, so a frame for a zone without subscribers is not queued. This lock is
        // released before _pending_frames_lock is taken, so the two are not nested here.
        std::lock_guard lock(_video_lock);
        const auto found = _video_subscribers.find(zone);
        if (found == _video_subscribers.end() || found->second.empty()) return;
    }
    {
        std::lock_guard lock(_pending_frames_lock);
        const auto slot = std::find_if(_pending_frames.begin(), _pending_frames.end(),
                                       [&](const auto& entry) { return entry.first == zone; });
        if (slot != _pending_frames.end()) {
            // One slot per zone bounds the queue: if A is still waiting when B arrives for the
            // same zone, only B remains.
            slot->second = image;
        } else {
            _pending_frames.emplace_back(zone, image);
        }
    }
    _encode_trigger.set();
}

std::shared_ptr<net::UdpSocket> RemoteTrackerServer::_ensure_video_socket() {
    // The factory runs under _video_lock, so two callers cannot each make a socket. The caller
    // gets its own reference, or null when the factory threw.
    std::lock_guard lock(_video_lock);
    if (_video_sock) return _video_sock;
    try {
        _video_sock = _services.video_socket_factory();
    } catch (const std::exception& error) {
        _video_sock.reset();
        // Once per failing stretch: the next pass tries again, and a socket that is made re-arms it.
        if (!_video_sock_failure_logged) LOG.error("Failed to create video UDP socket: {}", error.what());
        _video_sock_failure_logged = true;
        return nullptr;
    }
    if (_video_sock) _video_sock_failure_logged = false;
    return _video_sock;
}

std::vector<std::uint8_t> RemoteTrackerServer::_encode_frame(const QImage& image,
                                                             JpegEncoder& encoder) const {
    QImage frame = image;
    if (frame.isNull()) return {};
    const int max_w = std::max(320, _video_max_width.load());
    const int quality = std::clamp(_video_quality.load(), 30, 95);
    // Only shrinks, and keeps the aspect ratio: with a limit of 960, a 1920x1080 image becomes
    // 960x540, while one 640 wide keeps its size.
    if (frame.width() > max_w) frame = frame.scaledToWidth(max_w, Qt::SmoothTransformation);
    return encoder.encode(frame, quality);
}

}  // namespace spotwright::remote
