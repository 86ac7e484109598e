#include "net/udp_socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace spotwright::net;
using namespace std::chrono_literals;

namespace {

UdpSocket bound_loopback() {
    UdpSocket s;
    s.bind("127.0.0.1", 0);
    return s;
}

}  // namespace

TEST(Ipv4Text, ParsesOnlyDottedQuads) {
    EXPECT_EQ(parse_ipv4("10.200.0.255"), (Ipv4Bytes{10, 200, 0, 255}));
    EXPECT_EQ(parse_ipv4("0.0.0.0"), (Ipv4Bytes{0, 0, 0, 0}));
    for (const char* bad : {"", "1.2.3", "1.2.3.256", "host", "1.2.3.4 ", "1.2.3.4.5", "01.2.3.4", "1..2.3",
                            "-1.2.3.4", "1111111111111111111"})
        EXPECT_FALSE(parse_ipv4(bad)) << bad;
    EXPECT_EQ(format_ipv4({192, 168, 1, 20}), "192.168.1.20");
}

TEST(UdpSocket, LoopbackRoundTripCarriesSenderAndCutsLongDatagrams) {
    UdpSocket rx = bound_loopback();
    UdpSocket tx = bound_loopback();
    rx.set_non_blocking(true);
    ASSERT_NE(rx.local_port(), 0);

    uint8_t buffer[8];
    SocketAddress from;
    EXPECT_FALSE(rx.receive_from(buffer, sizeof buffer, from)) << "nothing queued yet";

    const uint8_t payload[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(tx.send_to(payload, sizeof payload, "127.0.0.1", rx.local_port()), sizeof payload);
    ASSERT_EQ(wait_readable(rx, nullptr, 2000ms), WaitResult::Readable);
    auto n = rx.receive_from(buffer, sizeof buffer, from);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, sizeof buffer);
    EXPECT_TRUE(std::equal(buffer, buffer + 8, payload));
    EXPECT_EQ(from, (SocketAddress{"127.0.0.1", tx.local_port()}));

    // A zero-length datagram is a datagram, not "nothing queued".
    tx.send_to(payload, 0, "127.0.0.1", rx.local_port());
    ASSERT_EQ(wait_readable(rx, nullptr, 2000ms), WaitResult::Readable);
    EXPECT_EQ(rx.receive_from(buffer, sizeof buffer, from), std::optional<std::size_t>(0));
}

TEST(UdpSocket, ErrorsKeepTheirCodes) {
    UdpSocket a = bound_loopback();
    UdpSocket b;
    try {
        b.bind("127.0.0.1", a.local_port());  // no reuse options set
        FAIL() << "second bind succeeded";
    } catch (const SocketError& e) {
        EXPECT_EQ(e.code(), EADDRINUSE);
        EXPECT_EQ(e.operation(), "bind");
    }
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
        EXPECT_TRUE(e.code() == EADDRNOTAVAIL || e.code() == EINVAL) << e.what();
    }
}

TEST(UdpSocket, ReusedPortIsSharedByTwoSockets) {
    UdpSocket a;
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
    EXPECT_EQ(wait_readable(rx, &waker, 10ms), WaitResult::TimedOut);

    auto start = std::chrono::steady_clock::now();
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        waker.wake();
    });
    EXPECT_EQ(wait_readable(rx, &waker, 10s), WaitResult::Woken);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    t.join();
    EXPECT_TRUE(rx.is_open());

    // Level-triggered until cleared; repeated wakes collapse into one.
    waker.wake();
    EXPECT_EQ(wait_readable(rx, &waker, 0ms), WaitResult::Woken);
    waker.clear();
    EXPECT_EQ(wait_readable(rx, &waker, 0ms), WaitResult::TimedOut);
}

TEST(UdpSocket, WaitOnAClosedSocketFails) {
    UdpSocket s = bound_loopback();
    s.close();
    s.close();
    EXPECT_FALSE(s.is_open());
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
    std::vector<uint8_t> bytes(150);
    std::vector<OutDatagram> batch;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
        batch.push_back({&bytes[i], 1, {{127, 0, 0, 1}, (i % 2 ? b : a).local_port()}, -1});
    }
    EXPECT_EQ(tx.send_batch(batch, Ipv4Bytes{127, 0, 0, 2}), bytes.size());
    EXPECT_TRUE(std::all_of(batch.begin(), batch.end(), [](const OutDatagram& d) { return d.error == 0; }));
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

#if defined(__linux__)
namespace {

// One datagram of a batch case: which sink it goes to and how many bytes it carries.
struct Shape {
    int sink;
    std::size_t size;
};

std::vector<Shape> repeated(int sink, std::size_t size, std::size_t count) {
    return std::vector<Shape>(count, Shape{sink, size});
}

std::vector<Shape> joined(std::initializer_list<std::vector<Shape>> parts) {
    std::vector<Shape> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Bytes no two datagrams of a case share: the index first, then a pattern shifted by it.
std::vector<uint8_t> payload(std::size_t index, std::size_t size) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t j = 0; j < size; ++j) bytes[j] = static_cast<uint8_t>(index * 7 + j);
    if (size > 0) bytes[0] = static_cast<uint8_t>(index);
    if (size > 1) bytes[1] = static_cast<uint8_t>(index >> 8);
    return bytes;
}

// Takes `count` datagrams from `rx`, waiting generously for each; then checks that no more came.
std::vector<std::vector<uint8_t>> receive_all(UdpSocket& rx, std::size_t count, std::string& from_ip) {
    std::vector<std::vector<uint8_t>> got;
    std::vector<uint8_t> buffer(70000);
    for (std::size_t i = 0; i < count; ++i) {
        if (wait_readable(rx, nullptr, 5000ms) != WaitResult::Readable) break;
        SocketAddress from;
        auto n = rx.receive_from(buffer.data(), buffer.size(), from);
        if (!n) break;
        got.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
        from_ip = from.ip;
    }
    if (got.size() == count && wait_readable(rx, nullptr, 50ms) == WaitResult::Readable)
        got.emplace_back();  // an extra datagram: one run arrived as more than its datagrams
    return got;
}

}  // namespace

// Batches with and without runs (same destination, same size) go out segmented where they can; the
// receivers see every datagram by itself with its own bytes, in order, whether the socket segments
// or not.
TEST(UdpSocket, BatchRunsArriveAsSeparateDatagramsInOrder) {
    struct Case {
        const char* name;
        std::vector<Shape> shapes;
        std::optional<Ipv4Bytes> source;
        std::size_t segmented_sends;
    };
    const std::vector<Case> cases = {
        {"one destination", repeated(0, 638, 64), {}, 1},
        {"two destinations interleaved",
         joined({repeated(0, 530, 1), repeated(1, 530, 1), repeated(0, 530, 1), repeated(1, 530, 1),
                 repeated(0, 530, 1)}),
         {},
         0},
        {"blocks to two destinations",
         joined({repeated(0, 530, 10), repeated(1, 530, 10), repeated(0, 530, 3)}),
         {},
         3},
        {"sizes differing",
         joined({repeated(0, 18, 1), repeated(0, 530, 4), repeated(0, 600, 1), repeated(0, 640, 3),
                 repeated(1, 640, 1)}),
         {},
         2},
        {"longer than one send takes", repeated(0, 64, 150), {}, 3},
        {"more bytes than one send takes", repeated(1, 1400, 60), {}, 2},
        {"last one shorter", joined({repeated(0, 530, 5), repeated(0, 100, 1), repeated(0, 100, 1)}), {}, 1},
        {"from a pinned source", joined({repeated(0, 638, 20), repeated(1, 638, 1)}), Ipv4Bytes{127, 0, 0, 1},
         1},
    };

    for (bool segmenting : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (segmenting ? "" : ", segmentation off"));
            UdpSocket sinks[2];
            sinks[0].bind("127.0.0.2", 0);
            sinks[1].bind("127.0.0.3", 0);
            for (auto& sink : sinks) {
                sink.set_receive_buffer_size(1 << 22);
                sink.set_non_blocking(true);
            }
            const Ipv4Destination to[2] = {{{127, 0, 0, 2}, sinks[0].local_port()},
                                           {{127, 0, 0, 3}, sinks[1].local_port()}};
            std::vector<std::vector<uint8_t>> payloads;
            std::vector<OutDatagram> batch;
            std::vector<std::vector<uint8_t>> expected[2];
            for (std::size_t i = 0; i < c.shapes.size(); ++i) {
                payloads.push_back(payload(i, c.shapes[i].size));
                expected[c.shapes[i].sink].push_back(payloads.back());
            }
            for (std::size_t i = 0; i < c.shapes.size(); ++i)
                batch.push_back({payloads[i].data(), payloads[i].size(), to[c.shapes[i].sink], -1});

            UdpSocket tx;
            if (!segmenting) tx._disable_segmentation_for_tests();
            EXPECT_EQ(tx.send_batch(batch, c.source), batch.size());
            EXPECT_TRUE(
                std::all_of(batch.begin(), batch.end(), [](const OutDatagram& d) { return d.error == 0; }));
            EXPECT_EQ(tx._segmented_sends_for_tests(), segmenting ? c.segmented_sends : 0u);
            EXPECT_EQ(tx._segmentation_enabled_for_tests(), segmenting);
            for (int s = 0; s < 2; ++s) {
                std::string from_ip;
                EXPECT_EQ(receive_all(sinks[s], expected[s].size(), from_ip), expected[s]) << "sink " << s;
                if (c.source && !expected[s].empty()) {
                    EXPECT_EQ(from_ip, "127.0.0.1");
                }
            }
        }
    }
}

// A run the path cannot take segmented (segments longer than the outgoing interface's MTU, which
// the kernel refuses) still goes out, one datagram at a time, and the socket stops
// segmenting; a run that fails for its own sake (a source address that is not this host's) keeps
// its error without turning segmentation off.
TEST(UdpSocket, BatchFallsBackWhereTheSystemRefusesSegmentation) {
    if (!std::getenv("SPOTWRIGHT_NETNS")) GTEST_SKIP() << "needs the test namespace's veth pair";
    UdpSocket tx;
    std::vector<uint8_t> bytes(530);
    std::vector<OutDatagram> refused(3, OutDatagram{bytes.data(), bytes.size(), {{127, 0, 0, 1}, 9}, -1});
    EXPECT_EQ(tx.send_batch(refused, Ipv4Bytes{192, 0, 2, 1}), 0u);  // TEST-NET-1: never ours
    EXPECT_TRUE(
        std::all_of(refused.begin(), refused.end(), [](const OutDatagram& d) { return d.error != 0; }));
    EXPECT_TRUE(tx._segmentation_enabled_for_tests());

    // Multicast leaves by v0 (MTU 1500) and comes back on v1, where the sink joined the group.
    UdpSocket sink;
    sink.set_reuse_address(true);
    sink.bind("0.0.0.0", 0);
    sink.join_multicast("239.255.70.1", "10.200.0.2");
    sink.set_receive_buffer_size(1 << 20);
    sink.set_non_blocking(true);
    tx.set_multicast_interface("10.200.0.1");
    tx.set_multicast_loop(false);
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<OutDatagram> batch;
    for (std::size_t i = 0; i < 4; ++i) payloads.push_back(payload(i, 2000));
    for (auto& p : payloads)
        batch.push_back({p.data(), p.size(), {{239, 255, 70, 1}, sink.local_port()}, -1});
    EXPECT_EQ(tx.send_batch(batch), batch.size());
    EXPECT_TRUE(std::all_of(batch.begin(), batch.end(), [](const OutDatagram& d) { return d.error == 0; }));
    EXPECT_FALSE(tx._segmentation_enabled_for_tests());
    EXPECT_EQ(tx._segmented_sends_for_tests(), 0u);
    std::string from_ip;
    EXPECT_EQ(receive_all(sink, payloads.size(), from_ip), payloads);
}
#endif

TEST(UdpSocket, BatchReceiveTakesWhatIsQueuedInOrderWithSizesAndSenders) {
    UdpSocket rx = bound_loopback(), one = bound_loopback(), two = bound_loopback();
    rx.set_non_blocking(true);
    std::array<std::array<uint8_t, 4>, 3> buffers{};
    std::array<InDatagram, 3> batch;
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
    std::size_t next = 0;
    for (std::size_t expected : {3u, 2u}) {
        ASSERT_EQ(wait_readable(rx, nullptr, 2000ms), WaitResult::Readable);
        ASSERT_EQ(rx.receive_batch(batch), expected);
        for (std::size_t i = 0; i < expected; ++i, ++next) {
            EXPECT_EQ(batch[i].size, std::min<std::size_t>(sent[next].size, 4)) << next;
            EXPECT_TRUE(std::equal(batch[i].data, batch[i].data + batch[i].size, payload)) << next;
            EXPECT_EQ(batch[i].from_ip, (Ipv4Bytes{127, 0, 0, 1})) << next;
            EXPECT_EQ(batch[i].from_port, sent[next].from->local_port()) << next;
        }
    }
    EXPECT_EQ(rx.receive_batch(batch), 0u);
}

// More queued than one system call takes: the batch still fills in order, and a batch longer than
// the queue stops where the queue ran empty.
TEST(UdpSocket, BatchReceiveLongerThanOneCallKeepsOrderAndStopsAtTheEnd) {
    UdpSocket rx = bound_loopback(), tx = bound_loopback();
    rx.set_non_blocking(true);
    rx.set_receive_buffer_size(1 << 20);  // the system may cap it; the default holds the 150 as well
    constexpr std::size_t SENT = 150;
    std::vector<std::array<uint8_t, 2>> buffers(SENT + 20);
    std::vector<InDatagram> batch(buffers.size());
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i] = {buffers[i].data(), buffers[i].size()};
    for (std::size_t i = 0; i < SENT; ++i) {
        const uint8_t payload[] = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        tx.send_to(payload, sizeof payload, "127.0.0.1", rx.local_port());
    }
    ASSERT_EQ(wait_readable(rx, nullptr, 2000ms), WaitResult::Readable);
    ASSERT_EQ(rx.receive_batch(batch), SENT);
    for (std::size_t i = 0; i < SENT; ++i) {
        ASSERT_EQ(batch[i].size, 2u) << i;
        ASSERT_EQ(batch[i].data[0] << 8 | batch[i].data[1], static_cast<int>(i)) << i;
    }
    EXPECT_EQ(rx.receive_batch(batch), 0u);
}
