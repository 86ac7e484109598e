// SacnReceiver: the latest E1.31 DMX frame per universe for a set of universes, received on the shared
// endpoint. It joins the multicast group of each universe on construction and leaves them on close;
// it drops packets that are not E1.31 data, carry another universe or a START code other than 0, are
// marked as preview data, or come from one of the CIDs it was told to ignore (this host's own senders).
//
// Thread-safety: construction, get_frames and close run on the engine's thread; _on_packet runs on
// the endpoint's receive thread. One mutex guards the frames; the parse, the filters and the callback
// run without it, and only the copy of the slots into the stored frame runs under it.
//
// The universes are a sorted table fixed at construction, so a datagram costs a binary search and a
// copy into its universe's frame: no tree walk, and no allocation once the universe's first frame has
// made its slot.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "dmx/sacn/e131_packet.h"
#include "dmx/sacn/endpoint.h"
#include "dmx/sacn/sacn.h"

namespace spotwright::dmx::sacn {

class SacnReceiver {
public:
    using FrameCallback = std::function<void(int universe)>;
    // Every accepted packet as it came, with its sender: for a reader that needs more than the frame
    // (the slots it carried, its source, priority and options). The view is valid during the call.
    using PacketCallback = std::function<void(const E131DataView& packet, const net::SocketAddress& from)>;
    using Frame = std::array<uint8_t, 512>;

    // Acquires the endpoint (its errors reach the caller), joins every universe's group, registers the
    // packet handler and logs "sACN receiver started — universes=[...] bind=...". The callbacks run
    // on the endpoint's receive thread after the frame is stored, the packet callback first.
    explicit SacnReceiver(SacnReceiverConfig cfg, FrameCallback on_frame_received = {},
                          PacketCallback on_packet = {});
    ~SacnReceiver();  // closes, swallowing errors
    SacnReceiver(const SacnReceiver&) = delete;
    SacnReceiver& operator=(const SacnReceiver&) = delete;

    // Copies of the latest frame of every universe received so far (also after close).
    std::map<int, Frame> get_frames() const;
    // The same for the given universes only.
    std::map<int, Frame> get_frames(const std::set<int>& universes) const;
    // For each item in order, copies the latest frame of item.universe into *item.frame and sets
    // item.found, under the lock taken once; an item whose universe has no frame keeps its target as
    // it was. Items are any range of structs with `int universe`, `Frame* frame`, `bool found`.
    template <typename Items>
    void copy_frames(Items&& items) const {
        std::lock_guard lock(_lock);
        for (auto& item : items) {
            const std::ptrdiff_t slot = _slot_of(item.universe);
            const Frame* frame = slot < 0 ? nullptr : _frames[static_cast<std::size_t>(slot)].get();
            item.found = frame != nullptr;
            if (frame) *item.frame = *frame;
        }
    }
    // Unregisters, leaves the groups and releases the endpoint; a second call does nothing.
    void close();

    // The packet handler (called by the endpoint for every datagram).
    void _on_packet(std::span<const uint8_t> data, const net::SocketAddress& addr);

    const SacnReceiverConfig cfg;

private:
    FrameCallback _on_frame_received;
    PacketCallback _on_packet_received;
    // Index of `universe` in _universes, or -1 when it is not one of ours.
    std::ptrdiff_t _slot_of(int universe) const;

    std::vector<int> _universes;  // cfg.universes, sorted; fixed after construction
    mutable std::mutex _lock;     // guards _frames
    // One per entry of _universes; null until that universe's first frame.
    std::vector<std::unique_ptr<Frame>> _frames;
    std::vector<E131Cid> _ignored_cids;  // 16 bytes each: only such a CID can match a packet
    std::shared_ptr<SacnEndpoint> _endpoint;
    bool _closed = false;
};

}  // namespace spotwright::dmx::sacn
