/*
 * Runs the UDP layer over real loopback sockets: single and batched transfers, socket options,
 * timeouts, waits, the waker and IPv4 text. Sockets are bound to port 0 and the port is read back
 * with local_port(), so no fixed port number is needed. Where a datagram is expected,
 * wait_readable() with a two-second limit comes before the read, so a lost datagram fails the test
 * instead of hanging it.
 */
#include "dmx/net/udp_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

using namespace spotwright::dmx::net;
using namespace std::chrono_literals;

namespace {

// Port 0 makes the system pick a free port. The socket is handed to the caller by value, so
// UdpSocket has to stay movable.
UdpSocket bound_loopback() {
    UdpSocket s;
    s.bind("127.0.0.1", 0);
    return s;
}

}  // namespace

TEST(Ipv4Text, ParsesOnlyDottedQuads) {
    EXPECT_EQ(parse_ipv4("10.200.0.255"), (Ipv4Bytes{10, 200, 0, 255}));
    EXPECT_EQ(parse_ipv4("0.0.0.0"), (Ipv4Bytes{0, 0, 0, 0}));
    // The rejected forms include too few or too many parts, a part above 255, a trailing space, a
    // leading zero (which some parsers read as octal), an empty part, a sign and a long run of
    // digits without dots.
    for (const char* bad : {"", "1.2.3", "1.2.3.256", "host", "1.2.3.4 ", "1.2.3.4.5", "01.2.3.4", "1..2.3",
                            "-1.2.3.4", "1111111111111111111"})
        EXPECT_FALSE(parse_ipv4(bad)) << bad;
    EXPECT_EQ(format_ipv4({192, 168, 1, 20}), "192.168.1.20");
}

TEST(UdpSocket, LoopbackRoundTripCarriesSenderAndCutsLongDatagrams) {
    UdpSocket rx = bound_loopback();
    UdpSocket tx = bound_loopback();
    // Without this the first receive below, made while the queue is empty, would block.
    rx.set_non_blocking(true);
    ASSERT_NE(rx.local_port(), 0);

    uint8_t buffer[8];
    SocketAddress from;
    EXPECT_FALSE(rx.receive_from(buffer, sizeof buffer, from)) << "nothing queued yet";

    const uint8_t payload[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // tx is bound as well, so its port is known and can be compared with the sender address
    // reported to rx.
    EXPECT_EQ(tx.send_to(payload, sizeof payload, "127.0.0.1", rx.local_port()), sizeof payload);
    ASSERT_EQ(wait_readable(rx, nullptr, 2000ms), WaitResult::Readable);
    auto n = rx.receive_from(buffer, sizeof buffer, from);
    ASSERT_TRUE(n);
    // Ten bytes were sent into a buffer of eight: the result is the count stored, 8, not the count
    // sent.
    EXPECT_EQ(*n, sizeof buffer);
    EXPECT_TRUE(std::equal(buffer, buffer + 8, payload));
    EXPECT_EQ(from, (SocketAddress{"127.0.0.1", tx.local_port()}));

    // A zero-length datagram is a datagram, not "nothing queued".
    tx.send_to(payload, 0, "127.0.0.1", rx.local_port());
    ASSERT_EQ(wait_readable(rx, nullptr, 2000ms), WaitResult::Readable);
    // A result of 0 also shows that the two bytes cut from the earlier datagram were dropped with
    // it and not kept for this read.
    EXPECT_EQ(rx.receive_from(buffer, sizeof buffer, from), std::optional<std::size_t>(0));
}

TEST(UdpSocket, ErrorsKeepTheirCodes) {
    UdpSocket a = bound_loopback();
    UdpSocket b;
    // A plain try block stands in for EXPECT_THROW because the code and operation carried by the
    // exception are checked too.
    try {
        b.bind("127.0.0.1", a.local_port());  // no reuse options set
        FAIL() << "second bind succeeded";
    } catch (const SocketError& e) {
        EXPECT_EQ(e.code(), EADDRINUSE);
        EXPECT_EQ(e.operation(), "bind");
    }
    // The null pointer comes with size 0, so the address text is what has to cause the throw.
    EXPECT_THROW(a.send_to(nullptr, 0, "not an address", 1), SocketError);

    // Leaving a group never joined is told apart from the second join of one.
    a.join_multicast("239.255.0.1", "127.0.0.1");
    try {
        a.join_multicast("239.255.0.1", "127.0.0.1");
        FAIL() << "second join succeeded";
    } catch (const SocketError& e) {
        EXPECT_EQ(e.code(), EADDRINUSE);
    }
    a.leave_multicast("239.255.0.1", "127.0.0.1");
    try {
        a.leave_multicast("239.255.0.1", "127.0.0.1");
        FAIL() << "leaving twice succeeded";
    } catch (const SocketError& e) {
        // Either code will do; neither can be confused with the EADDRINUSE of a repeated join.
        EXPECT_TRUE(e.code() == EADDRNOTAVAIL || e.code() == EINVAL) << e.what();
    }
}

TEST(UdpSocket, ReusedPortIsSharedByTwoSockets) {
    UdpSocket a;
    // Both options are set before bind, the call that decides whether a port may be shared, and on
    // both sockets, the first holder included.
    a.set_reuse_address(true);
    a.set_reuse_port(true);
    a.bind("0.0.0.0", 0);
    UdpSocket b;
    b.set_reuse_address(true);
    b.set_reuse_port(true);
    EXPECT_NO_THROW(b.bind("0.0.0.0", a.local_port()));
}

TEST(UdpSocket, ReceiveTimeoutEndsABlockingReceive) {
    UdpSocket rx = bound_loopback();
    // This socket stays in blocking mode, so the timeout is what ends the receive, and it ends
    // with an empty result, not an exception.
    rx.set_receive_timeout(50ms);
    uint8_t buffer[4];
    SocketAddress from;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(rx.receive_from(buffer, sizeof buffer, from));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Waker, WakesABlockedWaitWithoutTouchingTheSocket) {
    UdpSocket rx = bound_loopback();
    Waker waker;
    // A waker that nobody has woken must not end the wait early.
    EXPECT_EQ(wait_readable(rx, &waker, 10ms), WaitResult::TimedOut);

    auto start = std::chrono::steady_clock::now();
    // The pause normally lets the main thread enter its wait first. If wake() still wins the race,
    // the waker stays set and the wait returns Woken all the same.
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        waker.wake();
    });
    EXPECT_EQ(wait_readable(rx, &waker, 10s), WaitResult::Woken);
    // Half of the ten-second timeout: a wait that merely ran out could not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // The thread holds a reference to waker, and destroying a std::thread that is still joinable
    // terminates the program.
    t.join();
    EXPECT_TRUE(rx.is_open());

    // Level-triggered until cleared; repeated wakes collapse into one.
    waker.wake();
    EXPECT_EQ(wait_readable(rx, &waker, 0ms), WaitResult::Woken);
    // Two wakes are pending here, the thread's and the one just above, and this single clear
    // removes both.
    waker.clear();
    EXPECT_EQ(wait_readable(rx, &waker, 0ms), WaitResult::TimedOut);
}

TEST(UdpSocket, WaitOnAClosedSocketFails) {
    UdpSocket s = bound_loopback();
    s.close();
    // The repeated close checks that closing is idempotent.
    s.close();
    EXPECT_FALSE(s.is_open());
    // A closed socket gives an error and not TimedOut, so a receive loop cannot mistake it for a
    // quiet network.
    EXPECT_THROW(wait_readable(s, nullptr, 0ms), SocketError);
}

TEST(HostAddresses, IncludeLoopback) {
    auto addresses = list_host_ipv4_addresses();
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
}

// More datagrams than one system call takes, to two receivers, from a pinned source address; then a
// source that is not this host's, whose failure lands in the datagram while the call never throws.
TEST(UdpSocket, BatchSendsInOrderFromThePinnedSourceAndReportsEachFailure) {
    UdpSocket a = bound_loopback(), b = bound_loopback(), tx;
    for (auto* rx : {&a, &b}) rx->set_non_blocking(true);
    // Sized once and not grown afterwards, because the batch entries point into it. All 150
    // indexes fit in a byte, so each datagram carries a distinct value.
    std::vector<uint8_t> bytes(150);
    std::vector<OutDatagram> batch;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
        // Even indexes go to a and odd ones to b: datagram 5 reaches b carrying the value 5. The
        // error field starts at -1, so a 0 found later must have been written by send_batch.
        batch.push_back({&bytes[i], 1, {{127, 0, 0, 1}, (i % 2 ? b : a).local_port()}, -1});
    }
    EXPECT_EQ(tx.send_batch(batch, Ipv4Bytes{127, 0, 0, 2}), bytes.size());
    EXPECT_TRUE(std::all_of(batch.begin(), batch.end(), [](const OutDatagram& d) { return d.error == 0; }));
    // Order is checked per receiver: a must see 0, 2, 4 up to 148, and b 1, 3, 5 up to 149.
    for (auto [rx, first] : {std::pair{&a, 0}, std::pair{&b, 1}}) {
        for (std::size_t i = first; i < bytes.size(); i += 2) {
            uint8_t got = 0;
            SocketAddress from;
            ASSERT_EQ(wait_readable(*rx, nullptr, 2000ms), WaitResult::Readable);
            ASSERT_EQ(rx->receive_from(&got, 1, from), std::optional<std::size_t>(1));
            EXPECT_EQ(got, bytes[i]);
            EXPECT_EQ(from.ip, "127.0.0.2");
        }
    }

    std::vector<OutDatagram> refused = {{&bytes[0], 1, {{127, 0, 0, 1}, a.local_port()}, -1}};
    EXPECT_EQ(tx.send_batch(refused, Ipv4Bytes{192, 0, 2, 1}), 0u);  // TEST-NET-1: never ours
    EXPECT_NE(refused[0].error, 0);
}

TEST(UdpSocket, BatchReceiveTakesWhatIsQueuedInOrderWithSizesAndSenders) {
    UdpSocket rx = bound_loopback(), one = bound_loopback(), two = bound_loopback();
    rx.set_non_blocking(true);
    std::array<std::array<uint8_t, 4>, 3> buffers{};
    std::array<InDatagram, 3> batch;
    // The entries only point at the buffers, and every call below reuses them, so each batch is
    // checked before the next receive overwrites it.
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i] = {buffers[i].data(), buffers[i].size()};
    EXPECT_EQ(rx.receive_batch(batch), 0u) << "nothing queued yet";

    // Five datagrams from two senders: one cut to the buffer, one empty; a batch of three takes the
    // first three, the next one the rest, and the last one finds nothing.
    const uint8_t payload[] = {1, 2, 3, 4, 5, 6};
    const struct {
        UdpSocket* from;
        std::size_t size;
    } sent[] = {{&one, 2}, {&two, 6}, {&one, 0}, {&two, 1}, {&one, 3}};
    for (const auto& d : sent) d.from->send_to(payload, d.size, "127.0.0.1", rx.local_port());
    // Runs on across both batches, so entry 0 of the second batch is compared with sent[3].
    std::size_t next = 0;
    for (std::size_t expected : {3u, 2u}) {
        ASSERT_EQ(wait_readable(rx, nullptr, 2000ms), WaitResult::Readable);
        ASSERT_EQ(rx.receive_batch(batch), expected);
        for (std::size_t i = 0; i < expected; ++i, ++next) {
            // The sizes come out as 2, 4, 0, then 1, 3: the six-byte datagram is reported with the
            // four bytes that were kept.
            EXPECT_EQ(batch[i].size, std::min<std::size_t>(sent[next].size, 4)) << next;
            EXPECT_TRUE(std::equal(batch[i].data, batch[i].data + batch[i].size, payload)) << next;
            EXPECT_EQ(batch[i].from_ip, (Ipv4Bytes{127, 0, 0, 1})) << next;
            EXPECT_EQ(batch[i].from_port, sent[next].from->local_port()) << next;
        }
    }
    EXPECT_EQ(rx.receive_batch(batch), 0u);
}
