/*
 * Builds and reads Art-Net datagrams as plain byte buffers. The encoders start from a zero-filled
 * buffer of the packet's full size and write fields at fixed offsets, so whatever they leave out
 * is sent as zero. The readers work on the caller's bytes, and those that take a size test it
 * before touching a field. Byte order varies by field, which is why there are separate
 * little-endian and big-endian helpers. Nothing here keeps state between calls.
 */
#include "dmx/artnet/packets.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace spotwright::dmx::artnet {

namespace {

// Names as one byte per character: ASCII kept, every other character (a whole UTF-8 sequence) "?".
std::string ascii_or_question_marks(std::string_view utf8);

// Low byte first: 0x1234 is stored as 34 12. There is no bounds check, so the buffer must already
// reach offset + 2.
void put_u16_le(std::vector<uint8_t>& p, std::size_t offset, uint16_t v) {
    p[offset] = static_cast<uint8_t>(v & 0xFF);
    p[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// High byte first: 512 (0x0200) is stored as 02 00. The same size precondition applies.
void put_u16_be(std::vector<uint8_t>& p, std::size_t offset, uint16_t v) {
    p[offset] = static_cast<uint8_t>(v >> 8);
    p[offset + 1] = static_cast<uint8_t>(v & 0xFF);
}

uint16_t get_u16_be(const uint8_t* data, std::size_t offset) {
    return static_cast<uint16_t>((data[offset] << 8) | data[offset + 1]);
}

uint16_t get_u16_le(const uint8_t* data, std::size_t offset) {
    return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

void put_id(std::vector<uint8_t>& p) {
    std::copy(ARTNET_ID.begin(), ARTNET_ID.end(), p.begin() + OFFSET_ID);
}

// Copies at most `max_chars` characters of the name into the field; the field's last byte stays zero.
void put_text(std::vector<uint8_t>& p, std::size_t offset, std::size_t field_size, std::string_view utf8) {
    // Conversion comes before the cut, so the limit counts characters and never splits a UTF-8
    // sequence. A field of 18 bytes takes at most 17. The terminating zero comes from the
    // zero-filled buffer, and field_size must be at least 1 or the subtraction wraps.
    std::string ascii = ascii_or_question_marks(utf8);
    std::size_t n = std::min(ascii.size(), field_size - 1);
    std::memcpy(p.data() + offset, ascii.data(), n);
}

std::string ascii_or_question_marks(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // One "?" per character: skip the continuation bytes of a well-formed sequence, else one byte.
        std::size_t len = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // Bytes from 0xF8 up miss the four-byte case and would fall into the three-byte one; they
        // start no UTF-8 sequence, so each stands alone.
        if (c >= 0xF8) len = 1;
        // A sequence cut off by the end of the string counts as malformed and is replaced byte by
        // byte: C3 A9 gives one "?", but a final E2 82 gives two.
        bool well_formed = i + len <= utf8.size();
        for (std::size_t k = 1; well_formed && k < len; ++k)
            well_formed = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
        out.push_back('?');
        i += well_formed ? len : 1;
    }
    return out;
}

}  // namespace

bool has_artnet_id(const uint8_t* data, std::size_t size) {
    return size >= ARTNET_ID.size() && std::equal(ARTNET_ID.begin(), ARTNET_ID.end(), data);
}

// Takes no size, so the caller must have made sure that the opcode's two bytes are there, as
// decode_art_dmx does with its header check.
uint16_t read_opcode(const uint8_t* data) {
    return get_u16_le(data, OFFSET_OPCODE);
}

std::vector<uint8_t> encode_art_dmx(const DmxFrame& frame, Universe universe, uint8_t sequence) {
    std::vector<uint8_t> p(ART_DMX_SIZE, 0);
    put_id(p);
    put_u16_le(p, OFFSET_OPCODE, OP_OUTPUT_DMX);
    put_u16_be(p, OFFSET_PROT_VER, PROT_VER);
    p[DMX_OFFSET_SEQUENCE] = sequence;
    p[DMX_OFFSET_PHYSICAL] = 0;
    // The universe goes low byte first, the length after it high byte first.
    put_u16_le(p, DMX_OFFSET_PORT_ADDRESS, static_cast<uint16_t>(detail::normalize_universe(universe)));
    put_u16_be(p, DMX_OFFSET_LENGTH, static_cast<uint16_t>(MAX_DMX_LEN));
    std::copy(frame.begin(), frame.end(), p.begin() + DMX_OFFSET_DATA);
    return p;
}

// The returned span points into the caller's buffer and copies nothing, so it is valid only as
// long as that buffer is and its contents stay unchanged.
std::optional<ArtDmxIn> decode_art_dmx(const uint8_t* data, std::size_t size) {
    // Must come first: the fixed-offset reads below rely on a whole header being present.
    if (size < ARTNET_HEADER_LEN) return std::nullopt;
    if (!has_artnet_id(data, size)) return std::nullopt;
    if (read_opcode(data) != OP_OUTPUT_DMX) return std::nullopt;
    std::size_t length = get_u16_be(data, DMX_OFFSET_LENGTH);
    if (length < 2 || length > MAX_DMX_LEN || length % 2 != 0) return std::nullopt;
    // The announced length must fit in what arrived; bytes beyond it are ignored, not rejected.
    if (size < ARTNET_HEADER_LEN + length) return std::nullopt;
    Universe universe = detail::normalize_universe(get_u16_le(data, DMX_OFFSET_PORT_ADDRESS));
    return ArtDmxIn{universe, std::span<const uint8_t>(data + DMX_OFFSET_DATA, length)};
}

std::vector<uint8_t> encode_art_poll() {
    std::vector<uint8_t> p(ART_POLL_SIZE, 0);
    put_id(p);
    put_u16_le(p, OFFSET_OPCODE, OP_POLL);
    put_u16_be(p, OFFSET_PROT_VER, PROT_VER);
    p[POLL_OFFSET_FLAGS] = 0;
    p[POLL_OFFSET_DIAG_PRIORITY] = 0;
    return p;
}

// Looks at neither ID nor opcode, so the caller has to know that this is an ArtPoll. No value
// means that the poll is too short for a range or does not have the targeted flag.
std::optional<std::pair<Universe, Universe>> parse_target_range(const uint8_t* data, std::size_t size) {
    if (size < TARGETED_POLL_MIN_SIZE) return std::nullopt;
    if (!(data[POLL_OFFSET_FLAGS] & POLL_FLAG_TARGETED)) return std::nullopt;
    Universe top = get_u16_be(data, POLL_OFFSET_TARGET_TOP) & 0x7FFF;
    Universe bottom = get_u16_be(data, POLL_OFFSET_TARGET_BOTTOM) & 0x7FFF;
    // Ordered here, so callers can rely on first <= second even when the bounds arrive swapped: 9
    // and 5 give {5, 9}.
    return std::pair{std::min(top, bottom), std::max(top, bottom)};
}

std::vector<uint8_t> encode_art_poll_reply(const PollReplyIdentity& identity, int64_t net, int64_t sub,
                                           std::span<const int64_t> port_unis, int64_t bind_index,
                                           int report_counter) {
    std::array<ReplyPort, REPLY_MAX_PORTS> ports{};
    const std::size_t n = std::min(port_unis.size(), REPLY_MAX_PORTS);
    for (std::size_t i = 0; i < n; ++i) ports[i] = {port_unis[i], false, true, false, false};
    // The span covers only the n filled entries, so unused slots are not announced as ports.
    // Universes beyond REPLY_MAX_PORTS are dropped.
    return encode_art_poll_reply(identity, net, sub, std::span<const ReplyPort>(ports.data(), n), bind_index,
                                 report_counter);
}

std::vector<uint8_t> encode_art_poll_reply(const PollReplyIdentity& identity, int64_t net, int64_t sub,
                                           std::span<const ReplyPort> ports, int64_t bind_index,
                                           int report_counter) {
    std::vector<uint8_t> p(POLL_REPLY_SIZE, 0);
    put_id(p);
    put_u16_le(p, OFFSET_OPCODE, OP_POLL_REPLY);
    std::copy(identity.ip_bytes.begin(), identity.ip_bytes.end(), p.begin() + REPLY_OFFSET_IP);
    put_u16_le(p, REPLY_OFFSET_PORT, ARTNET_PORT);
    p[REPLY_OFFSET_VERS_INFO_H] = 0;
    p[REPLY_OFFSET_VERS_INFO_L] = 1;
    p[REPLY_OFFSET_NET_SWITCH] = static_cast<uint8_t>(net & 0x7F);
    p[REPLY_OFFSET_SUB_SWITCH] = static_cast<uint8_t>(sub & 0x0F);
    p[REPLY_OFFSET_OEM_HI] = static_cast<uint8_t>(ARTNET_OEM_CODE >> 8);
    p[REPLY_OFFSET_OEM_LO] = static_cast<uint8_t>(ARTNET_OEM_CODE & 0xFF);
    p[REPLY_OFFSET_UBEA_VERSION] = 0;
    p[REPLY_OFFSET_STATUS1] = REPLY_STATUS1;
    put_u16_le(p, REPLY_OFFSET_ESTA, ARTNET_ESTA_CODE);
    put_text(p, REPLY_OFFSET_SHORT_NAME, REPLY_SHORT_NAME_SIZE, identity.short_name);
    put_text(p, REPLY_OFFSET_LONG_NAME, REPLY_LONG_NAME_SIZE, identity.long_name);
    // The remainder of a negative number is negative in C++, hence the second reduction, which
    // keeps the counter at four digits: 10001 prints as 0001 and -1 as 9999.
    put_text(p, REPLY_OFFSET_NODE_REPORT, REPLY_NODE_REPORT_SIZE,
             fmt::format("#0001 [{:04d}] SW-ARTNET OK", ((report_counter % 10000) + 10000) % 10000));
    std::size_t n = std::min(ports.size(), REPLY_MAX_PORTS);
    put_u16_be(p, REPLY_OFFSET_NUM_PORTS, static_cast<uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const ReplyPort& port = ports[i];
        // Only the low four bits are stored per port; the rest is carried once by net and sub.
        // Universe 0x123 needs net 1 and sub 2 and is stored as 3, so ports with another net or
        // sub belong in another reply.
        const auto uni = static_cast<uint8_t>(port.universe & 0x0F);
        uint8_t type = 0;
        // Input and output are independent: a port with both sets both type bits and both switch
        // fields. The sending flag counts only for inputs, the receiving flag only for outputs.
        if (port.input) {
            type |= PORT_TYPE_INPUT;
            p[REPLY_OFFSET_SW_IN + i] = uni;
            if (port.sending) p[REPLY_OFFSET_GOOD_INPUT + i] = GOOD_INPUT_DATA_RECEIVED;
        }
        if (port.output) {
            type |= PORT_TYPE_OUTPUT;
            p[REPLY_OFFSET_SW_OUT + i] = uni;
            if (port.receiving) p[REPLY_OFFSET_GOOD_OUTPUT + i] = GOOD_OUTPUT_DATA_FLOWING;
        }
        p[REPLY_OFFSET_PORT_TYPES + i] = type;
    }
    p[REPLY_OFFSET_STYLE] = REPLY_STYLE_CONTROLLER;
    std::copy(identity.ip_bytes.begin(), identity.ip_bytes.end(), p.begin() + REPLY_OFFSET_BIND_IP);
    // Clamped before narrowing, so 0 becomes 1 and 300 becomes 255 instead of wrapping to 44.
    p[REPLY_OFFSET_BIND_INDEX] = static_cast<uint8_t>(std::clamp<int64_t>(bind_index, 1, 255));
    p[REPLY_OFFSET_STATUS2] = REPLY_STATUS2;
    return p;
}

// Expects a datagram already known to be an ArtPollReply, as ID and opcode are not tested; one
// that is too short yields an empty set.
UniverseSet parse_pollreply_universes(const uint8_t* data, std::size_t size) {
    UniverseSet out;
    if (size < REPLY_UNIVERSES_MIN_SIZE) return out;
    int net = data[REPLY_OFFSET_NET_SWITCH] & 0x7F;
    int sub = data[REPLY_OFFSET_SUB_SWITCH] & 0x0F;
    // The count comes from the network, so it is capped at the size of the per-port arrays; a
    // larger one would index past them.
    std::size_t n = std::min<std::size_t>(get_u16_be(data, REPLY_OFFSET_NUM_PORTS), REPLY_MAX_PORTS);
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t type = data[REPLY_OFFSET_PORT_TYPES + i];
        if (type & PORT_TYPE_INPUT)
            out.insert(detail::universe_from_parts(net, sub, data[REPLY_OFFSET_SW_IN + i] & 0x0F));
        if (type & PORT_TYPE_OUTPUT)
            out.insert(detail::universe_from_parts(net, sub, data[REPLY_OFFSET_SW_OUT + i] & 0x0F));
    }
    return out;
}

}  // namespace spotwright::dmx::artnet
