// Multicast memberships of the shared receive socket: per (group, desired interface) a reference
// count and the interface the membership is held on now. A join falls back to "0.0.0.0" when the
// desired interface refuses; a rejoin pass (after a network-interface change, or the endpoint's
// no-data watchdog) re-issues every membership and moves fallback memberships back to their desired
// interface once it accepts them.
//
// A socket holds only so many memberships (Linux: net.ipv4.igmp_max_memberships, 20 on a stock
// kernel). With a per-socket limit and a way to open further sockets, a join goes to the first socket
// with room, and one the system refuses as full (ENOBUFS) sends the join on to the next socket, so
// any number of universes can be joined. Each membership stays on its socket: the fallback, the
// promotion and the leave all act there.
//
// Problems are logged on "dmx.sacn" and never raised: a universe whose join fails is received only
// from unicast sources. Errors other than net::SocketError do pass to the caller.
//
// Thread-safety: join and leave come from one thread (the engine's); rejoin may run on any thread.
// One mutex guards the table; join releases it around its socket calls, which is safe only because
// joins and leaves never run concurrently with each other.
#pragma once

#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace spotwright::net {
class UdpSocket;
}

namespace spotwright::dmx::sacn {

// The socket calls a membership needs; both throw net::SocketError when the system refuses.
class MembershipSocket {
public:
    virtual ~MembershipSocket() = default;
    virtual void add_membership(const std::string& group, const std::string& interface_ip) = 0;
    virtual void drop_membership(const std::string& group, const std::string& interface_ip) = 0;
};

// IP_ADD_MEMBERSHIP / IP_DROP_MEMBERSHIP on a UDP socket. An interface that is not a dotted IPv4
// address (the empty text included) is refused with a SocketError before the system is asked.
class UdpMembershipSocket : public MembershipSocket {
public:
    explicit UdpMembershipSocket(net::UdpSocket& socket) : _socket(socket) {}
    void add_membership(const std::string& group, const std::string& interface_ip) override;
    void drop_membership(const std::string& group, const std::string& interface_ip) override;

private:
    net::UdpSocket& _socket;
};

struct MembershipEntry {
    std::string current_iface;
    int refcount;
    std::size_t socket = 0;  // index of the socket that holds the membership (0: the first one)
};

// Opens one more socket for memberships and returns it (it stays valid while the table lives);
// throws net::SocketError when it cannot.
using OpenMembershipSocket = std::function<MembershipSocket&()>;

using MembershipKey = std::pair<std::string, std::string>;  // (group, desired interface)

class MulticastMemberships {
public:
    // One socket and no limit of our own.
    explicit MulticastMemberships(MembershipSocket& socket);
    // Up to `per_socket` memberships on each socket (at least one), further sockets from `open_more`.
    MulticastMemberships(MembershipSocket& first, std::size_t per_socket, OpenMembershipSocket open_more);

    void join_multicast(int universe, const std::string& bind_ip);
    void leave_multicast(int universe, const std::string& bind_ip);
    // One rejoin pass over every membership, in the order they were made.
    void on_nic_change();

    bool empty() const;
    // A copy of the table in insertion order (for diagnostics and tests).
    std::vector<std::pair<MembershipKey, MembershipEntry>> snapshot() const;

    // How many sockets there are now (the first one included).
    std::size_t socket_count() const;

private:
    struct JoinedSocket {
        MembershipSocket* socket;
        std::size_t held = 0;  // memberships on it now
        bool full = false;     // the system refused a join as full; cleared by the next leave
    };
    std::optional<std::size_t> _find(const MembershipKey& key) const;  // requires _mutex
    // The first socket with room and whether it was opened just now (another is opened when none
    // has room); nullopt when none can be had.
    std::optional<std::pair<std::size_t, bool>> _socket_with_room();

    const std::size_t _per_socket;
    OpenMembershipSocket _open_more;
    mutable std::mutex _mutex;                                            // guards the two lists below
    std::vector<JoinedSocket> _sockets;                                   // never shrinks
    std::vector<std::pair<MembershipKey, MembershipEntry>> _memberships;  // insertion order
};

}  // namespace spotwright::dmx::sacn
