// The one Art-Net socket of the process: UDP, bound to 0.0.0.0 on ARTNET_PORT whatever bind address
// its users name, so every datagram sent leaves from source port 6454 and answers come back to it.
// One receive thread hands every datagram to every registered listener; each listener filters.
// The socket drops this host's own ArtDmx for the universes the process outputs before they are
// queued (own_output_filter.h), so a broadcast we send costs no read-back; the filter follows the
// active output universes and, within a second, the host's addresses.
//
// Users (senders, receivers, the ArtPoll node) acquire it once when constructed and release it once
// when closed; the last release closes it and drops that bind address's registry entries.
//
// Lifetime: the socket is closed only when its last owner lets go (the endpoint object, shared by
// its users, and the receive thread). A closed endpoint refuses to send, and no listener is called
// after remove_listener has returned (except when removal happens on the receive thread itself).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dmx/artnet/constants.h"
#include "net/bounded_thread.h"
#include "net/udp_socket.h"

namespace spotwright::dmx::artnet {

class ArtNetEndpoint {
public:
    // Creates, configures and binds the socket and starts the receive thread. Throws net::SocketError
    // when the socket cannot be made or bound. Only acquire_endpoint constructs endpoints.
    explicit ArtNetEndpoint(std::string bind_ip);
    ~ArtNetEndpoint();
    ArtNetEndpoint(const ArtNetEndpoint&) = delete;
    ArtNetEndpoint& operator=(const ArtNetEndpoint&) = delete;

    // The bind address of the acquire that created the endpoint; for reference only.
    const std::string bind_ip;

    // Sends one whole datagram to (ip, the Art-Net port). Any thread, concurrently, no lock. Throws
    // net::SocketError on any failure (would-block included, the socket is non-blocking) and after close.
    void sendto(const uint8_t* data, std::size_t size, const std::string& ip);
    void sendto(const std::vector<uint8_t>& data, const std::string& ip) {
        sendto(data.data(), data.size(), ip);
    }
    // The same from a chosen local address (see net::UdpSocket::send_batch); nullopt: the system's.
    void sendto(const uint8_t* data, std::size_t size, const std::string& ip,
                const std::optional<net::Ipv4Bytes>& source);
    // Sends a batch of whole datagrams, each one's outcome in its `error` (EBADF for all once closed).
    // Destinations carry their own port: use destination_port(). Any thread, no lock.
    void send_batch(std::span<net::OutDatagram> batch, const std::optional<net::Ipv4Bytes>& source);

    // Brings the own-output filter in line with the active output universes now (a sender calls it
    // before its first send of a universe) and with the host's addresses when they are due to be read
    // again. Any thread.
    void refresh_own_output_filter();

    // Registers a listener under an owner key. No duplicate test: a listener added twice is called
    // twice per datagram. Listeners run on the receive thread, one datagram at a time, in order.
    void add_listener(const void* owner, PacketListener listener);
    // Removes every listener of that owner. Off the receive thread it waits (up to a second) for a
    // call of theirs in progress to return, so the owner may be destroyed afterwards. An owner with no
    // listener changes nothing.
    void remove_listener(const void* owner);

    // Stops reception: the receive thread is woken and waited for, at most 1.0 s. Called by the last
    // release_endpoint only; a second call does nothing.
    void close();
    bool is_closed() const;

    // The bound local port (ARTNET_PORT, unless a test moved it).
    uint16_t local_port() const;
    // The port datagrams are sent to.
    uint16_t destination_port() const;

    struct State;

private:
    std::shared_ptr<State> _state;
    net::BoundedThread _thread;
    std::atomic<bool> _close_called{false};
};

// The process's endpoint, created on first use; counts one more user. Errors of the construction
// reach the caller and leave nothing behind.
std::shared_ptr<ArtNetEndpoint> acquire_endpoint(const std::string& bind_ip);
// Counts one user less; the last one closes the endpoint and drops `bind_ip`'s registry entries.
// Without an endpoint it does nothing at all.
void release_endpoint(const std::string& bind_ip);

namespace detail {
// Test seam: the port endpoints created from now on bind and send to (ARTNET_PORT by default). Port
// 0 binds an ephemeral port and then sends to that same port number, so tests can run in parallel.
void set_endpoint_port_for_tests(uint16_t port);
// The live endpoint's user count (0 without one); for tests.
int endpoint_ref_count_for_tests();
}  // namespace detail

}  // namespace spotwright::dmx::artnet
