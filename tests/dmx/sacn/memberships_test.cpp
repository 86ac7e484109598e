/*
 * Drives a MulticastMemberships table against fake sockets and checks three things after each
 * step: the requests the sockets received, the entries in the table's snapshot, and the lines it
 * logged. A join is stored under its group and the interface asked for, while the entry also
 * records the interface really held, so a fallback can later be promoted or dropped correctly. The
 * first fixture gives the table one socket; the second adds a limit per socket and a function that
 * opens more. The last test instead puts the real adapter over a UDP socket.
 */
#include "dmx/sacn/memberships.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <map>
#include <set>

#include "dmx/sacn/e131_sender.h"
#include "net/udp_socket.h"
#include "support/log_capture.h"

namespace spotwright::dmx::sacn {
namespace {

// Records every membership request; interfaces listed in `refuse` fail with their error code, and
// (like the real socket) a text that is not an IPv4 address fails before the system is asked.
class FakeMembershipSocket : public MembershipSocket {
public:
    struct Call {
        std::string op, group, iface;
        // Lets whole call lists be compared with EXPECT_EQ, so an extra, missing or reordered
        // request fails a test.
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::map<std::string, int> refuse;  // interface -> errno for add requests
    // Separate from the add table so that a join can succeed on an interface whose later drop is
    // refused.
    std::map<std::string, int> refuse_drop;

    void add_membership(const std::string& group, const std::string& iface) override {
        // Recorded before the check, so refused requests also appear in calls and the tests can
        // count attempts.
        calls.push_back({"add", group, iface});
        check(iface, refuse, "IP_ADD_MEMBERSHIP");
    }
    void drop_membership(const std::string& group, const std::string& iface) override {
        calls.push_back({"drop", group, iface});
        check(iface, refuse_drop, "IP_DROP_MEMBERSHIP");
    }

private:
    static void check(const std::string& iface, const std::map<std::string, int>& table, const char* op) {
        // Code 0 marks an error that did not come from the system. An empty interface ends here
        // whatever the refusal table holds.
        if (!net::parse_ipv4(iface)) throw net::SocketError(std::string(op) + ": invalid IPv4 address ''", 0);
        if (auto it = table.find(iface); it != table.end()) throw net::SocketError(op, it->second);
    }
};

using Call = FakeMembershipSocket::Call;

class MembershipsTest : public ::testing::Test {
protected:
    FakeMembershipSocket socket;
    // The table works on the socket above, so the socket must stay declared first: it is then
    // built before the table and destroyed after it.
    MulticastMemberships table{socket};
    test::LogCapture log;

    // Looks an entry up by the interface that was asked for and returns the one in use; the two
    // differ while a fallback is held. The result for a missing key cannot be mistaken for an
    // address or for an empty string.
    std::string current_iface(const std::string& group, const std::string& desired) {
        for (const auto& [key, entry] : table.snapshot()) {
            if (key == MembershipKey{group, desired}) return entry.current_iface;
        }
        return "<absent>";
    }
};

TEST(MulticastGroup, UniverseHighAndLowBytes) {
    // The low 16 bits of the universe become the last two bytes of the group: 1000 is 3 * 256 +
    // 232, giving 3.232. Numbers outside 16 bits wrap rather than fail, so 65536 gives 0.0 and -1
    // gives 255.255.
    const std::pair<int, const char*> cases[] = {{1, "239.255.0.1"},      {256, "239.255.1.0"},
                                                 {1000, "239.255.3.232"}, {0, "239.255.0.0"},
                                                 {65536, "239.255.0.0"},  {-1, "239.255.255.255"}};
    for (const auto& [universe, group] : cases) EXPECT_EQ(sacn_multicast_ip(universe), group) << universe;
}

TEST_F(MembershipsTest, SharedKeyIsCountedAndDroppedByTheLastLeave) {
    table.join_multicast(1, "10.0.0.5");
    table.join_multicast(1, "10.0.0.5");
    // The second join of the same key raises its count and sends no second add.
    EXPECT_EQ(socket.calls, (std::vector<Call>{{"add", "239.255.0.1", "10.0.0.5"}}));
    EXPECT_EQ(log.count("INFO dmx.sacn: sACN: joined multicast 239.255.0.1 for universe 1 on iface 10.0.0.5"),
              1);

    log.clear();
    table.leave_multicast(1, "10.0.0.5");
    // The count went from 2 to 1, so the add is still the sole request and nothing is logged.
    EXPECT_EQ(socket.calls.size(), 1u);
    EXPECT_TRUE(log.lines().empty());
    table.leave_multicast(1, "10.0.0.5");
    EXPECT_EQ(socket.calls.back(), (Call{"drop", "239.255.0.1", "10.0.0.5"}));
    EXPECT_EQ(log.count("sACN: left multicast 239.255.0.1 for universe 1 on iface 10.0.0.5"), 1);
    EXPECT_TRUE(table.empty());
}

TEST_F(MembershipsTest, KeysWithDifferentInterfacesAreIndependent) {
    table.join_multicast(7, "10.0.0.5");
    // Same group but another interface, hence another key with its own add and its own count.
    table.join_multicast(7, "0.0.0.0");
    EXPECT_EQ(socket.calls.size(), 2u);
    table.leave_multicast(7, "10.0.0.5");
    EXPECT_EQ(current_iface("239.255.0.7", "0.0.0.0"), "0.0.0.0");
    EXPECT_EQ(socket.calls.back(), (Call{"drop", "239.255.0.7", "10.0.0.5"}));
}

TEST_F(MembershipsTest, RefusedInterfaceFallsBackToAnyInterface) {
    socket.refuse["10.0.0.5"] = ENODEV;
    table.join_multicast(2, "10.0.0.5");
    EXPECT_EQ(socket.calls,
              (std::vector<Call>{{"add", "239.255.0.2", "10.0.0.5"}, {"add", "239.255.0.2", "0.0.0.0"}}));
    EXPECT_EQ(log.count("DEBUG dmx.sacn: sACN: multicast join 239.255.0.2 iface 10.0.0.5: No such device"),
              1);
    EXPECT_EQ(log.count("sACN: joined multicast 239.255.0.2 for universe 2 on iface 0.0.0.0"), 1);
    EXPECT_EQ(current_iface("239.255.0.2", "10.0.0.5"), "0.0.0.0");
    // The leave drops what is really held: the fallback.
    table.leave_multicast(2, "10.0.0.5");
    EXPECT_EQ(socket.calls.back(), (Call{"drop", "239.255.0.2", "0.0.0.0"}));
}

TEST_F(MembershipsTest, JoinThatEveryCandidateRefusesStoresNothing) {
    // This table was given no way to open further sockets, so a refusal as full ends the join here
    // instead of moving it on.
    socket.refuse["0.0.0.0"] = ENOBUFS;
    table.join_multicast(3, "0.0.0.0");
    // The interface asked for is already the any-interface address, so there is no second
    // candidate to try.
    EXPECT_EQ(socket.calls.size(), 1u);
    EXPECT_EQ(log.count("DEBUG dmx.sacn: sACN: multicast join 239.255.0.3 iface 0.0.0.0"), 1);
    EXPECT_EQ(
        log.count("ERROR dmx.sacn: sACN: multicast join FAILED for universe 3 (239.255.0.3) — unicast only"),
        1);
    EXPECT_TRUE(table.empty());
    // No entry exists for either key, so these leaves must not reach the socket.
    table.leave_multicast(3, "0.0.0.0");
    table.leave_multicast(4, "10.0.0.5");  // never joined
    EXPECT_EQ(socket.calls.size(), 1u);
}

TEST_F(MembershipsTest, RefusedDropStillRemovesTheEntry) {
    socket.refuse_drop["10.0.0.5"] = EADDRNOTAVAIL;
    table.join_multicast(5, "10.0.0.5");
    table.leave_multicast(5, "10.0.0.5");
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(log.count("DEBUG dmx.sacn: sACN: multicast leave 239.255.0.5 iface 10.0.0.5"), 1);
}

TEST_F(MembershipsTest, RejoinOnDesiredInterfaceStaysThereAndReportsOnlyRealFailures) {
    table.join_multicast(1, "10.0.0.5");
    table.on_nic_change();
    EXPECT_EQ(
        log.count("INFO dmx.sacn: sACN: rejoined multicast 239.255.0.1 on iface 10.0.0.5 after NIC change"),
        1);

    // A rejoin refused with either of these codes is passed over in silence; EADDRINUSE, for one,
    // is what the system answers when the group is still joined on that interface.
    for (int silent : {EADDRINUSE, EINVAL}) {
        socket.refuse["10.0.0.5"] = silent;
        log.clear();
        table.on_nic_change();
        EXPECT_TRUE(log.lines().empty()) << silent;
    }
    socket.refuse["10.0.0.5"] = ENODEV;  // the interface is gone
    log.clear();
    table.on_nic_change();
    EXPECT_EQ(
        log.count(
            "WARNING dmx.sacn: sACN: rejoin multicast 239.255.0.1 iface 10.0.0.5 failed: No such device"),
        1);
    EXPECT_EQ(current_iface("239.255.0.1", "10.0.0.5"), "10.0.0.5");  // never moved to the fallback
}

TEST_F(MembershipsTest, FallbackIsPromotedWhenItsInterfaceReturns) {
    socket.refuse["10.0.0.5"] = ENODEV;
    table.join_multicast(9, "10.0.0.5");

    // Still missing: a warning, then the fallback is requested again.
    socket.calls.clear();
    table.on_nic_change();
    EXPECT_EQ(
        log.count("WARNING dmx.sacn: sACN: cannot promote multicast 239.255.0.9 to iface 10.0.0.5: No such "
                  "device — staying on 0.0.0.0"),
        1);
    // The wanted interface is tried first on each pass, and the fallback is renewed once that has
    // failed.
    EXPECT_EQ(socket.calls,
              (std::vector<Call>{{"add", "239.255.0.9", "10.0.0.5"}, {"add", "239.255.0.9", "0.0.0.0"}}));
    EXPECT_EQ(current_iface("239.255.0.9", "10.0.0.5"), "0.0.0.0");

    // Back: promoted, the fallback dropped (its refusal is silent).
    socket.refuse.erase("10.0.0.5");
    socket.refuse_drop["0.0.0.0"] = EADDRNOTAVAIL;
    socket.calls.clear();
    log.clear();
    table.on_nic_change();
    // The add comes before the drop, so a failed promotion still leaves the fallback membership in
    // place.
    EXPECT_EQ(socket.calls,
              (std::vector<Call>{{"add", "239.255.0.9", "10.0.0.5"}, {"drop", "239.255.0.9", "0.0.0.0"}}));
    // Comparing the whole log, not counting one line, is what proves that the refused drop logged
    // nothing.
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "INFO dmx.sacn: sACN: membership promoted 0.0.0.0 → 10.0.0.5 for 239.255.0.9 "
                               "after NIC readd"});
    EXPECT_EQ(current_iface("239.255.0.9", "10.0.0.5"), "10.0.0.5");

    // Now an ordinary membership on its interface; the leave drops it there.
    table.leave_multicast(9, "10.0.0.5");
    EXPECT_EQ(socket.calls.back(), (Call{"drop", "239.255.0.9", "10.0.0.5"}));
}

TEST_F(MembershipsTest, SilentCodesOnPromotionAndFallbackRejoin) {
    socket.refuse["10.0.0.5"] = ENODEV;
    table.join_multicast(9, "10.0.0.5");
    // Both requests of the next pass now fail, each with a different silent code: the promotion
    // with EINVAL, the fallback rejoin with EADDRINUSE.
    socket.refuse["10.0.0.5"] = EINVAL;
    socket.refuse["0.0.0.0"] = EADDRINUSE;  // the fallback is still held
    log.clear();
    table.on_nic_change();
    EXPECT_TRUE(log.lines().empty());

    // ENOBUFS is not a silent code for the fallback, while the promotion still fails silently with
    // EINVAL.
    socket.refuse["0.0.0.0"] = ENOBUFS;
    table.on_nic_change();
    EXPECT_EQ(log.count("WARNING dmx.sacn: sACN: rejoin fallback 239.255.0.9 iface 0.0.0.0 failed"), 1);
}

TEST_F(MembershipsTest, EmptyBindAddressUsesAnyInterfaceAndWarnsOnEveryPass) {
    table.join_multicast(4, "");
    EXPECT_EQ(socket.calls, (std::vector<Call>{{"add", "239.255.0.4", "0.0.0.0"}}));
    EXPECT_EQ(current_iface("239.255.0.4", ""), "0.0.0.0");
    EXPECT_EQ(current_iface("239.255.0.4", "0.0.0.0"), "<absent>");  // "" and "0.0.0.0" are different keys

    table.on_nic_change();
    EXPECT_EQ(log.count("WARNING dmx.sacn: sACN: cannot promote multicast 239.255.0.4 to iface : "), 1);
    EXPECT_EQ(log.count("— staying on 0.0.0.0"), 1);
    EXPECT_EQ(socket.calls.back(), (Call{"add", "239.255.0.4", "0.0.0.0"}));
}

TEST_F(MembershipsTest, RejoinPassOverEmptyTableDoesNothing) {
    table.on_nic_change();
    EXPECT_TRUE(socket.calls.empty());
    EXPECT_TRUE(log.lines().empty());
}

// Sockets of two memberships each, opened on demand; `refuse_full` makes a socket refuse every join as
// full, as the system does when its own limit is lower than the one we read.
class MembershipPoolTest : public ::testing::Test {
protected:
    // A deque keeps references to its elements valid when emplace_back adds one, which the table
    // needs because it goes on using sockets opened earlier. The 1 is a count: one default-built
    // socket to start with.
    std::deque<FakeMembershipSocket> sockets{1};
    // The function reads members declared below the table, so it may run during a join but not
    // while the table is being constructed.
    MulticastMemberships table{sockets.front(), 2, [this]() -> MembershipSocket& {
                                   if (refuse_open) throw net::SocketError("socket", EMFILE);
                                   // Each new socket gets a copy of the refusals as they are at
                                   // that moment; later changes to refuse_on_new do not reach
                                   // sockets already open.
                                   sockets.emplace_back().refuse = refuse_on_new;
                                   return sockets.back();
                               }};
    bool refuse_open = false;
    std::map<std::string, int> refuse_on_new;
    test::LogCapture log;

    // Gives the zero-based socket index of each entry in snapshot order; the log counts sockets
    // from one, so index 2 is logged as socket 3.
    std::vector<std::size_t> socket_of_each() {
        std::vector<std::size_t> out;
        for (const auto& [key, entry] : table.snapshot()) out.push_back(entry.socket);
        return out;
    }
};

TEST_F(MembershipPoolTest, FullSocketsSendJoinsToTheNextAndLeavesFreeRoom) {
    for (int universe = 1; universe <= 5; ++universe) table.join_multicast(universe, "10.0.0.5");
    // With room for two each, universes 1 and 2 fill socket 0, 3 and 4 fill socket 1, and 5 opens
    // socket 2.
    EXPECT_EQ(socket_of_each(), (std::vector<std::size_t>{0, 0, 1, 1, 2}));
    ASSERT_EQ(sockets.size(), 3u);
    EXPECT_EQ(sockets[1].calls,
              (std::vector<Call>{{"add", "239.255.0.3", "10.0.0.5"}, {"add", "239.255.0.4", "10.0.0.5"}}));
    EXPECT_EQ(log.count("INFO dmx.sacn: sACN: opened receive socket 3 for further multicast memberships"), 1);

    // A leave drops on the socket that holds the membership and makes room there again.
    table.leave_multicast(1, "10.0.0.5");
    EXPECT_EQ(sockets[0].calls.back(), (Call{"drop", "239.255.0.1", "10.0.0.5"}));
    // Sockets 0 and 2 each hold one membership now, and the join goes to the earlier one.
    table.join_multicast(6, "10.0.0.5");
    EXPECT_EQ(sockets[0].calls.back(), (Call{"add", "239.255.0.6", "10.0.0.5"}));
    EXPECT_EQ(sockets.size(), 3u);
}

TEST_F(MembershipPoolTest, SystemRefusalAsFullMovesTheJoinOnAndFallbackStaysOnItsSocket) {
    sockets[0].refuse["10.0.0.5"] = ENOBUFS;
    sockets[0].refuse["0.0.0.0"] = ENOBUFS;
    table.join_multicast(1, "10.0.0.5");
    ASSERT_EQ(sockets.size(), 2u);
    // A refusal as full skips the fallback on that socket: the join goes straight to the next
    // socket, still asking for the wanted interface.
    EXPECT_EQ(sockets[0].calls, (std::vector<Call>{{"add", "239.255.0.1", "10.0.0.5"}}));
    EXPECT_EQ(socket_of_each(), (std::vector<std::size_t>{1}));

    // A fallback on socket 1 is promoted there and its leave drops there.
    sockets[1].refuse["10.0.0.7"] = ENODEV;
    table.join_multicast(2, "10.0.0.7");
    EXPECT_EQ(socket_of_each(), (std::vector<std::size_t>{1, 1}));
    sockets[1].refuse.erase("10.0.0.7");
    sockets[1].calls.clear();
    table.on_nic_change();
    EXPECT_EQ(sockets[1].calls, (std::vector<Call>{{"add", "239.255.0.1", "10.0.0.5"},
                                                   {"add", "239.255.0.2", "10.0.0.7"},
                                                   {"drop", "239.255.0.2", "0.0.0.0"}}));
    table.leave_multicast(2, "10.0.0.7");
    EXPECT_EQ(sockets[1].calls.back(), (Call{"drop", "239.255.0.2", "10.0.0.7"}));
    // Socket 0 holds nothing, yet the join of universe 2 did not ask it again after its one
    // refusal as full.
    EXPECT_EQ(sockets[0].calls.size(), 1u);
}

TEST_F(MembershipPoolTest, NoFurtherSocketOrOneThatTakesNothingFailsTheJoinOnce) {
    table.join_multicast(1, "0.0.0.0");
    table.join_multicast(2, "0.0.0.0");
    // The two joins above filled the first socket, so the third needs a new one and the opening
    // function now throws.
    refuse_open = true;
    table.join_multicast(3, "0.0.0.0");
    EXPECT_EQ(log.count("ERROR dmx.sacn: sACN: cannot open another receive socket for multicast: "), 1);
    EXPECT_EQ(log.count("multicast join FAILED for universe 3"), 1);

    // A new socket that refuses as full even while empty: no endless opening.
    refuse_open = false;
    log.clear();
    refuse_on_new["0.0.0.0"] = ENOBUFS;
    table.join_multicast(4, "0.0.0.0");
    // The failed opening added no socket. Universe 4 opened one, was refused there, and gave up
    // without trying a third.
    EXPECT_EQ(sockets.size(), 2u);
    EXPECT_EQ(log.count("multicast join FAILED for universe 4"), 1);
}

TEST(UdpMembershipSocket, NonAddressInterfaceIsRefusedBeforeTheSystemIsAsked) {
    net::UdpSocket udp;
    UdpMembershipSocket socket(udp);
    // An empty text, an interface name and an address with three parts: none is a full dotted IPv4
    // address.
    for (const char* iface : {"", "eth0", "10.0.0"}) {
        try {
            socket.add_membership("239.255.0.1", iface);
            ADD_FAILURE() << "accepted '" << iface << "'";
        } catch (const net::SocketError& e) {
            // A refusal by the system would carry its errno, so 0 shows that the text was rejected
            // before any request was made.
            EXPECT_EQ(e.code(), 0) << iface;
        }
    }
}

}  // namespace
}  // namespace spotwright::dmx::sacn
