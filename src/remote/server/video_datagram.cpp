/*
 * Cuts a JPEG into datagrams that each carry a fixed header and a slice of the image, and reads
 * one such datagram back. Both directions take field positions from the same offset constants and
 * byte order from the put and get helpers, so a change to one side has to be matched on the other.
 * Nothing is kept between calls: putting a frame together from its chunks is left to the caller.
 */
#include "remote/server/video_datagram.h"

#include <algorithm>
#include <cstring>

namespace spotwright::remote {
namespace {

void put_u32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

void put_u16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

std::uint32_t get_u32(const std::uint8_t* at) {
    // Each byte is widened to unsigned before its shift; promoted to int instead, a first byte of
    // 128 or more would be shifted into the sign bit.
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
           std::uint32_t{at[3]};
}

std::uint16_t get_u16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

}  // namespace

std::vector<VideoDatagram> encode_video_datagrams(std::uint32_t frame_id,
                                                  std::span<const std::uint8_t> jpeg) {
    // Rounds up: 3000 bytes give (3000 + 1187) / 1188 = 3 chunks, of 1188, 1188 and 624 bytes, and
    // an empty image gives 0.
    const std::size_t count = (jpeg.size() + VIDEO_CHUNK_PAYLOAD - 1) / VIDEO_CHUNK_PAYLOAD;
    // The upper limit keeps index and count within their 16-bit fields, so the casts below lose
    // nothing.
    if (count == 0 || count > VIDEO_MAX_CHUNKS) return {};
    std::vector<VideoDatagram> datagrams;
    datagrams.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t begin = index * VIDEO_CHUNK_PAYLOAD;
        const std::size_t size = std::min(jpeg.size() - begin, VIDEO_CHUNK_PAYLOAD);
        VideoDatagram datagram(VIDEO_HEADER_SIZE + size);
        std::memcpy(datagram.data() + VIDEO_MAGIC_OFFSET, VIDEO_MAGIC, sizeof(VIDEO_MAGIC));
        put_u32(datagram.data() + VIDEO_FRAME_ID_OFFSET, frame_id);
        put_u16(datagram.data() + VIDEO_CHUNK_INDEX_OFFSET, static_cast<std::uint16_t>(index));
        put_u16(datagram.data() + VIDEO_CHUNK_COUNT_OFFSET, static_cast<std::uint16_t>(count));
        std::memcpy(datagram.data() + VIDEO_HEADER_SIZE, jpeg.data() + begin, size);
        datagrams.push_back(std::move(datagram));
    }
    return datagrams;
}

std::optional<DecodedVideoDatagram> decode_video_datagram(std::span<const std::uint8_t> datagram) {
    // Must come before the header is read, as it is what keeps the fixed offsets below inside the
    // buffer.
    if (datagram.size() <= VIDEO_HEADER_SIZE || datagram.size() > VIDEO_MAX_DATAGRAM) return std::nullopt;
    if (std::memcmp(datagram.data() + VIDEO_MAGIC_OFFSET, VIDEO_MAGIC, sizeof(VIDEO_MAGIC)) != 0)
        return std::nullopt;
    DecodedVideoDatagram decoded;
    decoded.frame_id = get_u32(datagram.data() + VIDEO_FRAME_ID_OFFSET);
    decoded.chunk_index = get_u16(datagram.data() + VIDEO_CHUNK_INDEX_OFFSET);
    decoded.chunk_count = get_u16(datagram.data() + VIDEO_CHUNK_COUNT_OFFSET);
    if (decoded.chunk_count == 0 || decoded.chunk_index >= decoded.chunk_count) return std::nullopt;
    decoded.payload = datagram.subspan(VIDEO_HEADER_SIZE);
    return decoded;
}

}  // namespace spotwright::remote
