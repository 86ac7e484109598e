// What every part of the Art-Net transport shares: protocol, size and timing constants, the
// configuration records, the packet-listener form and the universe / address conversions.
//
// Throughout the transport a universe is a 15-bit Art-Net Port-Address (Net 7 bits, Sub-Net 4 bits,
// Universe 4 bits), made from the engine's protocol universe by keeping its low 15 bits.
//
// Thread-safety: the constants and the free functions touch no shared state and may be used from any
// thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "net/udp_socket.h"

namespace spotwright::dmx::artnet {

inline constexpr uint16_t ARTNET_PORT = 6454;
inline constexpr std::array<uint8_t, 8> ARTNET_ID = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
inline constexpr uint16_t OP_POLL = 0x2000;
inline constexpr uint16_t OP_POLL_REPLY = 0x2100;
inline constexpr uint16_t OP_OUTPUT_DMX = 0x5000;
inline constexpr uint16_t PROT_VER = 14;
inline constexpr std::size_t ARTNET_HEADER_LEN = 18;
inline constexpr std::size_t MAX_DMX_LEN = 512;
inline constexpr std::size_t POLL_REPLY_SIZE = 239;
inline constexpr double POLL_INTERVAL_SECONDS = 2.5;
inline constexpr double REMOTE_NODE_TIMEOUT_SECONDS = 8.0;
// An output port counts as receiving while another node's ArtDmx for it came in this recently.
inline constexpr double RECEIVED_DATA_TIMEOUT_SECONDS = 4.0;
inline constexpr uint16_t ARTNET_OEM_CODE = 0xFFFF;
inline constexpr uint16_t ARTNET_ESTA_CODE = 0x0000;
inline constexpr double DMX_FIXED_HZ = 30.0;
inline constexpr double DMX_FIXED_INTERVAL_S = 1.0 / DMX_FIXED_HZ;

// Name of both node names when none (or an empty one) is given.
inline constexpr const char* DEFAULT_NODE_NAME = "Spotwright";
// The logger of the whole transport.
inline constexpr const char* LOGGER_NAME = "dmx.artnet";

using DmxFrame = std::array<uint8_t, MAX_DMX_LEN>;
using Universe = int;  // a Port-Address, 0..32767, once normalised
using UniverseSet = std::set<Universe>;

// Configuration of one ArtDmx sender.
struct ArtNetConfig {
    std::string bind_ip;  // dotted IPv4 or empty; the registry key of the sender's universes
    std::string mode;     // "unicast" (any case) or anything else, which means broadcast / subscribers
    std::string dest_ip;  // configured destination or empty
    int64_t universe;     // used when a frame is handed in without a universe
};

// Configuration of one ArtDmx receiver.
struct ArtNetReceiverConfig {
    std::string bind_ip;
    std::set<int64_t> universes;  // empty: every universe is kept
};

// What the ArtPoll node knows of one remote node.
struct RemoteNodeState {
    UniverseSet universes;
    double expires_at;  // monotonic seconds
};

// A received datagram and its sender. Called on the endpoint's receive thread; the buffer is only
// valid for the duration of the call.
using PacketListener =
    std::function<void(const uint8_t* data, std::size_t size, const net::SocketAddress& addr)>;

namespace detail {
// The low 15 bits of a universe number (two's complement for negatives): 32768 -> 0, -1 -> 32767.
constexpr Universe normalize_universe(int64_t universe) {
    return static_cast<Universe>(universe & 0x7FFF);
}

// (net, sub, uni) of the normalised universe: bits 14..8, 7..4, 3..0.
constexpr std::tuple<int, int, int> universe_parts(int64_t universe) {
    Universe n = normalize_universe(universe);
    return {(n >> 8) & 0x7F, (n >> 4) & 0x0F, n & 0x0F};
}

// The Port-Address of three parts; out-of-range parts are masked, so the result is in 0..32767.
constexpr Universe universe_from_parts(int64_t net, int64_t sub, int64_t uni) {
    return static_cast<Universe>(((net & 0x7F) << 8) | ((sub & 0x0F) << 4) | (uni & 0x0F));
}

// The four bytes of an IPv4 address text as the classic inet_aton reads it, most significant first;
// four zero bytes for anything it rejects (empty text, a host name, 300.1.1.1...).
std::array<uint8_t, 4> safe_ip_bytes(std::string_view ip);
}  // namespace detail

}  // namespace spotwright::dmx::artnet
