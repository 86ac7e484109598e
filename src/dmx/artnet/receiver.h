// ArtNetReceiver: keeps the latest ArtDmx frame per universe, as a full 512-byte frame (zero above
// the data received). It owns no socket and no thread: its handler runs on the shared endpoint's
// receive thread. No expiry, no merging of sources: the last accepted packet wins.
//
// An ArtDmx that comes from one of this host's own addresses for a universe this process is itself
// sending is this host's own output looped back (the system delivers a broadcast to its sender too)
// and is dropped, so merge input never takes our output for the console's.
//
// Threads: construct, get_frames and close on the owner's thread; the optional callbacks run on the
// receive thread, after the frame is stored, and never after close has returned.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "dmx/artnet/constants.h"
#include "dmx/artnet/packets.h"

namespace spotwright::dmx::artnet {

class ArtNetReceiver {
public:
    using FrameCallback = std::function<void(int universe)>;
    // Every accepted packet as it came, with its sender: for a reader that needs more than the frame
    // (the data as long as the packet carried it, who sent it). The view is valid during the call.
    using PacketCallback = std::function<void(const ArtDmxIn& packet, const net::SocketAddress& from)>;

    // Acquires the shared endpoint and registers the handler. Endpoint errors propagate.
    explicit ArtNetReceiver(ArtNetReceiverConfig cfg, FrameCallback on_frame_received = {},
                            PacketCallback on_packet = {});
    ~ArtNetReceiver();  // close()
    ArtNetReceiver(const ArtNetReceiver&) = delete;
    ArtNetReceiver& operator=(const ArtNetReceiver&) = delete;

    const ArtNetReceiverConfig& cfg() const;

    // Copies of every frame stored so far, by universe; still available after close.
    std::map<int, DmxFrame> get_frames() const;
    // The same for the given universes only.
    std::map<int, DmxFrame> get_frames(const std::set<int>& universes) const;
    // For each item in order, copies the latest frame of item.universe into *item.frame and sets
    // item.found, under the lock taken once; an item whose universe has no frame keeps its target as
    // it was. Items are any range of structs with `int universe`, `DmxFrame* frame`, `bool found`.
    template <typename Items>
    void copy_frames(Items&& items) const {
        FramesLock frames = _lock_frames();
        for (auto& item : items) {
            const DmxFrame* frame = frames.find(item.universe);
            item.found = frame != nullptr;
            if (frame) *item.frame = *frame;
        }
    }

    // Removes the handler and releases the endpoint; a second call does nothing.
    void close();

    // The packet handler (exposed for tests; the endpoint calls it).
    void _on_packet(const uint8_t* data, std::size_t size, const net::SocketAddress& addr);

    struct Core;

private:
    // The stored frames, under the lock while this lives.
    class FramesLock {
    public:
        FramesLock(std::unique_lock<std::mutex> guard, const std::map<int, DmxFrame>& frames)
            : _guard(std::move(guard)), _frames(&frames), _next(frames.end()) {}
        // Universes are mostly asked in ascending order: the one after the last found is tried first.
        const DmxFrame* find(int universe) {
            auto found =
                _next != _frames->end() && _next->first == universe ? _next : _frames->find(universe);
            if (found == _frames->end()) return nullptr;
            _next = std::next(found);
            return &found->second;
        }

    private:
        std::unique_lock<std::mutex> _guard;
        const std::map<int, DmxFrame>* _frames;
        std::map<int, DmxFrame>::const_iterator _next;
    };
    FramesLock _lock_frames() const;

    std::shared_ptr<Core> _core;
    bool _closed = false;
};

}  // namespace spotwright::dmx::artnet
