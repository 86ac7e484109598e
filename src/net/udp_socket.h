// A small IPv4 UDP socket of our own, shared by the Art-Net and sACN transports, plus the pieces a
// receive thread needs around it: a wakeable readiness wait and the list of this host's own IPv4
// addresses.
//
// Errors: every operation that can fail throws SocketError carrying the operation's name and the
// system error code (errno), so callers can tell EADDRINUSE, EINVAL, EWOULDBLOCK... apart.
//
// Thread-safety: one UdpSocket may be used by several threads at once for send_to and send_batch
// (each call sends whole datagrams) while one thread receives; setting options, binding and closing
// belong to its owner. close() must not be called while another thread may still be inside
// wait/receive on the socket: wake that thread with a Waker and let it finish first (or keep the
// socket alive through a shared owner).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace spotwright::net {

// Four address bytes in network order ("10.0.0.1" -> {10, 0, 0, 1}).
using Ipv4Bytes = std::array<uint8_t, 4>;

// Strict dotted-quad text to bytes; nullopt for anything else ("", "1.2.3", "1.2.3.256", "host").
std::optional<Ipv4Bytes> parse_ipv4(std::string_view text);
// Bytes to dotted-quad text.
std::string format_ipv4(const Ipv4Bytes& bytes);

// An IPv4 address and UDP port, as the sender of a datagram or a socket's local name.
struct SocketAddress {
    std::string ip;
    uint16_t port = 0;
    bool operator==(const SocketAddress&) const = default;
};

// A destination resolved once: address bytes and port, ready for every send.
struct Ipv4Destination {
    Ipv4Bytes ip{};
    uint16_t port = 0;
    bool operator==(const Ipv4Destination&) const = default;
};

// One datagram of a batch; `error` is set by the send (0, or the system error code).
struct OutDatagram {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    Ipv4Destination to;
    int error = 0;
};

// One datagram of a receive batch: the caller's buffer, and after the receive its size (cut to
// `capacity`) and its sender.
struct InDatagram {
    uint8_t* data = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;
    Ipv4Bytes from_ip{};
    uint16_t from_port = 0;
};

class SocketError : public std::runtime_error {
public:
    SocketError(std::string operation, int code);
    // The operation that failed ("bind", "sendto", "IP_ADD_MEMBERSHIP"...).
    const std::string& operation() const { return _operation; }
    // The system error code (errno value); 0 when the failure has none (an unparsable address).
    int code() const { return _code; }
    // True for EAGAIN / EWOULDBLOCK.
    bool would_block() const;

private:
    std::string _operation;
    int _code;
};

// Wakes a thread blocked in wait_readable without touching the socket it waits on. Level-triggered:
// once woken, every wait reports Woken until clear() is called.
class Waker {
public:
    Waker();  // throws SocketError
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // Safe from any thread, any number of times.
    void wake();
    // Drops pending wake-ups.
    void clear();
    int native_handle() const { return _read_fd; }

private:
    int _read_fd = -1;
    int _write_fd = -1;  // same as _read_fd where an eventfd is used
};

class UdpSocket {
public:
    // An unbound AF_INET / SOCK_DGRAM socket, blocking. Throws SocketError.
    UdpSocket();
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // --- options (each throws SocketError when the system refuses) ---
    void set_reuse_address(bool on);
    // Returns false, setting nothing, where the platform has no SO_REUSEPORT.
    bool set_reuse_port(bool on);
    void set_broadcast(bool on);
    void set_send_buffer_size(int bytes);
    void set_receive_buffer_size(int bytes);
    void set_non_blocking(bool on);
    // Time-out for a blocking receive_from; zero means wait forever.
    void set_receive_timeout(std::chrono::milliseconds timeout);

    // --- multicast ---
    // Joins / leaves `group` on the interface whose address is `interface_ip` ("0.0.0.0" lets the
    // system choose). Errors keep their codes (EADDRINUSE for a second join, EINVAL / EADDRNOTAVAIL
    // for a membership that does not exist).
    void join_multicast(std::string_view group, std::string_view interface_ip = "0.0.0.0");
    void leave_multicast(std::string_view group, std::string_view interface_ip = "0.0.0.0");
    // Outgoing interface for multicast sends, by its address.
    void set_multicast_interface(std::string_view interface_ip);
    void set_multicast_loop(bool on);
    void set_multicast_ttl(int ttl);
    // Whether a socket bound to the wildcard address also receives the groups that other sockets of
    // the host joined (on by default where the platform has the option). Returns false, setting
    // nothing, where the platform has no such option (there a socket receives only its own groups).
    bool set_multicast_all(bool on);

    // --- addressing ---
    // Binds to (ip, port); an empty ip means "0.0.0.0"; port 0 lets the system pick (see local_port).
    void bind(std::string_view ip, uint16_t port);
    SocketAddress local_address() const;
    uint16_t local_port() const { return local_address().port; }

    // --- traffic ---
    // Sends one datagram; returns the byte count the system reports. A would-block (non-blocking socket
    // with a full buffer) throws like any other failure.
    std::size_t send_to(const uint8_t* data, std::size_t size, std::string_view ip, uint16_t port);
    // Receives one datagram into `buffer` (longer datagrams are cut to `capacity`) and stores its sender
    // in `from`. Returns nullopt when nothing is queued (non-blocking socket, or the receive time-out
    // passed); throws SocketError for any other failure.
    std::optional<std::size_t> receive_from(uint8_t* buffer, std::size_t capacity, SocketAddress& from);
    // Receives up to batch.size() queued datagrams in the order they arrived, in as few system calls
    // as the platform allows (on Linux one recvmmsg per 128 datagrams); fills each one's size and
    // sender. Returns how many were received: 0 when nothing is queued (non-blocking socket, or the
    // receive time-out passed); fewer than batch.size() once the queue ran empty. Throws SocketError for
    // any other failure before the first datagram; a failure after it is left for the next call.
    std::size_t receive_batch(std::span<InDatagram> batch);
    // Sends every datagram of the batch in order, as few system calls as the platform allows, and
    // stores each one's outcome in its `error`. With `source`, every datagram leaves from that local
    // address, so the system routes it out of the interface that owns the address (a broadcast
    // included); without, the system chooses. Never throws; returns how many were sent.
    //
    // On Linux, consecutive datagrams to one destination with one size (the last may be shorter) go
    // as one segmented send (UDP_SEGMENT): the receiver still gets each as its own datagram, and the
    // outcome of that send lands in every datagram of the run. Where the system refuses segmentation
    // the socket stops using it for good and sends those datagrams one by one (sendmmsg), as it does
    // everything else. Several threads may call this at once; each call's datagrams stay in order.
    std::size_t send_batch(std::span<OutDatagram> batch, const std::optional<Ipv4Bytes>& source = {});

    bool is_open() const { return _fd >= 0; }
    int native_handle() const { return _fd; }
    // Closes the handle; further calls do nothing. Never throws.
    void close() noexcept;

#if defined(__linux__)
    // Test hooks: stop using segmented sends, as a refusal by the system does; whether they are
    // still used; how many segmented sends succeeded so far.
    void _disable_segmentation_for_tests();
    bool _segmentation_enabled_for_tests() const;
    std::size_t _segmented_sends_for_tests() const;
#endif

private:
    void _set_int_option(int level, int name, int value, const char* what);
    int _fd = -1;
#if defined(__linux__)
    struct Segmenter;
    std::size_t _send_run(std::span<OutDatagram> run, const std::optional<Ipv4Bytes>& source);
    std::unique_ptr<Segmenter> _segmenter;  // null once moved from
#endif
};

enum class WaitResult { Readable, Woken, TimedOut };

// Waits until `socket` is readable, `waker` (may be null) was woken, or `timeout` passed. Woken wins
// over Readable when both hold. Interrupted waits are resumed (an interruption may lengthen the wait
// by up to `timeout`). Throws SocketError if the wait itself fails (for instance on a closed socket).
WaitResult wait_readable(const UdpSocket& socket, const Waker* waker, std::chrono::milliseconds timeout);
// The same over several sockets: Readable when at least one of them is. `readable`, when given, has
// one entry per socket and is set to whether each one is readable (all false unless Readable).
WaitResult wait_any_readable(const std::vector<const UdpSocket*>& sockets, const Waker* waker,
                             std::chrono::milliseconds timeout, std::span<bool> readable = {});
// Waits until `waker` was woken or `timeout` passed, to the microsecond where the system can (a receive
// thread lets a burst gather so): Woken or TimedOut.
WaitResult wait_woken(const Waker& waker, std::chrono::microseconds timeout);

// How many multicast memberships the system lets one socket hold, where it says so (Linux:
// net.ipv4.igmp_max_memberships); nullopt where it cannot be read.
std::optional<int> multicast_memberships_per_socket();

// Every IPv4 address configured on this host's interfaces that are up, loopback included, in the
// system's order without duplicates. Empty if the system cannot list them.
std::vector<std::string> list_host_ipv4_addresses();

// One IPv4 address of an interface, with the interface's name, its directed broadcast address (empty
// where the interface has none, as loopback) and whether the interface is up.
struct HostInterfaceAddress {
    std::string interface_name;
    std::string address;
    std::string broadcast;
    bool up = true;
};
// The addresses of the interfaces that are up; with include_down, those of interfaces that are down
// (their link switched off or lost) as well, which keep their addresses meanwhile.
std::vector<HostInterfaceAddress> list_host_ipv4_interfaces(bool include_down = false);

}  // namespace spotwright::net
