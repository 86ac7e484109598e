#include "video/stream/module/rtp_source_filter.h"

#include "video/stream/module/rtp_depacketizer.h"

namespace spotwright::video::stream {

bool RtpSourceFilter::accept(const std::uint8_t* data, std::size_t size) {
    const std::optional<RtpPacket> packet = parse_rtp(data, size);
    if (packet && !_ssrc) _ssrc = packet->ssrc;
    if (packet && packet->ssrc == *_ssrc) return true;
    ++_refused;
    return false;
}

}  // namespace spotwright::video::stream
