/*
 * Fits the Art-Net sender, poller and receiver to the engine's interfaces. Each factory converts
 * the engine's configuration record and returns the adapter as an engine type, so callers need no
 * Art-Net type to use it. Outgoing frames pass through EngineSender; incoming ones come through a
 * ReceiverAdapter, built either with a frame callback or with a packet callback that rewrites each
 * packet as a ControlPacket. The two adapter classes defined here add no locking to the objects
 * they own.
 */
#include "dmx/transports/artnet_adapter.h"

#include "dmx/artnet/poller.h"
#include "dmx/artnet/receiver.h"
#include "dmx/artnet/sender.h"
#include "dmx/transports/output_state.h"
#include "dmx/transports/receiver_adapter.h"

namespace spotwright::dmx::transports {

namespace {

class EngineSender final : public engine::DmxSender {
public:
    explicit EngineSender(const engine::SenderConfig& cfg) : _sender(artnet_sender_config(cfg)) {}
    // The argument order turns round here: the engine names the universe first, the Art-Net sender
    // the frame.
    void send_dmx(int universe, const engine::DmxFrame& frame) override { _sender.send_dmx(frame, universe); }
    // Nothing is refused: every frame has the one length the sender takes.
    void send_dmx_batch(std::span<engine::DmxSendItem> items) override {
        // Resized to the exact count, so no entry of a longer earlier batch is sent again. After a
        // batch of 10, one of 4 reuses the storage without allocating.
        _batch.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) _batch[i] = {items[i].universe, items[i].frame};
        _sender.send_dmx(_batch);
    }
    void close() override { _sender.close(); }
    std::optional<std::chrono::steady_clock::time_point> next_send_time() const override {
        return _sender.next_pass();
    }
    std::uint64_t output_state_serial() const override { return _sender.output_state_serial(); }
    bool tell_output_state_changes(std::function<void()> changed) override {
        _sender.set_state_listener(std::move(changed));
        return true;
    }
    engine::SenderPassCount passes() const override {
        // Count and last are taken from one call, so both belong to the same reading; two calls
        // could straddle a pass.
        const artnet::ArtNetSender::Passes passes = _sender.passes();
        return {passes.count, passes.last};
    }
    engine::SenderOutputState output_state() const override {
        return to_engine_output_state(_sender.output_state());
    }

private:
    artnet::ArtNetSender _sender;
    std::vector<artnet::ArtNetSender::UniverseFrame> _batch;  // reused every pass
};

class EnginePoller final : public engine::ArtNetPollNode {
public:
    // The output universes go in the third argument and the received ones in the last. Both are
    // vectors of int64_t, so the compiler would not notice if they were swapped.
    explicit EnginePoller(const engine::ArtNetPollerConfig& cfg)
        : _poller(cfg.bind_ip, cfg.broadcast_ip,
                  std::vector<int64_t>(cfg.output_universes.begin(), cfg.output_universes.end()),
                  artnet::DEFAULT_NODE_NAME, artnet::DEFAULT_NODE_NAME, {},
                  std::vector<int64_t>(cfg.received_universes.begin(), cfg.received_universes.end())) {}
    void close() override { _poller.close(); }
    void set_received_universes(const std::set<int>& universes) override {
        // Hands over the complete set, not the difference from the previous one; it arrives in
        // ascending order without duplicates.
        _poller.set_received_universes(std::vector<int64_t>(universes.begin(), universes.end()));
    }

private:
    artnet::ArtNetPoller _poller;
};

}  // namespace

artnet::ArtNetConfig artnet_sender_config(const engine::SenderConfig& cfg) {
    // The fields are filled by position, so this list must keep the order in which ArtNetConfig
    // declares them.
    return artnet::ArtNetConfig{cfg.bind_ip, cfg.row.mode, cfg.row.destination_ip, 0};
}

std::unique_ptr<engine::DmxSender> make_artnet_engine_sender(const engine::SenderConfig& cfg) {
    return std::make_unique<EngineSender>(cfg);
}

std::unique_ptr<engine::ArtNetPollNode> make_artnet_engine_poller(const engine::ArtNetPollerConfig& cfg) {
    return std::make_unique<EnginePoller>(cfg);
}

namespace {

// Shared by both receiver factories below, so the frame receiver and the control receiver read the
// same configuration in the same way.
artnet::ArtNetReceiverConfig to_artnet(const engine::ArtNetReceiverConfig& cfg) {
    return {cfg.bind_ip, std::set<int64_t>(cfg.universes.begin(), cfg.universes.end())};
}

}  // namespace

std::unique_ptr<engine::DmxReceiver> make_artnet_engine_receiver(const engine::ArtNetReceiverConfig& cfg,
                                                                 engine::FrameCallback on_frame_received) {
    return std::make_unique<ReceiverAdapter<artnet::ArtNetReceiver>>(to_artnet(cfg),
                                                                     std::move(on_frame_received));
}

std::unique_ptr<engine::DmxReceiver> make_artnet_engine_control_receiver(
    const engine::ArtNetReceiverConfig& cfg, engine::ControlPacketCallback on_packet) {
    artnet::ArtNetReceiver::PacketCallback forward =
        [on_packet = std::move(on_packet)](const artnet::ArtDmxIn& packet, const net::SocketAddress& from) {
            // An Art-Net DMX packet carries neither a source name nor a priority, so the sender's
            // IP serves as both source and name, and the priority is absent instead of a made-up
            // number. The port is not passed on: two programs sending from one host appear as one
            // source. on_packet is called without a check, so the caller must supply a callable
            // one.
            on_packet(engine::ControlPacket{.universe = static_cast<int>(packet.universe),
                                            .data = packet.data,
                                            .source = from.ip,
                                            .source_name = from.ip,
                                            .priority = std::nullopt,
                                            .stream_terminated = false});
        };
    // The empty frame callback holds the second position, so that forward lands in the third as
    // the packet callback.
    return std::make_unique<ReceiverAdapter<artnet::ArtNetReceiver>>(
        to_artnet(cfg), artnet::ArtNetReceiver::FrameCallback{}, std::move(forward));
}

}  // namespace spotwright::dmx::transports
