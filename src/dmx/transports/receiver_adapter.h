// The engine's receiver interface over a transport's receiver. The Art-Net and sACN receivers answer
// the engine's frame queries in the engine's own types, so one adapter serves both.
#pragma once

#include <set>
#include <span>
#include <utility>

#include "dmx/engine/transport.h"

namespace spotwright::dmx::transports {

template <typename Receiver>
class ReceiverAdapter final : public engine::DmxReceiver {
public:
    // Builds the transport's receiver from its own configuration and callbacks; throws what it throws.
    template <typename Config, typename... Callbacks>
    explicit ReceiverAdapter(Config&& cfg, Callbacks&&... callbacks)
        : _receiver(std::forward<Config>(cfg), std::forward<Callbacks>(callbacks)...) {}
    engine::UniverseFrames get_frames() const override { return _receiver.get_frames(); }
    engine::UniverseFrames get_frames(const std::set<int>& universes) const override {
        return _receiver.get_frames(universes);
    }
    void copy_frames(std::span<engine::FrameCopy> items) const override { _receiver.copy_frames(items); }
    void close() override { _receiver.close(); }

private:
    Receiver _receiver;
};

}  // namespace spotwright::dmx::transports
