/*
 * Keeps one stored frame per configured universe, filled on the endpoint's receive thread and
 * copied out to readers. The constructor finishes the universe table and the ignore list before it
 * registers the listener, and neither changes afterwards, so _on_packet reads both without a lock.
 * Writer and readers share _frames, whose entries line up with _universes, under one mutex.
 * Closing starts with the listener, then gives back the groups and the endpoint.
 */
#include "dmx/sacn/sacn_receiver.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

#include "dmx/sacn/e131_packet.h"
#include "dmx/sacn/sacn_sender.h"

namespace spotwright::dmx::sacn {

// Members are initialised in the order the class declares them, so cfg is complete before
// _universes copies from it, and _universes before _frames takes its size. A std::set iterates in
// ascending order, which gives _slot_of its sorted table.
SacnReceiver::SacnReceiver(SacnReceiverConfig config, FrameCallback on_frame_received,
                           PacketCallback on_packet)
    : cfg(std::move(config)),
      _on_frame_received(std::move(on_frame_received)),
      _on_packet_received(std::move(on_packet)),
      _universes(cfg.universes.begin(), cfg.universes.end()),
      _frames(_universes.size()) {
    ensure_sacn_setup();
    for (const auto& cid : cfg.ignore_cids) {
        const auto normalized = detail::normalize_cid(std::span<const uint8_t>(cid));
        if (!normalized || normalized->size() != E131Cid().size()) continue;  // no packet carries it
        E131Cid bytes{};
        std::copy(normalized->begin(), normalized->end(), bytes.begin());
        if (std::find(_ignored_cids.begin(), _ignored_cids.end(), bytes) == _ignored_cids.end())
            _ignored_cids.push_back(bytes);
    }
    _endpoint = acquire_sacn_endpoint(cfg.bind_ip);
    // Records only the joins that returned: if the third of three throws, the handler below leaves
    // the first two.
    std::vector<int> joined;
    try {
        for (int universe : cfg.universes) {
            _endpoint->join_multicast(universe, cfg.bind_ip);
            joined.push_back(universe);
        }
        _endpoint->add_listener(this, [this](std::span<const uint8_t> data, const net::SocketAddress& addr) {
            _on_packet(data, addr);
        });
    } catch (...) {
        // No destructor runs for a half-built receiver: give back what it took.
        for (int universe : joined) _endpoint->leave_multicast(universe, cfg.bind_ip);
        release_sacn_endpoint();
        throw;
    }
    sacn_log().info("sACN receiver started — universes=[{}] bind={}", fmt::join(cfg.universes, ", "),
                    cfg.bind_ip.empty() ? std::string("0.0.0.0") : cfg.bind_ip);
}

SacnReceiver::~SacnReceiver() {
    try {
        close();
    } catch (...) {
        sacn_log().log_caught(core::log::Level::Debug, "Error closing sACN receiver");
    }
}

// With universes 1, 5 and 9, a search for 5 gives index 1; a search for 6 stops at 9, which is not
// equal, and gives -1; 10 reaches the end and gives -1 too.
std::ptrdiff_t SacnReceiver::_slot_of(int universe) const {
    const auto found = std::lower_bound(_universes.begin(), _universes.end(), universe);
    return found != _universes.end() && *found == universe ? found - _universes.begin() : -1;
}

void SacnReceiver::_on_packet(std::span<const uint8_t> data, const net::SocketAddress& addr) {
    // Read in place and written straight into the universe's frame: only its first frame allocates.
    const auto packet = view_e131_data_packet(data, /*allow_alternate_start_codes=*/true);
    if (!packet) return;
    const int universe = packet->universe;
    if (packet->start_code != NULL_START_CODE) return;
    // Preview data is for a visualiser, never for live output: it drives neither merge nor control.
    if ((packet->options & OPTION_PREVIEW_DATA) != 0) return;
    const std::ptrdiff_t slot = _slot_of(universe);
    if (slot < 0) return;
    if (std::find_if(_ignored_cids.begin(), _ignored_cids.end(), [&](const E131Cid& cid) {
            return std::equal(cid.begin(), cid.end(), packet->cid.begin());
        }) != _ignored_cids.end()) {
        return;
    }
    {
        std::lock_guard lock(_lock);
        auto& stored = _frames[static_cast<std::size_t>(slot)];
        if (!stored) stored = std::make_unique<Frame>();
        Frame& frame = *stored;
        const auto end = std::copy(packet->slot_data.begin(), packet->slot_data.end(), frame.begin());
        // A packet may carry fewer than 512 slots. With 24, bytes 0..23 are copied and 24..511
        // become zero, so no level of an earlier, longer packet stays behind.
        std::fill(end, frame.end(), uint8_t{0});
    }
    // The lock is released by now, so a callback may call get_frames, which takes the same
    // non-recursive mutex. If the packet callback throws, the frame callback is skipped for this
    // packet, but the frame stays stored.
    if (_on_frame_received || _on_packet_received) {
        try {
            if (_on_packet_received) _on_packet_received(*packet, addr);
            if (_on_frame_received) _on_frame_received(universe);
        } catch (...) {
            sacn_log().log_caught(core::log::Level::Debug, "SacnReceiver frame callback failed");
        }
    }
}

std::map<int, SacnReceiver::Frame> SacnReceiver::get_frames() const {
    std::map<int, Frame> out;
    std::lock_guard lock(_lock);
    for (std::size_t i = 0; i < _universes.size(); ++i) {
        // A universe without a frame is left out, not reported as zeros. Keys arrive in ascending
        // order, so the end is the right hint.
        if (_frames[i]) out.emplace_hint(out.end(), _universes[i], *_frames[i]);
    }
    return out;
}

std::map<int, SacnReceiver::Frame> SacnReceiver::get_frames(const std::set<int>& universes) const {
    std::map<int, Frame> out;
    std::lock_guard lock(_lock);
    for (int universe : universes) {
        const std::ptrdiff_t slot = _slot_of(universe);
        if (slot < 0) continue;
        if (const auto& frame = _frames[static_cast<std::size_t>(slot)])
            out.emplace_hint(out.end(), universe, *frame);
    }
    return out;
}

void SacnReceiver::close() {
    if (_closed) return;
    // Set before the work, so the destructor does not repeat a close that threw part-way.
    _closed = true;
    _endpoint->remove_listener(this);
    for (int universe : cfg.universes) _endpoint->leave_multicast(universe, cfg.bind_ip);
    release_sacn_endpoint();
}

}  // namespace spotwright::dmx::sacn
