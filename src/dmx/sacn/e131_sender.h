// Our E1.31 source: one UDP socket, a random CID, and a background thread that sends every activated
// universe at a fixed rate, to its multicast group (239.255.hi.lo) or unicast to its destination.
//
// The thread is named "sACN-send" (the transport's thread-failure handler recognises the "sACN"
// marker). A failing send (a firewall rule, a link that is down, an unreachable route) does not end
// it: the pass is reported in output_state() as down with the reason, logged once per destination and
// error until the output sends again, and the next pass tries every universe again, so output is back
// one period after the fault clears. A full queue on the way out (ENOBUFS) only drops that datagram; a
// full socket buffer holds the send until the link takes it. Only an error that
// escapes the loop ends the thread: it is reported through core::log_config::report_thread_failure,
// the output turns down and thread_alive() false, so the owner can build a new sender. When the sender
// is stopped, each universe gets three packets with the stream-terminated option set, so receivers
// release it at once instead of waiting for it to time out.
//
// Thread-safety: construction, start, stop and the universe settings belong to one owner thread; the
// universe settings are guarded by one mutex shared with the sending thread, which copies them once
// per period and sends without holding it. Everything the sending thread touches is shared with it,
// so a thread that outlives stop()'s bounded wait (a send the system holds up) never touches freed
// state.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dmx/sacn/e131_packet.h"
#include "net/stoppable_loop.h"

namespace spotwright::dmx::sacn {

using DmxFrame = std::array<uint8_t, 512>;

struct E131SenderSettings {
    std::string source_name;
    int fps = 30;
    std::string bind_address;  // "" binds every interface
    uint16_t bind_port = 0;
    uint16_t destination_port = 5568;
    int multicast_ttl = 8;
};

// A new random (version 4) CID.
E131Cid random_cid();

// The multicast group of a universe: "239.255.<hi>.<lo>" from the low 16 bits.
std::string sacn_multicast_ip(int universe);

// How the output fares, as the sending thread last found it: nothing sent yet, every datagram of the
// last pass went out, or down with `problem` saying why. `serial` counts the changes from 0.
struct E131OutputState {
    enum class Kind { Unknown, Sending, Down };
    Kind kind = Kind::Unknown;
    std::string problem;
    std::uint64_t serial = 0;
};

class E131Sender {
public:
    // How long stop() waits for the sending thread.
    static constexpr std::chrono::milliseconds STOP_JOIN_BOUND{1000};

    // Creates and binds the socket and sets the multicast interface to the bind address. Throws
    // net::SocketError when the system refuses (an address not on this host, for instance).
    explicit E131Sender(E131SenderSettings settings);
    ~E131Sender();  // stops
    E131Sender(const E131Sender&) = delete;
    E131Sender& operator=(const E131Sender&) = delete;

    const E131Cid& cid() const;
    uint16_t local_port() const;

    // Starts the sending thread; a second call, or one after stop, does nothing.
    void start();
    // Ends the sending thread, waiting for it at most STOP_JOIN_BOUND, then closes the socket. A
    // thread still running then is logged on "dmx.sacn" and left to end by itself: it ends at its
    // next look at the stop, and the socket closes when it lets go of it. Harmless when never started
    // or already stopped.
    void stop();
    // Whether the sending thread is still running; absent when it was never started.
    std::optional<bool> thread_alive() const;
    // When the sending thread's next pass is due; absent while it is not running.
    std::optional<std::chrono::steady_clock::time_point> next_pass() const;

    // The passes that put at least one packet on the wire, and when the last one did. Any thread.
    std::uint64_t pass_count() const;
    std::optional<std::chrono::steady_clock::time_point> last_pass() const;

    // The output's state; its serial alone is one atomic read. Any thread.
    E131OutputState output_state() const;
    std::uint64_t output_state_serial() const;
    // Has the sending thread call `listener` each time the output state changes, until stop (which
    // returns only once no call is running). It runs under the source's lock: it may only post.
    void set_state_listener(std::function<void()> listener);

    // Makes the universe part of the output (priority 100, multicast, all slots 0). It is first sent
    // once set_dmx_data has given it data, so the settings made in between are never sent half done.
    // Throws std::invalid_argument outside 1..63999; an active universe is left as it is.
    void activate_output(int universe);
    // The settings of an active universe; each throws std::out_of_range for a universe that is not
    // active. set_priority throws std::invalid_argument outside 0..200. A destination that is not an
    // IPv4 address is kept, and the universe is then not sent while it is unicast.
    void set_priority(int universe, int priority);
    void set_multicast(int universe, bool multicast);
    void set_destination(int universe, std::string destination);
    void set_dmx_data(int universe, const DmxFrame& data);
    // The data of several universes under one lock (cheapest when they come in the same order as in
    // the previous call). The indices of the items whose universe is not active are appended to
    // `inactive`, their data left untaken.
    struct UniverseData {
        int universe = 0;
        const DmxFrame* data = nullptr;
    };
    void set_dmx_data(std::span<const UniverseData> items, std::vector<std::size_t>& inactive);

    struct Core;

private:
    std::shared_ptr<Core> _core;  // shared with the sending thread
    net::StoppableLoop _loop;     // the sending thread
    bool _started = false;
    bool _stopped = false;
};

}  // namespace spotwright::dmx::sacn
