/*
 * Keeps one bind address visible in Art-Net discovery and turns other nodes' replies into the
 * subscriber table used for sending. The constructor fills a shared Core, then hooks it to the
 * endpoint's listener and to a poll thread. The thread drops expired nodes, then broadcasts a poll
 * and replies. The listener sorts datagrams by OpCode: polls are answered, replies update the node
 * table and republish subscribers, and ArtDmx only refreshes a timestamp. Each of the three
 * mutexes guards its own data, and no code here holds two of them at once.
 */
#include "dmx/artnet/poller.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/log/log.h"
#include "dmx/artnet/endpoint.h"
#include "dmx/artnet/host_addresses.h"
#include "dmx/artnet/packets.h"
#include "dmx/artnet/registries.h"
#include "net/thread_name.h"

namespace spotwright::dmx::artnet {

namespace {

auto& LOG = core::log::get_logger(LOGGER_NAME);

// The 8 ID bytes plus the 2 OpCode bytes, which is what read_opcode needs to be present.
constexpr std::size_t MIN_PACKET_SIZE = 10;
constexpr auto CLOSE_JOIN_BOUND = std::chrono::milliseconds(2000);

// A monotonic source, so a change of the system's wall clock neither expires nodes early nor keeps
// them too long.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string name_or_default(std::string name) {
    return name.empty() ? std::string(DEFAULT_NODE_NAME) : name;
}

}  // namespace

// The listener and the poll thread's function each hold a shared_ptr to this, so it outlives the
// ArtNetPoller if the thread is still running when the bounded wait in close ends. Fields without
// a lock or atomic are written only in the constructor, before either of them starts, and are read
// freely afterwards.
struct ArtNetPoller::Core {
    std::string bind_ip;
    std::array<uint8_t, 4> bind_ip_bytes{};
    mutable std::mutex broadcast_lock;  // guards broadcast_ip
    std::string broadcast_ip;           // empty while the bind address is on no interface
    bool broadcast_from_route = false;  // no broadcast address was given: the route's is used
    OutputRoute route;                  // everything leaves from the bind address, when there is one
    UniverseSet output_universes;
    mutable std::mutex received_lock;  // guards received_universes, last_received
    UniverseSet received_universes;    // what the engine takes from the network over Art-Net
    // When another node's ArtDmx for each of them last came in (clock seconds).
    std::map<Universe, double> last_received;
    std::string short_name;
    std::string long_name;
    Clock clock;
    std::shared_ptr<ArtNetEndpoint> endpoint;

    mutable std::mutex nodes_lock;  // guards nodes
    std::map<std::string, RemoteNodeState> nodes;

    // Atomic because the poll thread and the receive thread both build replies. build_artpollreply
    // writes the old value plus one, modulo 10000: the first reply carries 1, the 9999th carries
    // 9999 and the 10000th carries 0.
    std::atomic<uint64_t> report_counter{0};

    // The universes this host sends: configured ones and those senders were handed frames for.
    UniverseSet sent_universes() const {
        // The active universes are read again on every call, so one that becomes active after
        // construction shows up in the next replies and the next subscriber rebuild.
        UniverseSet out = output_universes;
        auto active = detail::get_active_output_universes(bind_ip);
        out.insert(active.begin(), active.end());
        return out;
    }

    UniverseSet received() const {
        std::lock_guard lock(received_lock);
        return received_universes;
    }

    // Whether another node's ArtDmx for the universe came in within the data-loss time.
    bool is_receiving(Universe universe) const {
        // The time is read before locking, so an injected clock never runs under the lock. If a
        // frame is stamped in between, the difference is slightly negative and still counts as
        // receiving. A universe with no entry counts as not receiving.
        const double now = clock();
        std::lock_guard lock(received_lock);
        const auto found = last_received.find(universe);
        return found != last_received.end() && now - found->second < RECEIVED_DATA_TIMEOUT_SECONDS;
    }

    void on_art_dmx(const uint8_t* data, std::size_t size, const std::string& source_ip) {
        const auto dmx = decode_art_dmx(data, size);
        if (!dmx) return;
        {
            // The lock covers only the lookup and is released before the own-address check and the
            // clock call, then taken again to store the time. Frames for universes this host does
            // not take never get an entry.
            std::lock_guard lock(received_lock);
            if (!received_universes.count(dmx->universe)) return;
        }
        // This host's own frames must not count, or a universe it both sends and takes would look
        // fed by another node.
        if (is_own(source_ip)) return;
        const double now = clock();
        std::lock_guard lock(received_lock);
        last_received[dmx->universe] = now;
    }

    UniverseSet advertised_universes() const {
        UniverseSet out = sent_universes();
        const UniverseSet in = received();
        out.insert(in.begin(), in.end());
        // With nothing sent or taken, universe 0 keeps the set non-empty, so a poll still gets one
        // reply.
        if (out.empty()) out.insert(0);
        return out;
    }

    std::vector<uint8_t> build_artpollreply(int64_t net, int64_t sub, std::span<const int64_t> port_unis,
                                            int64_t bind_index) {
        // What we send is an input port (we put it onto the network), what we take from the network
        // an output port; the stand-in universe 0 of a node with neither is an idle input port.
        const UniverseSet sent = sent_universes();
        // Both sets are copied once, so all ports of one reply are judged against the same state
        // even if the received universes change meanwhile.
        const UniverseSet in = received();
        std::array<ReplyPort, 4> ports{};
        const std::size_t n = std::min<std::size_t>(port_unis.size(), ports.size());
        for (std::size_t i = 0; i < n; ++i) {
            const auto universe =
                detail::normalize_universe(detail::universe_from_parts(net, sub, port_unis[i]));
            const bool sending = sent.count(universe) > 0;
            const bool taking = in.count(universe) > 0;
            // Every port gets at least one role. Sent only gives an input port, taken only an
            // output port, both gives both roles, and neither gives an input port with sending
            // false.
            ports[i] = {port_unis[i], sending || !taking, taking, sending, taking && is_receiving(universe)};
        }
        // One atomic step per reply: every reply takes its own counter value.
        int counter = static_cast<int>((report_counter.fetch_add(1) + 1) % 10000);
        PollReplyIdentity identity{bind_ip_bytes, short_name, long_name};
        return encode_art_poll_reply(identity, net, sub, std::span<const ReplyPort>(ports.data(), n),
                                     bind_index, counter);
    }

    // A reply carries one net and sub and at most four ports, so universes are grouped first and
    // each group is then cut into fours. Universes 0 to 5 and 16 give three replies: (0,0) with 0
    // to 3, (0,0) with 4 and 5, and (0,1) with 0. The bind index runs on across groups, here 1, 2,
    // 3, so no two replies of a set share one.
    std::vector<std::vector<uint8_t>> build_artpollreplies() {
        std::map<std::pair<int, int>, std::vector<int64_t>> groups;  // (net, sub) -> unis, ascending
        for (Universe u : advertised_universes()) {
            auto [net, sub, uni] = detail::universe_parts(u);
            groups[{net, sub}].push_back(uni);
        }
        std::vector<std::vector<uint8_t>> replies;
        int64_t bind_index = 1;
        for (const auto& [key, unis] : groups) {
            for (std::size_t start = 0; start < unis.size(); start += 4) {
                std::size_t count = std::min<std::size_t>(4, unis.size() - start);
                replies.push_back(build_artpollreply(
                    key.first, key.second, std::span<const int64_t>(unis.data() + start, count), bind_index));
                ++bind_index;
            }
        }
        return replies;
    }

    bool is_own(const std::string& source_ip) const {
        return source_ip == bind_ip || detail::is_own_host_address(source_ip);
    }

    bool matches_target_range(Universe lower, Universe upper) const {
        auto advertised = advertised_universes();
        // The first advertised universe at or above lower decides alone. With {1, 5} advertised,
        // the range 2 to 4 finds 5 and fails, while 2 to 5 matches. A range whose lower exceeds
        // its upper never matches.
        auto it = advertised.lower_bound(lower);
        return it != advertised.end() && *it <= upper;
    }

    // A failed send is only logged, so it ends neither the poll thread nor the constructor; the
    // next cycle sends again.
    void send_poll() {
        try {
            const auto poll = encode_art_poll();
            const std::string to = broadcast();
            if (to.empty()) return;  // nowhere to broadcast until the bind address is back
            endpoint->sendto(poll.data(), poll.size(), to, route.source);
        } catch (...) {
            LOG.log_caught(core::log::Level::Debug, "ArtPoll send error");
        }
    }

    std::string broadcast() const {
        std::lock_guard lock(broadcast_lock);
        return broadcast_ip;
    }

    // A bind address that was on no interface may be back: its broadcast address is looked up again.
    void refresh_broadcast() {
        // Does nothing when the caller gave an address or one is already known. The lookup below
        // runs before the lock is taken, so threads reading the address do not wait for it.
        if (!broadcast_from_route || !broadcast().empty()) return;
        std::string found = detail::output_route(bind_ip).broadcast_ip;
        std::lock_guard lock(broadcast_lock);
        broadcast_ip = std::move(found);
    }

    void send_broadcast_reply() {
        const std::string to = broadcast();
        if (to.empty()) return;
        for (const auto& packet : build_artpollreplies()) {
            // Caught per packet, so one failed send does not hold back the remaining replies.
            try {
                endpoint->sendto(packet.data(), packet.size(), to, route.source);
            } catch (...) {
                LOG.log_caught(core::log::Level::Debug, "ArtPollReply broadcast send error");
            }
        }
    }

    void send_reply(const std::string& target_ip) {
        for (const auto& packet : build_artpollreplies()) {
            try {
                endpoint->sendto(packet.data(), packet.size(), target_ip, route.source);
            } catch (...) {
                LOG.log_caught(core::log::Level::Debug, "ArtPollReply send error to {}", target_ip);
            }
        }
    }

    void on_packet(const uint8_t* data, std::size_t size, const net::SocketAddress& addr) {
        // This check must come before read_opcode, which reads bytes 8 and 9 without checking the
        // size itself.
        if (size < MIN_PACKET_SIZE) return;
        if (!has_artnet_id(data, size)) return;
        uint16_t opcode = read_opcode(data);
        if (opcode == OP_POLL)
            on_poll(data, size, addr.ip);
        else if (opcode == OP_POLL_REPLY)
            on_poll_reply(data, size, addr.ip);
        else if (opcode == OP_OUTPUT_DMX)
            on_art_dmx(data, size, addr.ip);
    }

    void on_poll(const uint8_t* data, std::size_t size, const std::string& source_ip) {
        if (is_own(source_ip)) return;
        auto range = parse_target_range(data, size);
        // An untargeted or short poll yields no range and is always answered. A targeted one that
        // matches gets the full set of replies, not just those inside its range.
        if (range && !matches_target_range(range->first, range->second)) return;
        send_reply(source_ip);
    }

    // Merges rather than replaces, because a node with more than four ports in a group spreads
    // them over several replies, each naming only part of its universes. Merged universes stay
    // until the entry is erased.
    void on_poll_reply(const uint8_t* data, std::size_t size, const std::string& source_ip) {
        if (is_own(source_ip)) return;
        auto universes = parse_pollreply_universes(data, size);
        double now = clock();
        {
            std::lock_guard lock(nodes_lock);
            if (universes.empty()) {
                nodes.erase(source_ip);
            } else {
                auto [it, inserted] = nodes.try_emplace(source_ip, RemoteNodeState{universes, 0.0});
                if (!inserted) it->second.universes.insert(universes.begin(), universes.end());
                // Set for new and known nodes alike; the 0.0 above is only a placeholder. A reply
                // at 100 s keeps the node until 108 s, long enough to span three 2.5 s poll
                // cycles.
                it->second.expires_at = now + REMOTE_NODE_TIMEOUT_SECONDS;
            }
        }
        // Called after the block has released nodes_lock, because rebuild_subscribers takes that
        // non-recursive mutex itself and would deadlock.
        rebuild_subscribers();
    }

    void expire_nodes() {
        double now = clock();
        bool removed = false;
        {
            std::lock_guard lock(nodes_lock);
            for (auto it = nodes.begin(); it != nodes.end();) {
                if (it->second.expires_at <= now) {
                    it = nodes.erase(it);
                    removed = true;
                } else {
                    ++it;
                }
            }
        }
        // Skipped when nothing expired, since the table would not lose any address.
        if (removed) rebuild_subscribers();
    }

    void rebuild_subscribers() {
        // Subscribers matter only for what we send (universe 0 stands in while we send nothing).
        auto advertised = sent_universes();
        if (advertised.empty()) advertised.insert(0);
        double now = clock();
        std::map<Universe, std::vector<std::string>> table;
        {
            std::lock_guard lock(nodes_lock);
            for (const auto& [address, state] : nodes) {
                // A rebuild triggered by another node's reply can run before the next expiry
                // sweep, so entries already past their time are left out here too.
                if (state.expires_at <= now) continue;
                for (Universe u : state.universes)
                    if (advertised.count(u)) table[u].push_back(address);
            }
        }
        SubscriberMapping mapping(table.begin(), table.end());
        // The table is built from scratch and handed over whole, so addresses of erased nodes
        // vanish without separate removal.
        detail::set_subscribers(bind_ip, mapping);
    }

    // Refreshing the broadcast address before the sends lets an address that has just come back be
    // used in the same cycle.
    void poll_loop(net::StopSignal& stop) {
        net::set_current_thread_name("artnet-poll");
        while (stop.running()) {
            expire_nodes();
            refresh_broadcast();
            send_poll();
            send_broadcast_reply();
            stop.sleep_for(std::chrono::duration<double>(POLL_INTERVAL_SECONDS));
        }
    }
};

ArtNetPoller::ArtNetPoller(std::string bind_ip, std::string broadcast_ip,
                           const std::vector<int64_t>& output_universes, std::string short_name,
                           std::string long_name, Clock clock, const std::vector<int64_t>& received_universes)
    : _core(std::make_shared<Core>()), _loop(LOG, "ArtNetPoller thread") {
    auto& c = *_core;
    c.bind_ip = std::move(bind_ip);
    c.bind_ip_bytes = detail::safe_ip_bytes(c.bind_ip);
    c.route = detail::output_route(c.bind_ip);
    // Must be read before the next line, which may move broadcast_ip away.
    c.broadcast_from_route = broadcast_ip.empty();
    c.broadcast_ip = broadcast_ip.empty() ? c.route.broadcast_ip : std::move(broadcast_ip);
    for (int64_t u : output_universes) c.output_universes.insert(detail::normalize_universe(u));
    for (int64_t u : received_universes) c.received_universes.insert(detail::normalize_universe(u));
    c.short_name = name_or_default(std::move(short_name));
    c.long_name = name_or_default(std::move(long_name));
    c.clock = clock ? std::move(clock) : Clock(steady_seconds);
    // Acquired outside the try: if this throws, there is no endpoint to give back and nothing has
    // been started.
    c.endpoint = acquire_endpoint(c.bind_ip);
    // The destructor does not run when a constructor throws, so the handler has to undo the
    // partial start itself.
    try {
        detail::set_subscribers(c.bind_ip, {});
        c.endpoint->add_listener(_core.get(), [core = _core](const uint8_t* data, std::size_t size,
                                                             const net::SocketAddress& addr) {
            core->on_packet(data, size, addr);
        });
        _loop.start([core = _core](net::StopSignal& stop) { core->poll_loop(stop); });
        c.send_poll();
        c.send_broadcast_reply();
    } catch (...) {
        close();  // stops what was started and gives the endpoint back
        throw;
    }
}

// An exception leaving a destructor would terminate the program, so it is logged instead.
ArtNetPoller::~ArtNetPoller() {
    try {
        close();
    } catch (...) {
        LOG.log_caught(core::log::Level::Debug, "Error closing ArtNetPoller");
    }
}

// The order matters: the poll thread and the listener can both rebuild the subscriber table, so
// the empty one is published after both have been told to stop. The listener is removed while the
// endpoint is still held, using the same Core pointer it was registered under. The flag is a plain
// bool, so calls must come from the owner's thread.
void ArtNetPoller::close() {
    if (_closed) return;
    _closed = true;
    _loop.stop(CLOSE_JOIN_BOUND);
    _core->endpoint->remove_listener(_core.get());
    release_endpoint(_core->bind_ip);
    detail::set_subscribers(_core->bind_ip, {});
}

std::optional<std::pair<Universe, Universe>> ArtNetPoller::_parse_target_range(
    std::span<const uint8_t> data) {
    return parse_target_range(data.data(), data.size());
}

UniverseSet ArtNetPoller::_parse_pollreply_universes(std::span<const uint8_t> data) {
    return parse_pollreply_universes(data.data(), data.size());
}

void ArtNetPoller::set_received_universes(const std::vector<int64_t>& universes) {
    UniverseSet normalized;
    // Normalised like the universes decoded from ArtDmx, otherwise the lookup in on_art_dmx could
    // miss them. The new set replaces the old one entirely.
    for (int64_t u : universes) normalized.insert(detail::normalize_universe(u));
    std::lock_guard lock(_core->received_lock);
    _core->received_universes = std::move(normalized);
}

UniverseSet ArtNetPoller::_advertised_universes() const {
    return _core->advertised_universes();
}

std::vector<std::vector<uint8_t>> ArtNetPoller::_build_artpollreplies() {
    return _core->build_artpollreplies();
}

std::vector<uint8_t> ArtNetPoller::_build_artpollreply(int64_t net, int64_t sub,
                                                       std::span<const int64_t> port_unis,
                                                       int64_t bind_index) {
    return _core->build_artpollreply(net, sub, port_unis, bind_index);
}

void ArtNetPoller::_on_packet(const uint8_t* data, std::size_t size, const net::SocketAddress& addr) {
    _core->on_packet(data, size, addr);
}

bool ArtNetPoller::_matches_target_range(Universe lower, Universe upper) const {
    return _core->matches_target_range(lower, upper);
}

void ArtNetPoller::_expire_nodes() {
    _core->expire_nodes();
}

void ArtNetPoller::_rebuild_subscribers() {
    _core->rebuild_subscribers();
}

std::map<std::string, RemoteNodeState> ArtNetPoller::_nodes_snapshot() const {
    std::lock_guard lock(_core->nodes_lock);
    return _core->nodes;
}

// Can return a reference without locking because bind_ip never changes after construction; the
// broadcast address can, so its accessor returns a copy.
const std::string& ArtNetPoller::_bind_ip() const {
    return _core->bind_ip;
}

std::string ArtNetPoller::_broadcast_ip() const {
    return _core->broadcast();
}

}  // namespace spotwright::dmx::artnet
