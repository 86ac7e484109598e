/*
 * Tests the shared sACN endpoint: a single reference-counted object whose receive thread passes
 * each datagram to the registered listeners. Datagrams are sent to it over loopback, mostly from
 * the fixture's _peer. Listeners run on the receive thread, so the tests collect results in
 * atomics or under a mutex and wait for them with a time limit. Listeners are registered and
 * removed by the address of an owner, and much of the file pins down what must hold once a removal
 * returns. The watchdog rule at the end is tested as a plain function, without an endpoint.
 */
#include "dmx/sacn/endpoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/burst_wakeups.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

namespace spotwright::dmx::sacn {
namespace {

using namespace std::chrono_literals;
using spotwright::test::wait_for;

// Every test gets an endpoint on a port of its own, reached over loopback, and leaves none behind.
class EndpointTest : public ::testing::Test {
protected:
    // Runs before the test acquires anything, since the port must be known when the endpoint opens
    // its socket. Port 0 lets the system pick a free one.
    void SetUp() override { set_sacn_transport_options({.port = 0, .clock = {}}); }
    // Each acquire needs its own release, and a failed assertion may leave a test before any of
    // them ran, so this loops until no endpoint is left. The default options come back only after
    // that.
    void TearDown() override {
        while (detail::current_sacn_endpoint()) release_sacn_endpoint();
        set_sacn_transport_options({});
    }

    // Addresses the endpoint by the port it really got. Empty text is sent as a zero-length
    // datagram.
    void send_to(const SacnEndpoint& endpoint, std::string_view text) {
        _peer.send_to(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "127.0.0.1",
                      endpoint.local_port());
    }

    // Not bound explicitly: the system gives it a port on its first send, and listeners can
    // compare the sender's port with local_port().
    net::UdpSocket _peer;
};

TEST_F(EndpointTest, AcquiresShareOneEndpointUntilTheLastRelease) {
    auto first = acquire_sacn_endpoint("10.1.1.1");
    auto second = acquire_sacn_endpoint("10.2.2.2");
    EXPECT_EQ(first, second);
    EXPECT_EQ(detail::current_sacn_endpoint()->second, 2);
    EXPECT_EQ(first->bind_ip, "10.1.1.1");

    release_sacn_endpoint();
    EXPECT_EQ(detail::current_sacn_endpoint()->second, 1);
    EXPECT_TRUE(first->running());

    const auto before = std::chrono::steady_clock::now();
    release_sacn_endpoint();
    // The last release also stops the receive thread, and this limit makes sure it does so
    // promptly.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1000ms);
    EXPECT_FALSE(detail::current_sacn_endpoint());
    EXPECT_FALSE(first->running());
    release_sacn_endpoint();  // nothing acquired: no effect

    auto fresh = acquire_sacn_endpoint("10.3.3.3");
    // `first` still holds the stopped endpoint, so its memory cannot have been reused and a
    // different pointer really means a new object.
    EXPECT_NE(fresh, first);
    EXPECT_EQ(fresh->bind_ip, "10.3.3.3");
    EXPECT_TRUE(fresh->running());
}

TEST_F(EndpointTest, FailedConstructionStoresNothingAndIsRetried) {
    // Kept behind a pointer so that the port can be freed in the middle of the test.
    auto blocker = std::make_unique<net::UdpSocket>();  // holds the port without address reuse
    blocker->bind("0.0.0.0", 0);
    set_sacn_transport_options({.port = blocker->local_port(), .clock = {}});
    EXPECT_THROW(acquire_sacn_endpoint("127.0.0.1"), net::SocketError);
    EXPECT_FALSE(detail::current_sacn_endpoint());

    blocker.reset();
    auto endpoint = acquire_sacn_endpoint("127.0.0.1");
    EXPECT_TRUE(endpoint->running());
    // A count of 1 shows that the failed attempt left no reference behind.
    EXPECT_EQ(detail::current_sacn_endpoint()->second, 1);
}

TEST_F(EndpointTest, EveryListenerHearsEveryDatagramEvenAfterOneFails) {
    auto endpoint = acquire_sacn_endpoint("");
    test::LogCapture log;
    // Atomic because the receive thread writes them while the test thread reads.
    std::atomic<int> failing_calls = 0, first_calls = 0, second_calls = 0;
    // The values are never used; only the three distinct addresses matter, as keys for removal.
    int a = 0, b = 0, c = 0;  // owners
    // Registered ahead of the others, so its exception must end this one call and neither the
    // dispatch nor the receive thread.
    endpoint->add_listener(&a, [&](std::span<const uint8_t>, const net::SocketAddress&) {
        ++failing_calls;
        throw std::runtime_error("listener broke");
    });
    endpoint->add_listener(&b, [&](std::span<const uint8_t> data, const net::SocketAddress& from) {
        EXPECT_EQ(std::string(data.begin(), data.end()), "hello");
        EXPECT_EQ(from.ip, "127.0.0.1");
        EXPECT_EQ(from.port, _peer.local_port());
        ++first_calls;
    });
    // The same owner registers twice on purpose. Registrations are not merged, so one datagram has
    // to raise second_calls by two.
    endpoint->add_listener(&c, [&](std::span<const uint8_t>, const net::SocketAddress&) { ++second_calls; });
    endpoint->add_listener(&c, [&](std::span<const uint8_t>, const net::SocketAddress&) { ++second_calls; });

    send_to(*endpoint, "hello");
    ASSERT_TRUE(wait_for([&] { return second_calls == 2; }));
    // Read without waiting, which relies on listeners being called in the order they were added:
    // c's calls come last.
    EXPECT_EQ(failing_calls, 1);
    EXPECT_EQ(first_calls, 1);
    EXPECT_TRUE(wait_for([&] { return log.count("DEBUG dmx.sacn: sACN listener error") == 1; }));

    // One removal takes both registrations of an owner; a removed listener hears nothing more.
    endpoint->remove_listener(&c);
    endpoint->remove_listener(&a);
    send_to(*endpoint, "hello");
    ASSERT_TRUE(wait_for([&] { return first_calls == 2; }));
    // The remaining listener has now heard the second datagram; the pause gives a wrong call to a
    // removed listener time to show.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(second_calls, 2);
    EXPECT_EQ(failing_calls, 1);
}

TEST_F(EndpointTest, EmptyDatagramsAndDatagramsWithoutListenersAreHandled) {
    auto endpoint = acquire_sacn_endpoint("");
    send_to(*endpoint, "nobody listens");
    // Starts at -1 because 0 is the awaited result. It keeps the latest size, so it does no harm
    // if the first datagram is dispatched only after the listener was added.
    std::atomic<int> sizes_seen = -1;
    int owner = 0;
    endpoint->add_listener(&owner, [&](std::span<const uint8_t> data, const net::SocketAddress&) {
        sizes_seen = static_cast<int>(data.size());
    });
    send_to(*endpoint, "");
    EXPECT_TRUE(wait_for([&] { return sizes_seen == 0; }));
}

TEST_F(EndpointTest, RemovalWaitsForTheDispatchInProgress) {
    auto endpoint = acquire_sacn_endpoint("");
    std::atomic<bool> inside = false, finished = false;
    int owner = 0;
    endpoint->add_listener(&owner, [&](std::span<const uint8_t>, const net::SocketAddress&) {
        inside = true;
        std::this_thread::sleep_for(150ms);
        finished = true;
    });
    send_to(*endpoint, "x");
    // The removal must overlap a running call, so the test first waits until the listener has been
    // entered.
    ASSERT_TRUE(wait_for([&] { return inside.load(); }));
    endpoint->remove_listener(&owner);
    // Set only after the listener's 150 ms sleep, so finding it true right away means that
    // remove_listener waited for the call to end.
    EXPECT_TRUE(finished);  // the owner may now go away safely
}

// Datagrams flow the whole time while owners come and go: once remove_listener returns, the listener
// is never called again and nothing the endpoint holds keeps its captures alive.
TEST_F(EndpointTest, RemovedListenerIsDoneWithWhileDatagramsFlow) {
    auto endpoint = acquire_sacn_endpoint("");
    std::atomic<bool> stop = false;
    std::thread flood([&] {
        // The thread has a socket of its own, so the fixture's _peer is not shared between
        // threads.
        net::UdpSocket peer;
        while (!stop) {
            const uint8_t byte = 1;
            peer.send_to(&byte, 1, "127.0.0.1", endpoint->local_port());
            std::this_thread::sleep_for(50us);
        }
    });
    int witness = 0;  // an owner that stays registered throughout
    std::atomic<int> witnessed = 0;
    endpoint->add_listener(&witness,
                           [&](std::span<const uint8_t>, const net::SocketAddress&) { ++witnessed; });
    std::atomic<int> late_calls = 0;
    for (int round = 0; round < 100; ++round) {
        struct Owner {
            std::atomic<bool> removed = false;
            std::atomic<int> calls = 0;
        };
        auto owner = std::make_shared<Owner>();
        // The key is the raw pointer, while the lambda holds a shared_ptr copy. Every copy of the
        // listener the endpoint keeps therefore shows in use_count().
        endpoint->add_listener(owner.get(),
                               [owner, &late_calls](std::span<const uint8_t>, const net::SocketAddress&) {
                                   if (owner->removed) ++late_calls;
                                   ++owner->calls;
                               });
        // Waits for two more dispatches, from 7 to at least 9 for example. The first may have
        // begun before the new listener was added; the second began later, so the listener is in
        // use when it is removed.
        const int seen = witnessed;
        ASSERT_TRUE(wait_for([&] { return witnessed > seen + 1; })) << "round " << round;
        endpoint->remove_listener(owner.get());
        // Set only after remove_listener has returned, so any call that sees it is a late one.
        owner->removed = true;
        // One reference, the local one, may remain: neither the endpoint nor a dispatch still
        // running may hold a copy of the listener.
        EXPECT_EQ(owner.use_count(), 1) << "round " << round;
    }
    stop = true;
    flood.join();
    EXPECT_EQ(late_calls, 0);
}

// A console's burst trickles in: the receive thread takes it in two wake-ups, whole and in order.
TEST_F(EndpointTest, ATricklingBurstIsTakenInTwoWakeUpsWholeAndInOrder) {
    auto endpoint = acquire_sacn_endpoint("");
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<uint8_t> got;
    int owner = 0;
    endpoint->add_listener(&owner, [&](std::span<const uint8_t> data, const net::SocketAddress&) {
        std::lock_guard guard(lock);
        // An empty datagram is recorded as 0xFF, which no burst contains, since its bytes run from
        // 0 to 63.
        got.push_back(data.empty() ? 0xFF : data[0]);
        arrived.notify_all();
    });
    constexpr int BURST = 64;
    const auto wakeups = spotwright::test::burst_wakeups(
        "e131-recv", BURST, 400us,
        [&](int i) {
            const auto byte = static_cast<uint8_t>(i);
            _peer.send_to(&byte, 1, "127.0.0.1", endpoint->local_port());
        },
        [&](std::size_t n) {
            // `got` is never cleared, so n counts datagrams from the first burst on. The condition
            // is tested before sleeping, so an arrival ahead of this call is not missed, and the
            // result is false after three seconds.
            std::unique_lock guard(lock);
            return arrived.wait_for(guard, 3s, [&] { return got.size() >= n; });
        });
    endpoint->remove_listener(&owner);
    // Whole and in order, however slowly the bursts went out: only the count of wake-ups needs them
    // sent inside the gather.
    ASSERT_TRUE(wakeups.all_arrived) << "burst " << wakeups.bursts_sent << " did not arrive whole";
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(wakeups.bursts_sent * BURST));
        // The bytes start again at 0 with each burst, so datagram 64 must hold 0 and datagram 130
        // must hold 2.
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], static_cast<uint8_t>(i % BURST)) << "datagram " << i;
    }
    // Skips only the wake-up count, when the bursts did not go out as needed; completeness and
    // order have been asserted by now.
    if (const auto why = test::bursts_not_made(wakeups)) GTEST_SKIP() << *why;
    EXPECT_TRUE(test::taken_in_few_wakeups(wakeups));
}

// The rule takes its times in seconds as arguments, so no case has to wait. A last time of 0 means
// that nothing has arrived yet and is handled apart: 500 - 0 is far above 30, yet the watchdog
// must stay quiet.
TEST(NoDataWatchdog, FiresOnlyAfterMoreThanThirtySecondsWithMemberships) {
    const struct {
        bool memberships;
        double last, now;
        bool due;
    } cases[] = {
        {true, 100.0, 130.0, false},   // exactly 30 s: not yet
        {true, 100.0, 130.01, true},   // a little over
        {false, 100.0, 500.0, false},  // nothing joined
        {true, 0.0, 500.0, false},     // no datagram dispatched yet
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::watchdog_due(c.memberships, c.last, c.now), c.due)
            << c.memberships << " " << c.last << " " << c.now;
    }
}

}  // namespace
}  // namespace spotwright::dmx::sacn
