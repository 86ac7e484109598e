#include "dmx/artnet/receiver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "artnet_test_support.h"
#include "dmx/artnet/packets.h"
#include "dmx/artnet/registries.h"
#include "dmx/artnet/sender.h"
#include "support/log_capture.h"

using namespace spotwright::dmx;
using namespace spotwright::dmx::artnet;
using namespace artnet_test;
using namespace std::chrono_literals;

namespace {

Bytes art_dmx(int universe, Bytes data, uint8_t sequence = 1) {
    Bytes p(18 + data.size(), 0);
    std::copy(ARTNET_ID.begin(), ARTNET_ID.end(), p.begin());
    p[9] = 0x50;
    p[11] = 14;
    p[12] = sequence;
    p[14] = static_cast<uint8_t>(universe & 0xFF);
    p[15] = static_cast<uint8_t>(universe >> 8);
    p[16] = static_cast<uint8_t>(data.size() >> 8);
    p[17] = static_cast<uint8_t>(data.size() & 0xFF);
    std::copy(data.begin(), data.end(), p.begin() + 18);
    return p;
}

const net::SocketAddress CONSOLE{"127.0.0.2", 6454};

// Universes the callback reported, waited for with a deadline.
struct Reports {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> universes;
    ArtNetReceiver::FrameCallback callback() {
        return [this](int u) {
            std::lock_guard lock(mutex);
            universes.push_back(u);
            cv.notify_all();
        };
    }
    bool wait_for_count(std::size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 3s, [&] { return universes.size() >= n; });
    }
};

}  // namespace

using ArtNetReceiverTest = LoopbackArtNet;

TEST_F(ArtNetReceiverTest, StoresFullFramesZeroFilledAboveTheData) {
    ArtNetReceiver receiver({"rx", {1, 2}});
    EXPECT_TRUE(receiver.get_frames().empty());
    Bytes full(512, 0xEE);
    receiver._on_packet(art_dmx(1, full).data(), 530, CONSOLE);
    auto p = art_dmx(1, {10, 20}, 0);  // an older sequence still wins: last to arrive
    p[10] = 0;                         // ProtVer 0
    p[13] = 7;                         // Physical 7
    receiver._on_packet(p.data(), p.size(), CONSOLE);
    receiver._on_packet(art_dmx(3, {1, 1}).data(), 20, CONSOLE);       // unwanted universe
    receiver._on_packet(art_dmx(0x8002, {5, 5}).data(), 20, CONSOLE);  // top bit dropped: universe 2

    auto frames = receiver.get_frames();
    ASSERT_EQ(frames.size(), 2u);
    DmxFrame expected{};
    expected[0] = 10;
    expected[1] = 20;
    EXPECT_EQ(frames.at(1), expected) << "channels above the data read 0";
    EXPECT_EQ(frames.at(2)[0], 5);

    frames.at(1)[0] = 99;
    EXPECT_EQ(receiver.get_frames().at(1)[0], 10) << "copies are handed out";
    receiver.close();
    receiver.close();
    EXPECT_EQ(receiver.get_frames().size(), 2u) << "frames survive close";
    EXPECT_EQ(detail::endpoint_ref_count_for_tests(), 1);
}

// The engine asks for its universes in one go, mostly ascending; any order, repeats and universes
// never received must read the same as one look-up each.
TEST_F(ArtNetReceiverTest, CopiesTheAskedFramesInAnyOrder) {
    ArtNetReceiver receiver({"rx", {}});
    for (const int universe : {1, 2, 3, 5}) {
        const auto byte = static_cast<uint8_t>(universe);
        receiver._on_packet(art_dmx(universe, {byte, byte}).data(), 20, CONSOLE);
    }
    struct Item {
        int universe;
        DmxFrame* frame;
        bool found;
    };
    const std::vector<int> asked{1, 2, 3, 5, 3, 3, 4, 5, 1, 6, 2};
    std::vector<DmxFrame> frames(asked.size());
    std::vector<Item> items;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        frames[i].fill(0xAA);
        items.push_back({asked[i], &frames[i], false});
    }
    receiver.copy_frames(items);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const bool received = asked[i] != 4 && asked[i] != 6;
        EXPECT_EQ(items[i].found, received) << "item " << i;
        EXPECT_EQ(frames[i][0], received ? asked[i] : 0xAA) << "item " << i;
    }
    receiver.close();
}

TEST_F(ArtNetReceiverTest, ReceivesFromTheNetworkAndSurvivesFailingCallbacks) {
    spotwright::test::LogCapture log;
    Reports reports;
    bool throw_once = true;
    ArtNetReceiver receiver({"rx", {}}, [&](int u) {
        if (std::exchange(throw_once, false)) throw std::runtime_error("engine refused");
        reports.callback()(u);
    });
    peer->send({'x'}, port);                        // foreign datagram
    peer->send(art_dmx(4, {9, 9}), port);           // callback throws: frame still stored
    peer->send(art_dmx(300, Bytes(512, 3)), port);  // empty universe set: everything is kept
    ASSERT_TRUE(reports.wait_for_count(1));
    EXPECT_EQ(reports.universes, (std::vector<int>{300}));
    auto frames = receiver.get_frames();
    EXPECT_EQ(frames.at(4)[0], 9);
    EXPECT_EQ(frames.at(300)[511], 3);
    EXPECT_EQ(log.count("ArtNetReceiver frame callback failed"), 1);
}

TEST_F(ArtNetReceiverTest, IgnoresThisHostsOwnOutputForUniversesItSends) {
    detail::mark_active_output_universe("rx-own", 7);
    ArtNetReceiver receiver({"rx-own", {7, 8}});
    const net::SocketAddress OWN{"127.0.0.1", port};
    receiver._on_packet(art_dmx(7, {1, 1}).data(), 20, OWN);
    EXPECT_FALSE(receiver.get_frames().count(7)) << "own output looped back";
    receiver._on_packet(art_dmx(8, {2, 2}).data(), 20, OWN);
    EXPECT_EQ(receiver.get_frames().at(8)[0], 2) << "a universe this host does not send is input";
    receiver._on_packet(art_dmx(7, {3, 3}).data(), 20, CONSOLE);
    EXPECT_EQ(receiver.get_frames().at(7)[0], 3) << "a console on another address is input";

    // The universes sent are followed as they change.
    detail::mark_active_output_universe("rx-own", 8);
    receiver._on_packet(art_dmx(8, {4, 4}).data(), 20, OWN);
    EXPECT_EQ(receiver.get_frames().at(8)[0], 2) << "a universe sent from now on is own output";
    detail::clear_registries_for("rx-own");
    receiver._on_packet(art_dmx(7, {5, 5}).data(), 20, OWN);
    EXPECT_EQ(receiver.get_frames().at(7)[0], 5) << "a universe no longer sent is input again";
    receiver.close();
}

TEST_F(ArtNetReceiverTest, OwnSenderLoopedBackIsNotTakenAsConsoleInput) {
    Reports reports;
    ArtNetReceiver receiver({"loop", {5, 6}}, reports.callback());
    ArtNetSender sender({"loop", "unicast", "127.0.0.1", 5});  // reaches our own socket
    sender.send_dmx(Bytes(512, 0x42));
    // A console frame on another universe marks the point by which our own frames have arrived too.
    ASSERT_TRUE(eventually([&] {
        peer->send(art_dmx(6, {1, 1}), port);
        return reports.wait_for_count(1);
    }));
    std::this_thread::sleep_for(100ms);  // a few more of our own frames
    EXPECT_FALSE(receiver.get_frames().count(5));
    sender.close();
    receiver.close();
}
