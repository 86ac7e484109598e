// The discovery broadcaster and scanner on loopback: every datagram here is unicast to 127.0.0.1 on a
// port of the test's own.
#include "remote/discovery.h"

#include <gtest/gtest.h>

#include <cmath>

#include "discovery_test_support.h"
#include "support/log_capture.h"

using namespace spotwright;
using namespace spotwright::remote;
using namespace discovery_test;
using namespace std::chrono_literals;

namespace {

const ServerAdvert LOCAL{.host = "127.0.0.1"};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::vector<std::string> hosts(const std::vector<ServerAdvert>& adverts) {
    std::vector<std::string> out;
    for (const auto& a : adverts) out.push_back(a.host);
    return out;
}

// A scanner on a port of its own whose clock the test sets.
struct FakeClockScanner {
    double now = 100.0;
    LanDiscoveryScanner scanner{3.0, [this] { return now; }, 0};

    void send(const std::string& payload) { send_text(payload, scanner.local_port()); }
    void send(const ServerAdvert& advert) { send(advert_payload(advert)); }
};

}  // namespace

TEST(LanDiscoveryBroadcaster, KeepsItsSettingsWithinTheirFloors) {
    struct Case {
        double interval;
        double period;
    };
    for (const auto& c :
         {Case{0.05, 0.2}, Case{0.2, 0.2}, Case{2.5, 2.5}, Case{std::nan(""), 0.2}, Case{-1, 0.2}})
        EXPECT_EQ(LanDiscoveryBroadcaster(LOCAL, c.interval).interval_s(), c.period) << c.interval;
    const LanDiscoveryBroadcaster defaults(LOCAL);
    EXPECT_EQ(defaults.interval_s(), 1.0);
    EXPECT_EQ(defaults.bind_ip(), "");
    EXPECT_EQ(defaults.broadcast_addr(), "");
    const LanDiscoveryBroadcaster trimmed(LOCAL, 1.0, " 10.0.0.2\t", " 10.0.0.255 ");
    EXPECT_EQ(trimmed.bind_ip(), "10.0.0.2");
    EXPECT_EQ(trimmed.broadcast_addr(), "10.0.0.255");
    EXPECT_FALSE(trimmed.is_running());
}

TEST(LanDiscoveryBroadcaster, SendsTheFirstAdvertAtOnceThenOnePerPeriod) {
    Listener listener;
    LanDiscoveryBroadcaster broadcaster(LOCAL, 0.05, "", "127.0.0.1", listener.port());
    const auto started = Clock::now();
    broadcaster.start();
    std::vector<Datagram> got;
    while (got.size() < 4) {
        auto d = listener.receive(3000ms);
        ASSERT_TRUE(d) << "datagram " << got.size();
        got.push_back(*d);
    }
    broadcaster.stop();
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(
            got[i].payload,
            "{\"magic\":\"spotwright-discovery-v1\",\"host\":\"127.0.0.1\",\"name\":\"Spotwright Server\","
            "\"control_port\":43992,\"protocol_version\":2,\"remote_enabled\":true,\"app_version\":\"1.0."
            "0\"}");
        // Datagram i leaves no earlier than i periods after the start; a late receiver only adds.
        EXPECT_GE(seconds(got[i].at - started), 0.2 * static_cast<double>(i) - 0.005) << "datagram " << i;
        EXPECT_LT(seconds(got[i].at - started), 0.2 * static_cast<double>(i) + 2.0) << "datagram " << i;
    }
}

TEST(LanDiscoveryBroadcaster, AnUpdatedAdvertLeavesWithTheNextPeriod) {
    Listener listener;
    LanDiscoveryBroadcaster broadcaster(LOCAL, 1.0, "", "127.0.0.1", listener.port());
    broadcaster.start();
    const auto first = listener.receive(3000ms);
    ASSERT_TRUE(first);
    ServerAdvert renamed = LOCAL;
    renamed.name = "Stage left";
    broadcaster.update_advert(renamed);
    EXPECT_EQ(broadcaster.advert()->name, "Stage left");
    const auto next = listener.receive(3000ms);
    ASSERT_TRUE(next);
    EXPECT_GE(seconds(next->at - first->at), 0.9) << "the update sends nothing at once";
    EXPECT_EQ(next->payload, advert_payload(renamed));
}

TEST(LanDiscoveryBroadcaster, StartAndStopTwiceAreHarmless) {
    Listener listener;
    LanDiscoveryBroadcaster broadcaster(LOCAL, 1.0, "0.0.0.0", "127.0.0.1", listener.port());
    broadcaster.stop();  // before any start
    test::LogCapture log;
    const auto started = Clock::now();
    broadcaster.start();
    broadcaster.start();
    EXPECT_TRUE(broadcaster.is_running());
    const auto first = listener.receive(3000ms);
    ASSERT_TRUE(first);
    EXPECT_LT(seconds(first->at - started), 0.6) << "the first advert leaves at once, not after a period";
    EXPECT_FALSE(listener.receive(500ms)) << "one thread: no second datagram within half a period";
    broadcaster.stop();
    broadcaster.stop();
    EXPECT_FALSE(broadcaster.is_running());
    while (listener.receive(50ms)) {
    }
    EXPECT_FALSE(listener.receive(1300ms)) << "nothing after stop";
    EXPECT_TRUE(log.lines().empty()) << "0.0.0.0 is not bound: " << log.lines().front();

    // A later start opens a new socket and thread with the same settings.
    broadcaster.start();
    const auto again = listener.receive(3000ms);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payload, advert_payload(LOCAL));
}

TEST(LanDiscoveryBroadcaster, ABindFailureIsLoggedAndAdvertsStillLeave) {
    Listener listener;
    test::LogCapture log;
    // 192.0.2.1 (a documentation address) is on no interface here; the bind alone is tried.
    LanDiscoveryBroadcaster broadcaster(LOCAL, 0.2, "192.0.2.1", "127.0.0.1", listener.port());
    broadcaster.start();
    const auto d = listener.receive(3000ms);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->payload, advert_payload(LOCAL));
    EXPECT_EQ(log.count("DEBUG remote.discovery: Discovery broadcaster could not bind 192.0.2.1"), 1);
}

TEST(LanDiscoveryBroadcaster, ASendFailureIsLoggedOncePerPassAndTheThreadGoesOn) {
    test::LogCapture log;
    LanDiscoveryBroadcaster broadcaster(LOCAL, 0.2, "", "no-such-address");
    broadcaster.start();
    const auto deadline = Clock::now() + 5s;
    while (log.count("Failed to send discovery broadcast") < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    broadcaster.stop();
    EXPECT_GE(log.count("DEBUG remote.discovery: Failed to send discovery broadcast"), 2);
}

TEST(LanDiscoveryScanner, KeepsItsTimeToLiveAboveItsFloor) {
    struct Case {
        double ttl;
        double kept;
    };
    for (const auto& c : {Case{0.5, 1.0}, Case{3.0, 3.0}, Case{std::nan(""), 1.0}, Case{7.5, 7.5}})
        EXPECT_EQ(LanDiscoveryScanner(c.ttl, 0).ttl_s(), c.kept) << c.ttl;
    EXPECT_EQ(LanDiscoveryScanner(3.0, 0).ttl_s(), 3.0);
}

TEST(LanDiscoveryScanner, TakesOneDatagramPerPollAndSortsByHostText) {
    FakeClockScanner s;
    s.send(ServerAdvert{.host = "9.0.0.1"});
    s.send(ServerAdvert{.host = "10.0.0.2"});
    s.send(ServerAdvert{.host = "10.0.0.10"});
    const auto first = poll_until_changed(s.scanner, {});
    EXPECT_EQ(hosts(first), (std::vector<std::string>{"9.0.0.1"}));
    const auto second = s.scanner.poll(-1.0);  // a negative time-out is no time-out
    EXPECT_EQ(hosts(second), (std::vector<std::string>{"10.0.0.2", "9.0.0.1"}));
    const auto third = s.scanner.poll();
    EXPECT_EQ(hosts(third), (std::vector<std::string>{"10.0.0.10", "10.0.0.2", "9.0.0.1"}));

    // With a time-out, a poll takes every queued datagram (the fake clock never reaches the deadline).
    ServerAdvert later{.host = "10.0.0.2", .name = "Later", .remote_enabled = false};
    later.protocol_version = 3;
    s.send(ServerAdvert{.host = "1.1.1.1"});
    s.send(later);
    const auto all = s.scanner.poll(1.0);
    EXPECT_EQ(hosts(all), (std::vector<std::string>{"1.1.1.1", "10.0.0.10", "10.0.0.2", "9.0.0.1"}));
    EXPECT_EQ(all[2], later) << "the later datagram of a host wins, filtered on nothing else";
}

TEST(LanDiscoveryScanner, DatagramsThatAreNoAdvertChangeNothingButCount) {
    FakeClockScanner s;
    s.send(LOCAL);
    ASSERT_EQ(poll_until_changed(s.scanner, {}).size(), 1u);
    ServerAdvert other{.host = "10.0.0.9"};
    const std::string wrong_magic = "{\"magic\":\"spotwright-discovery-v2\",\"host\":\"10.0.0.8\"}";
    const std::string no_host = "{\"magic\":\"spotwright-discovery-v1\",\"host\":\" \"}";
    test::LogCapture log;
    for (const std::string& junk : {wrong_magic, no_host, std::string("[1,2]"), std::string("not json")})
        s.send(junk);
    s.send(other);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(poll_until_changed(s.scanner, {}, 0ms).size(), 1u) << "junk " << i;
    EXPECT_EQ(log.count("DEBUG remote.protocol: Failed to decode JSON payload"), 1);
    EXPECT_EQ(hosts(poll_until_changed(s.scanner, {LOCAL})),
              (std::vector<std::string>{"10.0.0.9", "127.0.0.1"}));
}

TEST(LanDiscoveryScanner, ForgetsAHostOnceItsLastDatagramIsOlderThanTheTimeToLive) {
    FakeClockScanner s;
    s.send(LOCAL);
    ASSERT_EQ(poll_until_changed(s.scanner, {}).size(), 1u);  // received at 100.0
    s.now = 103.0;
    EXPECT_EQ(s.scanner.poll().size(), 1u) << "exactly the time to live old";
    s.send(ServerAdvert{.host = "10.0.0.1"});
    ASSERT_EQ(poll_until_changed(s.scanner, {LOCAL}).size(), 2u);  // received at 103.0
    s.now = 103.001;
    EXPECT_EQ(hosts(s.scanner.poll()), (std::vector<std::string>{"10.0.0.1"}));
    s.now = 101.0;
    EXPECT_EQ(hosts(s.scanner.poll()), (std::vector<std::string>{"10.0.0.1"})) << "the expired entry is gone";
    s.now = 200.0;
    EXPECT_TRUE(s.scanner.poll().empty());
}

TEST(LanDiscoveryScanner, RefusesADatagramOverTwoKilobytes) {
    FakeClockScanner s;
    // Padding inside the object keeps each payload a valid advert of the given size.
    const auto padded = [](const ServerAdvert& advert, std::size_t size) {
        std::string payload = advert_payload(advert);
        payload.insert(1, size - payload.size(), ' ');
        return payload;
    };
    s.send(padded(ServerAdvert{.host = "10.0.0.1"}, 2049));
    s.send(padded(ServerAdvert{.host = "10.0.0.2"}, 2048));
    EXPECT_TRUE(s.scanner.poll(1.0).empty()) << "the long datagram ends the poll";
    EXPECT_EQ(hosts(poll_until_changed(s.scanner, {})), (std::vector<std::string>{"10.0.0.2"}));
}

TEST(LanDiscoveryScanner, AfterCloseReturnsWhatIsStillAlive) {
    FakeClockScanner s;
    s.send(LOCAL);
    ASSERT_EQ(poll_until_changed(s.scanner, {}).size(), 1u);
    s.scanner.close();
    s.now = 102.0;
    EXPECT_EQ(s.scanner.poll(1.0), std::vector<ServerAdvert>{LOCAL});
    s.now = 104.0;
    EXPECT_TRUE(s.scanner.poll().empty());
}

TEST(LanDiscoveryScanner, APortHeldWithoutAddressReuseIsTheCallersError) {
    net::UdpSocket holder;
    holder.bind("0.0.0.0", 0);
    EXPECT_THROW(LanDiscoveryScanner(3.0, holder.local_port()), net::SocketError);
    // Two scanners share a port.
    LanDiscoveryScanner first(3.0, 0);
    EXPECT_NO_THROW(LanDiscoveryScanner(3.0, first.local_port()));
}
