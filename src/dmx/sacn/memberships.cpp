/*
 * Keeps a reference-counted record of multicast groups per requested interface and spreads the
 * memberships over one or more sockets. A join looks for an existing record, then for a socket
 * with room, and stores the socket and interface that accepted it. Leaving and the rejoin pass
 * work from that record, so they reach the membership really held even when it fell back to
 * another interface. One mutex guards the records and the socket slots: joining releases it around
 * opening a socket and adding the membership, while leaving and rejoining hold it throughout.
 */
#include "dmx/sacn/memberships.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dmx/sacn/e131_sender.h"
#include "dmx/sacn/sacn.h"
#include "net/udp_socket.h"

namespace spotwright::dmx::sacn {

namespace {

constexpr const char* ANY_IFACE = "0.0.0.0";

// The system's description of the error, or our own text when the system was never asked.
std::string error_text(const net::SocketError& e) {
    return e.code() ? std::string(std::strerror(e.code())) : std::string(e.what());
}

// A socket that still holds a membership typically answers a second add with EADDRINUSE, which
// during a rejoin only means that nothing was lost.
bool is_silent_on_rejoin(const net::SocketError& e) {
    return e.code() == EADDRINUSE || e.code() == EINVAL;
}

void require_ipv4(const std::string& interface_ip, const char* operation) {
    if (!net::parse_ipv4(interface_ip)) {
        // Code 0 marks an error the system never saw: error_text then uses this message, and the
        // ENOBUFS and rejoin checks cannot match it.
        throw net::SocketError(fmt::format("{}: invalid IPv4 address '{}'", operation, interface_ip), 0);
    }
}

}  // namespace

void UdpMembershipSocket::add_membership(const std::string& group, const std::string& interface_ip) {
    require_ipv4(interface_ip, "IP_ADD_MEMBERSHIP");
    _socket.join_multicast(group, interface_ip);
}

void UdpMembershipSocket::drop_membership(const std::string& group, const std::string& interface_ip) {
    require_ipv4(interface_ip, "IP_DROP_MEMBERSHIP");
    _socket.leave_multicast(group, interface_ip);
}

MulticastMemberships::MulticastMemberships(MembershipSocket& socket)
    : MulticastMemberships(socket, std::numeric_limits<std::size_t>::max(), {}) {}

MulticastMemberships::MulticastMemberships(MembershipSocket& first, std::size_t per_socket,
                                           OpenMembershipSocket open_more)
    : _per_socket(std::max<std::size_t>(1, per_socket)), _open_more(std::move(open_more)) {
    _sockets.push_back({&first});
}

// The caller holds _mutex, and the index is good only until the lock is released or an entry is
// erased.
std::optional<std::size_t> MulticastMemberships::_find(const MembershipKey& key) const {
    for (std::size_t i = 0; i < _memberships.size(); ++i) {
        if (_memberships[i].first == key) return i;
    }
    return std::nullopt;
}

std::size_t MulticastMemberships::socket_count() const {
    std::lock_guard lock(_mutex);
    return _sockets.size();
}

// Returns the slot and whether it was opened by this call. Slots are only appended, so the index
// stays valid after the lock is released.
std::optional<std::pair<std::size_t, bool>> MulticastMemberships::_socket_with_room() {
    {
        std::lock_guard lock(_mutex);
        for (std::size_t i = 0; i < _sockets.size(); ++i) {
            if (!_sockets[i].full && _sockets[i].held < _per_socket) return std::pair{i, false};
        }
        // The lock ends with this block, so a slow opening does not hold up the receive thread
        // when its watchdog calls empty().
        if (!_open_more) return std::nullopt;
    }
    try {
        MembershipSocket& opened = _open_more();
        std::lock_guard lock(_mutex);
        _sockets.push_back({&opened});
        sacn_log().info("sACN: opened receive socket {} for further multicast memberships", _sockets.size());
        return std::pair{_sockets.size() - 1, true};
    } catch (const net::SocketError& e) {
        sacn_log().error("sACN: cannot open another receive socket for multicast: {}", error_text(e));
        return std::nullopt;
    }
}

void MulticastMemberships::join_multicast(int universe, const std::string& bind_ip) {
    const std::string group = sacn_multicast_ip(universe);
    const MembershipKey key{group, bind_ip};
    {
        std::lock_guard lock(_mutex);
        // The key holds the requested interface, not the one in use, so a repeated join finds its
        // entry even after a fallback and makes no system call.
        if (auto index = _find(key)) {
            _memberships[*index].second.refcount += 1;
            return;
        }
    }
    std::vector<std::string> candidates;
    if (!bind_ip.empty()) candidates.push_back(bind_ip);
    if (bind_ip != ANY_IFACE) candidates.push_back(ANY_IFACE);

    auto& log = sacn_log();
    // Each pass either joins, runs out of candidates, or marks one more socket full; a socket opened
    // for this join that refuses too ends it, so this ends.
    while (const auto found = _socket_with_room()) {
        const auto [slot, opened] = *found;
        MembershipSocket* socket = nullptr;
        {
            std::lock_guard lock(_mutex);
            // The pointer is copied out under the lock because a later push_back may move the
            // slots; the socket itself does not move with them.
            socket = _sockets[slot].socket;
        }
        bool socket_full = false;
        for (const auto& candidate : candidates) {
            try {
                socket->add_membership(group, candidate);
            } catch (const net::SocketError& e) {
                log.debug("sACN: multicast join {} iface {}: {}", group, candidate, error_text(e));
                // ENOBUFS means the socket's membership limit is reached, which another interface
                // on the same socket would not change, so the remaining candidates are kept for
                // the next socket.
                if (e.code() == ENOBUFS && _open_more) {
                    socket_full = true;
                    break;
                }
                continue;
            }
            log.info("sACN: joined multicast {} for universe {} on iface {}", group, universe, candidate);
            std::lock_guard lock(_mutex);
            MembershipEntry entry{candidate, 1, slot};
            _sockets[slot].held += 1;
            if (auto index = _find(key)) {
                _memberships[*index].second = entry;
            } else {
                _memberships.emplace_back(key, entry);
            }
            return;
        }
        // Every candidate was refused for some other reason than a full socket, so a different
        // socket is not tried.
        if (!socket_full) break;
        std::lock_guard lock(_mutex);
        // Covers a real limit below the expected one: with 19 allowed per socket and a refusal at
        // 12 held, the count alone would keep choosing this slot.
        _sockets[slot].full = true;
        if (opened) break;  // a fresh socket that takes none: more of them would not help
    }
    log.error("sACN: multicast join FAILED for universe {} ({}) — unicast only", universe, group);
}

void MulticastMemberships::leave_multicast(int universe, const std::string& bind_ip) {
    const std::string group = sacn_multicast_ip(universe);
    // Held through the drop, so a rejoin pass cannot re-add the membership between removal and drop.
    std::lock_guard lock(_mutex);
    auto index = _find({group, bind_ip});
    if (!index) return;
    auto& entry = _memberships[*index].second;
    entry.refcount -= 1;
    if (entry.refcount > 0) return;
    // Copied because the erase below destroys the entry that the reference points to.
    const std::string iface = entry.current_iface;
    auto& holder = _sockets[entry.socket];
    holder.held -= 1;
    // A place has come free, so _socket_with_room may offer this slot again even if the system had
    // refused it before.
    holder.full = false;
    _memberships.erase(_memberships.begin() + static_cast<std::ptrdiff_t>(*index));
    try {
        holder.socket->drop_membership(group, iface);
        sacn_log().info("sACN: left multicast {} for universe {} on iface {}", group, universe, iface);
    } catch (const net::SocketError& e) {
        sacn_log().debug("sACN: multicast leave {} iface {}: {}", group, iface, error_text(e));
    }
}

void MulticastMemberships::on_nic_change() {
    auto& log = sacn_log();
    std::lock_guard lock(_mutex);
    for (auto& [key, entry] : _memberships) {
        const auto& [group, desired] = key;
        // Memberships are re-issued on the socket that already holds them, so the held counts do
        // not change in this pass.
        MembershipSocket& socket = *_sockets[entry.socket].socket;
        if (entry.current_iface == desired) {
            try {
                socket.add_membership(group, entry.current_iface);
                log.info("sACN: rejoined multicast {} on iface {} after NIC change", group,
                         entry.current_iface);
            } catch (const net::SocketError& e) {
                if (!is_silent_on_rejoin(e)) {
                    log.warning("sACN: rejoin multicast {} iface {} failed: {}", group, entry.current_iface,
                                error_text(e));
                }
            }
            continue;
        }
        bool promoted = false;
        try {
            // The wanted interface is added before the fallback is dropped, so a failure leaves
            // the fallback in place. For a moment the socket holds both: with a limit of 20 and 19
            // in use, the spare one makes this possible.
            socket.add_membership(group, desired);
            log.info("sACN: membership promoted {} → {} for {} after NIC readd", entry.current_iface, desired,
                     group);
            try {
                socket.drop_membership(group, entry.current_iface);
            } catch (const net::SocketError&) {
                // The fallback may already be gone; the promotion stands.
            }
            entry.current_iface = desired;
            promoted = true;
        } catch (const net::SocketError& e) {
            if (!is_silent_on_rejoin(e)) {
                log.warning("sACN: cannot promote multicast {} to iface {}: {} — staying on {}", group,
                            desired, error_text(e), entry.current_iface);
            }
        }
        if (!promoted) {
            try {
                // The fallback may have been lost in the same change, so it is re-issued too.
                socket.add_membership(group, entry.current_iface);
            } catch (const net::SocketError& e) {
                if (!is_silent_on_rejoin(e)) {
                    log.warning("sACN: rejoin fallback {} iface {} failed: {}", group, entry.current_iface,
                                error_text(e));
                }
            }
        }
    }
}

bool MulticastMemberships::empty() const {
    std::lock_guard lock(_mutex);
    return _memberships.empty();
}

std::vector<std::pair<MembershipKey, MembershipEntry>> MulticastMemberships::snapshot() const {
    std::lock_guard lock(_mutex);
    // Returns a copy, so the caller can walk it without the lock, but later joins and leaves do
    // not show in it.
    return _memberships;
}

}  // namespace spotwright::dmx::sacn
