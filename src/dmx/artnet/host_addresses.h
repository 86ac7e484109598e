// Whether an address is one of this host's own IPv4 addresses. The list is read from the system and
// kept for a short while, so a check per received datagram stays cheap and interface changes are
// still seen within about a second.
//
// Thread-safety: any thread.
#pragma once

#include <string>
#include <vector>

namespace spotwright::dmx::artnet {

bool _is_own_host_address(const std::string& ip);

}  // namespace spotwright::dmx::artnet
