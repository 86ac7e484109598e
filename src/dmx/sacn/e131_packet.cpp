#include "dmx/sacn/e131_packet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace spotwright::dmx::sacn {

namespace {

void put_u16(std::vector<uint8_t>& buf, std::size_t offset, uint16_t value) {
    buf[offset] = static_cast<uint8_t>(value >> 8);
    buf[offset + 1] = static_cast<uint8_t>(value & 0xFF);
}

void put_u32(std::vector<uint8_t>& buf, std::size_t offset, uint32_t value) {
    buf[offset] = static_cast<uint8_t>(value >> 24);
    buf[offset + 1] = static_cast<uint8_t>((value >> 16) & 0xFF);
    buf[offset + 2] = static_cast<uint8_t>((value >> 8) & 0xFF);
    buf[offset + 3] = static_cast<uint8_t>(value & 0xFF);
}

uint16_t get_u16(std::span<const uint8_t> buf, std::size_t offset) {
    return static_cast<uint16_t>((buf[offset] << 8) | buf[offset + 1]);
}

uint32_t get_u32(std::span<const uint8_t> buf, std::size_t offset) {
    return (static_cast<uint32_t>(buf[offset]) << 24) | (static_cast<uint32_t>(buf[offset + 1]) << 16) |
           (static_cast<uint32_t>(buf[offset + 2]) << 8) | static_cast<uint32_t>(buf[offset + 3]);
}

// The length of a PDU that starts at `offset` and runs to the end of a packet of `size` bytes.
uint16_t flags_and_length(std::size_t size, std::size_t offset) {
    return static_cast<uint16_t>(PDU_FLAGS | ((size - offset) & 0x0FFF));
}

void check_flags_and_length(std::span<const uint8_t> buf, std::size_t offset, const char* layer) {
    const uint16_t field = get_u16(buf, offset);
    if ((field & 0xF000) != PDU_FLAGS) {
        throw E131PacketError(fmt::format("{} layer flags are 0x{:x}, not 0x7", layer, field >> 12));
    }
    const std::size_t length = field & 0x0FFF;
    if (length != buf.size() - offset) {
        throw E131PacketError(fmt::format("{} layer length {} does not match the {} bytes received", layer,
                                          length, buf.size() - offset));
    }
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a multi-byte sequence.
std::size_t utf8_prefix_length(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace

std::array<uint8_t, E131_MAX_SLOTS> E131DataPacket::dmx_512() const {
    std::array<uint8_t, E131_MAX_SLOTS> out{};
    std::copy_n(slot_data.begin(), std::min(slot_data.size(), out.size()), out.begin());
    return out;
}

std::vector<uint8_t> encode_e131_data_packet(const E131DataPacket& packet) {
    if (packet.slot_data.size() > E131_MAX_SLOTS) {
        throw std::invalid_argument(
            fmt::format("E1.31 packet carries at most 512 slots, not {}", packet.slot_data.size()));
    }
    if (packet.universe < E131_MIN_UNIVERSE || packet.universe > E131_MAX_UNIVERSE) {
        throw std::invalid_argument(fmt::format("E1.31 universe {} is outside 1..63999", packet.universe));
    }
    if (packet.priority > E131_MAX_PRIORITY) {
        throw std::invalid_argument(fmt::format("E1.31 priority {} is outside 0..200", packet.priority));
    }
    const std::size_t size = OFFSET_SLOTS + packet.slot_data.size();
    std::vector<uint8_t> buf(size, 0);

    put_u16(buf, OFFSET_PREAMBLE_SIZE, PREAMBLE_SIZE);
    put_u16(buf, OFFSET_POSTAMBLE_SIZE, POSTAMBLE_SIZE);
    std::copy(ACN_PACKET_IDENTIFIER.begin(), ACN_PACKET_IDENTIFIER.end(), buf.begin() + OFFSET_ACN_PID);
    put_u16(buf, OFFSET_ROOT_FLAGS_LENGTH, flags_and_length(size, OFFSET_ROOT_FLAGS_LENGTH));
    put_u32(buf, OFFSET_ROOT_VECTOR, VECTOR_ROOT_E131_DATA);
    std::copy(packet.cid.begin(), packet.cid.end(), buf.begin() + OFFSET_CID);

    put_u16(buf, OFFSET_FRAMING_FLAGS_LENGTH, flags_and_length(size, OFFSET_FRAMING_FLAGS_LENGTH));
    put_u32(buf, OFFSET_FRAMING_VECTOR, VECTOR_E131_DATA_PACKET);
    const std::size_t name_length = utf8_prefix_length(packet.source_name, SOURCE_NAME_SIZE - 1);
    std::memcpy(buf.data() + OFFSET_SOURCE_NAME, packet.source_name.data(), name_length);
    buf[OFFSET_PRIORITY] = packet.priority;
    put_u16(buf, OFFSET_SYNC_ADDRESS, packet.sync_address);
    buf[OFFSET_SEQUENCE] = packet.sequence;
    buf[OFFSET_OPTIONS] = packet.options;
    put_u16(buf, OFFSET_UNIVERSE, packet.universe);

    put_u16(buf, OFFSET_DMP_FLAGS_LENGTH, flags_and_length(size, OFFSET_DMP_FLAGS_LENGTH));
    buf[OFFSET_DMP_VECTOR] = VECTOR_DMP_SET_PROPERTY;
    buf[OFFSET_ADDRESS_DATA_TYPE] = DMP_ADDRESS_DATA_TYPE;
    put_u16(buf, OFFSET_FIRST_PROPERTY_ADDRESS, DMP_FIRST_PROPERTY_ADDRESS);
    put_u16(buf, OFFSET_ADDRESS_INCREMENT, DMP_ADDRESS_INCREMENT);
    put_u16(buf, OFFSET_PROPERTY_VALUE_COUNT, static_cast<uint16_t>(1 + packet.slot_data.size()));
    buf[OFFSET_START_CODE] = packet.start_code;
    std::copy(packet.slot_data.begin(), packet.slot_data.end(), buf.begin() + OFFSET_SLOTS);
    return buf;
}

E131DataPacket parse_e131_data_packet(std::span<const uint8_t> buf, bool allow_alternate_start_codes) {
    if (buf.size() < E131_MIN_PACKET_SIZE) {
        throw E131PacketError(fmt::format("{} bytes is too short for an E1.31 data packet", buf.size()));
    }
    if (buf.size() > E131_MAX_PACKET_SIZE) {
        throw E131PacketError(fmt::format("{} bytes is too long for an E1.31 data packet", buf.size()));
    }
    if (get_u16(buf, OFFSET_PREAMBLE_SIZE) != PREAMBLE_SIZE ||
        get_u16(buf, OFFSET_POSTAMBLE_SIZE) != POSTAMBLE_SIZE) {
        throw E131PacketError("wrong ACN preamble or postamble size");
    }
    if (!std::equal(ACN_PACKET_IDENTIFIER.begin(), ACN_PACKET_IDENTIFIER.end(),
                    buf.begin() + OFFSET_ACN_PID)) {
        throw E131PacketError("not an ACN packet");
    }
    check_flags_and_length(buf, OFFSET_ROOT_FLAGS_LENGTH, "root");
    if (const uint32_t vector = get_u32(buf, OFFSET_ROOT_VECTOR); vector != VECTOR_ROOT_E131_DATA) {
        throw E131PacketError(fmt::format("root vector 0x{:08x} is not E1.31 data", vector));
    }
    check_flags_and_length(buf, OFFSET_FRAMING_FLAGS_LENGTH, "framing");
    if (const uint32_t vector = get_u32(buf, OFFSET_FRAMING_VECTOR); vector != VECTOR_E131_DATA_PACKET) {
        throw E131PacketError(fmt::format("framing vector 0x{:08x} is not a data packet", vector));
    }
    check_flags_and_length(buf, OFFSET_DMP_FLAGS_LENGTH, "DMP");
    if (buf[OFFSET_DMP_VECTOR] != VECTOR_DMP_SET_PROPERTY) {
        throw E131PacketError(fmt::format("DMP vector 0x{:02x} is not set property", buf[OFFSET_DMP_VECTOR]));
    }
    if (buf[OFFSET_ADDRESS_DATA_TYPE] != DMP_ADDRESS_DATA_TYPE) {
        throw E131PacketError(
            fmt::format("DMP address type 0x{:02x} is not 0xa1", buf[OFFSET_ADDRESS_DATA_TYPE]));
    }
    if (get_u16(buf, OFFSET_FIRST_PROPERTY_ADDRESS) != DMP_FIRST_PROPERTY_ADDRESS ||
        get_u16(buf, OFFSET_ADDRESS_INCREMENT) != DMP_ADDRESS_INCREMENT) {
        throw E131PacketError("DMP first address or increment is wrong");
    }
    const std::size_t count = get_u16(buf, OFFSET_PROPERTY_VALUE_COUNT);
    if (count != buf.size() - OFFSET_START_CODE) {
        throw E131PacketError(fmt::format("property value count {} does not match the {} values received",
                                          count, buf.size() - OFFSET_START_CODE));
    }

    E131DataPacket packet;
    std::copy_n(buf.begin() + OFFSET_CID, packet.cid.size(), packet.cid.begin());
    const auto* name = reinterpret_cast<const char*>(buf.data() + OFFSET_SOURCE_NAME);
    packet.source_name.assign(name, strnlen(name, SOURCE_NAME_SIZE));
    packet.priority = buf[OFFSET_PRIORITY];
    packet.sync_address = get_u16(buf, OFFSET_SYNC_ADDRESS);
    packet.sequence = buf[OFFSET_SEQUENCE];
    packet.options = buf[OFFSET_OPTIONS];
    packet.universe = get_u16(buf, OFFSET_UNIVERSE);
    packet.start_code = buf[OFFSET_START_CODE];
    if (packet.priority > E131_MAX_PRIORITY) {
        throw E131PacketError(fmt::format("priority {} is outside 0..200", packet.priority));
    }
    if (packet.universe < E131_MIN_UNIVERSE || packet.universe > E131_MAX_UNIVERSE) {
        throw E131PacketError(fmt::format("universe {} is outside 1..63999", packet.universe));
    }
    if (!allow_alternate_start_codes && packet.start_code != NULL_START_CODE) {
        throw E131PacketError(
            fmt::format("START code 0x{:02x} is not a DMX null START code", packet.start_code));
    }
    packet.slot_data.assign(buf.begin() + OFFSET_SLOTS, buf.end());
    return packet;
}

}  // namespace spotwright::dmx::sacn
