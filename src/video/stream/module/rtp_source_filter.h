// Which datagrams on a UDP session's RTP port are the camera's stream. Its packets come from the
// server port the SETUP answer named (the session compares address and port) and carry the one
// SSRC of the session: the one the answer named, else the first that came from that port. A camera
// takes a new SSRC for a new session only, so within one it never changes. Anything else that
// reaches the port (a stray sender on the camera's address, a flood) is refused before the
// depacketiser sees it. Pure: no socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace spotwright::video::stream {

class RtpSourceFilter {
public:
    // `ssrc`: the SSRC the SETUP answer named; none when it named none.
    explicit RtpSourceFilter(std::optional<std::uint32_t> ssrc = std::nullopt) : _ssrc(ssrc) {}

    // Whether `data`, a datagram from the session's source port, is an RTP packet of the session's
    // SSRC. Without a named SSRC the first RTP packet fixes it.
    bool accept(const std::uint8_t* data, std::size_t size);
    // Datagrams refused so far.
    std::int64_t refused() const { return _refused; }

private:
    std::optional<std::uint32_t> _ssrc;
    std::int64_t _refused = 0;
};

}  // namespace spotwright::video::stream
