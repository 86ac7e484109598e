// Discovery on the local network: the broadcaster that announces this server once per period, and
// the scanner with which a client program collects the servers it hears. The server never creates a
// scanner. Log lines go to the logger "remote.discovery".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/bounded_thread.h"
#include "net/udp_socket.h"
#include "remote/protocol.h"

namespace spotwright::remote {

inline constexpr const char* LIMITED_BROADCAST_ADDRESS = "255.255.255.255";
inline constexpr double MIN_BROADCAST_INTERVAL_S = 0.2;
inline constexpr double MIN_SCANNER_TTL_S = 1.0;
// Longest datagram the scanner takes; a longer one counts as a receive error.
inline constexpr std::size_t MAX_ADVERT_DATAGRAM = 2048;

// Sends encode_json of the current advert to (broadcast address, port) from one background thread:
// the first datagram as soon as the thread starts, then one per period.
//
// start, update_advert and stop belong to one thread (the GUI thread); the send thread only reads.
class LanDiscoveryBroadcaster {
public:
    // The period is at least 0.2 s (0.2 s for a NaN); bind_ip and broadcast_addr are trimmed. An empty
    // broadcast address sends to 255.255.255.255; an empty, "0.0.0.0" or "::" bind address binds
    // nothing. Opens nothing yet.
    explicit LanDiscoveryBroadcaster(ServerAdvert advert, double interval_s = 1.0,
                                     std::string_view bind_ip = {}, std::string_view broadcast_addr = {},
                                     std::uint16_t port = DISCOVERY_PORT);
    // Stops.
    ~LanDiscoveryBroadcaster();
    LanDiscoveryBroadcaster(const LanDiscoveryBroadcaster&) = delete;
    LanDiscoveryBroadcaster& operator=(const LanDiscoveryBroadcaster&) = delete;

    // Opens the socket (broadcast and address reuse on) and starts the send thread; nothing when
    // started already. Socket creation or option errors are thrown (net::SocketError) and leave
    // the broadcaster stopped; a bind that fails is logged and the socket sends unbound.
    void start();
    // The advert of the next datagram on; sends nothing at once. Any time, started or not.
    void update_advert(ServerAdvert advert);
    // Stops the thread (waiting for it at most 0.2 s) and closes the socket. Harmless when stopped.
    void stop();

    bool is_running() const { return _running; }
    double interval_s() const { return _interval_s; }
    const std::string& bind_ip() const { return _bind_ip; }
    const std::string& broadcast_addr() const { return _broadcast_addr; }
    std::shared_ptr<const ServerAdvert> advert() const;

private:
    // What the send thread shares with the broadcaster; it outlives a thread that the bounded join
    // left behind.
    struct Shared {
        std::mutex mutex;  // guards advert, sock and session
        std::condition_variable wake;
        std::shared_ptr<const ServerAdvert> advert;
        std::unique_ptr<net::UdpSocket> sock;
        std::uint64_t session = 0;  // changed by every start and stop: ends the thread of the previous one
    };

    static void _run(const std::shared_ptr<Shared>& shared, std::uint64_t session, double interval_s,
                     std::string destination, std::uint16_t port);

    std::shared_ptr<Shared> _shared;
    const double _interval_s;
    const std::string _bind_ip;
    const std::string _broadcast_addr;
    const std::uint16_t _port;
    std::atomic<bool> _running{false};
    std::unique_ptr<net::BoundedThread> _thread;
};

// Listens for adverts and keeps the newest per advertised host for `ttl_s` seconds after its last
// datagram. Not thread-safe: one thread at a time uses a scanner.
class LanDiscoveryScanner {
public:
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    // The time to live is at least 1.0 s (1.0 s for a NaN). Opens the socket at once (address reuse
    // on, bound to 0.0.0.0:port, 1 ms receive time-out); throws net::SocketError when it cannot.
    // Port 0 lets the system choose (see local_port).
    explicit LanDiscoveryScanner(double ttl_s = 3.0, std::uint16_t port = DISCOVERY_PORT);
    LanDiscoveryScanner(double ttl_s, Clock clock, std::uint16_t port = DISCOVERY_PORT);

    // Takes queued datagrams until one receive finds nothing within 1 ms or, after a datagram, the
    // clock has reached now + timeout_s (so 0 takes at most one); then drops the adverts older than
    // the time to live and returns the others sorted by host.
    std::vector<ServerAdvert> poll(double timeout_s = 0.0);
    // Closes the socket; a later poll receives nothing and still returns the live cached adverts.
    void close();

    double ttl_s() const { return _ttl_s; }
    // The bound port (the one the system chose for port 0); throws net::SocketError once closed.
    std::uint16_t local_port() const;

private:
    // One datagram into the cache; false when the receive loop must end.
    bool _receive_one();

    double _ttl_s;
    Clock _clock;
    // Newest advert per host with its receive time; std::map keeps the hosts in code-point order.
    std::map<std::string, std::pair<std::shared_ptr<const ServerAdvert>, double>> _cache;
    net::UdpSocket _sock;
};

}  // namespace spotwright::remote
