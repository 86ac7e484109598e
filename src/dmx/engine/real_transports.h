// The engine's transports on the network: Art-Net (dmx/artnet) and sACN (dmx/sacn) behind the
// engine's sender, poll-node and receiver interfaces.
#pragma once

#include <memory>

#include "dmx/engine/transport.h"

namespace spotwright::dmx::engine {

// A factory of the real ArtNetSender, ArtNetPoller, ArtNetReceiver, SacnSender and SacnReceiver.
// Whatever it creates opens sockets and sends on the network as soon as it exists.
std::shared_ptr<DmxTransportFactory> make_network_transports();

}  // namespace spotwright::dmx::engine
