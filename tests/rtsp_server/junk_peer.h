// A peer on 127.0.0.1 that floods a UDP port with RTP-shaped junk: version 2, the payload type
// given, random sequence numbers, timestamps, marker bits and H.264 payload headers, all under one
// SSRC (its own, or one it is given). It sends from a port of its own or from a port another socket
// of this process holds (both with SO_REUSEPORT), as a stray sender on the camera's address would.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

namespace spotwright::test {

class JunkPeer {
public:
    // Floods 127.0.0.1:`target_port` from `from_port` (0: a port of its own) under `ssrc` (none: one
    // of its own) at about `per_second` datagrams, until destroyed.
    JunkPeer(int target_port, int from_port, int payload_type,
             std::optional<std::uint32_t> ssrc = std::nullopt, int per_second = 20000);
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
