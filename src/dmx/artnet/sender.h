// ArtNetSender: the ArtDmx output of one sender group. send_dmx only stores the latest 512-byte frame
// of a universe; a background thread sends the latest frame of every universe it was ever given, 30
// times a second, to the configured destination, to the subscribed nodes or by broadcast. With a bind
// address, everything leaves from that address and broadcast goes to its interface's directed
// broadcast address, so output stays on the interface the operator chose; while the address is on no
// interface nothing is broadcast, and the route is looked up again every second until it is back.
//
// Threads: the owner's thread constructs, calls send_dmx and close; the sending thread does the rest.
// The thread keeps what it uses alive itself, so a thread still running after close's bounded wait
// touches no freed state (its sends then fail on the closed endpoint and are logged).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "dmx/artnet/constants.h"
#include "net/stoppable_loop.h"

namespace spotwright::dmx::artnet {

// The fixed-rate schedule of the sending loop, apart from any clock: passes are due when next_tick
// is reached; after each pass the schedule advances one interval, and a pass that began more than
// ten intervals behind the advanced schedule re-bases it one interval after that pass began.
struct TickSchedule {
    double next_tick;
    double interval = DMX_FIXED_INTERVAL_S;

    // Seconds to wait before the next pass; <= 0 means a pass is due now.
    double sleep_time(double now) const { return next_tick - now; }
    // After a pass that began at `now` (the clock read before the pass).
    void advance(double now) {
        next_tick += interval;
        if (now - next_tick > interval * 10.0) next_tick = now + interval;
    }
};

namespace detail {
// Destinations of one universe, sorted as text: the destination in "unicast" mode (any case) or
// nothing; otherwise a configured destination, else the subscribers learnt for (bind_ip, universe),
// else "255.255.255.255".
std::vector<std::string> resolve_targets(const ArtNetConfig& cfg, int64_t universe);
// The same with the broadcast address of the sender's route in place of "255.255.255.255"; an empty
// one (the bind address is on no interface) gives no destination at all.
std::vector<std::string> resolve_targets(const ArtNetConfig& cfg, int64_t universe,
                                         const std::string& broadcast_ip);
}  // namespace detail

// How a sender's output fares, as its sending thread last found it: no pass has sent anything yet,
// every datagram of the last pass went out, or the output is down and `problem` says why (a send that
// failed, or a bind address on no interface, so broadcast has nowhere to go). `serial` counts the
// changes from 0, so an owner can look often and cheaply.
struct ArtNetOutputState {
    enum class Kind { Unknown, Sending, Down };
    Kind kind = Kind::Unknown;
    std::string problem;
    uint64_t serial = 0;
};

class ArtNetSender {
public:
    // Acquires the shared endpoint and starts the sending thread. Endpoint errors propagate (no thread
    // is started then).
    explicit ArtNetSender(ArtNetConfig cfg);
    ~ArtNetSender();  // close()
    ArtNetSender(const ArtNetSender&) = delete;
    ArtNetSender& operator=(const ArtNetSender&) = delete;

    const ArtNetConfig& cfg() const;

    // Stores a copy of the frame as the latest of its universe (cfg().universe when none is given) and
    // marks the universe active for cfg().bind_ip. Throws std::invalid_argument("DMX frame must be
    // exactly 512 bytes") for any other length, storing and marking nothing. Sends nothing itself.
    void send_dmx(std::span<const uint8_t> dmx_512, std::optional<int64_t> universe = std::nullopt);
    // Several frames at once, each as send_dmx(*frame, universe) stores it, under one lock (cheapest
    // when they come in the same order as in the previous call).
    struct UniverseFrame {
        int64_t universe = 0;
        const DmxFrame* frame = nullptr;
    };
    void send_dmx(std::span<const UniverseFrame> frames);

    // The 530-byte ArtDmx of a frame, taking (and advancing) the universe's next Sequence value, 1..255.
    // Same length check as send_dmx. Called by the sending thread; tests may call it on a sender whose
    // thread has nothing to send.
    std::vector<uint8_t> build_packet(std::span<const uint8_t> dmx_512,
                                      std::optional<int64_t> universe = std::nullopt);

    // When the sending thread's next pass is due; none once closed.
    std::optional<std::chrono::steady_clock::time_point> next_pass() const;

    // The passes that put at least one datagram on the wire, and when the last one did (steady
    // clock). Any thread.
    struct Passes {
        uint64_t count = 0;
        std::optional<std::chrono::steady_clock::time_point> last;
    };
    Passes passes() const;

    // The output's state; its serial alone is one atomic read. Any thread.
    ArtNetOutputState output_state() const;
    uint64_t output_state_serial() const;
    // Has the sending thread call `listener` each time the output state changes, until close (which
    // returns only once no call is running). It runs under the state's lock: it may only post.
    void set_state_listener(std::function<void()> listener);

    // Stops the thread (bounded wait of 1.0 s) and releases the endpoint. A second call does nothing.
    // Frames stay stored; nothing more is sent.
    void close();

    struct Core;

private:
    void _thread_start();
    std::shared_ptr<Core> _core;  // shared with the sending thread
    bool _closed = false;
    // The slots of the last batch's frames in its order (universe, slot index), and the universes
    // first stored by the current one.
    std::vector<std::pair<Universe, std::size_t>> _batch_slots;
    std::vector<Universe> _batch_new;
    net::StoppableLoop _tx_loop;  // the sending thread
};

}  // namespace spotwright::dmx::artnet
