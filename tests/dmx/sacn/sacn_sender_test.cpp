/*
 * Exercises the sACN sender end to end over loopback UDP: a frame goes in through send_dmx, the
 * sender's own thread transmits it, and the test parses what reaches a local socket. The fixture
 * binds that socket to a free port and points the transport options at it, so a sender has to be
 * constructed after SetUp. Because sending is periodic and asynchronous, the tests wait with
 * deadlines and tolerate packets that still carry older data. The last tests check the CID helpers
 * without any socket.
 */
#include "dmx/sacn/sacn_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "dmx/sacn/e131_packet.h"
#include "support/log_capture.h"

namespace spotwright::dmx::sacn {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> frame_of(uint8_t value, std::size_t size = 512) {
    return std::vector<uint8_t>(size, value);
}

// A unicast destination on loopback; the sender under test sends to its port.
class SenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, which is read back below for the transport
        // options. The receive timeout keeps next_packet from blocking past its deadline by more
        // than about one such wait.
        _sink.bind("127.0.0.1", 0);
        _sink.set_receive_timeout(50ms);
        set_sacn_transport_options({.port = _sink.local_port(), .clock = {}});
    }
    // The options are set through a free function and outlive the fixture, so they go back to
    // their defaults before another test runs.
    void TearDown() override { set_sacn_transport_options({}); }

    SacnConfig unicast(std::string mode = "unicast") {
        return SacnConfig{"127.0.0.1", std::move(mode), "127.0.0.1"};
    }

    // The next E1.31 data packet that arrives within the deadline.
    std::optional<E131DataPacket> next_packet(std::chrono::milliseconds deadline = 2000ms) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        uint8_t buffer[2048];
        while (std::chrono::steady_clock::now() < end) {
            net::SocketAddress from;
            if (auto size = _sink.receive_from(buffer, sizeof buffer, from)) {
                return parse_e131_data_packet(std::span<const uint8_t>(buffer, *size));
            }
        }
        return std::nullopt;
    }

    net::UdpSocket _sink;
};

TEST_F(SenderTest, UnicastFramesCarryTheConfiguredFields) {
    auto cfg = unicast();
    cfg.priority = 150;
    SacnSender sender(cfg);
    ASSERT_TRUE(sender.is_healthy());
    const auto cid = sender.get_source_cid();
    ASSERT_TRUE(cid);
    ASSERT_EQ(cid->size(), 16u);

    auto frame = frame_of(0x11);
    sender.send_dmx(5, frame);
    frame.assign(512, 0x99);  // the sender took a copy
    auto first = next_packet();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->universe, 5);
    EXPECT_EQ(first->priority, 150);
    EXPECT_EQ(first->source_name, "Spotwright");
    EXPECT_EQ(CidTuple(first->cid.begin(), first->cid.end()), *cid);
    EXPECT_EQ(first->slot_data, frame_of(0x11));
    EXPECT_EQ(first->options, 0);

    // Later frames replace the data; sequence numbers count up by one per packet.
    sender.send_dmx(5, frame_of(0x22));
    // Packets with the first frame may still be queued or go out before the new data is picked up,
    // so up to 30 are read until the new data shows. Each one on the way must still continue the
    // sequence.
    std::optional<E131DataPacket> later;
    uint8_t previous = first->sequence;
    for (int i = 0; i < 30; ++i) {
        later = next_packet();
        ASSERT_TRUE(later);
        // The cast makes the expected number wrap like the one-byte field: after 255 comes 0, not
        // 256.
        EXPECT_EQ(static_cast<uint8_t>(previous + 1), later->sequence);
        previous = later->sequence;
        if (later->slot_data == frame_of(0x22)) break;
    }
    EXPECT_EQ(later->slot_data, frame_of(0x22));
    EXPECT_EQ(sender.active_universes(), std::set<int>{5});
}

TEST_F(SenderTest, EveryModeButExactMulticastSendsUnicast) {
    // The mode is matched case-sensitively: "Multicast" with a capital M still ends up at the
    // unicast destination.
    for (const char* mode : {"unicast", "Multicast", ""}) {
        SacnSender sender(unicast(mode));
        sender.send_dmx(12, frame_of(1));
        auto packet = next_packet();
        ASSERT_TRUE(packet) << "mode '" << mode << "'";
        EXPECT_EQ(packet->universe, 12);
        sender.close();
        // Reads until 100 ms pass in silence. All modes use universe 12, so a leftover packet from
        // this sender would otherwise pass for the next one's output.
        while (next_packet(100ms)) {
        }
    }
}

TEST_F(SenderTest, WrongFrameLengthIsRefusedWithoutActivating) {
    SacnSender sender(unicast());
    for (std::size_t size : {511, 513}) {
        try {
            sender.send_dmx(1, frame_of(0, size));
            ADD_FAILURE() << size;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "DMX frame must be exactly 512 bytes");
        }
    }
    EXPECT_TRUE(sender.active_universes().empty());
}

TEST_F(SenderTest, UniverseOutsideTheRangeFailsOnEveryFrame) {
    SacnSender sender(unicast());
    for (int universe : {0, 64000}) {
        EXPECT_THROW(sender.send_dmx(universe, frame_of(0)), std::invalid_argument) << universe;
        // The second call shows that a failed activation leaves nothing behind that would let the
        // same universe through later.
        EXPECT_THROW(sender.send_dmx(universe, frame_of(0)), std::invalid_argument) << universe;
    }
    EXPECT_TRUE(sender.active_universes().empty());
}

TEST_F(SenderTest, ABatchTakesEveryUniverseByteExactAndRefusesOnlyTheBadOnes) {
    SacnSender sender(unicast());
    std::map<int, DmxFrame> frames;
    for (int universe : {7, 8, 9}) {
        // The start value differs per universe, so swapped frames are noticed: universe 7 begins
        // at 91, universe 8 at 104 and universe 9 at 117, each counting up and wrapping at 256.
        for (std::size_t i = 0; i < 512; ++i) frames[universe][i] = static_cast<uint8_t>(universe * 13 + i);
    }
    const DmxFrame bad{};
    std::vector<std::size_t> refused;
    const auto send = [&](std::vector<E131Sender::UniverseData> items) {
        refused.clear();
        sender.send_dmx(items, [&](std::size_t index) {
            try {
                // Rethrows the exception being handled, so the sender has to invoke this callback
                // from inside its catch block; with no exception in flight, a bare throw
                // terminates the program. An error of another type is not recorded and leaves the
                // callback.
                throw;
            } catch (const std::invalid_argument&) {
                refused.push_back(index);
            }
        });
    };
    // New universes are activated on the way; the next batches in the same and in another order
    // replace the data of exactly their own universe.
    send({{7, &frames[7]}, {0, &bad}, {8, &frames[8]}});
    // The reported value is the position in the batch, not the universe number; the good items
    // before and after it are still taken.
    EXPECT_EQ(refused, std::vector<std::size_t>{1});
    // Changes the first byte in place, for example from 91 to 0xF7 for universe 7, so that packets
    // from the first batch can be told from later ones.
    for (auto& [universe, frame] : frames) frame[0] = static_cast<uint8_t>(0xF0 + universe);
    send({{7, &frames[7]}, {64000, &bad}, {8, &frames[8]}});
    EXPECT_EQ(refused, std::vector<std::size_t>{1});
    send({{9, &frames[9]}, {8, &frames[8]}, {7, &frames[7]}});
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(sender.active_universes(), (std::set<int>{7, 8, 9}));

    std::map<int, std::vector<uint8_t>> latest;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end && latest.size() < 3) {
        const auto packet = next_packet(200ms);
        if (!packet) continue;
        // at() throws for a universe outside 7 to 9, so a packet for one of the refused universes
        // would fail the test. Packets with the older first byte are skipped by the comparison
        // below.
        const auto& expected = frames.at(packet->universe);
        if (packet->slot_data == std::vector<uint8_t>(expected.begin(), expected.end()))
            latest[packet->universe] = packet->slot_data;
    }
    EXPECT_EQ(latest.size(), 3u) << "every universe's latest frame arrives byte-exact";
}

TEST_F(SenderTest, UnicastWithoutDestinationRaisesNothing) {
    SacnSender sender(SacnConfig{"127.0.0.1", "unicast", ""});
    EXPECT_NO_THROW(sender.send_dmx(3, frame_of(1)));
    EXPECT_FALSE(next_packet(200ms));
    EXPECT_TRUE(sender.is_healthy());
}

TEST_F(SenderTest, CloseEndsTheStreamAndIsHarmlessTwice) {
    SacnSender sender(unicast());
    sender.send_dmx(8, frame_of(7));
    ASSERT_TRUE(next_packet());
    // While running it tells its next pass, never more than one period ahead; once closed, none.
    const auto pass = sender.next_send_time();
    ASSERT_TRUE(pass);
    // The clock is read after the pass time was fetched, so a delay between the two can only
    // loosen this bound.
    EXPECT_LE(*pass, std::chrono::steady_clock::now() + 34ms);
    sender.close();
    EXPECT_FALSE(sender.next_send_time());
    EXPECT_FALSE(sender.is_healthy());
    int terminated = 0;
    // Packets sent before and during close wait in the socket's buffer and can be read afterwards.
    // Ordinary data packets may be among them, so just those with the terminated flag are counted;
    // they must repeat the last frame.
    while (auto packet = next_packet(200ms)) {
        if (packet->options & OPTION_STREAM_TERMINATED) {
            ++terminated;
            EXPECT_EQ(packet->slot_data, frame_of(7));
        }
    }
    EXPECT_EQ(terminated, 3);
    EXPECT_NO_THROW(sender.close());
}

TEST_F(SenderTest, AddressNotOnThisHostDisablesTheSender) {
    test::LogCapture log;
    // The bind address comes from a range reserved for documentation, so no real interface should
    // own it and bind fails. The constructor does not throw; it logs and leaves a sender that is
    // down. The expected text and errno 99 are those of Linux.
    SacnSender sender(SacnConfig{"192.0.2.123", "unicast", "127.0.0.1"});
    EXPECT_EQ(log.count("ERROR dmx.sacn: sACN sender init failed: bind: Cannot assign requested address"), 1);
    EXPECT_EQ(log.count("— sender disabled"), 1);
    EXPECT_FALSE(sender.get_source_cid());
    EXPECT_FALSE(sender.is_healthy());
    EXPECT_EQ(sender.output_state().kind, E131OutputState::Kind::Down);
    EXPECT_EQ(sender.output_state().problem,
              "the sender did not start: bind: Cannot assign requested address (errno 99)");
    EXPECT_NO_THROW(sender.send_dmx(1, frame_of(0)));
    // A frame of 100 bytes would throw on a running sender; a disabled one ignores it, so the
    // disabled state takes precedence over the length check.
    EXPECT_NO_THROW(sender.send_dmx(1, frame_of(0, 100)));
    EXPECT_NO_THROW(sender.close());
    EXPECT_FALSE(next_packet(100ms));
}

TEST_F(SenderTest, PriorityOutOfRangeIsRefusedOnceWhereItIsSet) {
    // One capture spans both attempts: each constructor call throws, but the error is logged a
    // single time, so the memory of having logged it outlives the sender object.
    test::LogCapture log;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto cfg = unicast();
        cfg.priority = 250;
        try {
            SacnSender sender(cfg);
            ADD_FAILURE() << "priority 250 accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "sACN priority 250 is outside 0..200");
        }
    }
    EXPECT_EQ(log.count("ERROR dmx.sacn: sACN priority 250 is outside 0..200 — sender not started"), 1);
}

TEST_F(SenderTest, UniverseIsNotSentBeforeItsSettingsAndDataAreIn) {
    // The source's thread runs while a universe is being set up: nothing may go out with the
    // defaults of a fresh universe (priority 100, multicast, all zeros).
    E131SenderSettings settings;
    settings.source_name = "Spotwright";
    settings.bind_address = "127.0.0.1";
    settings.destination_port = _sink.local_port();
    E131Sender source(settings);
    source.start();
    source.activate_output(4);
    source.set_multicast(4, false);
    source.set_destination(4, "127.0.0.1");
    source.set_priority(4, 20);
    EXPECT_FALSE(next_packet(200ms));  // several periods without data
    DmxFrame data;
    data.fill(0x5A);
    // The first data is what releases the universe for sending. Calling this before the settings
    // above could let a packet out with the default values.
    source.set_dmx_data(4, data);
    auto packet = next_packet();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->priority, 20);
    EXPECT_EQ(packet->slot_data, frame_of(0x5A));
    source.stop();
}

TEST(NormalizeCid, LowEightBitsOfEveryValueInOrder) {
    // 256 keeps its low byte 0 and -1 becomes 255; the remaining values fit in a byte and pass
    // unchanged.
    const std::vector<int64_t> raw = {256, -1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(detail::normalize_cid(raw),
              (CidTuple{0, 255, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    const std::vector<int64_t> short_cid(15, 1);
    // The length is not enforced here: 15 values give a CID of 15 bytes. Empty input and a null
    // sender give no CID at all.
    EXPECT_EQ(detail::normalize_cid(short_cid)->size(), 15u);
    EXPECT_FALSE(detail::normalize_cid(std::span<const int64_t>{}));
    EXPECT_FALSE(detail::normalize_cid(std::span<const uint8_t>{}));
    EXPECT_FALSE(detail::extract_sender_cid(nullptr));
}

TEST(RandomCid, IsAVersionFourUuidAndDiffersPerSender) {
    const auto a = random_cid();
    const auto b = random_cid();
    EXPECT_NE(a, b);
    // The version sits in the high four bits of byte 6, and the variant in the top two bits of
    // byte 8, which must be binary 10: 0x9C, for instance, masks to 0x80.
    EXPECT_EQ(a[6] >> 4, 4);
    EXPECT_EQ(a[8] & 0xC0, 0x80);
}

}  // namespace
}  // namespace spotwright::dmx::sacn
