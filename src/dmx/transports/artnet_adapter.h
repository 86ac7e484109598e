// The Art-Net transport behind the DMX engine's transport interfaces: a sender, the poll node and a
// receiver, each built from the engine's configuration record. The transport factory of the program
// uses these for its Art-Net half.
//
// Each function throws what the transport throws when it cannot start (a socket that cannot be made
// or bound); nothing stays open then.
#pragma once

#include <memory>

#include "dmx/artnet/constants.h"
#include "dmx/engine/transport.h"

namespace spotwright::dmx::transports {

// The Art-Net sender's configuration for the group the engine's configuration leads: its bind
// address, mode and destination; universe 0 stands for a frame handed in without one (the engine
// always names one).
artnet::ArtNetConfig artnet_sender_config(const engine::SenderConfig& cfg);
std::unique_ptr<engine::DmxSender> make_artnet_engine_sender(const engine::SenderConfig& cfg);
std::unique_ptr<engine::ArtNetPollNode> make_artnet_engine_poller(const engine::ArtNetPollerConfig& cfg);
std::unique_ptr<engine::DmxReceiver> make_artnet_engine_receiver(const engine::ArtNetReceiverConfig& cfg,
                                                                 engine::FrameCallback on_frame_received);
// The control receiver: every accepted packet goes to `on_packet` with its data as long as it came
// and the sender's address as its source (Art-Net carries no priority).
std::unique_ptr<engine::DmxReceiver> make_artnet_engine_control_receiver(
    const engine::ArtNetReceiverConfig& cfg, engine::ControlPacketCallback on_packet);

}  // namespace spotwright::dmx::transports
