// ArtNetPoller: this host's Art-Net discovery node for one bind address. Every 2.5 s it broadcasts an
// ArtPoll and its own ArtPollReplies (advertising this host's output universes); it answers every
// ArtPoll with those replies, unicast to the poll's source, unless the poll targets a range holding
// none of them; it learns which universes other nodes' replies name, forgets a node 8 s after its last
// reply, and publishes universe -> node addresses in the subscriber registry for the senders.
//
// Polls and replies that come from any of this host's own addresses (not only the bind address) are
// ignored, so a host with several interfaces never subscribes to itself. The universes it takes from
// the network are output ports of its replies, flagged as outputting data (GoodOutput bit 7) while
// another node's ArtDmx for them keeps coming. While the bind address is on no interface it
// broadcasts nothing and looks the address up again every poll cycle.
//
// Threads: construct and close on the owner's thread; the poll thread and the endpoint's receive
// thread do the rest. Both keep the node's state alive themselves, and no listener call runs after
// close has returned.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dmx/artnet/constants.h"
#include "net/stoppable_loop.h"

namespace spotwright::dmx::artnet {

class ArtNetPoller {
public:
    // Monotonic seconds; the steady clock unless a test injects one.
    using Clock = std::function<double()>;

    // Acquires the endpoint, clears the bind address's subscribers, registers the listener, starts the
    // poll thread and sends a first ArtPoll and set of replies. Endpoint errors propagate. An empty
    // broadcast_ip means the bind address's directed broadcast (see detail::output_route); every packet
    // leaves from the bind address when there is one.
    ArtNetPoller(std::string bind_ip, std::string broadcast_ip, const std::vector<int64_t>& output_universes,
                 std::string short_name = DEFAULT_NODE_NAME, std::string long_name = DEFAULT_NODE_NAME,
                 Clock clock = {}, const std::vector<int64_t>& received_universes = {});
    ~ArtNetPoller();  // close(), errors logged
    ArtNetPoller(const ArtNetPoller&) = delete;
    ArtNetPoller& operator=(const ArtNetPoller&) = delete;

    // Stops the poll thread (bounded wait of 2.0 s), removes the listener, releases the endpoint and
    // publishes an empty subscriber table. A second call does nothing.
    void close();

    // The universes this host takes from the network over Art-Net (console and control input); the
    // replies announce them as output ports. Any thread.
    void set_received_universes(const std::vector<int64_t>& universes);

    // --- packets ---
    static std::optional<std::pair<Universe, Universe>> _parse_target_range(std::span<const uint8_t> data);
    static UniverseSet _parse_pollreply_universes(std::span<const uint8_t> data);
    // The configured output universes together with the bind address's active ones and the received
    // ones; {0} when none.
    UniverseSet _advertised_universes() const;
    // One reply per (net, sub) group of up to four advertised universes, bind indices 1, 2, ...
    std::vector<std::vector<uint8_t>> _build_artpollreplies();
    std::vector<uint8_t> _build_artpollreply(int64_t net, int64_t sub, std::span<const int64_t> port_unis,
                                             int64_t bind_index);

    // --- node behaviour (the endpoint and the poll thread call these; tests may too) ---
    void _on_packet(const uint8_t* data, std::size_t size, const net::SocketAddress& addr);
    bool _matches_target_range(Universe lower, Universe upper) const;
    void _expire_nodes();
    void _rebuild_subscribers();

    // A copy of the remote-node table.
    std::map<std::string, RemoteNodeState> _nodes_snapshot() const;
    const std::string& _bind_ip() const;
    std::string _broadcast_ip() const;

    struct Core;

private:
    std::shared_ptr<Core> _core;  // shared with the poll thread and the listener
    bool _closed = false;
    net::StoppableLoop _loop;  // the poll thread
};

}  // namespace spotwright::dmx::artnet
