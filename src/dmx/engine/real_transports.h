// The engine's transports on the network: Art-Net (dmx/artnet) and sACN (dmx/sacn) behind the
// engine's sender, poll-node and receiver interfaces.
#pragma once

#include <memory>

#include "dmx/engine/dmx_engine.h"
#include "dmx/engine/transport.h"

namespace spotwright::dmx::engine {

// A factory of the real ArtNetSender, ArtNetPoller, ArtNetReceiver, SacnSender and SacnReceiver.
// Whatever it creates opens sockets and sends on the network as soon as it exists.
std::shared_ptr<DmxTransportFactory> make_network_transports();

// What the program's engine runs on: the fixture catalog of the fixture folders and the network
// transports (the steady clock for fades).
DmxEngineServices make_program_engine_services();

}  // namespace spotwright::dmx::engine
