// Which datagrams on a UDP session's RTP port are the camera's stream. The session hands over only
// datagrams from the camera's address; of those, the stream is the one source (a port of the
// camera's and an SSRC) that this filter settles on and keeps for the session:
// - the SSRC the SETUP answer named, from whichever of the camera's ports it comes (some cameras
//   send from another port than the one they named); from the named port, once it comes from
//   there too;
// - without a named SSRC, the first SSRC that comes from the port the answer named;
// - else a source that has sent ADOPTION_RUN packets of the stream's payload type with no number
//   missing between them, while nothing was taken yet: a camera that sends under another SSRC than
//   it named, or from another port without naming one. A stray sender's datagrams do not run in
//   order, and one that comes after the stream has begun is refused outright.
// A camera takes a new SSRC for a new session only, so within one the source never changes.
// Anything else that reaches the port (a stray sender on the camera's address, a flood) is refused
// before the depacketiser sees it. Pure: no socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace spotwright::video::stream {

class RtpSourceFilter {
public:
    // Packets in a row, numbered one after the other, that make a source the stream when none of
    // the kinds the answer named has come.
    static constexpr int ADOPTION_RUN = 32;

    RtpSourceFilter() = default;
    // `named_port`: the camera's RTP port in the SETUP answer; `ssrc`: the SSRC it named, none when
    // it named none; `payload_type`: the stream's, from the session description.
    RtpSourceFilter(int named_port, std::optional<std::uint32_t> ssrc, int payload_type)
        : _named_port(named_port), _named_ssrc(ssrc), _payload_type(payload_type) {}

    // Whether `data`, a datagram from the camera's address and its port `from_port`, is an RTP
    // packet of the session's stream.
    bool accept(int from_port, const std::uint8_t* data, std::size_t size);
    // Datagrams refused so far.
    std::int64_t refused() const { return _refused; }

private:
    struct Source {
        int port = 0;
        std::uint32_t ssrc = 0;
        bool operator==(const Source&) const = default;
    };
    bool _refuse() {
        ++_refused;
        return false;
    }

    int _named_port = 0;
    std::optional<std::uint32_t> _named_ssrc;
    int _payload_type = -1;
    std::optional<Source> _stream;
    // The source whose packets are running in order, before the stream is settled.
    std::optional<Source> _candidate;
    std::uint16_t _candidate_next = 0;
    int _candidate_run = 0;
    std::int64_t _refused = 0;
};

}  // namespace spotwright::video::stream
