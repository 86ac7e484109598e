#include "dmx/artnet/receiver.h"

#include <algorithm>
#include <mutex>

#include "core/log/log.h"
#include "dmx/artnet/endpoint.h"
#include "dmx/artnet/host_addresses.h"
#include "dmx/artnet/packets.h"
#include "dmx/artnet/registries.h"

namespace spotwright::dmx::artnet {

namespace {
auto& LOG = core::log::get_logger(LOGGER_NAME);
}

struct ArtNetReceiver::Core {
    Core(ArtNetReceiverConfig c, FrameCallback cb, PacketCallback pcb)
        : cfg(std::move(c)), on_frame_received(std::move(cb)), on_packet_received(std::move(pcb)) {}

    const ArtNetReceiverConfig cfg;
    const FrameCallback on_frame_received;
    const PacketCallback on_packet_received;
    std::shared_ptr<ArtNetEndpoint> endpoint;

    mutable std::mutex lock;  // guards frames, outputs, outputs_generation
    std::map<int, DmxFrame> frames;
    // The universes this process sends, as the registry had them at outputs_generation: a datagram
    // looks them up here instead of in the registry.
    UniverseSet outputs;
    uint64_t outputs_generation = UINT64_MAX;

    // Under `lock`. Cheapest test first: only universes this process sends can be its own output.
    bool is_output_universe(Universe universe) {
        if (const uint64_t generation = detail::active_outputs_generation();
            generation != outputs_generation) {
            // The generation is raised after the change: a change in between is read again next time.
            outputs = detail::get_active_output_universes_anywhere();
            outputs_generation = generation;
        }
        return outputs.count(universe) > 0;
    }

    bool is_own_source(const std::string& source_ip) const {
        return source_ip == cfg.bind_ip || detail::is_own_host_address(source_ip);
    }

    // Under `lock`: the frame of the universe becomes the data, zero above it.
    void store(const ArtDmxIn& dmx) {
        DmxFrame& frame = frames[dmx.universe];
        std::fill(std::copy(dmx.data.begin(), dmx.data.end(), frame.begin()), frame.end(), uint8_t{0});
    }

    void on_packet(const uint8_t* data, std::size_t size, const net::SocketAddress& addr) {
        auto dmx = decode_art_dmx(data, size);
        if (!dmx) return;
        if (!cfg.universes.empty() && !cfg.universes.count(dmx->universe)) return;
        bool stored = false;
        {
            std::lock_guard guard(lock);
            if (!is_output_universe(dmx->universe)) {
                store(*dmx);
                stored = true;
            }
        }
        if (!stored) {
            // Looked up outside the lock: reading the host's addresses may take a system call.
            if (is_own_source(addr.ip)) return;
            std::lock_guard guard(lock);
            store(*dmx);
        }
        try {
            if (on_packet_received) on_packet_received(*dmx, addr);
            if (on_frame_received) on_frame_received(dmx->universe);
        } catch (...) {
            LOG.log_caught(core::log::Level::Debug, "ArtNetReceiver frame callback failed");
        }
    }
};

ArtNetReceiver::ArtNetReceiver(ArtNetReceiverConfig cfg, FrameCallback on_frame_received,
                               PacketCallback on_packet)
    : _core(std::make_shared<Core>(std::move(cfg), std::move(on_frame_received), std::move(on_packet))) {
    _core->endpoint = acquire_endpoint(_core->cfg.bind_ip);
    // The listener shares the state, so a datagram dispatched from the endpoint's snapshot while close
    // runs on the receive thread itself still finds it alive.
    _core->endpoint->add_listener(
        _core.get(), [core = _core](const uint8_t* data, std::size_t size, const net::SocketAddress& addr) {
            core->on_packet(data, size, addr);
        });
}

ArtNetReceiver::~ArtNetReceiver() {
    try {
        close();
    } catch (...) {
        LOG.log_caught(core::log::Level::Debug, "Error closing ArtNetReceiver");
    }
}

const ArtNetReceiverConfig& ArtNetReceiver::cfg() const {
    return _core->cfg;
}

std::map<int, DmxFrame> ArtNetReceiver::get_frames() const {
    std::lock_guard guard(_core->lock);
    return _core->frames;
}

std::map<int, DmxFrame> ArtNetReceiver::get_frames(const std::set<int>& universes) const {
    std::map<int, DmxFrame> out;
    std::lock_guard guard(_core->lock);
    for (int universe : universes) {
        if (const auto found = _core->frames.find(universe); found != _core->frames.end()) out.insert(*found);
    }
    return out;
}

ArtNetReceiver::FramesLock ArtNetReceiver::_lock_frames() const {
    return FramesLock(std::unique_lock(_core->lock), _core->frames);
}

void ArtNetReceiver::close() {
    if (_closed) return;
    _closed = true;
    _core->endpoint->remove_listener(_core.get());
    release_endpoint(_core->cfg.bind_ip);
}

void ArtNetReceiver::_on_packet(const uint8_t* data, std::size_t size, const net::SocketAddress& addr) {
    _core->on_packet(data, size, addr);
}

}  // namespace spotwright::dmx::artnet
