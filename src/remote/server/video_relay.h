// The video relay: the clients subscribed to each zone's frames, the stream parameters, the newest
// frame of each zone waiting to be encoded, and the encode thread's loop that encodes each frame once
// as JPEG and sends its datagrams (video_datagram.h) from one UDP socket to every subscriber of the
// zone, in subscription order. Any thread; it locks itself. A blank zone id stands for the canvas's,
// "zone_0".
#pragma once

#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "remote/protocol.h"
#include "remote/server/jpeg_encoder.h"
#include "remote/server/send_time_ring.h"
#include "remote/server/server_run.h"
#include "remote/server/server_services.h"

namespace spotwright::net {
class UdpSocket;
}

namespace spotwright::remote {

class VideoRelay {
public:
    // zone id -> client id -> (host, port).
    using Subscribers = std::map<std::string, std::map<std::string, std::pair<std::string, int>>>;

    // `last_frame_id`: the id the frame ids count on from (the first frame sent has the next one).
    VideoRelay(JpegEncoderFactory encoders, VideoSocketFactory sockets, MonotonicClock clock,
               std::chrono::milliseconds encode_wait, std::uint32_t last_frame_id = 0);

    // Whether frames of the zone are ever relayed: only the canvas's (CANVAS_VIDEO_ZONE, which a
    // blank zone id stands for) are.
    static bool carries(const std::string& zone_id);

    // Subscribes the client to a zone at (host, udp_port); a port of 0 or less or an empty host
    // removes that one subscription (the zone stays, empty). A blank client id is ignored.
    void set_subscriber(const std::string& client_id, const std::string& host, int udp_port,
                        const std::string& zone_id = {});
    void clear_client(const std::string& client_id);
    void clear_subscribers();
    Subscribers subscribers() const;
    bool has_subscribers() const;

    // The JPEG quality (clamped to 30..95, default 78) and the width above which a frame is scaled
    // down (clamped to 320..1920, default 960); each may be a number or a text holding an integer, and
    // one without an integer form gives its default with a debug line.
    void set_stream_params(const core::Json& quality, const core::Json& max_width);
    int quality() const { return _quality.load(); }
    int max_width() const { return _max_width.load(); }

    // Queues the image as the zone's newest frame and wakes the encode thread; returns at once.
    // Ignored for a null image and for a zone without subscribers. A frame still queued for the zone
    // is replaced and never sent.
    void queue_frame(const QImage& image, const std::string& zone_id = {});
    // The zones with a frame waiting.
    std::size_t pending_frames() const;
    // The run ended: the waiting frames go, and the socket once a pass still sending lets it go.
    void end_run();

    // The encode thread's body: takes the newest frame of each zone, encodes it once and sends its
    // datagrams to the zone's subscribers, until the run stops. A failing step is logged once per
    // kind and the loop goes on.
    void run_encode_loop(const ServerRun& run);
    // Wakes the encode thread (the run stopped, or a frame waits).
    void wake();
    // Clears a wake left from an earlier run.
    void begin_run();

    // The relay socket, made on first use; null when it cannot be made (logged once until one is).
    std::shared_ptr<net::UdpSocket> ensure_socket();
    // The frame as JPEG, scaled to the maximum width when wider; empty when it cannot be encoded.
    std::vector<std::uint8_t> encode_frame(const QImage& image, JpegEncoder& encoder) const;

    // A frame went out to its zone's subscribers at `when` (monotonic seconds).
    void note_frame_sent(double when);
    // Frames per second over the last send times (SendTimeRing::rate).
    int frame_rate(double now) const;
    // The send times kept (at most SendTimeRing::CAPACITY).
    std::size_t send_times_kept() const;

private:
    // Set when a frame is queued and when the run stops; the encode thread waits on it.
    struct Event {
        std::mutex mutex;
        std::condition_variable cv;
        bool flag = false;
        void set();
        void clear();
        // True when set within `bound`.
        bool wait_for(std::chrono::milliseconds bound);
    };

    void encode_send_pass(JpegEncoder& encoder, std::string& step);
    // The zone's subscriber addresses in subscription order.
    std::vector<std::pair<std::string, int>> addresses_of(const std::string& zone) const;
    void send_frame(net::UdpSocket& sock, const std::vector<std::pair<std::string, int>>& addresses,
                    const std::vector<std::uint8_t>& jpeg);

    const JpegEncoderFactory _encoders;
    const VideoSocketFactory _sockets;
    const MonotonicClock _clock;
    const std::chrono::milliseconds _encode_wait;

    mutable std::mutex _lock;  // guards the subscriptions, the socket, the frame id and the send times
    Subscribers _subscribers;
    // zone id -> client id -> when it subscribed, so frames go out in subscription order.
    std::map<std::string, std::map<std::string, std::uint64_t>> _subscribe_order;
    std::uint64_t _subscriptions_made = 0;
    SendTimeRing _send_times;
    // Shared with a pass still sending, so the end of a run can drop it without closing it under
    // that pass.
    std::shared_ptr<net::UdpSocket> _socket;
    bool _socket_failure_logged = false;
    std::uint32_t _frame_id = 0;  // the id of the last frame sent; never reset

    mutable std::mutex _pending_lock;  // guards _pending
    // The newest frame of each zone, in the order the zones were first queued since the last take.
    std::vector<std::pair<std::string, QImage>> _pending;

    Event _trigger;
    // Replaced whole by the stream parameters; read without a lock.
    std::atomic<int> _quality{78};
    std::atomic<int> _max_width{960};
};

}  // namespace spotwright::remote
