/*
 * Puts the Art-Net sender, poll node and receiver behind the engine's own interfaces. Each wrapper
 * holds its Art-Net object by value, builds it from the engine's config struct and forwards calls
 * to it, converting only argument order, container types and result structs. Protocol work and
 * socket use stay in the wrapped objects, whose lifetime ends with the wrapper's. The engine gets
 * wrappers through the three factory functions at the end, as pointers to the interfaces.
 */
#include "dmx/artnet/engine_adapter.h"

#include "dmx/artnet/poller.h"
#include "dmx/artnet/receiver.h"
#include "dmx/artnet/sender.h"

namespace spotwright::dmx::artnet {

namespace {

class EngineSender final : public engine::DmxSender {
public:
    explicit EngineSender(const engine::ArtNetConfig& cfg)
        : _sender(ArtNetConfig{cfg.bind_ip, cfg.mode, cfg.dest_ip, cfg.universe}) {}
    // The two interfaces order the arguments differently: universe first for the engine, frame
    // first for the Art-Net sender.
    void send_dmx(int universe, const engine::DmxFrame& frame) override { _sender.send_dmx(frame, universe); }
    // Nothing is refused: every frame has the one length the sender takes.
    void send_dmx_batch(std::span<engine::DmxSendItem> items) override {
        // Sized to exactly this pass, so a pass of 3 after one of 10 sends no leftover entries,
        // while the vector keeps its capacity. The buffer is written without a lock, so two batch
        // calls on one sender must not overlap.
        _batch.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) _batch[i] = {items[i].universe, items[i].frame};
        _sender.send_dmx(_batch);
    }
    void close() override { _sender.close(); }
    std::optional<std::chrono::steady_clock::time_point> next_send_time() const override {
        return _sender.next_pass();
    }
    std::uint64_t output_state_serial() const override { return _sender.output_state_serial(); }
    engine::SenderPassCount passes() const override {
        const ArtNetSender::Passes passes = _sender.passes();
        return {passes.count, passes.last};
    }
    engine::SenderOutputState output_state() const override {
        const ArtNetOutputState state = _sender.output_state();
        using Kind = engine::SenderOutputState::Kind;
        // Any state besides Sending and Down becomes Unknown, so a state added to
        // ArtNetOutputState compiles here unnoticed and reaches the engine as Unknown until it is
        // mapped.
        const Kind kind = state.kind == ArtNetOutputState::Kind::Sending ? Kind::Sending
                          : state.kind == ArtNetOutputState::Kind::Down  ? Kind::Down
                                                                         : Kind::Unknown;
        return {kind, state.problem};
    }

private:
    ArtNetSender _sender;
    std::vector<ArtNetSender::UniverseFrame> _batch;  // reused every pass
};

class EnginePoller final : public engine::ArtNetPollNode {
public:
    // The universe lists are rebuilt from iterator ranges because containers of different element
    // types do not convert into each other. Output universes go in third and received ones last;
    // both have the same type, so swapping them would still compile.
    explicit EnginePoller(const engine::ArtNetPollerConfig& cfg)
        : _poller(cfg.bind_ip, cfg.broadcast_ip,
                  std::vector<int64_t>(cfg.output_universes.begin(), cfg.output_universes.end()),
                  DEFAULT_NODE_NAME, DEFAULT_NODE_NAME, {},
                  std::vector<int64_t>(cfg.received_universes.begin(), cfg.received_universes.end())) {}
    void close() override { _poller.close(); }
    // A std::set iterates in ascending order without duplicates, so {3, 1} arrives as 1, 3; an
    // empty set gives an empty vector.
    void set_received_universes(const std::set<int>& universes) override {
        _poller.set_received_universes(std::vector<int64_t>(universes.begin(), universes.end()));
    }

private:
    ArtNetPoller _poller;
};

class EngineReceiver final : public engine::DmxReceiver {
public:
    EngineReceiver(const engine::ArtNetReceiverConfig& cfg, engine::FrameCallback on_frame_received)
        : _receiver(ArtNetReceiverConfig{cfg.bind_ip,
                                         std::set<int64_t>(cfg.universes.begin(), cfg.universes.end())},
                    std::move(on_frame_received)) {}
    engine::UniverseFrames get_frames() const override { return _receiver.get_frames(); }
    engine::UniverseFrames get_frames(const std::set<int>& universes) const override {
        return _receiver.get_frames(universes);
    }
    void copy_frames(std::span<engine::FrameCopy> items) const override { _receiver.copy_frames(items); }
    void close() override { _receiver.close(); }

private:
    ArtNetReceiver _receiver;
};

}  // namespace

// An exception from the sender's constructor passes through make_unique to the caller, and the
// allocation is freed.
std::unique_ptr<engine::DmxSender> make_engine_sender(const engine::ArtNetConfig& cfg) {
    return std::make_unique<EngineSender>(cfg);
}

std::unique_ptr<engine::ArtNetPollNode> make_engine_poller(const engine::ArtNetPollerConfig& cfg) {
    return std::make_unique<EnginePoller>(cfg);
}

std::unique_ptr<engine::DmxReceiver> make_engine_receiver(const engine::ArtNetReceiverConfig& cfg,
                                                          engine::FrameCallback on_frame_received) {
    return std::make_unique<EngineReceiver>(cfg, std::move(on_frame_received));
}

}  // namespace spotwright::dmx::artnet
