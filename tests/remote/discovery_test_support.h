// Small helpers for the discovery tests: a plain listener that times each datagram, a plain sender,
// and a poll loop with a deadline.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/udp_socket.h"
#include "remote/discovery.h"
#include "remote_test_print.h"

namespace discovery_test {

using Clock = std::chrono::steady_clock;

struct Datagram {
    std::string payload;
    Clock::time_point at;
};

// A socket bound to (ip, any port) that receives whole datagrams.
class Listener {
public:
    explicit Listener(const char* ip = "127.0.0.1") {
        _sock.set_reuse_address(true);
        _sock.bind(ip, 0);
    }
    std::uint16_t port() const { return _sock.local_port(); }
    // The next datagram, or nothing within `timeout`.
    std::optional<Datagram> receive(std::chrono::milliseconds timeout) {
        using namespace spotwright::net;
        if (wait_readable(_sock, nullptr, timeout) != WaitResult::Readable) return std::nullopt;
        std::string buffer(4096, '\0');
        SocketAddress from;
        const auto size =
            _sock.receive_from(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size(), from);
        if (!size) return std::nullopt;
        buffer.resize(*size);
        return Datagram{std::move(buffer), Clock::now()};
    }

private:
    spotwright::net::UdpSocket _sock;
};

inline void send_text(const std::string& payload, std::uint16_t port, const char* ip = "127.0.0.1") {
    spotwright::net::UdpSocket sock;
    sock.send_to(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(), ip, port);
}

inline std::string advert_payload(const spotwright::remote::ServerAdvert& advert) {
    return spotwright::remote::encode_json(advert.to_dict());
}

// Polls (time-out 0) until the result differs from `before`, for at most `bound`; returns the last result.
inline std::vector<spotwright::remote::ServerAdvert> poll_until_changed(
    spotwright::remote::LanDiscoveryScanner& scanner,
    const std::vector<spotwright::remote::ServerAdvert>& before,
    std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
    const auto deadline = Clock::now() + bound;
    std::vector<spotwright::remote::ServerAdvert> now = scanner.poll();
    // Each empty poll waits its 1 ms receive time-out, so this loop does not spin.
    while (now == before && Clock::now() < deadline) now = scanner.poll();
    return now;
}

}  // namespace discovery_test
