/*
 * Decides for each datagram whether it belongs to the session's stream. A packet of the settled
 * source passes at once; any other is ranked against the SETUP answer and entered in the follow
 * table, and its rank, its run of consecutive sequence numbers and the quiet times then decide
 * whether its source is taken or the datagram refused. Refusals are collected until the caller
 * fetches them.
 */
#include "video/stream/module/rtp_source_filter.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "video/stream/module/rtp_depacketizer.h"

namespace spotwright::video::stream {

// With no SSRC named, the port alone gives 2, so rank 1 occurs only when the answer named an SSRC.
int RtpSourceFilter::_rank(const Source& source) const {
    const bool port = source.port == _named_port;
    const bool ssrc = _named_ssrc && source.ssrc == *_named_ssrc;
    if (port && (!_named_ssrc || ssrc)) return 2;
    return port || ssrc ? 1 : 0;
}

RtpSourceFilter::Follow& RtpSourceFilter::_follow(const Source& source, std::uint16_t sequence,
                                                  bool of_stream, std::int64_t now_ns) {
    auto found =
        std::find_if(_followed.begin(), _followed.end(), [&](const Follow& f) { return f.source == source; });
    if (found == _followed.end()) {
        Follow fresh;
        fresh.source = source;
        fresh.rank = _rank(source);
        if (_followed.size() < SOURCES_FOLLOWED) {
            _followed.push_back(fresh);
            found = _followed.end() - 1;
        } else {
            // A flood of one-off sources takes the places of each other, not of a source that shares
            // the answer's port or SSRC, nor of one that runs.
            found =
                std::min_element(_followed.begin(), _followed.end(), [](const Follow& a, const Follow& b) {
                    // Rank is compared first, so a rank 1 source with run 0 outlasts a rank 0
                    // source with run 40.
                    return std::tie(a.rank, a.run, a.last_ns) < std::tie(b.rank, b.run, b.last_ns);
                });
            *found = fresh;
        }
    }
    Follow& follow = *found;
    if (!of_stream) {
        // Another payload type breaks the run; the next packet of the stream's type starts again
        // at 1.
        follow.run = 0;
    } else if (follow.run > 0 && sequence == follow.next) {
        ++follow.run;
    } else {
        follow.run = 1;
        follow.first_ns = now_ns;
    }
    // The cast wraps the number, so 65535 is followed by 0 and the run continues.
    follow.next = static_cast<std::uint16_t>(sequence + 1);
    follow.last_ns = now_ns;
    return follow;
}

bool RtpSourceFilter::_adoptable(const Follow& follow, std::int64_t now_ns) const {
    if (follow.run < ADOPTION_RUN || now_ns - _last_named_ns < ADOPTION_QUIET_NS) return false;
    // A better source that runs now is waited for: it is taken with its next packet.
    return std::none_of(_followed.begin(), _followed.end(), [&](const Follow& other) {
        // A rival silent for ADOPTION_QUIET_NS no longer blocks the others, however long its run
        // was.
        if (other.source == follow.source || other.run < ADOPTION_RUN ||
            now_ns - other.last_ns >= ADOPTION_QUIET_NS)
            return false;
        return other.rank > follow.rank || (other.rank == follow.rank && other.first_ns < follow.first_ns);
    });
}

bool RtpSourceFilter::accept(int from_port, const std::uint8_t* data, std::size_t size, std::int64_t now_ns) {
    const std::optional<RtpPacket> packet = parse_rtp(data, size);
    // Without a readable header there is no SSRC, so the refusal is filed under the port with SSRC
    // 0.
    if (!packet) return _refuse({from_port, 0}, false);
    const Source source{from_port, packet->ssrc};
    if (_stream && source == *_stream) {
        _stream_last_ns = now_ns;
        return true;
    }
    const int rank = _rank(source);
    // Any payload type counts here, and each such packet restarts the quiet time that sources
    // outside the answer must wait out.
    if (rank == 2) _last_named_ns = now_ns;
    const bool of_stream = packet->payload_type == _payload_type;
    // Comes before the decisions below, so the run they test already includes this packet.
    const Follow& follow = _follow(source, packet->sequence, of_stream, now_ns);
    const bool settled_delivers = _stream && now_ns - _stream_last_ns < ADOPTION_QUIET_NS;
    if (!settled_delivers && (rank == 2 || (of_stream && _adoptable(follow, now_ns))))
        return _take(source, now_ns);
    // The answer's own source back beside a stand-in: the stand-in gives way.
    if (rank == 2 && _answer_taken && of_stream && _stream && _rank(*_stream) < 2 &&
        follow.run >= TAKE_BACK_RUN)
        return _take(source, now_ns);
    return _refuse(source, _stream && follow.run >= ADOPTION_RUN);
}

bool RtpSourceFilter::_take(const Source& source, std::int64_t now_ns) {
    // The first source taken is not counted as a change.
    if (_stream) ++_changes;
    if (_rank(source) == 2) _answer_taken = true;
    _stream = source;
    _stream_last_ns = now_ns;
    return true;
}

std::optional<RtpSourceFilter::Source> RtpSourceFilter::stream() const {
    return _stream;
}

bool RtpSourceFilter::_refuse(const Source& source, bool stream) {
    ++_refused;
    const auto found = std::find_if(_refused_since.begin(), _refused_since.end(),
                                    [&](const Refused& r) { return r.source == source; });
    if (found != _refused_since.end()) {
        ++found->datagrams;
        found->stream = found->stream || stream;
    } else if (_refused_since.size() < SOURCES_FOLLOWED) {
        // Once the list is full, datagrams of further sources show only in the total.
        _refused_since.push_back({source, 1, stream});
    }
    // This list outlives take_refused(), so a source raises the flag once per session.
    if (stream && _streams_refused.size() < SOURCES_FOLLOWED &&
        std::find(_streams_refused.begin(), _streams_refused.end(), source) == _streams_refused.end()) {
        _streams_refused.push_back(source);
        _new_stream_refused = true;
    }
    return false;
}

std::vector<RtpSourceFilter::Refused> RtpSourceFilter::take_refused() {
    _new_stream_refused = false;
    return std::exchange(_refused_since, {});
}

}  // namespace spotwright::video::stream
