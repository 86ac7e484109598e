// The kernel-side filter that keeps this host's own ArtDmx out of the Art-Net socket's receive
// queue. The socket is bound to the Art-Net port and so receives every broadcast it sends itself;
// the filter drops, before they are queued, the ArtDmx datagrams that left from one of the host's own
// addresses and from the socket's own port, for a universe this process outputs. Everything else
// passes: ArtPoll and ArtPollReply from this host, other programs' datagrams (another source port),
// other hosts', and the host's ArtDmx for universes it does not send.
//
// Pure apart from attach_own_output_filter; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "dmx/artnet/constants.h"
#include "net/udp_socket.h"

namespace spotwright::dmx::artnet {

// One instruction of a classic socket filter, laid out as the system's struct sock_filter.
struct FilterInstruction {
    std::uint16_t code;
    std::uint8_t jump_true;
    std::uint8_t jump_false;
    std::uint32_t k;
};

// At most this many universes are compared one by one; with more outputs the filter drops the
// host's own ArtDmx whatever their universe (they are all output then, being ours).
inline constexpr std::size_t OWN_FILTER_MAX_UNIVERSES = 1024;
// At most this many own addresses are compared; further ones pass the filter (the receivers'
// own check still drops what they carry).
inline constexpr std::size_t OWN_FILTER_MAX_ADDRESSES = 256;

// The filter program for a socket bound to `local_port`, run on a datagram from its UDP header on.
std::vector<FilterInstruction> own_output_filter_program(const std::vector<net::Ipv4Bytes>& own_addresses,
                                                         std::uint16_t local_port,
                                                         const UniverseSet& output_universes);

// Attaches the program to the socket, replacing the filter it had. Returns the system's error code,
// 0 on success (and where the platform has no socket filters: nothing is attached there).
int attach_own_output_filter(const net::UdpSocket& socket, const std::vector<FilterInstruction>& program);

}  // namespace spotwright::dmx::artnet
