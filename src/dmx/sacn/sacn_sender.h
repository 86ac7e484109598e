// SacnSender: the DMX engine's frames sent as E1.31 through our E1.31 source (E131Sender), which sends
// every universe it was given at SEND_HZ on its own thread.
//
// Thread-safety: every operation is called on the engine's (GUI) thread; the sender holds no mutex
// of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "dmx/sacn/e131_sender.h"
#include "dmx/sacn/sacn.h"

namespace spotwright::dmx::sacn {

class SacnSender {
public:
    // Creates and starts the E1.31 source bound to cfg.bind_ip (port 0) and reads its CID. When the
    // system refuses (an address not on this host, a socket that cannot be made) the sender logs
    // "sACN sender init failed: ... — sender disabled" and stays disabled. A priority outside 0..200
    // is refused with std::invalid_argument (logged once per value): it would fail every frame.
    explicit SacnSender(SacnConfig cfg);
    ~SacnSender();
    SacnSender(const SacnSender&) = delete;
    SacnSender& operator=(const SacnSender&) = delete;

    // Hands a copy of the frame to the source for `universe`, activating the universe on its first
    // frame. Does nothing on a disabled sender. Throws std::invalid_argument("DMX frame must be
    // exactly 512 bytes") for any other length, and the source's std::invalid_argument for a universe
    // outside 1..63999 (the universe then stays inactive and is tried again on its next frame).
    void send_dmx(int universe, std::span<const uint8_t> dmx_512);
    // Several universes at once, each as send_dmx takes it, the active ones under one lock.
    // `on_refused(index)` is called inside the handler of what send_dmx threw for an item.
    void send_dmx(std::span<const E131Sender::UniverseData> items,
                  const std::function<void(std::size_t)>& on_refused);
    void _ensure_universe(int universe);

    std::optional<CidTuple> get_source_cid() const { return _source_cid; }
    // False when disabled or when the sending thread has ended. A failing send does not end it: the
    // thread goes on and output_state() says the output is down.
    bool is_healthy() const;
    // How the output fares, as the sending thread last found it; a disabled sender is down (serial 1)
    // with "the sender did not start: " and the reason. Any thread.
    E131OutputState output_state() const;
    std::uint64_t output_state_serial() const;
    // The source's set_state_listener; a disabled sender's state never changes.
    void set_state_listener(std::function<void()> listener) {
        if (_sender) _sender->set_state_listener(std::move(listener));
    }
    // When the sending thread next sends; none when disabled or not running.
    std::optional<std::chrono::steady_clock::time_point> next_send_time() const {
        return _sender ? _sender->next_pass() : std::nullopt;
    }
    // Stops the source; never throws; a second call is harmless.
    void close();

    const SacnConfig cfg;
    const std::set<int>& active_universes() const { return _active; }
    // The source, for tests and diagnostics; null when disabled.
    const E131Sender* sender() const { return _sender.get(); }

private:
    std::unique_ptr<E131Sender> _sender;
    std::optional<CidTuple> _source_cid;
    std::string _init_failure;  // why the sender is disabled
    std::set<int> _active;
    std::vector<std::size_t> _inactive;  // of the current batch, reused
};

namespace detail {
// A CID as its normalised form: every value's low 8 bits in input order; absent when empty.
std::optional<CidTuple> normalize_cid(std::span<const uint8_t> raw_cid);
std::optional<CidTuple> normalize_cid(std::span<const int64_t> raw_cid);
std::optional<CidTuple> extract_sender_cid(const E131Sender* sender);
}  // namespace detail

}  // namespace spotwright::dmx::sacn
