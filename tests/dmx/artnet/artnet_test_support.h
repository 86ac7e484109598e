// Loopback fixtures for the Art-Net tests: the shared endpoint moved to an ephemeral port (so test
// processes can run side by side), and a scripted peer on 127.0.0.2 bound to that same port, which
// receives what the endpoint sends to 127.0.0.2 and sends to the endpoint on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dmx/artnet/constants.h"
#include "dmx/artnet/endpoint.h"
#include "net/udp_socket.h"

// The socket layer the tests talk through, as the transports name it.
namespace net = spotwright::net;

namespace artnet_test {

using namespace spotwright::dmx;
using Bytes = std::vector<uint8_t>;

struct Datagram {
    Bytes data;
    net::SocketAddress from;
};

class Peer {
public:
    Peer(const std::string& ip, uint16_t port) {
        _sock.set_reuse_address(true);
        _sock.set_reuse_port(true);
        _sock.bind(ip, port);
        _sock.set_non_blocking(true);
    }
    void send(const Bytes& data, uint16_t port, const std::string& to = "127.0.0.1") {
        _sock.send_to(data.data(), data.size(), to, port);
    }
    // The next datagram that satisfies `accept`, or nullopt once `timeout` passed.
    std::optional<Datagram> receive(std::chrono::milliseconds timeout,
                                    const std::function<bool(const Datagram&)>& accept = {}) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        Bytes buffer(4096);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            if (net::wait_readable(_sock, nullptr, left) != net::WaitResult::Readable) continue;
            net::SocketAddress from;
            while (auto n = _sock.receive_from(buffer.data(), buffer.size(), from)) {
                Datagram d{Bytes(buffer.begin(), buffer.begin() + *n), from};
                if (!accept || accept(d)) return d;
            }
        }
    }
    // Drops what is queued.
    void drain() {
        Bytes buffer(4096);
        net::SocketAddress from;
        while (_sock.receive_from(buffer.data(), buffer.size(), from)) {
        }
    }

private:
    net::UdpSocket _sock;
};

// Holds one reference to an endpoint on an ephemeral port for the whole test, and a peer beside it.
class LoopbackArtNet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(artnet::detail::endpoint_ref_count_for_tests(), 0)
            << "an earlier test left the endpoint open";
        artnet::detail::set_endpoint_port_for_tests(0);
        endpoint = artnet::acquire_endpoint("fixture");
        port = endpoint->destination_port();
        peer = std::make_unique<Peer>("127.0.0.2", port);
    }
    void TearDown() override {
        peer.reset();
        endpoint.reset();
        artnet::release_endpoint("fixture");
        artnet::detail::set_endpoint_port_for_tests(artnet::ARTNET_PORT);
    }

    std::shared_ptr<artnet::ArtNetEndpoint> endpoint;
    uint16_t port = 0;
    std::unique_ptr<Peer> peer;
};

inline bool is_opcode(const Datagram& d, uint16_t opcode) {
    return d.data.size() >= 10 && d.data[8] == (opcode & 0xFF) && d.data[9] == (opcode >> 8);
}

// Waits until `condition` holds, at most `timeout`.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

}  // namespace artnet_test
