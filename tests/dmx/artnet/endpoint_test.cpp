#include "dmx/artnet/endpoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "artnet_test_support.h"
#include "support/burst_wakeups.h"
#include "support/log_capture.h"

using namespace spotwright::dmx;
using namespace spotwright::dmx::artnet;
using namespace artnet_test;
using namespace std::chrono_literals;

namespace {

// Collects what a listener sees, so the test can wait for it.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Datagram> got;

    PacketListener listener() {
        return [this](const uint8_t* data, std::size_t size, const net::SocketAddress& addr) {
            std::lock_guard lock(mutex);
            got.push_back({Bytes(data, data + size), addr});
            cv.notify_all();
        };
    }
    bool wait_for_count(std::size_t n, std::chrono::milliseconds timeout = 3000ms) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return got.size() >= n; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return got.size();
    }
};

}  // namespace

using ArtNetEndpointTest = LoopbackArtNet;

TEST_F(ArtNetEndpointTest, EveryDatagramReachesEveryListenerEvenWhenOneThrows) {
    spotwright::test::LogCapture log;
    Inbox first, second;
    int owner_a = 0, owner_b = 0, thrower = 0;
    endpoint->add_listener(&thrower, [](const uint8_t*, std::size_t, const net::SocketAddress&) {
        throw std::runtime_error("listener failure");
    });
    endpoint->add_listener(&owner_a, first.listener());
    endpoint->add_listener(&owner_a, first.listener());  // twice: called twice
    endpoint->add_listener(&owner_b, second.listener());

    peer->send({}, port);  // zero length is a datagram like any other
    Bytes big(5000, 0xAB);
    peer->send(big, port);
    ASSERT_TRUE(first.wait_for_count(4));
    ASSERT_TRUE(second.wait_for_count(2));
    EXPECT_TRUE(first.got[0].data.empty());
    EXPECT_EQ(first.got[0].from, (net::SocketAddress{"127.0.0.2", port}));
    EXPECT_EQ(first.got[2].data.size(), 4096u) << "longer datagrams are cut to the receive size";

    endpoint->remove_listener(&owner_a);  // both registrations go
    endpoint->remove_listener(&owner_a);  // not registered any more: no change
    peer->send({1}, port);
    ASSERT_TRUE(second.wait_for_count(3));
    EXPECT_EQ(first.count(), 4u);
    EXPECT_EQ(log.count("Listener dispatch error"), 3) << "one line per datagram for the failing listener";
    endpoint->remove_listener(&owner_b);
    endpoint->remove_listener(&thrower);
}

// A console's burst trickles in over a few hundred microseconds: the receive thread hands out what
// its wake-up finds and takes the rest after one wait, so the burst costs it two blocking waits, and
// every datagram still reaches the listener, in order.
TEST_F(ArtNetEndpointTest, ATricklingBurstIsTakenInTwoWakeUpsWholeAndInOrder) {
    Inbox inbox;
    int owner = 0;
    endpoint->add_listener(&owner, inbox.listener());
    constexpr int BURST = 64;
    const auto wakeups = spotwright::test::burst_wakeups(
        "artnet-recv", BURST, 400us, [&](int i) { peer->send({static_cast<uint8_t>(i)}, port); },
        [&](std::size_t n) { return inbox.wait_for_count(n); });
    endpoint->remove_listener(&owner);
    // Whole and in order, however slowly the bursts went out: only the count of wake-ups needs them
    // sent inside the gather.
    ASSERT_TRUE(wakeups.all_arrived) << "burst " << wakeups.bursts_sent << " did not arrive whole";
    ASSERT_EQ(inbox.count(), static_cast<std::size_t>(wakeups.bursts_sent * BURST));
    for (std::size_t i = 0; i < inbox.got.size(); ++i)
        ASSERT_EQ(inbox.got[i].data, Bytes{static_cast<uint8_t>(i % BURST)}) << "datagram " << i;
    if (const auto why = spotwright::test::bursts_not_made(wakeups)) GTEST_SKIP() << *why;
    EXPECT_TRUE(spotwright::test::taken_in_few_wakeups(wakeups));
}

// With nothing arriving, the receive thread sleeps: it wakes only to read the host's addresses again
// for its filter, about once a second, not five times.
TEST_F(ArtNetEndpointTest, AQuietSocketWakesItsThreadAboutOnceASecond) {
#if defined(SW_BURST_UNDER_TSAN)
    GTEST_SKIP() << "under ThreadSanitizer a thread's blocking waits are not its wake-ups";
#endif
    ASSERT_TRUE(
        eventually([] { return spotwright::test::thread_voluntary_switches("artnet-recv").has_value(); }));
    std::this_thread::sleep_for(300ms);  // the thread in its wait
    const auto before = spotwright::test::thread_voluntary_switches("artnet-recv");
    std::this_thread::sleep_for(4s);
    const auto after = spotwright::test::thread_voluntary_switches("artnet-recv");
    ASSERT_TRUE(before && after);
    EXPECT_LE(*after - *before, 8) << "wake-ups in 4 s of silence";
}

TEST_F(ArtNetEndpointTest, SendsLeaveFromTheEndpointPort) {
    Bytes packet = {1, 2, 3};
    endpoint->sendto(packet, "127.0.0.2");
    auto got = peer->receive(3000ms);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, packet);
    EXPECT_EQ(got->from.port, endpoint->local_port());
    EXPECT_THROW(endpoint->sendto(packet, "no-such-host"), net::SocketError);
}

TEST_F(ArtNetEndpointTest, RemovalWaitsForACallInProgress) {
    std::atomic<bool> in_call{false}, call_done{false};
    int owner = 0;
    endpoint->add_listener(&owner, [&](const uint8_t*, std::size_t, const net::SocketAddress&) {
        in_call = true;
        std::this_thread::sleep_for(150ms);
        call_done = true;
    });
    peer->send({1}, port);
    ASSERT_TRUE(eventually([&] { return in_call.load(); }));
    endpoint->remove_listener(&owner);
    EXPECT_TRUE(call_done) << "remove_listener returned while the listener still ran";
}

TEST(ArtNetEndpointLifecycle, ConstructionFailureLeavesNothingAndIsRetried) {
    net::UdpSocket blocker;  // no reuse options: the port cannot be shared
    blocker.bind("0.0.0.0", 0);
    detail::set_endpoint_port_for_tests(blocker.local_port());
    try {
        acquire_endpoint("x");
        FAIL() << "bind on a held port succeeded";
    } catch (const net::SocketError& e) {
        EXPECT_EQ(e.code(), EADDRINUSE);
    }
    EXPECT_EQ(detail::endpoint_ref_count_for_tests(), 0);
    blocker.close();
    auto endpoint = acquire_endpoint("x");
    EXPECT_EQ(detail::endpoint_ref_count_for_tests(), 1);
    endpoint.reset();
    release_endpoint("x");
    detail::set_endpoint_port_for_tests(ARTNET_PORT);
}

TEST(ArtNetEndpointLifecycle, LastReleaseFromInsideAListenerDoesNotHang) {
    spotwright::test::LogCapture log;
    detail::set_endpoint_port_for_tests(0);
    auto endpoint = acquire_endpoint("self");
    Peer peer("127.0.0.2", endpoint->destination_port());
    std::atomic<bool> released{false};
    int owner = 0;
    endpoint->add_listener(&owner, [&](const uint8_t*, std::size_t, const net::SocketAddress&) {
        if (released.exchange(true)) return;
        release_endpoint("self");  // closes the endpoint on its own receive thread
    });
    auto start = std::chrono::steady_clock::now();
    peer.send({1}, endpoint->destination_port());
    ASSERT_TRUE(eventually([&] { return endpoint->is_closed(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(detail::endpoint_ref_count_for_tests(), 0);
    EXPECT_TRUE(eventually([&] { return log.contains("Error joining endpoint recv thread"); }))
        << "a thread cannot wait for itself";
    EXPECT_THROW(endpoint->sendto(Bytes{1}, "127.0.0.2"), net::SocketError)
        << "a closed endpoint refuses to send";
    detail::set_endpoint_port_for_tests(ARTNET_PORT);
}
