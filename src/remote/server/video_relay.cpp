// The video relay's subscriptions, stream parameters, frame queue, socket and JPEG encoding.
#include "remote/server/video_relay.h"

#include <QImage>
#include <algorithm>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "net/udp_socket.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

std::string video_zone(const std::string& zone_id) {
    // The stripped id is the key of the subscriber, order and pending entries, so each method that
    // takes a zone has to pass it through here first.
    std::string zone = core::strip_text(zone_id);
    if (zone.empty()) zone = CANVAS_VIDEO_ZONE;
    return zone;
}

int parse_stream_param(const core::Json& value, int fallback, const char* name) {
    try {
        const std::int64_t parsed = core::to_int(value);
        // Cut to a range that fits an int before the cast; the real limits are applied in
        // set_stream_params.
        return static_cast<int>(std::clamp<std::int64_t>(parsed, -1'000'000, 1'000'000));
    } catch (const std::exception& error) {
        LOG.debug("Could not parse video {}, using default {}: {}", name, fallback, error.what());
        return fallback;
    }
}

}  // namespace

// The factories and the clock are only stored here. No socket is opened until ensure_socket is
// first called, so a failure to make one does not surface from the constructor.
VideoRelay::VideoRelay(JpegEncoderFactory encoders, VideoSocketFactory sockets, MonotonicClock clock,
                       std::chrono::milliseconds encode_wait, std::uint32_t last_frame_id)
    : _encoders(std::move(encoders)),
      _sockets(std::move(sockets)),
      _clock(std::move(clock)),
      _encode_wait(encode_wait),
      _frame_id(last_frame_id) {}

bool VideoRelay::carries(const std::string& zone_id) {
    // The id is normalised first, so a blank one counts as the canvas zone.
    return video_zone(zone_id) == CANVAS_VIDEO_ZONE;
}

void VideoRelay::Event::set() {
    {
        std::lock_guard lock(mutex);
        flag = true;
    }
    // Notified after the mutex is released, so a woken waiter does not run straight into a held
    // lock.
    cv.notify_all();
}

void VideoRelay::Event::clear() {
    std::lock_guard lock(mutex);
    flag = false;
}

bool VideoRelay::Event::wait_for(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex);
    // The predicate absorbs spurious wake-ups and sees a flag raised before the call. Nothing here
    // lowers the flag; that is left to clear.
    return cv.wait_for(lock, bound, [this] { return flag; });
}

void VideoRelay::set_subscriber(const std::string& client_id, const std::string& host, int udp_port,
                                const std::string& zone_id) {
    const std::string id = core::strip_text(client_id);
    if (id.empty()) return;
    const std::string zone = video_zone(zone_id);
    std::lock_guard lock(_lock);
    if (udp_port > 0 && !host.empty()) {
        auto& subscribers = _subscribers[zone];
        // Tested before the address is written below, since that write makes the id present and a
        // new client would then get no number.
        if (!subscribers.contains(id)) _subscribe_order[zone][id] = ++_subscriptions_made;
        subscribers[id] = {host, udp_port};
    } else if (const auto found = _subscribers.find(zone); found != _subscribers.end()) {
        // The zone was looked up with find rather than indexed, so unsubscribing from an unknown
        // zone adds no empty entries to either map.
        found->second.erase(id);
        _subscribe_order[zone].erase(id);
    }
}

VideoRelay::Subscribers VideoRelay::subscribers() const {
    std::lock_guard lock(_lock);
    // A copy, so the caller can go through it without _lock while subscriptions change.
    return _subscribers;
}

bool VideoRelay::has_subscribers() const {
    std::lock_guard lock(_lock);
    return std::any_of(_subscribers.begin(), _subscribers.end(),
                       [](const auto& zone) { return !zone.second.empty(); });
}

void VideoRelay::clear_client(const std::string& client_id) {
    const std::string id = core::strip_text(client_id);
    if (id.empty()) return;
    std::lock_guard lock(_lock);
    // Goes through every zone, unlike an unsubscribe in set_subscriber, which touches one. The
    // order entries go under the same lock, so a client that subscribes again is numbered afresh.
    for (auto& [zone, subscribers] : _subscribers) subscribers.erase(id);
    for (auto& [zone, order] : _subscribe_order) order.erase(id);
}

void VideoRelay::clear_subscribers() {
    std::lock_guard lock(_lock);
    _subscribers.clear();
    _subscribe_order.clear();
}

void VideoRelay::set_stream_params(const core::Json& quality, const core::Json& max_width) {
    // The fallback takes the place of a value that cannot be read, while a readable one out of
    // range moves to the nearest limit: a width of 5000 becomes 1920, not 960.
    const int q = std::clamp(parse_stream_param(quality, 78, "quality"), 30, 95);
    const int w = std::clamp(parse_stream_param(max_width, 960, "max_width"), 320, 1920);
    std::lock_guard lock(_lock);
    _quality.store(q);
    _max_width.store(w);
}

void VideoRelay::queue_frame(const QImage& image, const std::string& zone_id) {
    if (image.isNull()) return;
    const std::string zone = video_zone(zone_id);
    {
        // _lock covers only this test. The last subscriber may leave before the frame is queued,
        // so a pending frame does not prove that its zone still has one.
        std::lock_guard lock(_lock);
        const auto found = _subscribers.find(zone);
        if (found == _subscribers.end() || found->second.empty()) return;
    }
    {
        std::lock_guard lock(_pending_lock);
        const auto slot = std::find_if(_pending.begin(), _pending.end(),
                                       [&](const auto& entry) { return entry.first == zone; });
        if (slot != _pending.end()) {
            // The zone keeps its position in the queue, so frequent frames do not push it behind
            // the others. QImage shares its pixels until one side writes, so this assignment stays
            // short under the lock.
            slot->second = image;
        } else {
            _pending.emplace_back(zone, image);
        }
    }
    // Raised only once the frame is in the list, so a thread woken by it finds the frame there.
    _trigger.set();
}

std::size_t VideoRelay::pending_frames() const {
    std::lock_guard lock(_pending_lock);
    return _pending.size();
}

// Drops the waiting frames, so the next run does not begin with old pictures, and gives up the
// socket, which ensure_socket makes anew when asked. Subscriptions are left as they are.
void VideoRelay::end_run() {
    {
        std::lock_guard lock(_pending_lock);
        _pending.clear();
    }
    // A pass still sending keeps its own reference; the socket closes when it lets go.
    std::lock_guard lock(_lock);
    _socket.reset();
}

void VideoRelay::wake() {
    // Raises the trigger without queuing anything, so whoever waits on it must be ready to find no
    // pending frame.
    _trigger.set();
}

void VideoRelay::begin_run() {
    // The trigger outlives a run, and one still raised from the last would make the first wait of
    // the new run return at once.
    _trigger.clear();
}

std::shared_ptr<net::UdpSocket> VideoRelay::ensure_socket() {
    std::lock_guard lock(_lock);
    // An existing socket is reused until end_run resets it.
    if (_socket) return _socket;
    try {
        _socket = _sockets();
    } catch (const std::exception& error) {
        _socket.reset();
        // Once per failing stretch: the next pass tries again, and a socket that is made re-arms it.
        if (!_socket_failure_logged) LOG.error("Failed to create video UDP socket: {}", error.what());
        _socket_failure_logged = true;
        return nullptr;
    }
    if (_socket) _socket_failure_logged = false;
    return _socket;
}

std::vector<std::uint8_t> VideoRelay::encode_frame(const QImage& image, JpegEncoder& encoder) const {
    QImage frame = image;
    if (frame.isNull()) return {};
    // A limit of at least 320 also keeps the target width of the scaling above zero.
    const int max_w = std::max(320, _max_width.load());
    const int quality = std::clamp(_quality.load(), 30, 95);
    if (frame.width() > max_w) frame = frame.scaledToWidth(max_w, Qt::SmoothTransformation);
    return encoder.encode(frame, quality);
}

void VideoRelay::note_frame_sent(double when) {
    // The send times share _lock with the subscriptions, so a frame can be noted on one thread
    // while another asks for the rate.
    std::lock_guard lock(_lock);
    _send_times.push(when);
}

int VideoRelay::frame_rate(double now) const {
    std::lock_guard lock(_lock);
    return _send_times.rate(now);
}

std::size_t VideoRelay::send_times_kept() const {
    std::lock_guard lock(_lock);
    return _send_times.size();
}

}  // namespace spotwright::remote
