// The Art-Net packets this transport writes and reads: ArtDmx, ArtPoll and ArtPollReply. Pure
// functions over bytes: no socket, no clock, no shared state. Only this codec knows offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "dmx/artnet/constants.h"

namespace spotwright::dmx::artnet {

// --- common header ---
inline constexpr std::size_t OFFSET_ID = 0;
inline constexpr std::size_t OFFSET_OPCODE = 8;     // little-endian
inline constexpr std::size_t OFFSET_PROT_VER = 10;  // big-endian (ArtDmx, ArtPoll)

// --- ArtDmx ---
inline constexpr std::size_t DMX_OFFSET_SEQUENCE = 12;
inline constexpr std::size_t DMX_OFFSET_PHYSICAL = 13;
inline constexpr std::size_t DMX_OFFSET_PORT_ADDRESS = 14;  // little-endian
inline constexpr std::size_t DMX_OFFSET_LENGTH = 16;        // big-endian
inline constexpr std::size_t DMX_OFFSET_DATA = ARTNET_HEADER_LEN;
inline constexpr std::size_t ART_DMX_SIZE = ARTNET_HEADER_LEN + MAX_DMX_LEN;

// --- ArtPoll ---
inline constexpr std::size_t POLL_OFFSET_FLAGS = 12;
inline constexpr std::size_t POLL_OFFSET_DIAG_PRIORITY = 13;
inline constexpr std::size_t POLL_OFFSET_TARGET_TOP = 14;     // big-endian, 15 bits
inline constexpr std::size_t POLL_OFFSET_TARGET_BOTTOM = 16;  // big-endian, 15 bits
inline constexpr std::size_t ART_POLL_SIZE = 14;
inline constexpr std::size_t TARGETED_POLL_MIN_SIZE = 18;
inline constexpr uint8_t POLL_FLAG_TARGETED = 0x20;

// --- ArtPollReply ---
inline constexpr std::size_t REPLY_OFFSET_IP = 10;
inline constexpr std::size_t REPLY_OFFSET_PORT = 14;  // little-endian
inline constexpr std::size_t REPLY_OFFSET_VERS_INFO_H = 16;
inline constexpr std::size_t REPLY_OFFSET_VERS_INFO_L = 17;
inline constexpr std::size_t REPLY_OFFSET_NET_SWITCH = 18;
inline constexpr std::size_t REPLY_OFFSET_SUB_SWITCH = 19;
inline constexpr std::size_t REPLY_OFFSET_OEM_HI = 20;
inline constexpr std::size_t REPLY_OFFSET_OEM_LO = 21;
inline constexpr std::size_t REPLY_OFFSET_UBEA_VERSION = 22;
inline constexpr std::size_t REPLY_OFFSET_STATUS1 = 23;
inline constexpr std::size_t REPLY_OFFSET_ESTA = 24;
inline constexpr std::size_t REPLY_OFFSET_SHORT_NAME = 26;
inline constexpr std::size_t REPLY_SHORT_NAME_SIZE = 18;
inline constexpr std::size_t REPLY_OFFSET_LONG_NAME = 44;
inline constexpr std::size_t REPLY_LONG_NAME_SIZE = 64;
inline constexpr std::size_t REPLY_OFFSET_NODE_REPORT = 108;
inline constexpr std::size_t REPLY_NODE_REPORT_SIZE = 64;
inline constexpr std::size_t REPLY_OFFSET_NUM_PORTS = 172;  // big-endian
inline constexpr std::size_t REPLY_OFFSET_PORT_TYPES = 174;
inline constexpr std::size_t REPLY_OFFSET_GOOD_INPUT = 178;
inline constexpr std::size_t REPLY_OFFSET_GOOD_OUTPUT = 182;
inline constexpr std::size_t REPLY_OFFSET_SW_IN = 186;
inline constexpr std::size_t REPLY_OFFSET_SW_OUT = 190;
inline constexpr std::size_t REPLY_OFFSET_STYLE = 200;
inline constexpr std::size_t REPLY_OFFSET_MAC = 201;
inline constexpr std::size_t REPLY_OFFSET_BIND_IP = 207;
inline constexpr std::size_t REPLY_OFFSET_BIND_INDEX = 211;
inline constexpr std::size_t REPLY_OFFSET_STATUS2 = 212;
inline constexpr std::size_t REPLY_MAX_PORTS = 4;
inline constexpr std::size_t REPLY_UNIVERSES_MIN_SIZE = 194;  // shortest reply whose ports are read
inline constexpr uint8_t REPLY_STATUS1 = 0xF0;
inline constexpr uint8_t REPLY_STATUS2 = 0x0C;  // DHCP capable, 15-bit Port-Address supported
inline constexpr uint8_t REPLY_STYLE_CONTROLLER = 1;
inline constexpr uint8_t PORT_TYPE_OUTPUT = 0x80;  // outputs data taken from the network
inline constexpr uint8_t PORT_TYPE_INPUT = 0x40;   // inputs data onto the network
inline constexpr uint8_t GOOD_INPUT_DATA_RECEIVED = 0x80;
inline constexpr uint8_t GOOD_OUTPUT_DATA_FLOWING = 0x80;  // data taken from the network is output

// True when the buffer holds at least the 8 ID bytes and they are ARTNET_ID.
bool has_artnet_id(const uint8_t* data, std::size_t size);
// The little-endian OpCode; the caller checks that 10 bytes exist.
uint16_t read_opcode(const uint8_t* data);

// The 530-byte ArtDmx of one 512-byte frame (Physical 0, Length 512).
std::vector<uint8_t> encode_art_dmx(const DmxFrame& frame, Universe universe, uint8_t sequence);

// What the receiver keeps of an accepted ArtDmx.
struct ArtDmxIn {
    Universe universe;              // normalised
    std::span<const uint8_t> data;  // Length bytes inside the datagram
};
// Reads an ArtDmx; nullopt for anything that is not a well-formed one: shorter than the header, another
// ID or OpCode, a Length that is odd, below 2 or above 512, or data shorter than Length. Bytes after
// the data are ignored. ProtVer, Sequence and Physical are not checked.
std::optional<ArtDmxIn> decode_art_dmx(const uint8_t* data, std::size_t size);

// The 14-byte, untargeted ArtPoll.
std::vector<uint8_t> encode_art_poll();

// (lower, upper) of a targeted ArtPoll; nullopt when shorter than 18 bytes or not targeted.
std::optional<std::pair<Universe, Universe>> parse_target_range(const uint8_t* data, std::size_t size);

// The fixed part of this node's replies.
struct PollReplyIdentity {
    std::array<uint8_t, 4> ip_bytes{};
    std::string short_name;
    std::string long_name;
};
// One 239-byte ArtPollReply for up to four ports of one (net, sub); `report_counter` is the value
// (0..9999) written into the NodeReport. Out-of-range values are masked or clamped, never rejected.
std::vector<uint8_t> encode_art_poll_reply(const PollReplyIdentity& identity, int64_t net, int64_t sub,
                                           std::span<const int64_t> port_unis, int64_t bind_index,
                                           int report_counter);
// One port of a reply by its roles: an input port puts the universe onto the network (PortTypes bit
// 6, SwIn, GoodInput "data received" while `sending`), an output port takes it from the network
// (bit 7, SwOut, GoodOutput bit 7 while `receiving` it). A port may be both.
struct ReplyPort {
    int64_t universe = 0;
    bool input = false;
    bool output = false;
    bool sending = false;
    bool receiving = false;
};
// The same reply with each port's roles; the overload above makes every port an output port.
std::vector<uint8_t> encode_art_poll_reply(const PollReplyIdentity& identity, int64_t net, int64_t sub,
                                           std::span<const ReplyPort> ports, int64_t bind_index,
                                           int report_counter);

// The universes whose ports a remote ArtPollReply names (inputs from SwIn, outputs from SwOut); empty
// for a datagram shorter than 194 bytes.
UniverseSet parse_pollreply_universes(const uint8_t* data, std::size_t size);

}  // namespace spotwright::dmx::artnet
