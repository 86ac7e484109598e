// The one sACN receive socket of the process: UDP bound to 0.0.0.0 on the sACN port, a receive
// thread that hands every datagram to every registered listener, the multicast memberships of the
// socket, and a no-data watchdog that re-issues the memberships after more than 30 s of silence.
//
// One socket for every receiver: several sockets sharing the port would compete for multicast
// delivery (some systems deliver a datagram only to the newest socket). Receivers acquire the endpoint
// when built and release it once when closed; the last release closes it.
//
// A socket holds only so many memberships (read from the system, 20 where it does not say). When the
// first socket is full the endpoint opens further ones on the same port, each receiving only the
// groups it joined itself, and the one receive thread serves them all; one membership of each socket
// is kept free, so a fallback membership can always be promoted back to its interface.
//
// The receive thread takes up to RECV_BATCH queued datagrams per system call and hands them out one
// by one, in the order they arrived, under one dispatch lock per batch. The listeners it calls are an
// immutable snapshot of the table, replaced whenever the table changes, so a datagram costs no copy of the
// table.
//
// Thread-safety: acquire, release, add_listener, remove_listener, join and leave are called on the
// engine's thread; listeners and the watchdog run on the receive thread (named "e131-recv"). The
// listener table's mutex is never held while a listener runs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dmx/sacn/memberships.h"
#include "dmx/sacn/sacn.h"
#include "net/udp_socket.h"

namespace spotwright::dmx::sacn {

inline constexpr double NO_DATA_REJOIN_S = 30.0;
inline constexpr int RECV_WAIT_MS = 200;
inline constexpr std::size_t RECV_SIZE = 2048;
// Datagrams taken per system call: a console's burst of 64 universes, or two, in one call.
inline constexpr std::size_t RECV_BATCH = 128;
// Receive passes over the readable sockets before the thread waits again.
inline constexpr int RECV_PASSES = 8;
inline constexpr int ENDPOINT_JOIN_MS = 1000;
// Memberships per socket where the system does not say (Linux's stock igmp_max_memberships).
inline constexpr int DEFAULT_MEMBERSHIPS_PER_SOCKET = 20;

namespace detail {
// Whether the no-data watchdog fires: memberships exist, a datagram was dispatched once, and more
// than 30 s have passed since then (or since the last soft rejoin).
bool watchdog_due(bool has_memberships, double last_frame_ts, double now);
}  // namespace detail

class SacnEndpoint : public std::enable_shared_from_this<SacnEndpoint> {
public:
    // Use acquire_sacn_endpoint. Binds 0.0.0.0 on `port` whatever bind_ip says and starts the receive
    // thread; throws net::SocketError when the socket cannot be made or bound.
    static std::shared_ptr<SacnEndpoint> create(std::string bind_ip, uint16_t port,
                                                std::function<double()> clock);
    ~SacnEndpoint();
    SacnEndpoint(const SacnEndpoint&) = delete;
    SacnEndpoint& operator=(const SacnEndpoint&) = delete;

    const std::string bind_ip;
    uint16_t local_port() const { return _port; }

    // Registers `listener` for `owner`; the same owner may register more than once, and then hears
    // every datagram once per registration.
    void add_listener(const void* owner, SacnPacketListener listener);
    // Removes every registration of `owner`; an unknown owner changes nothing. Off the receive thread it
    // returns only after any dispatch still calling one of those listeners has finished, so the owner
    // may be destroyed right after (listeners must therefore never wait for the engine's thread).
    void remove_listener(const void* owner);

    void join_multicast(int universe, const std::string& bind_ip);
    void leave_multicast(int universe, const std::string& bind_ip);
    // The three lists are not examined: any change re-issues every membership.
    void on_nic_change(const std::vector<std::string>& added = {},
                       const std::vector<std::string>& removed = {},
                       const std::vector<std::string>& changed = {});
    const MulticastMemberships& memberships() const { return *_memberships; }
    // How many receive sockets are open (the first one included).
    std::size_t socket_count() const;

    // Stops the receive thread (waiting at most 1 s) and closes the socket. Called by the last release.
    void close();
    bool running() const { return _running.load(); }

private:
    SacnEndpoint(std::string bind_ip, std::function<double()> clock);
    using ListenerTable = std::vector<std::pair<const void*, SacnPacketListener>>;

    // The sender of the last datagram handed out, as listeners see it: formatted again only when the
    // sender changes (receive thread only).
    struct LastSender {
        net::Ipv4Bytes ip{};
        net::SocketAddress address;
    };

    void _recv_loop();
    // Hands each datagram of a batch, in order, to every listener; true when one of them returned
    // normally. Stops early once close() has begun.
    bool _dispatch(std::span<const net::InDatagram> datagrams, LastSender& sender);
    // Replaces the listener table with `listeners` and returns the table it replaces, for the caller to
    // drop once it has released the lock (requires _listeners_lock).
    std::shared_ptr<const ListenerTable> _publish_listeners(ListenerTable listeners);
    // A receive socket on the endpoint's port; the first one fixes the port when it is 0.
    MembershipSocket& _open_receive_socket(uint16_t port);

    struct ReceiveSocket {
        net::UdpSocket sock;
        UdpMembershipSocket membership{sock};
    };

    std::function<double()> _clock;
    net::Waker _waker;
    mutable std::mutex _sockets_lock;  // guards _sockets (its elements live as long as the endpoint)
    std::vector<std::unique_ptr<ReceiveSocket>> _sockets;
    std::atomic<std::size_t> _socket_generation{0};  // counts openings, so the receive thread sees them
    std::unique_ptr<MulticastMemberships> _memberships;
    uint16_t _port = 0;

    std::mutex _dispatch_lock;  // held by the receive thread while it hands one datagram out, and guards
                                // _dispatching; taken before _listeners_lock, never the other way round
    std::shared_ptr<const ListenerTable> _dispatching;  // the snapshot the receive thread calls
    std::size_t _dispatching_generation = 0;            // _listeners_generation it was taken at

    std::mutex _listeners_lock;                         // guards _listeners
    std::shared_ptr<const ListenerTable> _listeners;    // never null; replaced whole, never changed in place
    std::atomic<std::size_t> _listeners_generation{0};  // counts replacements of _listeners

    double _last_frame_ts = 0.0;  // receive thread only
    std::atomic<bool> _running{false};

    std::mutex _thread_lock;  // guards _thread_done
    std::condition_variable _thread_done_cv;
    bool _thread_done = false;
    std::thread _thread;
};

// The process's endpoint, made on first use; counts one more user. `bind_ip` only matters for the
// first acquirer. Errors from making the endpoint reach the caller and nothing is stored.
std::shared_ptr<SacnEndpoint> acquire_sacn_endpoint(const std::string& bind_ip);
// One user less; the last one closes the endpoint. Does nothing when nothing is acquired.
void release_sacn_endpoint();
namespace detail {
// The current endpoint and its user count, if any.
std::optional<std::pair<std::shared_ptr<SacnEndpoint>, int>> current_sacn_endpoint();
}  // namespace detail

// Re-issues every multicast membership after a network-interface change; does nothing while no
// receiver exists. Returns when the pass has ended.
void notify_nic_change(const std::vector<std::string>& added, const std::vector<std::string>& removed,
                       const std::vector<std::string>& changed);

}  // namespace spotwright::dmx::sacn
