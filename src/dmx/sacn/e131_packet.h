// E1.31 (streaming ACN) data packets: the encoder our sender uses and the strict parser our receivers
// use. Pure functions over bytes: no socket, no clock, no logging.
//
// A data packet is three nested PDUs after the ACN root preamble:
//   root layer     preamble, ACN packet identifier, flags+length, root vector, CID
//   framing layer  flags+length, framing vector, source name, priority, sync address, sequence,
//                  options, universe
//   DMP layer      flags+length, DMP vector, address/data type, first address, increment,
//                  property value count, START code, slots
// With 512 slots the packet is 638 bytes; with no slots (START code only) it is 126 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace spotwright::dmx::sacn {

using E131Cid = std::array<uint8_t, 16>;

// Named offsets of the data packet.
inline constexpr std::size_t OFFSET_PREAMBLE_SIZE = 0;
inline constexpr std::size_t OFFSET_POSTAMBLE_SIZE = 2;
inline constexpr std::size_t OFFSET_ACN_PID = 4;
inline constexpr std::size_t OFFSET_ROOT_FLAGS_LENGTH = 16;
inline constexpr std::size_t OFFSET_ROOT_VECTOR = 18;
inline constexpr std::size_t OFFSET_CID = 22;
inline constexpr std::size_t OFFSET_FRAMING_FLAGS_LENGTH = 38;
inline constexpr std::size_t OFFSET_FRAMING_VECTOR = 40;
inline constexpr std::size_t OFFSET_SOURCE_NAME = 44;
inline constexpr std::size_t OFFSET_PRIORITY = 108;
inline constexpr std::size_t OFFSET_SYNC_ADDRESS = 109;
inline constexpr std::size_t OFFSET_SEQUENCE = 111;
inline constexpr std::size_t OFFSET_OPTIONS = 112;
inline constexpr std::size_t OFFSET_UNIVERSE = 113;
inline constexpr std::size_t OFFSET_DMP_FLAGS_LENGTH = 115;
inline constexpr std::size_t OFFSET_DMP_VECTOR = 117;
inline constexpr std::size_t OFFSET_ADDRESS_DATA_TYPE = 118;
inline constexpr std::size_t OFFSET_FIRST_PROPERTY_ADDRESS = 119;
inline constexpr std::size_t OFFSET_ADDRESS_INCREMENT = 121;
inline constexpr std::size_t OFFSET_PROPERTY_VALUE_COUNT = 123;
inline constexpr std::size_t OFFSET_START_CODE = 125;
inline constexpr std::size_t OFFSET_SLOTS = 126;

inline constexpr std::size_t E131_MIN_PACKET_SIZE = OFFSET_SLOTS;  // START code, no slots
inline constexpr std::size_t E131_MAX_SLOTS = 512;
inline constexpr std::size_t E131_MAX_PACKET_SIZE = OFFSET_SLOTS + E131_MAX_SLOTS;  // 638
inline constexpr std::size_t SOURCE_NAME_SIZE = 64;

inline constexpr uint16_t PREAMBLE_SIZE = 0x0010;
inline constexpr uint16_t POSTAMBLE_SIZE = 0x0000;
inline constexpr std::array<uint8_t, 12> ACN_PACKET_IDENTIFIER = {'A', 'S', 'C', '-', 'E', '1',
                                                                  '.', '1', '7', 0,   0,   0};
inline constexpr uint16_t PDU_FLAGS = 0x7000;  // the top nibble of every flags+length field
inline constexpr uint32_t VECTOR_ROOT_E131_DATA = 0x00000004;
inline constexpr uint32_t VECTOR_ROOT_E131_EXTENDED = 0x00000008;
inline constexpr uint32_t VECTOR_E131_DATA_PACKET = 0x00000002;
inline constexpr uint32_t VECTOR_E131_EXTENDED_SYNCHRONIZATION = 0x00000001;
inline constexpr uint32_t VECTOR_E131_EXTENDED_DISCOVERY = 0x00000002;
inline constexpr uint8_t VECTOR_DMP_SET_PROPERTY = 0x02;
inline constexpr uint8_t DMP_ADDRESS_DATA_TYPE = 0xA1;
inline constexpr uint16_t DMP_FIRST_PROPERTY_ADDRESS = 0x0000;
inline constexpr uint16_t DMP_ADDRESS_INCREMENT = 0x0001;

inline constexpr uint8_t OPTION_PREVIEW_DATA = 0x80;
inline constexpr uint8_t OPTION_STREAM_TERMINATED = 0x40;
inline constexpr uint8_t OPTION_FORCE_SYNCHRONIZATION = 0x20;

inline constexpr int E131_MIN_UNIVERSE = 1;
inline constexpr int E131_MAX_UNIVERSE = 63999;
inline constexpr int E131_MAX_PRIORITY = 200;
inline constexpr uint8_t NULL_START_CODE = 0x00;

// One E1.31 data packet. `slot_data` are the values after the START code (0..512 of them).
struct E131DataPacket {
    E131Cid cid{};
    std::string source_name;  // UTF-8; at most 63 bytes go on the wire (the 64th is the terminator)
    uint8_t priority = 100;
    uint16_t sync_address = 0;
    uint8_t sequence = 0;
    uint8_t options = 0;
    uint16_t universe = 1;
    uint8_t start_code = NULL_START_CODE;
    std::vector<uint8_t> slot_data;

    // The 512 DMX values: the slots carried, zero-filled up to 512.
    std::array<uint8_t, E131_MAX_SLOTS> dmx_512() const;
};

// A data packet read in place: cid, source_name and slot_data point into the datagram and are valid
// as long as it is.
// `slot_data` are the values after the START code (0..512 of them).
struct E131DataView {
    std::span<const uint8_t, 16> cid;
    std::string_view source_name;  // up to the first NUL, at most 64 bytes
    uint8_t priority = 0;
    uint16_t sync_address = 0;
    uint8_t sequence = 0;
    uint8_t options = 0;
    uint16_t universe = 0;
    uint8_t start_code = NULL_START_CODE;
    std::span<const uint8_t> slot_data;
};

// Raised by parse_e131_data_packet for anything that is not a well-formed data packet.
class E131PacketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes a data packet of 126 + slot_data.size() bytes. Throws std::invalid_argument for more than 512
// slots, a universe outside 1..63999 or a priority above 200. A source name longer than 63 bytes is
// cut at 63 bytes (never inside a UTF-8 sequence).
std::vector<uint8_t> encode_e131_data_packet(const E131DataPacket& packet);

// Reads a data packet, checking the preamble and postamble sizes, the ACN packet identifier, the
// flags and length of all three layers against the datagram's size, the root, framing and DMP
// vectors, the DMP address type, first address, increment and property value count, the universe
// range and the priority range. Unless `allow_alternate_start_codes` is set, a START code other
// than 0 is refused as well. Synchronization and universe discovery packets are refused (they are
// not data packets). Throws E131PacketError saying what is wrong.
E131DataPacket parse_e131_data_packet(std::span<const uint8_t> datagram,
                                      bool allow_alternate_start_codes = false);

// The same checks without copying or allocating: a view of the packet, or nullopt for anything
// parse_e131_data_packet refuses.
std::optional<E131DataView> view_e131_data_packet(std::span<const uint8_t> datagram,
                                                  bool allow_alternate_start_codes = false);

}  // namespace spotwright::dmx::sacn
