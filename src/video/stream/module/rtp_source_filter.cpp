#include "video/stream/module/rtp_source_filter.h"

#include "video/stream/module/rtp_depacketizer.h"

namespace spotwright::video::stream {

bool RtpSourceFilter::accept(int from_port, const std::uint8_t* data, std::size_t size) {
    const std::optional<RtpPacket> packet = parse_rtp(data, size);
    if (!packet) return _refuse();
    const Source source{from_port, packet->ssrc};
    if (_stream) {
        if (source == *_stream) return true;
        // The named SSRC, first seen from another port, now comes from the port the answer named.
        if (_named_ssrc && source.ssrc == *_named_ssrc && from_port == _named_port) {
            _stream = source;
            return true;
        }
        return _refuse();
    }
    const bool named = _named_ssrc ? source.ssrc == *_named_ssrc : from_port == _named_port;
    if (named) {
        _stream = source;
        _candidate.reset();
        return true;
    }
    if (packet->payload_type != _payload_type) return _refuse();
    if (_candidate == source && packet->sequence == _candidate_next) {
        ++_candidate_run;
    } else {
        _candidate = source;
        _candidate_run = 1;
    }
    _candidate_next = static_cast<std::uint16_t>(packet->sequence + 1);
    if (_candidate_run < ADOPTION_RUN) return _refuse();
    _stream = source;
    _candidate.reset();
    return true;
}

}  // namespace spotwright::video::stream
