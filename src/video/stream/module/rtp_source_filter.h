// Which datagrams on a UDP session's RTP port are the camera's stream. The session hands over only
// datagrams from the camera's address; of those, the stream is the one source (a port of the
// camera's and an SSRC) that this filter settles on:
// - a source that matches the SETUP answer (from the port it named, under the SSRC it named if it
//   named one) is taken with its first packet, whether or not another sender came first;
// - a source outside the answer (a camera that sends from another port than it named, or under
//   another SSRC) is taken only once nothing matching the answer has come for ADOPTION_QUIET_NS
//   (from the start of the session, or from the answer's last packet) and after it has sent
//   ADOPTION_RUN packets of the stream's payload type in order; one that shares the named SSRC or
//   the named port goes before one that shares neither, and of two alike the one that began first;
// - a settled stream is never replaced while it still delivers: only after nothing of it has come
//   for ADOPTION_QUIET_NS is another source taken, by the same rules;
// - a source outside the answer that was taken after the answer's went quiet stands in only while
//   the answer's is away: once a source that matches the answer delivers again, TAKE_BACK_RUN
//   packets of the stream's payload type in order, it is the stream again and the stand-in is
//   refused. Where nothing of the answer's was ever taken (a camera that sends from another port
//   than it named), a source that matches the answer later is a second sender, not the camera
//   back, and is refused while the stream delivers.
// Everything else that reaches the port (a stray sender on the camera's address, a second stream, a
// flood) is refused before the depacketiser sees it, and told through take_refused(). Pure: no
// socket, no clock (the caller gives the arrival times: when each datagram reached the socket, not
// when it was read, so a reader running late sees the gaps there were on the wire, not its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace spotwright::video::stream {

class RtpSourceFilter {
public:
    // Packets in a row, numbered one after the other, that make a source outside the answer a
    // stream.
    static constexpr int ADOPTION_RUN = 32;
    // Packets in a row, numbered one after the other, that give the stream back to a source that
    // matches the answer from a stand-in: a few, so the camera's pictures are back within a frame
    // or two of its return, and more than a stray datagram that happens to match.
    static constexpr int TAKE_BACK_RUN = 8;
    // How long nothing of the answer's stream (or of the settled one) must have come before a
    // source outside it is taken.
    static constexpr std::int64_t ADOPTION_QUIET_NS = 1'000'000'000;
    // Sources followed at a time (the candidates, and the refused ones told); a new one takes the
    // place of the one furthest from the answer, with the shortest run, heard least recently.
    static constexpr std::size_t SOURCES_FOLLOWED = 32;

    struct Source {
        int port = 0;
        std::uint32_t ssrc = 0;
        bool operator==(const Source&) const = default;
    };
    // A source refused since the last take_refused(): its datagrams, and whether it ran in order as
    // a stream of its own (ADOPTION_RUN packets of the stream's payload type in a row) beside the one
    // taken. Before a stream is taken, a source that runs is the camera waiting for its wait to pass,
    // and no second stream.
    struct Refused {
        Source source;
        std::int64_t datagrams = 0;
        bool stream = false;
    };

    RtpSourceFilter() = default;
    // `named_port`: the camera's RTP port in the SETUP answer; `ssrc`: the SSRC it named, none when
    // it named none; `payload_type`: the stream's, from the session description; `start_ns`: when
    // the session began to play.
    RtpSourceFilter(int named_port, std::optional<std::uint32_t> ssrc, int payload_type,
                    std::int64_t start_ns)
        : _named_port(named_port), _named_ssrc(ssrc), _payload_type(payload_type), _last_named_ns(start_ns) {}

    // Whether `data`, a datagram from the camera's address and its port `from_port` that arrived at
    // `now_ns`, is an RTP packet of the session's stream.
    bool accept(int from_port, const std::uint8_t* data, std::size_t size, std::int64_t now_ns);
    // The source taken for the stream, none before one is.
    std::optional<Source> stream() const;
    // How often the stream has changed to another source after the first was taken.
    int stream_changes() const { return _changes; }
    // Datagrams refused so far.
    std::int64_t refused() const { return _refused; }
    // The sources refused since the last call, in the order they were first refused.
    std::vector<Refused> take_refused();
    // Whether a source refused since the last take_refused() has become a stream of its own for
    // the first time in the session.
    bool refused_new_stream() const { return _new_stream_refused; }

private:
    struct Follow {
        Source source;
        int rank = 0;
        std::uint16_t next = 0;
        int run = 0;
        std::int64_t first_ns = 0;  // when its current run began
        std::int64_t last_ns = 0;
    };
    // 2: matches the answer; 1: shares the named port or the named SSRC; 0: neither.
    int _rank(const Source& source) const;
    Follow& _follow(const Source& source, std::uint16_t sequence, bool of_stream, std::int64_t now_ns);
    bool _take(const Source& source, std::int64_t now_ns);
    bool _adoptable(const Follow& follow, std::int64_t now_ns) const;
    bool _refuse(const Source& source, bool stream);

    int _named_port = 0;
    std::optional<std::uint32_t> _named_ssrc;
    int _payload_type = -1;
    std::optional<Source> _stream;
    std::int64_t _stream_last_ns = 0;
    // When a packet that matches the answer last came (the session's start before one did).
    std::int64_t _last_named_ns = 0;
    std::vector<Follow> _followed;
    std::vector<Refused> _refused_since;
    bool _new_stream_refused = false;
    // The sources refused as streams so far (up to SOURCES_FOLLOWED).
    std::vector<Source> _streams_refused;
    std::int64_t _refused = 0;
    int _changes = 0;
    // A source that matches the answer has been the stream.
    bool _answer_taken = false;
};

}  // namespace spotwright::video::stream
