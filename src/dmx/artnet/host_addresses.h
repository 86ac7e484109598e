// Whether an address is one of this host's own IPv4 addresses. The list is read from the system and
// kept for a short while, so a check per received datagram stays cheap and interface changes are
// still seen within about a second.
//
// Thread-safety: any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/udp_socket.h"

namespace spotwright::dmx::artnet {

namespace detail {
bool is_own_host_address(const std::string& ip);
}  // namespace detail

// Where output for a bind address leaves. With a bind address (a dotted IPv4 address other than
// 0.0.0.0), every datagram is sent from that address, so it leaves on the interface that owns it, and
// broadcast goes to that interface's directed broadcast address, also while the interface is down (its
// sends fail then, and output comes back with the link); an interface without one (loopback) takes
// 255.255.255.255. While the address is on no interface at all there is nowhere to broadcast: the
// broadcast address is empty, never the limited broadcast of whatever link the system would pick.
// Without a bind address the system chooses and broadcast goes to 255.255.255.255.
struct OutputRoute {
    std::optional<net::Ipv4Bytes> source;
    std::string broadcast_ip = "255.255.255.255";
    bool operator==(const OutputRoute&) const = default;
};
namespace detail {
OutputRoute output_route(const std::string& bind_ip);
}  // namespace detail

}  // namespace spotwright::dmx::artnet
