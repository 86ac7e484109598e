// What the DMX engine needs of the Art-Net and sACN transports: senders, the Art-Net poll node and
// receivers, reached through small interfaces and created by one factory. The real transports
// (dmx/artnet, dmx/sacn) are adapted to these; tests hand the engine recording fakes.
//
// Every factory call may throw (std::exception with a message the engine shows to the user) when
// the transport cannot start; nothing stays open then. All calls come from the engine's thread,
// except the frame callbacks, which the receivers call on their own receive threads.
#pragma once

#include <QStringList>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dmx/engine/network_row.h"

namespace spotwright::dmx::engine {

inline constexpr std::size_t DMX_FRAME_SIZE = 512;
using DmxFrame = std::array<std::uint8_t, DMX_FRAME_SIZE>;
// Frames keyed by universe (local or protocol, as the caller says).
using UniverseFrames = std::map<int, DmxFrame>;
// The 16-byte source identifier of an E1.31 sender.
using SourceCid = std::array<std::uint8_t, 16>;

// What a sender is made for: the bind address and the first row of its group. The rows of a group
// share their protocol, mode and destination_ip; an sACN group sends at its first row's priority.
// Art-Net sends to the destination only for a mode of "unicast" (any letter case), otherwise to the
// destination, the nodes that asked or the broadcast; sACN multicasts for exactly "multicast", else
// sends unicast to the destination.
struct SenderConfig {
    std::string bind_ip;
    NetworkRow row;
};

struct ArtNetPollerConfig {
    std::string bind_ip;
    std::string broadcast_ip;           // empty means the bind address's directed broadcast
    std::vector<int> output_universes;  // announced in ArtPollReply as input ports; duplicates allowed
    std::set<int> received_universes;   // taken from the network over Art-Net: output ports
};

struct ArtNetReceiverConfig {
    std::string bind_ip;      // empty: no interface chosen
    std::set<int> universes;  // empty accepts every universe
};

struct SacnReceiverConfig {
    std::string bind_ip;
    std::set<int> universes;
    std::set<SourceCid> ignore_cids;  // the program's own senders
};

// One universe of a pass handed to a sender at once; error holds what send_dmx would have thrown.
struct DmxSendItem {
    int universe = 0;
    const DmxFrame* frame = nullptr;
    std::exception_ptr error;
};

// How a sender's output fares, as its own thread last found it: nothing sent yet, sending, or down
// with the reason as a text for the operator.
struct SenderOutputState {
    enum class Kind { Unknown, Sending, Down };
    Kind kind = Kind::Unknown;
    std::string problem;
};

// How often a sender's own thread has put its universes on the wire, and when it last did.
struct SenderPassCount {
    std::uint64_t count = 0;
    std::optional<std::chrono::steady_clock::time_point> last;
};

// One running sender (Art-Net or sACN). send_dmx keeps a copy of the frame as the universe's latest
// and the sender's own thread puts it on the wire; it throws when the frame cannot be taken.
class DmxSender {
public:
    virtual ~DmxSender() = default;
    virtual void send_dmx(int universe, const DmxFrame& frame) = 0;
    // Every item as send_dmx would take it, in order; a refused item gets its exception in error and
    // the others are still taken. Senders that can take a whole pass more cheaply override it.
    virtual void send_dmx_batch(std::span<DmxSendItem> items) {
        for (DmxSendItem& item : items) {
            try {
                send_dmx(item.universe, *item.frame);
            } catch (...) {
                item.error = std::current_exception();
            }
        }
    }
    // Never throws past the engine's stop handling: errors are logged there.
    virtual void close() = 0;
    // sACN: false when disabled or its transmit thread has died. Art-Net senders are not checked.
    virtual bool is_healthy() const { return true; }
    // sACN: the source CID, none when disabled. Art-Net: none.
    virtual std::optional<SourceCid> get_source_cid() const { return std::nullopt; }
    // When the sender's own thread next puts its universes on the wire; none when it does not say.
    virtual std::optional<std::chrono::steady_clock::time_point> next_send_time() const {
        return std::nullopt;
    }
    // Counts the changes of output_state (cheap: the engine asks after every hand-over); 0 for a
    // sender that does not tell.
    virtual std::uint64_t output_state_serial() const { return 0; }
    virtual SenderOutputState output_state() const { return {}; }
    // Has the sender's own thread call `changed` each time output_state changes, until close; the
    // call may only post. False for a sender that does not tell: the engine then looks at each pass.
    virtual bool tell_output_state_changes(std::function<void()> changed) {
        (void)changed;
        return false;
    }
    // The passes so far; a sender that does not count them gives none. Any thread, cheap.
    virtual SenderPassCount passes() const { return {}; }
};

// The Art-Net poll and reply node of one bind address.
class ArtNetPollNode {
public:
    virtual ~ArtNetPollNode() = default;
    virtual void close() = 0;
    // The universes the engine takes from the network over Art-Net, announced as the node's output
    // ports. Called on the engine's thread whenever its Art-Net input changes.
    virtual void set_received_universes(const std::set<int>& universes) { (void)universes; }
};

// One protocol universe asked of DmxReceiver::copy_frames, with where its latest frame goes.
struct FrameCopy {
    int universe = 0;
    DmxFrame* frame = nullptr;  // written only when the universe has a frame
    bool found = false;         // set by copy_frames
};

// A merge-input or control receiver. get_frames copies the latest frame of every received universe
// (protocol universe -> frame) under the receiver's own lock; universes never received are absent.
class DmxReceiver {
public:
    virtual ~DmxReceiver() = default;
    virtual UniverseFrames get_frames() const = 0;
    // Only the given protocol universes; receivers that can copy less override it.
    virtual UniverseFrames get_frames(const std::set<int>& universes) const {
        UniverseFrames all = get_frames();
        for (auto it = all.begin(); it != all.end();)
            it = universes.count(it->first) ? std::next(it) : all.erase(it);
        return all;
    }
    // For each item in order, copies the latest frame of its universe into *item.frame and sets
    // found; an item whose universe has no frame keeps its target as it was. A universe may be asked
    // more than once. The real receivers copy straight from their store under one lock; this default
    // goes through get_frames.
    virtual void copy_frames(std::span<FrameCopy> items) const {
        std::set<int> universes;
        for (const FrameCopy& item : items) universes.insert(item.universe);
        const UniverseFrames frames = get_frames(universes);
        for (FrameCopy& item : items) {
            const auto found = frames.find(item.universe);
            item.found = found != frames.end();
            if (item.found) *item.frame = found->second;
        }
    }
    virtual void close() = 0;
};

// Called on the receive thread with the protocol universe of every accepted packet.
using FrameCallback = std::function<void(int universe)>;

// One accepted packet of the control universe as its receiver read it; the views are valid during
// the callback only.
struct ControlPacket {
    int universe = 0;
    std::span<const std::uint8_t> data;  // the slots it carries, channel 1 first (at most 512)
    // Who sent it: the sACN source CID (16 bytes), the Art-Net sender's address. Compared only.
    std::string_view source;
    // How the operator knows the source: the sACN source name (its CID in hex when it has none),
    // the Art-Net sender's address.
    std::string_view source_name;
    std::optional<int> priority;     // sACN 0..200; Art-Net has none
    bool stream_terminated = false;  // sACN: the source ends its stream with this packet
};
// Called on the receive thread with every accepted packet of the control universe.
using ControlPacketCallback = std::function<void(const ControlPacket& packet)>;

class DmxTransportFactory {
public:
    virtual ~DmxTransportFactory() = default;
    virtual std::unique_ptr<DmxSender> create_artnet_sender(const SenderConfig& cfg) = 0;
    virtual std::unique_ptr<DmxSender> create_sacn_sender(const SenderConfig& cfg) = 0;
    virtual std::unique_ptr<ArtNetPollNode> create_artnet_poller(const ArtNetPollerConfig& cfg) = 0;
    // A null callback means no notifications (the control receiver is polled).
    virtual std::unique_ptr<DmxReceiver> create_artnet_receiver(const ArtNetReceiverConfig& cfg,
                                                                FrameCallback on_frame_received) = 0;
    virtual std::unique_ptr<DmxReceiver> create_sacn_receiver(const SacnReceiverConfig& cfg,
                                                              FrameCallback on_frame_received) = 0;
    // The control receiver: the same receivers, telling every accepted packet whole.
    virtual std::unique_ptr<DmxReceiver> create_artnet_control_receiver(const ArtNetReceiverConfig& cfg,
                                                                        ControlPacketCallback on_packet) = 0;
    virtual std::unique_ptr<DmxReceiver> create_sacn_control_receiver(const SacnReceiverConfig& cfg,
                                                                      ControlPacketCallback on_packet) = 0;
    // Lets the shared sACN receive endpoint rejoin its multicast memberships.
    virtual void notify_nic_change(const QStringList& added, const QStringList& removed,
                                   const QStringList& changed) = 0;
};

}  // namespace spotwright::dmx::engine
