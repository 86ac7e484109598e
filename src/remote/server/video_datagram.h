// The relay's datagram: one chunk of one JPEG frame. All integers big-endian, no padding:
//   offset 0  4 bytes  magic "SWV1"
//   offset 4  4 bytes  frame id
//   offset 8  2 bytes  chunk index, from 0
//   offset 10 2 bytes  chunk count, 1 to 65535
//   offset 12          payload: bytes [index * 1188, min(length, (index + 1) * 1188)) of the JPEG
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace spotwright::remote {

inline constexpr char VIDEO_MAGIC[4] = {'S', 'W', 'V', '1'};
inline constexpr std::size_t VIDEO_MAGIC_OFFSET = 0;
inline constexpr std::size_t VIDEO_FRAME_ID_OFFSET = 4;
inline constexpr std::size_t VIDEO_CHUNK_INDEX_OFFSET = 8;
inline constexpr std::size_t VIDEO_CHUNK_COUNT_OFFSET = 10;
inline constexpr std::size_t VIDEO_HEADER_SIZE = 12;
inline constexpr std::size_t VIDEO_CHUNK_PAYLOAD = 1188;
inline constexpr std::size_t VIDEO_MAX_DATAGRAM = VIDEO_HEADER_SIZE + VIDEO_CHUNK_PAYLOAD;
inline constexpr std::size_t VIDEO_MAX_CHUNKS = 65535;

using VideoDatagram = std::vector<std::uint8_t>;

// The datagrams of one frame, in chunk order; empty when the JPEG is empty or needs more than
// VIDEO_MAX_CHUNKS chunks.
std::vector<VideoDatagram> encode_video_datagrams(std::uint32_t frame_id, std::span<const std::uint8_t> jpeg);

struct DecodedVideoDatagram {
    std::uint32_t frame_id = 0;
    std::uint16_t chunk_index = 0;
    std::uint16_t chunk_count = 0;
    std::span<const std::uint8_t> payload;  // points into the datagram given
};

// Nothing for a datagram with the wrong magic, no payload, more than VIDEO_MAX_DATAGRAM bytes, a
// count of 0 or an index not below the count.
std::optional<DecodedVideoDatagram> decode_video_datagram(std::span<const std::uint8_t> datagram);

}  // namespace spotwright::remote
