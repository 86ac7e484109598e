// The sACN transport behind the DMX engine's transport interfaces: a sender and a receiver, each
// built from the engine's configuration record. The transport factory of the program uses these for
// its sACN half.
//
// Each function throws what the transport throws when it cannot start (a socket that cannot be made
// or bound); nothing stays open then.
#pragma once

#include <memory>

#include "dmx/engine/transport.h"
#include "dmx/sacn/sacn.h"

namespace spotwright::dmx::transports {

// The sACN sender's configuration for the group the engine's configuration leads: its bind address,
// mode, destination and priority (a priority beyond int as the nearest int, which the sender refuses).
sacn::SacnConfig sacn_sender_config(const engine::SenderConfig& cfg);
std::unique_ptr<engine::DmxSender> make_sacn_engine_sender(const engine::SenderConfig& cfg);
std::unique_ptr<engine::DmxReceiver> make_sacn_engine_receiver(const engine::SacnReceiverConfig& cfg,
                                                               engine::FrameCallback on_frame_received);
// The control receiver: every accepted packet goes to `on_packet` with the slots it carried, its
// source CID, source name, priority and whether it ends the source's stream.
std::unique_ptr<engine::DmxReceiver> make_sacn_engine_control_receiver(
    const engine::SacnReceiverConfig& cfg, engine::ControlPacketCallback on_packet);

}  // namespace spotwright::dmx::transports
