// The engine's transports on the network: the Art-Net (dmx/artnet) and sACN (dmx/sacn) adapters of
// this folder behind the engine's one transport factory. Only this folder knows both the engine and
// the protocols: the engine includes no protocol header and no protocol includes the engine.
#pragma once

#include <memory>

#include "dmx/engine/dmx_engine.h"
#include "dmx/engine/transport.h"

namespace spotwright::dmx::transports {

// A factory of the real ArtNetSender, ArtNetPoller, ArtNetReceiver, SacnSender and SacnReceiver.
// Whatever it creates opens sockets and sends on the network as soon as it exists.
std::shared_ptr<engine::DmxTransportFactory> make_network_transports();

// What the program's engine runs on: the fixture catalog of the fixture folders and the network
// transports (the steady clock for fades).
engine::DmxEngineServices make_program_engine_services();

}  // namespace spotwright::dmx::transports
