// An RTP packet for the depacketiser and source filter tests: the fixed header of RFC 3550 with the
// given fields, then the payload.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace spotwright::video::stream::testing {

inline std::vector<std::uint8_t> rtp_packet(std::uint16_t seq, std::uint32_t ts, bool marker,
                                            const std::vector<std::uint8_t>& payload, int pt = 96,
                                            std::uint32_t ssrc = 1) {
    const std::uint8_t header[] = {0x80,
                                   static_cast<std::uint8_t>((marker ? 0x80 : 0) | pt),
                                   static_cast<std::uint8_t>(seq >> 8),
                                   static_cast<std::uint8_t>(seq),
                                   static_cast<std::uint8_t>(ts >> 24),
                                   static_cast<std::uint8_t>(ts >> 16),
                                   static_cast<std::uint8_t>(ts >> 8),
                                   static_cast<std::uint8_t>(ts),
                                   static_cast<std::uint8_t>(ssrc >> 24),
                                   static_cast<std::uint8_t>(ssrc >> 16),
                                   static_cast<std::uint8_t>(ssrc >> 8),
                                   static_cast<std::uint8_t>(ssrc)};
    // Sized once: growing a vector made from the header alone reads to GCC as a copy past its end.
    std::vector<std::uint8_t> p(sizeof(header) + payload.size());
    std::copy(std::begin(header), std::end(header), p.begin());
    std::copy(payload.begin(), payload.end(), p.begin() + sizeof(header));
    return p;
}

}  // namespace spotwright::video::stream::testing
