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

// What makes a datagram no data packet, with the values its message quotes. Found without
// allocating; only the throwing parser turns it into text.
enum class Defect {
    None,
    TooShort,
    TooLong,
    Preamble,
    NotAcn,
    LayerFlags,
    LayerLength,
    RootVector,
    FramingVector,
    DmpVector,
    AddressType,
    AddressOrIncrement,
    ValueCount,
    Priority,
    Universe,
    StartCode,
};

struct Check {
    Defect defect = Defect::None;
    const char* layer = "";
    std::size_t value = 0;
    std::size_t expected = 0;
};

Check check_flags_and_length(std::span<const uint8_t> buf, std::size_t offset, const char* layer) {
    const uint16_t field = get_u16(buf, offset);
    if ((field & 0xF000) != PDU_FLAGS)
        return {Defect::LayerFlags, layer, static_cast<std::size_t>(field >> 12)};
    const std::size_t length = field & 0x0FFF;
    if (length != buf.size() - offset) return {Defect::LayerLength, layer, length, buf.size() - offset};
    return {};
}

// Every rule of a data packet, in the order the packet is read.
Check check_data_packet(std::span<const uint8_t> buf, bool allow_alternate_start_codes) {
    if (buf.size() < E131_MIN_PACKET_SIZE) return {Defect::TooShort, "", buf.size()};
    if (buf.size() > E131_MAX_PACKET_SIZE) return {Defect::TooLong, "", buf.size()};
    if (get_u16(buf, OFFSET_PREAMBLE_SIZE) != PREAMBLE_SIZE ||
        get_u16(buf, OFFSET_POSTAMBLE_SIZE) != POSTAMBLE_SIZE) {
        return {Defect::Preamble};
    }
    if (!std::equal(ACN_PACKET_IDENTIFIER.begin(), ACN_PACKET_IDENTIFIER.end(),
                    buf.begin() + OFFSET_ACN_PID)) {
        return {Defect::NotAcn};
    }
    if (const Check c = check_flags_and_length(buf, OFFSET_ROOT_FLAGS_LENGTH, "root");
        c.defect != Defect::None)
        return c;
    if (const uint32_t vector = get_u32(buf, OFFSET_ROOT_VECTOR); vector != VECTOR_ROOT_E131_DATA)
        return {Defect::RootVector, "", vector};
    if (const Check c = check_flags_and_length(buf, OFFSET_FRAMING_FLAGS_LENGTH, "framing");
        c.defect != Defect::None) {
        return c;
    }
    if (const uint32_t vector = get_u32(buf, OFFSET_FRAMING_VECTOR); vector != VECTOR_E131_DATA_PACKET)
        return {Defect::FramingVector, "", vector};
    if (const Check c = check_flags_and_length(buf, OFFSET_DMP_FLAGS_LENGTH, "DMP"); c.defect != Defect::None)
        return c;
    if (buf[OFFSET_DMP_VECTOR] != VECTOR_DMP_SET_PROPERTY)
        return {Defect::DmpVector, "", buf[OFFSET_DMP_VECTOR]};
    if (buf[OFFSET_ADDRESS_DATA_TYPE] != DMP_ADDRESS_DATA_TYPE)
        return {Defect::AddressType, "", buf[OFFSET_ADDRESS_DATA_TYPE]};
    if (get_u16(buf, OFFSET_FIRST_PROPERTY_ADDRESS) != DMP_FIRST_PROPERTY_ADDRESS ||
        get_u16(buf, OFFSET_ADDRESS_INCREMENT) != DMP_ADDRESS_INCREMENT) {
        return {Defect::AddressOrIncrement};
    }
    if (const std::size_t count = get_u16(buf, OFFSET_PROPERTY_VALUE_COUNT);
        count != buf.size() - OFFSET_START_CODE)
        return {Defect::ValueCount, "", count, buf.size() - OFFSET_START_CODE};
    if (buf[OFFSET_PRIORITY] > E131_MAX_PRIORITY) return {Defect::Priority, "", buf[OFFSET_PRIORITY]};
    if (const uint16_t universe = get_u16(buf, OFFSET_UNIVERSE);
        universe < E131_MIN_UNIVERSE || universe > E131_MAX_UNIVERSE) {
        return {Defect::Universe, "", universe};
    }
    if (!allow_alternate_start_codes && buf[OFFSET_START_CODE] != NULL_START_CODE)
        return {Defect::StartCode, "", buf[OFFSET_START_CODE]};
    return {};
}

std::string describe(const Check& c) {
    switch (c.defect) {
        case Defect::None:
            break;
        case Defect::TooShort:
            return fmt::format("{} bytes is too short for an E1.31 data packet", c.value);
        case Defect::TooLong:
            return fmt::format("{} bytes is too long for an E1.31 data packet", c.value);
        case Defect::Preamble:
            return "wrong ACN preamble or postamble size";
        case Defect::NotAcn:
            return "not an ACN packet";
        case Defect::LayerFlags:
            return fmt::format("{} layer flags are 0x{:x}, not 0x7", c.layer, c.value);
        case Defect::LayerLength:
            return fmt::format("{} layer length {} does not match the {} bytes received", c.layer, c.value,
                               c.expected);
        case Defect::RootVector:
            return fmt::format("root vector 0x{:08x} is not E1.31 data", c.value);
        case Defect::FramingVector:
            return fmt::format("framing vector 0x{:08x} is not a data packet", c.value);
        case Defect::DmpVector:
            return fmt::format("DMP vector 0x{:02x} is not set property", c.value);
        case Defect::AddressType:
            return fmt::format("DMP address type 0x{:02x} is not 0xa1", c.value);
        case Defect::AddressOrIncrement:
            return "DMP first address or increment is wrong";
        case Defect::ValueCount:
            return fmt::format("property value count {} does not match the {} values received", c.value,
                               c.expected);
        case Defect::Priority:
            return fmt::format("priority {} is outside 0..200", c.value);
        case Defect::Universe:
            return fmt::format("universe {} is outside 1..63999", c.value);
        case Defect::StartCode:
            return fmt::format("START code 0x{:02x} is not a DMX null START code", c.value);
    }
    return "valid";
}

// The fields of a packet check_data_packet passed.
E131DataView view_of(std::span<const uint8_t> buf) {
    const auto* name = reinterpret_cast<const char*>(buf.data() + OFFSET_SOURCE_NAME);
    return E131DataView{
        .cid = buf.subspan<OFFSET_CID, 16>(),
        .source_name = std::string_view(name, strnlen(name, SOURCE_NAME_SIZE)),
        .priority = buf[OFFSET_PRIORITY],
        .sync_address = get_u16(buf, OFFSET_SYNC_ADDRESS),
        .sequence = buf[OFFSET_SEQUENCE],
        .options = buf[OFFSET_OPTIONS],
        .universe = get_u16(buf, OFFSET_UNIVERSE),
        .start_code = buf[OFFSET_START_CODE],
        .slot_data = buf.subspan(OFFSET_SLOTS),
    };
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
    if (const Check c = check_data_packet(buf, allow_alternate_start_codes); c.defect != Defect::None)
        throw E131PacketError(describe(c));
    const E131DataView view = view_of(buf);
    E131DataPacket packet;
    std::copy(view.cid.begin(), view.cid.end(), packet.cid.begin());
    packet.source_name.assign(view.source_name);
    packet.priority = view.priority;
    packet.sync_address = view.sync_address;
    packet.sequence = view.sequence;
    packet.options = view.options;
    packet.universe = view.universe;
    packet.start_code = view.start_code;
    packet.slot_data.assign(view.slot_data.begin(), view.slot_data.end());
    return packet;
}

std::optional<E131DataView> view_e131_data_packet(std::span<const uint8_t> buf,
                                                  bool allow_alternate_start_codes) {
    if (check_data_packet(buf, allow_alternate_start_codes).defect != Defect::None) return std::nullopt;
    return view_of(buf);
}

}  // namespace spotwright::dmx::sacn
