// The control universe's store: one source drives it (sACN by priority, Art-Net by who came first),
// another takes over only once it has timed out or ended its stream, and a short packet sets only
// the slots it carries. Time is the store's injected clock, stepped to each side of the time-out.
#include "dmx/engine/control_universe.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/log_capture.h"

namespace spotwright::dmx::engine {
namespace {

using namespace std::chrono_literals;
using State = ControlInputStatus::State;

struct ControlUniverseTest : ::testing::Test {
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1000s;
    test::LogCapture log;

    ControlUniverse store(const std::string& protocol, int universe) {
        return ControlUniverse(protocol, universe, [this] { return now; });
    }
    // A packet of `data` from `source`, as the receivers hand it over.
    static void send(ControlUniverse& universe, const std::vector<std::uint8_t>& data,
                     std::string_view source, std::optional<int> priority = std::nullopt,
                     bool terminated = false) {
        universe.take(ControlPacket{0, data, source, source, priority, terminated});
    }
    static std::vector<std::uint8_t> full(std::uint8_t value) {
        return std::vector<std::uint8_t>(512, value);
    }
};

TEST_F(ControlUniverseTest, AShortPacketSetsOnlyTheSlotsItCarries) {
    ControlUniverse universe = store("artnet", 0);
    EXPECT_EQ(universe.status().state, State::Waiting);
    EXPECT_EQ(universe.status().channels, 0);

    // A source that starts short has sent only those channels.
    send(universe, {10, 20}, "10.0.0.2");
    ControlInputStatus status = universe.status();
    EXPECT_EQ(status.state, State::Receiving);
    EXPECT_EQ(status.channels, 2);
    EXPECT_EQ(status.source, "10.0.0.2");

    std::vector<std::uint8_t> frame = full(200);
    frame[4] = 255;
    send(universe, frame, "10.0.0.2");
    // Between full frames, packets of 1 and 2 slots: every other channel keeps its value.
    for (const std::vector<std::uint8_t>& data :
         {std::vector<std::uint8_t>{7}, std::vector<std::uint8_t>{8, 9}}) {
        send(universe, data, "10.0.0.2");
        status = universe.status();
        EXPECT_EQ(status.channels, 512);
        EXPECT_EQ(status.frame[0], data[0]);
        EXPECT_EQ(status.frame[2], 200);
        EXPECT_EQ(status.frame[4], 255);
        EXPECT_EQ(status.frame[511], 200);
    }
    EXPECT_EQ(status.frame[1], 9);
}

TEST_F(ControlUniverseTest, OnlyTheHighestSacnPriorityDrivesAndTheNextTakesOverAtTheTimeOut) {
    ControlUniverse universe = store("sacn", 10);
    send(universe, full(100), "desk", 150);
    EXPECT_EQ(log.count("DmxEngine: control sACN universe 10: desk (priority 150) drives it"), 1);
    // The backup at a lower priority is heard, logged once, and ignored.
    for (int i = 0; i < 3; ++i) send(universe, full(0), "backup", 50);
    EXPECT_EQ(log.count("DmxEngine: control sACN universe 10: a second source, backup (priority 50), sends "
                        "too; only desk (priority 150) drives it"),
              1);
    ControlInputStatus status = universe.status();
    EXPECT_EQ(status.frame[0], 100);
    EXPECT_EQ(status.source, "desk");
    EXPECT_EQ(status.priority, 150);
    EXPECT_EQ(status.sources, 2);

    // The desk falls silent: until its time-out the backup still drives nothing.
    const auto silent_from = now;
    now = silent_from + ControlUniverse::SACN_SOURCE_TIMEOUT - 1ms;
    EXPECT_EQ(universe.status().state, State::Receiving);
    send(universe, full(1), "backup", 50);
    EXPECT_EQ(universe.status().frame[0], 100);
    now = silent_from + ControlUniverse::SACN_SOURCE_TIMEOUT;
    status = universe.status();
    EXPECT_EQ(status.state, State::Lost);
    EXPECT_EQ(status.since, silent_from);
    EXPECT_EQ(status.age, ControlUniverse::SACN_SOURCE_TIMEOUT);
    send(universe, full(2), "backup", 50);
    status = universe.status();
    EXPECT_EQ(status.state, State::Receiving);
    EXPECT_EQ(status.frame[0], 2);
    EXPECT_EQ(status.source, "backup");
    EXPECT_EQ(
        log.count("DmxEngine: control sACN universe 10: backup (priority 50) takes control; desk has gone"),
        1);

    // A higher priority takes control at its first packet; an equal one does not.
    send(universe, full(3), "other", 50);
    EXPECT_EQ(universe.status().source, "backup");
    send(universe, full(4), "desk", 150);
    EXPECT_EQ(universe.status().source, "desk");
    EXPECT_EQ(universe.status().frame[0], 4);
    EXPECT_EQ(log.count("DmxEngine: control sACN universe 10: desk (priority 150) takes control from backup "
                        "(priority 50)"),
              1);
}

TEST_F(ControlUniverseTest, ASourceThatEndsItsStreamIsGoneAtOnce) {
    ControlUniverse universe = store("sacn", 1);
    send(universe, full(100), "desk", 100);
    send(universe, full(0), "backup", 100);
    now += 100ms;
    // The terminating packet's data is not taken.
    send(universe, full(9), "desk", 100, /*terminated=*/true);
    ControlInputStatus status = universe.status();
    EXPECT_EQ(status.state, State::Lost);
    EXPECT_EQ(status.since, now);
    EXPECT_EQ(status.frame[0], 100);
    EXPECT_EQ(log.count("DmxEngine: control sACN universe 1: desk ended its stream"), 1);
    send(universe, {5}, "backup", 100);
    status = universe.status();
    EXPECT_EQ(status.state, State::Receiving);
    EXPECT_EQ(status.source, "backup");
    // What the desk sent counts no more: the backup has sent one channel so far.
    EXPECT_EQ(status.channels, 1);
}

// Seventeen low sources flood the universe while the desk pauses past its time-out: the table of 16
// is full when the desk comes back, and its priority wins it a place at its first packet.
TEST_F(ControlUniverseTest, AFullTableOfLowSourcesNeverLocksOutAHigherOne) {
    ControlUniverse universe = store("sacn", 10);
    send(universe, full(200), "desk", 150);
    const auto flood = [&] {
        for (int i = 0; i < 17; ++i) send(universe, full(0), "flood " + std::to_string(i), 50);
    };
    flood();
    EXPECT_EQ(universe.status().sources, 16);
    EXPECT_EQ(universe.status().source, "desk");
    const std::string full_line =
        "DmxEngine: control sACN universe 10: 16 sources already send, the most it follows; flood 15 "
        "(priority 50) and any other source of no higher priority are ignored";
    EXPECT_EQ(log.count(full_line), 1);
    EXPECT_EQ(log.count("flood 16 (priority 50) and any other"), 0);

    for (int step = 0; step < 30; ++step) {  // 3 s of flood without the desk
        now += 100ms;
        flood();
    }
    // The desk has gone, so a flood source drives as a backup would.
    ControlInputStatus status = universe.status();
    EXPECT_EQ(status.state, State::Receiving);
    EXPECT_EQ(status.source.rfind("flood ", 0), 0u);
    EXPECT_EQ(status.sources, 16);
    // The desk is back: it takes control at its first packet, and a flood source gave up its place.
    now += 10ms;
    send(universe, full(201), "desk", 150);
    status = universe.status();
    EXPECT_EQ(status.state, State::Receiving);
    EXPECT_EQ(status.source, "desk");
    EXPECT_EQ(status.frame[0], 201);
    EXPECT_EQ(status.sources, 16);
    flood();
    EXPECT_EQ(universe.status().frame[0], 201);
    // The full table is said once a minute, not on every refused packet.
    EXPECT_EQ(log.count("sources already send, the most it follows"), 1);
    now += ControlUniverse::FULL_TABLE_LOG_INTERVAL;
    flood();
    EXPECT_EQ(log.count("sources already send, the most it follows"), 2);

    // Art-Net has no priority: a full table turns every newcomer away.
    ControlUniverse artnet = store("artnet", 0);
    for (int i = 0; i < 17; ++i)
        send(artnet, full(static_cast<std::uint8_t>(i + 1)), "10.0.0." + std::to_string(i + 2));
    EXPECT_EQ(artnet.status().sources, 16);
    EXPECT_EQ(artnet.status().frame[0], 1);
    EXPECT_EQ(
        log.count("DmxEngine: control Art-Net universe 0: 16 sources already send, the most it follows; "
                  "10.0.0.18 and any other"),
        1);
}

// A driver at priority 190 beside a sender that takes a new CID for every packet, 200 a second at
// rising priorities below it: the driver keeps the wire, the log names the first few newcomers of
// each minute and counts the rest, and the hand-overs that follow are still told.
TEST_F(ControlUniverseTest, ASenderWithANewIdentityPerPacketCostsTheLogAFewLinesAMinute) {
    ControlUniverse universe = store("sacn", 10);
    const auto lines_of = [&](const std::string& text) { return log.count(text); };
    const std::string named = "sends too; only desk (priority 190) drives it";
    const std::string counted =
        "more sources sent too within the last minute; only desk (priority 190) drives it";
    const int per_second = 200;
    const int seconds = 150;
    int churned = 0;
    int named_before = 0, counted_before = 0;
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < per_second; ++i) {
            if (i % 10 == 0) send(universe, full(190), "desk", 190);
            const int priority = 1 + churned % 189;
            send(universe, full(7), "cid " + std::to_string(churned++), priority);
            now += 5ms;
        }
        ASSERT_EQ(universe.status().source, "desk") << "after " << s + 1 << " s";
        ASSERT_EQ(universe.status().frame[0], 190);
        if ((s + 1) % 60 == 0) {
            SCOPED_TRACE("minute " + std::to_string((s + 1) / 60));
            EXPECT_EQ(lines_of(named) - named_before, ControlUniverse::SECOND_SOURCES_TOLD);
            EXPECT_LE(lines_of(counted) - counted_before, 1);
            named_before = lines_of(named);
            counted_before = lines_of(counted);
        }
    }
    // The newcomers are named or counted, not dropped unsaid; a full table turns away the low
    // priorities after each wrap until the high ones time out (the full-table line's).
    now += ControlUniverse::SECOND_SOURCE_LOG_INTERVAL;
    (void)universe.status();  // closes the last minute without another packet
    EXPECT_EQ(lines_of(counted), 3);
    long long told_of = lines_of(named);
    for (const std::string& line : log.lines()) {
        const auto at = line.find(": ", line.find("universe 10"));
        if (line.find(counted) != std::string::npos) told_of += std::stoll(line.substr(at + 2));
    }
    EXPECT_LE(told_of, churned);
    EXPECT_GE(told_of, churned / 3);

    // The hand-overs a technician looks for are there at once, however busy the minute.
    send(universe, full(190), "desk", 190);
    send(universe, full(1), "new cid", 50);
    send(universe, full(200), "backup desk", 200);
    send(universe, full(190), "desk", 190, /*terminated=*/true);
    EXPECT_EQ(universe.status().source, "backup desk");
    EXPECT_EQ(lines_of("DmxEngine: control sACN universe 10: backup desk (priority 200) takes control from "
                       "desk (priority 190)"),
              1);
}

TEST_F(ControlUniverseTest, ArtNetKeepsTheFirstSenderUntilItsLongerTimeOut) {
    ControlUniverse universe = store("artnet", 0);
    send(universe, full(10), "10.0.0.2");
    send(universe, full(20), "10.0.0.3");
    EXPECT_EQ(universe.status().frame[0], 10);
    EXPECT_EQ(log.count("DmxEngine: control Art-Net universe 0: a second source, 10.0.0.3, sends too; only "
                        "10.0.0.2 drives it"),
              1);
    // A console may send only every few seconds while nothing changes: 4 s of quiet is no loss.
    now += 4s;
    send(universe, full(21), "10.0.0.3");
    EXPECT_EQ(universe.status().state, State::Receiving);
    EXPECT_EQ(universe.status().frame[0], 10);
    now += ControlUniverse::ARTNET_SOURCE_TIMEOUT - 4s;
    EXPECT_EQ(universe.status().state, State::Lost);
    send(universe, full(22), "10.0.0.3");
    EXPECT_EQ(universe.status().frame[0], 22);
    EXPECT_EQ(universe.status().source, "10.0.0.3");
}

}  // namespace
}  // namespace spotwright::dmx::engine
