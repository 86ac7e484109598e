// RTP-shaped junk for the stray-datagram tests: version 2, the payload type given, random sequence
// numbers, timestamps, marker bits and H.264 payload headers under one SSRC. A junk peer floods a
// UDP port on 127.0.0.1 with it from a port of its own, as a stray sender on the camera's address
// would; the lossy relay sends it from the stream's own port (lossy_relay.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace spotwright::test {

// One junk datagram.
std::vector<std::uint8_t> junk_rtp(std::mt19937& random, int payload_type, std::uint32_t ssrc);

class JunkPeer {
public:
    // Floods 127.0.0.1:`target_port` under `ssrc` (none: one of its own) at about `per_second`
    // datagrams, until destroyed.
    JunkPeer(int target_port, int payload_type, std::optional<std::uint32_t> ssrc = std::nullopt,
             int per_second = 2000);
    ~JunkPeer();
    JunkPeer(const JunkPeer&) = delete;
    JunkPeer& operator=(const JunkPeer&) = delete;

    std::int64_t sent() const { return _sent.load(); }

private:
    int _fd = -1;
    std::atomic<bool> _running{true};
    std::atomic<std::int64_t> _sent{0};
    std::thread _thread;
};

}  // namespace spotwright::test
