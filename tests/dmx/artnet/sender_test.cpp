/*
 * Checks Art-Net output from plain functions up to a running sender. The first tests feed the pass
 * schedule, the target choice and the source route with fixed values and need no traffic. The
 * later ones start an ArtNetSender, whose thread repeats the stored frame of each universe, and
 * read its packets at a loopback peer, so they wait with a time limit rather than expect one
 * packet per call. Subscribers, active universes and the endpoint's reference count live outside
 * the sender, so the tests work under different bind names.
 */
#include "dmx/artnet/sender.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "artnet_test_support.h"
#include "dmx/artnet/host_addresses.h"
#include "dmx/artnet/packets.h"
#include "dmx/artnet/registries.h"
#include "support/thread_names.h"

using namespace spotwright::dmx;
using namespace spotwright::dmx::artnet;
using namespace artnet_test;
using namespace std::chrono_literals;

namespace {

// The default is a full universe; the tests pass 511, 513 and 0 to get frames that must be
// refused.
Bytes frame_of(uint8_t value, std::size_t size = 512) {
    return Bytes(size, value);
}

// Passes over packets that do not decode as DMX and those of other universes, because one sender
// repeats several universes side by side. The result is empty after 3 s without a match, so
// callers assert it before they read it.
std::optional<Datagram> next_dmx(Peer& peer, int universe) {
    return peer.receive(3000ms, [&](const Datagram& d) {
        auto in = decode_art_dmx(d.data.data(), d.data.size());
        return in && in->universe == universe;
    });
}

}  // namespace

TEST(ArtNetTickSchedule, CatchesUpSmallDelaysAndResynchronisesLargeOnes) {
    const double I = DMX_FIXED_INTERVAL_S;
    struct Case {
        const char* what;
        double late_by;    // how long after its scheduled time the pass began, in intervals
        int back_to_back;  // passes that follow without sleeping
    };
    // Five intervals late, the first pass moves the schedule to tick 1; ticks 1 to 5 are then
    // already due, which makes five passes in a row. At 10.9 the ticks 1 to 10 are due. At twelve
    // the missed ticks are dropped instead of sent as a burst.
    const Case CASES[] = {{"on time", 0.0, 0},
                          {"half an interval", 0.5, 0},
                          {"five intervals", 5.0, 5},
                          {"just under eleven", 10.9, 10},
                          {"twelve", 12.0, 0}};
    for (const auto& c : CASES) {
        TickSchedule s{100.0};
        double now = 100.0 + c.late_by * I;
        ASSERT_LE(s.sleep_time(now), 0.0) << c.what;
        s.advance(now);
        int due = 0;
        while (s.sleep_time(now) <= 0) {  // the clock barely moves between back-to-back passes
            s.advance(now);
            ++due;
        }
        EXPECT_EQ(due, c.back_to_back) << c.what;
        if (c.late_by > 11) {
            EXPECT_DOUBLE_EQ(s.next_tick, now + I) << "re-based one interval after the late pass";
        }
    }
}

// A destination wins in either mode. Without one, unicast has no target, while broadcast goes to
// the subscribers of that bind address and universe, or to the limited broadcast address if there
// are none.
TEST(ArtNetTargetResolution, FollowsModeDestinationAndSubscribers) {
    detail::set_subscribers("res", {{4, {"10.0.0.9", "10.0.0.10"}}});
    struct Case {
        const char* what;
        ArtNetConfig cfg;
        int universe;
        std::vector<std::string> expected;
    };
    const Case CASES[] = {
        {"unicast without destination", {"res", "UniCast", "", 0}, 4, {}},
        {"unicast ignores subscribers", {"res", "unicast", "127.0.0.9", 0}, 4, {"127.0.0.9"}},
        {"destination overrides subscribers", {"res", "broadcast", "10.0.0.255", 0}, 4, {"10.0.0.255"}},
        {"subscribers in text order", {"res", "broadcast", "", 0}, 4, {"10.0.0.10", "10.0.0.9"}},
        {"normalised universe", {"res", "", "", 0}, 32772, {"10.0.0.10", "10.0.0.9"}},
        {"no subscriber: broadcast", {"res", "broadcast", "", 0}, 5, {"255.255.255.255"}},
        {"other bind address", {"other", "broadcast", "", 0}, 4, {"255.255.255.255"}},
    };
    for (const auto& c : CASES) EXPECT_EQ(detail::resolve_targets(c.cfg, c.universe), c.expected) << c.what;
    // The registry outlives this test, so its entries are removed by bind address.
    detail::clear_registries_for("res");
}

TEST(ArtNetOutputRoute, PinsTheSourceOnlyForABindAddress) {
    // An empty text, the wildcard, a name and an incomplete address all count as no bind address.
    for (const char* unbound : {"", "0.0.0.0", "snd", "10.0.0"}) {
        const auto route = detail::output_route(unbound);
        EXPECT_FALSE(route.source) << unbound;
        EXPECT_EQ(route.broadcast_ip, "255.255.255.255") << unbound;
    }
    // Loopback has no broadcast address: limited broadcast, still from the bind address.
    const auto loopback = detail::output_route("127.0.0.1");
    EXPECT_EQ(loopback.source, (net::Ipv4Bytes{127, 0, 0, 1}));
    EXPECT_EQ(loopback.broadcast_ip, "255.255.255.255");
    if (std::getenv("SPOTWRIGHT_NETNS")) {
        EXPECT_EQ(detail::output_route("10.200.0.1").broadcast_ip, "10.200.0.255");
    }
    EXPECT_EQ(detail::resolve_targets({"res2", "broadcast", "", 0}, 4, "10.200.0.255"),
              std::vector<std::string>{"10.200.0.255"});
    // A bind address on no interface has nowhere to broadcast: never the limited broadcast.
    const auto absent = detail::output_route("10.203.9.9");
    EXPECT_EQ(absent.source, (net::Ipv4Bytes{10, 203, 9, 9}));
    EXPECT_EQ(absent.broadcast_ip, "");
    // An empty broadcast address leaves broadcast mode without a target, but a configured
    // destination does not depend on it and still counts.
    EXPECT_TRUE(detail::resolve_targets({"res2", "broadcast", "", 0}, 4, "").empty());
    EXPECT_EQ(detail::resolve_targets({"res2", "broadcast", "10.0.0.7", 0}, 4, ""),
              std::vector<std::string>{"10.0.0.7"});
}

using ArtNetSenderTest = LoopbackArtNet;

TEST_F(ArtNetSenderTest, RepeatsTheLatestFrameWithPerUniverseSequences) {
    ArtNetSender sender({"snd", "unicast", "127.0.0.2", 7});
    EXPECT_THROW(sender.send_dmx(frame_of(1, 511)), std::invalid_argument);
    EXPECT_TRUE(detail::get_active_output_universes("snd").empty()) << "a refused frame marks nothing";

    sender.send_dmx(frame_of(0x11));             // cfg universe 7
    // 32768 + 3 is stored as universe 3, so the active set below holds 3 and not 32771.
    sender.send_dmx(frame_of(0x22), 32768 + 3);  // universe 3
    EXPECT_EQ(detail::get_active_output_universes("snd"), (UniverseSet{3, 7}));

    auto a = next_dmx(*peer, 7);
    ASSERT_TRUE(a);
    auto b = next_dmx(*peer, 7);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->data.size(), ART_DMX_SIZE);
    EXPECT_EQ(a->from.port, port);
    EXPECT_EQ(a->data[DMX_OFFSET_DATA], 0x11);
    // The step is value % 255 + 1: 7 gives 8, and 255 gives 1. Zero is left out because in Art-Net
    // it means that the sequence is not used.
    EXPECT_EQ(b->data[DMX_OFFSET_SEQUENCE], a->data[DMX_OFFSET_SEQUENCE] % 255 + 1) << "sequence counts on";
    // With the sequence byte made equal, one comparison covers the header and all slots.
    a->data[DMX_OFFSET_SEQUENCE] = b->data[DMX_OFFSET_SEQUENCE];
    EXPECT_EQ(a->data, b->data) << "the same frame goes out again, only the sequence moves";

    auto three = next_dmx(*peer, 3);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->data[DMX_OFFSET_DATA], 0x22);

    // A refused frame leaves the previous one on the wire; a new one replaces it.
    EXPECT_THROW(sender.send_dmx(frame_of(0x99, 513), 3), std::invalid_argument);
    sender.send_dmx(frame_of(0x33), 3);
    // Packets with 0x22 may still be waiting at the peer, so they are skipped. The first other
    // value must be 0x33; a leaked 0x99 would be caught here too.
    auto replaced = peer->receive(3000ms, [](const Datagram& d) {
        auto in = decode_art_dmx(d.data.data(), d.data.size());
        return in && in->universe == 3 && in->data[0] != 0x22;
    });
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->data[DMX_OFFSET_DATA], 0x33);
    sender.close();
}

TEST_F(ArtNetSenderTest, SequenceRunsOneTo255AndWraps) {
    ArtNetSender sender({"seq", "unicast", "", 0});  // nothing stored: the thread never builds packets
    std::vector<int> seen;
    // Each call advances the counter of its universe, so call 255 gives 255 and call 256 starts
    // again at 1.
    for (int i = 0; i < 256; ++i) seen.push_back(sender.build_packet(frame_of(0), 9)[DMX_OFFSET_SEQUENCE]);
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[254], 255);
    EXPECT_EQ(seen[255], 1);
    EXPECT_EQ(sender.build_packet(frame_of(0), 10)[DMX_OFFSET_SEQUENCE], 1) << "universes count apart";
    EXPECT_THROW(sender.build_packet(frame_of(0, 0)), std::invalid_argument);
}

TEST_F(ArtNetSenderTest, UnicastWithoutDestinationSendsNothing) {
    ArtNetSender sender({"quiet", "unicast", "", 0});
    sender.send_dmx(frame_of(5), 2);
    // A pass comes at least every 34 ms or so, hence several go by in this time.
    EXPECT_FALSE(peer->receive(300ms));
    sender.close();  // the thread is gone: the counter below is only ours
    EXPECT_EQ(sender.build_packet(frame_of(5), 2)[DMX_OFFSET_SEQUENCE], 1)
        << "passes without a target consume no sequence value";
}

TEST_F(ArtNetSenderTest, CloseIsQuickAndHappensOnce) {
    ArtNetSender sender({"close", "unicast", "127.0.0.2", 0});
    // One reference belongs to this sender; the other was there before it and must survive its
    // close.
    EXPECT_EQ(detail::endpoint_ref_count_for_tests(), 2);
    sender.send_dmx(frame_of(1));
    // A received packet proves that the thread runs before its name is looked up.
    ASSERT_TRUE(next_dmx(*peer, 0));
    EXPECT_TRUE(spotwright::test::has_thread_named("artnet-send")) << "top -H cannot tell the sender apart";
    // While running it tells its next pass, never more than one period ahead; once closed, none.
    const auto pass = sender.next_pass();
    ASSERT_TRUE(pass);
    EXPECT_LE(*pass, std::chrono::steady_clock::now() + 34ms);
    auto start = std::chrono::steady_clock::now();
    sender.close();
    EXPECT_FALSE(sender.next_pass());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    // A second release would bring the count to 0 instead of 1.
    sender.close();
    EXPECT_EQ(detail::endpoint_ref_count_for_tests(), 1) << "released exactly once";
    EXPECT_FALSE(spotwright::test::has_thread_named("artnet-send"));
    // Packets sent before the close may still be queued and would break the check for silence.
    peer->drain();
    EXPECT_FALSE(peer->receive(200ms)) << "nothing is sent after close";
}
