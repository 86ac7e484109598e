// What the tracker server is given to work with and the limits it keeps, shared by the server object
// and the parts it is made of.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "remote/server/jpeg_encoder.h"
#include "remote/server/tcp.h"

namespace spotwright::net {
class UdpSocket;
}

namespace spotwright::remote {

// Makes the relay's UDP socket; throws when it cannot.
using VideoSocketFactory = std::function<std::shared_ptr<net::UdpSocket>()>;

// The current tracker names, in their order. Called from any of the server's threads, never under a
// lock of the server; it must return a copy of its own.
using TrackerSupplier = std::function<std::vector<std::string>()>;
// Seconds on a monotonic clock.
using MonotonicClock = std::function<double()>;
// The steady clock in seconds: the server's clock unless it is given another, and the real time the
// pacing of what goes out on the wire runs on.
inline double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Starts a thread running `body`; throws std::system_error when it cannot, as std::thread does.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// What the server is given to work with. Empty members get the real ones: no trackers, the steady
// clock, open_tcp_listener, the libturbojpeg encoder, an unbound IPv4 UDP socket with a send buffer
// of VIDEO_SEND_BUFFER bytes, std::thread.
struct RemoteServerServices {
    TrackerSupplier tracker_supplier;
    MonotonicClock clock;
    ListenerFactory listener_factory;
    JpegEncoderFactory jpeg_encoder_factory;
    VideoSocketFactory video_socket_factory;
    ThreadStarter thread_starter;  // every thread of the server: accept, encode, sessions
};

inline constexpr int VIDEO_SEND_BUFFER = 1048576;

// The server's limits. The defaults are the ones in use; tests shorten them.
struct RemoteServerLimits {
    std::chrono::milliseconds accept_wait{300};
    std::chrono::milliseconds join_wait{500};
    // The server object's longest wait, as it goes, for the session threads still ending; those
    // past it are left to end on their own. Above flush_wait, so a session flushing its last lines
    // is waited for.
    std::chrono::milliseconds session_join_wait{2000};
    std::chrono::milliseconds encode_wait{500};  // the encode thread's longest wait for a frame
    std::chrono::milliseconds accept_retry{100};
    std::size_t max_line_bytes = 64 * 1024;
    std::size_t max_unsent_bytes = 256 * 1024;
    double hello_timeout_s = 2.0;  // a session that has not logged in is closed after this
    // Connections waiting for their hello, per peer address and in all; past either the oldest goes.
    std::size_t waiting_per_address = 8;
    std::size_t waiting_in_all = 64;
    std::chrono::milliseconds flush_wait{1000};
    // A client receives at most one server state per this interval (real time), always the newest.
    std::chrono::milliseconds state_interval{33};
    // Connections closed without logging in are logged as one count per address per this window.
    double quiet_connection_window_s = 60.0;
    // The session sockets: keep-alive, the bound on an unanswering peer that follows from it, and
    // the bytes that may wait unsent in the system (tcp.h).
    tcp::SessionSocketOptions session_socket{};
    // Failed logins per peer address.
    int login_failures_before_block = 3;
    double login_failure_window_s = 60.0;
    double login_block_first_s = 1.0;
    double login_block_max_s = 60.0;
    std::size_t login_addresses_kept = 1024;
    // The refusals of failed logins from one address leave at most one per this interval.
    double login_refusal_spacing_s = 0.25;
    // A session that once queued more than this hands the freed heap back to the system as it ends.
    std::size_t trim_after_unsent_bytes = 64 * 1024;
};

}  // namespace spotwright::remote
