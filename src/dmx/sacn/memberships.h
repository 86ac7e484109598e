// Multicast memberships of the shared receive socket: per (group, desired interface) a reference
// count and the interface the membership is held on now. A join falls back to "0.0.0.0" when the
// desired interface refuses; a rejoin pass (after a network-interface change, or the endpoint's
// no-data watchdog) re-issues every membership and moves fallback memberships back to their desired
// interface once it accepts them.
//
// Problems are logged on "dmx.sacn" and never raised: a universe whose join fails is received only
// from unicast sources. Errors other than net::SocketError do pass to the caller.
//
// Thread-safety: join and leave come from one thread (the engine's); rejoin may run on any thread.
// One mutex guards the table; join releases it around its socket calls, which is safe only because
// joins and leaves never run concurrently with each other.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace spotwright::dmx::net {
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

struct _MembershipEntry {
    std::string current_iface;
    int refcount;
};

using MembershipKey = std::pair<std::string, std::string>;  // (group, desired interface)

class MulticastMemberships {
public:
    explicit MulticastMemberships(MembershipSocket& socket) : _socket(socket) {}

    void join_multicast(int universe, const std::string& bind_ip);
    void leave_multicast(int universe, const std::string& bind_ip);
    // One rejoin pass over every membership, in the order they were made.
    void on_nic_change();

    bool empty() const;
    // A copy of the table in insertion order (for diagnostics and tests).
    std::vector<std::pair<MembershipKey, _MembershipEntry>> snapshot() const;

private:
    std::optional<std::size_t> _find(const MembershipKey& key) const;  // requires _mutex

    MembershipSocket& _socket;
    mutable std::mutex _mutex;                                             // guards _memberships
    std::vector<std::pair<MembershipKey, _MembershipEntry>> _memberships;  // insertion order
};

}  // namespace spotwright::dmx::sacn
