/*
 * Drives the Art-Net adapters through the engine's own interfaces and checks what arrives at the
 * far end. The plain test compares a translated configuration field by field. The fixture tests
 * build sender, poller and receiver through their factories and exchange packets with a loopback
 * peer, decoding the bytes to find the right datagram. They close their adapters at the end, and
 * one of them checks the shared endpoint's reference count after that.
 */
#include "dmx/transports/artnet_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "artnet/artnet_test_support.h"
#include "dmx/artnet/packets.h"
#include "dmx/artnet/registries.h"

using namespace spotwright::dmx;
using namespace spotwright::dmx::artnet;
using namespace spotwright::dmx::transports;
using namespace artnet_test;
using namespace std::chrono_literals;

using ArtNetEngineAdapterTest = LoopbackArtNet;

// The engine's configuration of a sender that sends unicast to 127.0.0.2.
engine::SenderConfig unicast_sender() {
    engine::SenderConfig config{"adapter", {}};
    config.row.mode = "unicast";
    config.row.destination_ip = "127.0.0.2";
    return config;
}

TEST(ArtNetEngineAdapter, TheSenderIsConfiguredFromTheGroupsFirstRow) {
    const ArtNetConfig config = artnet_sender_config(unicast_sender());
    EXPECT_EQ(config.bind_ip, "adapter");
    EXPECT_EQ(config.mode, "unicast");
    EXPECT_EQ(config.dest_ip, "127.0.0.2");
    EXPECT_EQ(config.universe, 0);  // the engine names a universe with every frame
}

TEST_F(ArtNetEngineAdapterTest, EngineInterfacesReachTheWire) {
    // Atomic because the callback may run on another thread than the test's. It starts at -1,
    // which no universe uses, so 5 can only come from the callback.
    std::atomic<int> reported{-1};
    auto receiver = make_artnet_engine_receiver({"adapter", {5}}, [&](int u) { reported = u; });
    auto sender = make_artnet_engine_sender(unicast_sender());
    auto poller = make_artnet_engine_poller({"adapter", "127.0.0.2", {3, 3}, {}});

    engine::DmxFrame frame{};
    frame[0] = 0x77;
    sender->send_dmx(3, frame);
    // The poller sends to the same peer, so the predicate skips whatever is not a DMX packet for
    // universe 3.
    auto out = peer->receive(3000ms, [](const Datagram& d) {
        auto in = decode_art_dmx(d.data.data(), d.data.size());
        return in && in->universe == 3;
    });
    ASSERT_TRUE(out);
    EXPECT_EQ(out->data[DMX_OFFSET_DATA], 0x77);
    EXPECT_TRUE(peer->receive(3000ms, [](const Datagram& d) { return is_opcode(d, OP_POLL); }));

    peer->send(encode_art_dmx(frame, 5, 1), port);
    ASSERT_TRUE(eventually([&] { return reported == 5; }));
    EXPECT_EQ(receiver->get_frames().at(5)[0], 0x77);

    sender->close();
    poller->close();
    receiver->close();
    // The count is read only after all three closes; the one reference left belongs to none of
    // these adapters.
    EXPECT_EQ(detail::endpoint_ref_count_for_tests(), 1) << "every adapter gave its endpoint reference back";
}

TEST_F(ArtNetEngineAdapterTest, ABatchOfUniversesReachesTheWireByteExact) {
    auto sender = make_artnet_engine_sender(unicast_sender());
    std::map<int, engine::DmxFrame> frames;
    for (int universe : {3, 4, 9}) {
        // The bytes wrap at 256: in universe 9, slot 200 holds 63 + 200 = 263, stored as 7.
        for (std::size_t i = 0; i < frames[universe].size(); ++i)
            frames[universe][i] = static_cast<uint8_t>(universe * 7 + i);
    }
    // The same universes in another order with new data take the latest frames, not the slots of
    // the previous batch's order.
    std::vector<engine::DmxSendItem> first{{3, &frames[3], {}}, {4, &frames[4], {}}};
    sender->send_dmx_batch(first);
    // The first batch began with 21 and 28 for universes 3 and 4. Now they begin with 0xE3 and
    // 0xE4, so the first byte tells the batches apart on the wire.
    for (auto& [universe, frame] : frames) frame[0] = static_cast<uint8_t>(0xE0 + universe);
    std::vector<engine::DmxSendItem> second{{9, &frames[9], {}}, {3, &frames[3], {}}, {4, &frames[4], {}}};
    sender->send_dmx_batch(second);
    for (const auto& item : second) EXPECT_FALSE(item.error);

    for (const auto& sent : frames) {
        const auto& universe = sent.first;
        const auto& frame = sent.second;
        // Universes 3 and 4 were sent twice; matching the first byte as well passes over the older
        // packets.
        const auto out = peer->receive(3000ms, [&](const Datagram& d) {
            const auto in = decode_art_dmx(d.data.data(), d.data.size());
            return in && in->universe == universe && in->data[0] == frame[0];
        });
        ASSERT_TRUE(out) << universe;
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), out->data.begin() + DMX_OFFSET_DATA)) << universe;
    }
    EXPECT_EQ(detail::get_active_output_universes("adapter"), (UniverseSet{3, 4, 9}));
    sender->close();
}
