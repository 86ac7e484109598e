#include "junk_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "support/free_port.h"

namespace spotwright::test {

namespace {

constexpr auto BURST_PERIOD = std::chrono::milliseconds(1);
constexpr std::size_t RTP_HEADER = 12;
constexpr std::size_t MAX_JUNK_PAYLOAD = 220;
// H.264 payload headers a depacketiser takes apart: single slices, IDR slices, STAP-A and FU-A.
constexpr std::uint8_t NAL_HEADERS[] = {0x41, 0x65, 0x18, 0x7c};

}  // namespace

std::vector<std::uint8_t> junk_rtp(std::mt19937& random, int payload_type, std::uint32_t ssrc) {
    std::vector<std::uint8_t> packet(RTP_HEADER + 1 + random() % MAX_JUNK_PAYLOAD);
    for (auto& byte : packet) byte = static_cast<std::uint8_t>(random());
    const auto word = static_cast<std::uint32_t>(random());
    packet[0] = 0x80;
    packet[1] = static_cast<std::uint8_t>((word & 0x80) | payload_type);
    for (int b = 0; b < 4; ++b) packet[8 + b] = static_cast<std::uint8_t>(ssrc >> (24 - 8 * b));
    packet[RTP_HEADER] = NAL_HEADERS[word % sizeof NAL_HEADERS];
    return packet;
}

JunkPeer::JunkPeer(int target_port, int payload_type, std::optional<std::uint32_t> ssrc, int per_second) {
    _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = loopback_address(0);
    if (::bind(_fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
        throw std::runtime_error("junk peer: cannot bind");
    const int per_burst = std::max(1, per_second / 1000);
    _thread = std::thread([this, target_port, payload_type, per_burst, named = ssrc] {
        std::mt19937 random(7);
        const std::uint32_t own_ssrc = named.value_or(static_cast<std::uint32_t>(random()));
        const sockaddr_in to = loopback_address(target_port);
        auto next = std::chrono::steady_clock::now();
        while (_running.load()) {
            for (int i = 0; i < per_burst; ++i) {
                const std::vector<std::uint8_t> packet = junk_rtp(random, payload_type, own_ssrc);
                if (::sendto(_fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                             sizeof to) > 0)
                    ++_sent;
            }
            next += BURST_PERIOD;
            std::this_thread::sleep_until(next);
        }
    });
}

JunkPeer::~JunkPeer() {
    _running.store(false);
    _thread.join();
    ::close(_fd);
}

}  // namespace spotwright::test
