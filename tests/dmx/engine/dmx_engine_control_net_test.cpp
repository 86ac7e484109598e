// The engine's control input on the real Art-Net and sACN receivers, inside the test namespace
// (scripts/netns): a console played by the test sends from outside, the engine's control input is
// read as the mappings read it. Time is the engine's injected send clock, frozen unless a test moves
// it, so the source time-out is crossed exactly where a test says.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "dmx/engine/dmx_engine.h"
#include "dmx/sacn/e131_packet.h"
#include "dmx/sacn/sacn.h"
#include "dmx/transports/network_transports.h"
#include "engine_test_support.h"
#include "net/udp_socket.h"
#include "support/artnet_test_port.h"
#include "support/log_capture.h"
#include "support/wait_for.h"

namespace spotwright::dmx::engine::testing {
namespace {

using namespace std::chrono_literals;
using State = ControlInputStatus::State;

constexpr const char* BIND_IP = "10.200.0.1";
constexpr uint16_t SACN_PORT = 55841;  // no other suite sends sACN here; its cases hold a lock on it

bool in_test_namespace() {
    const char* flag = std::getenv("SPOTWRIGHT_NETNS");
    return flag && std::string(flag) == "1";
}

std::vector<uint8_t> art_dmx(const std::vector<uint8_t>& data, int universe) {
    return test::art_dmx_of(data, universe);
}

std::vector<uint8_t> e131(const std::vector<uint8_t>& data, int universe, uint8_t cid, uint8_t priority,
                          uint8_t options = 0) {
    sacn::E131DataPacket packet;
    packet.options = options;
    packet.cid.fill(cid);
    packet.source_name = "desk " + std::to_string(cid);
    packet.priority = priority;
    packet.universe = static_cast<uint16_t>(universe);
    packet.slot_data = data;
    return sacn::encode_e131_data_packet(packet);
}

class ControlOnTheWire : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        _artnet = std::make_unique<test::ArtNetTestPort>(BIND_IP);
        artnet_port = _artnet->port();
        sacn::set_sacn_transport_options({.port = SACN_PORT, .clock = {}});
        DmxEngineServices services = services_with(catalog_with_mode(SPOT_ATTRIBUTES));
        services.transports = transports::make_network_transports();
        services.send_clock = [this] { return now.load(); };
        engine = std::make_unique<DmxEngine>(services);
    }
    void TearDown() override {
        if (engine) engine->close();
        engine.reset();
        _artnet.reset();
        sacn::set_sacn_transport_options({});
    }
    void control_on(const std::string& protocol, int universe) {
        engine->set_network_cfg(J(std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "control_protocol": ")" +
                                  protocol + R"(", "control_universe": )" + std::to_string(universe) +
                                  R"(, "universes": []})"));
    }
    // Sends the packet until the control input shows `done`; false when it never does.
    bool send_until(const std::vector<uint8_t>& packet, uint16_t port,
                    const std::function<bool(const ControlInputStatus&)>& done, net::UdpSocket& from) {
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < end) {
            from.send_to(packet.data(), packet.size(), "127.0.0.1", port);
            const auto wait_end = std::chrono::steady_clock::now() + 20ms;
            while (std::chrono::steady_clock::now() < wait_end) {
                if (done(engine->get_control_input())) return true;
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            }
        }
        return done(engine->get_control_input());
    }

    std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 1000s};
    uint16_t artnet_port = 0;
    std::unique_ptr<DmxEngine> engine;

private:
    std::unique_ptr<test::ArtNetTestPort> _artnet;
};

TEST_F(ControlOnTheWire, ArtNetUniverseZeroKeepsEveryChannelAShortPacketDoesNotCarry) {
    control_on("artnet", 0);
    EXPECT_EQ(engine->get_control_input().state, State::Waiting);
    net::UdpSocket desk;
    std::vector<uint8_t> frame(512, 0);
    frame[0] = 100;
    frame[4] = 255;
    ASSERT_TRUE(send_until(
        art_dmx(frame, 0), artnet_port,
        [](const ControlInputStatus& s) { return s.channels == 512 && s.frame[4] == 255; }, desk));
    EXPECT_EQ(engine->get_control_input().state, State::Receiving);
    EXPECT_EQ(engine->get_control_input().source, "127.0.0.1");
    // Another universe is not the control universe.
    std::vector<uint8_t> other(512, 9);
    desk.send_to(art_dmx(other, 1).data(), art_dmx(other, 1).size(), "127.0.0.1", artnet_port);

    // A packet of Length 2 sets channels 1 and 2 only.
    ASSERT_TRUE(send_until(
        art_dmx({7, 8}, 0), artnet_port, [](const ControlInputStatus& s) { return s.frame[0] == 7; }, desk));
    const ControlInputStatus status = engine->get_control_input();
    EXPECT_EQ(status.frame[1], 8);
    EXPECT_EQ(status.frame[4], 255);
    EXPECT_EQ(status.channels, 512);
    ASSERT_TRUE(engine->get_control_frame());
    EXPECT_EQ((*engine->get_control_frame())[4], 255);
}

TEST_F(ControlOnTheWire, OnlyTheHigherSacnSourceDrivesUntilItTimesOut) {
    test::LogCapture log;
    control_on("sacn", 10);
    net::UdpSocket desk, backup, probe;
    const auto top = e131(std::vector<uint8_t>(512, 200), 10, 0xA1, 150);
    ASSERT_TRUE(send_until(
        top, SACN_PORT, [](const ControlInputStatus& s) { return s.frame[0] == 200; }, desk));

    // The backup at priority 50 is heard but drives nothing.
    const auto low = e131(std::vector<uint8_t>(512, 50), 10, 0xB2, 50);
    ASSERT_TRUE(send_until(
        low, SACN_PORT, [](const ControlInputStatus& s) { return s.sources == 2; }, backup));
    EXPECT_EQ(engine->get_control_input().frame[0], 200);
    EXPECT_EQ(engine->get_control_input().source, "desk 161");
    // Said on the receiving thread once its table is updated, so a moment after the status shows it.
    const std::string second = "DmxEngine: control sACN universe 10: a second source, desk 178 (priority 50), sends "
                               "too; only desk 161 (priority 150) drives it";
    EXPECT_TRUE(test::wait_for([&] { return log.contains(second); }));
    EXPECT_EQ(log.count(second), 1);
    // A 1-slot packet of the top source leaves the other 511 channels as they were.
    ASSERT_TRUE(send_until(
        e131({201}, 10, 0xA1, 150), SACN_PORT, [](const ControlInputStatus& s) { return s.frame[0] == 201; },
        desk));
    EXPECT_EQ(engine->get_control_input().frame[1], 200);

    // The top source goes silent. Just before its time-out the backup still drives nothing: a third,
    // lower source appearing after the backup's packet shows that packet was taken in.
    const auto silent_from = now.load();
    now = silent_from + ControlUniverse::SACN_SOURCE_TIMEOUT - 1ms;
    backup.send_to(low.data(), low.size(), "127.0.0.1", SACN_PORT);
    ASSERT_TRUE(send_until(
        e131({1}, 10, 0xC3, 10), SACN_PORT, [](const ControlInputStatus& s) { return s.sources == 3; },
        probe));
    EXPECT_EQ(engine->get_control_input().frame[0], 201);
    EXPECT_EQ(engine->get_control_input().state, State::Receiving);

    // At the time-out the source is lost and the backup's next packet takes control.
    now = silent_from + ControlUniverse::SACN_SOURCE_TIMEOUT;
    EXPECT_EQ(engine->get_control_input().state, State::Lost);
    ASSERT_TRUE(send_until(
        low, SACN_PORT, [](const ControlInputStatus& s) { return s.frame[0] == 50; }, backup));
    EXPECT_EQ(engine->get_control_input().state, State::Receiving);
    EXPECT_EQ(engine->get_control_input().source, "desk 178");
}

// Seventeen priority-50 sources flood the control universe while the priority-150 console pauses for
// 3 s: when it sends again, it drives at once, however full the table of sources is.
TEST_F(ControlOnTheWire, AFloodOfLowSourcesNeverLocksOutTheConsole) {
    test::LogCapture log;
    control_on("sacn", 10);
    net::UdpSocket desk, flood;
    ASSERT_TRUE(send_until(
        e131(std::vector<uint8_t>(512, 200), 10, 0xA1, 150), SACN_PORT,
        [](const ControlInputStatus& s) { return s.frame[0] == 200; }, desk));
    const auto send_flood = [&] {
        for (uint8_t cid = 1; cid <= 17; ++cid) {
            const auto packet = e131(std::vector<uint8_t>(512, 0), 10, cid, 50);
            flood.send_to(packet.data(), packet.size(), "127.0.0.1", SACN_PORT);
        }
    };
    const auto flood_until = [&](const std::function<bool(const ControlInputStatus&)>& done) {
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < end) {
            send_flood();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (done(engine->get_control_input())) return true;
        }
        return false;
    };
    ASSERT_TRUE(flood_until([](const ControlInputStatus& s) { return s.sources == 16; }));
    EXPECT_EQ(engine->get_control_input().source, "desk 161");
    EXPECT_TRUE(test::wait_for([&] { return log.contains("16 sources already send, the most it follows"); }));

    // The console pauses for 3 s; the flood goes on, fills its place and drives as a backup.
    now = now.load() + 3s;
    ASSERT_TRUE(flood_until([](const ControlInputStatus& s) {
        return s.state == State::Receiving && s.source != "desk 161" && s.sources == 16;
    }));
    EXPECT_EQ(engine->get_control_input().frame[0], 0);
    // Back: its first packets take control, well within one source time-out.
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(send_until(
        e131(std::vector<uint8_t>(512, 201), 10, 0xA1, 150), SACN_PORT,
        [](const ControlInputStatus& s) { return s.state == State::Receiving && s.frame[0] == 201; }, desk));
    EXPECT_LT(std::chrono::steady_clock::now() - back, ControlUniverse::SACN_SOURCE_TIMEOUT);
    for (int round = 0; round < 10; ++round) {
        send_flood();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(engine->get_control_input().source, "desk 161");
    EXPECT_EQ(engine->get_control_input().frame[0], 201);
}

// A visualiser's preview stream at the top priority, on the control universe and on a merge input
// universe: it drives neither, before a console is there or beside one.
TEST_F(ControlOnTheWire, PreviewDataDrivesNeitherTheControlNorTheMergeInput) {
    engine->set_network_cfg(J(std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "control_protocol": "sacn",
        "control_universe": 10, "universes": [
        {"enabled": true, "direction": "in", "protocol": "sacn", "local_universe": 1, "protocol_universe": 20},
        {"enabled": true, "direction": "in", "protocol": "sacn", "local_universe": 2, "protocol_universe": 21}]})"));
    net::UdpSocket visualiser, desk;
    const auto preview = [](int universe) {
        return e131(std::vector<uint8_t>(512, 9), universe, 0xE1, 200, sacn::OPTION_PREVIEW_DATA);
    };
    // Sends the previews, then a probe from the same socket on the other merge universe: once the
    // probe is stored, the previews before it have been handled.
    std::uint8_t probe_value = 0;
    const auto previews_then_probe = [&] {
        ++probe_value;
        for (int universe : {10, 20}) {
            const auto packet = preview(universe);
            visualiser.send_to(packet.data(), packet.size(), "127.0.0.1", SACN_PORT);
        }
        const auto probe = e131({probe_value}, 21, 0xE2, 100);
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < end) {
            visualiser.send_to(probe.data(), probe.size(), "127.0.0.1", SACN_PORT);
            const auto frames = engine->get_input_frames({2});
            if (frames.count(2) && frames.at(2)[0] == probe_value) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return false;
    };

    ASSERT_TRUE(previews_then_probe());
    EXPECT_EQ(engine->get_control_input().state, State::Waiting);
    EXPECT_EQ(engine->get_control_input().sources, 0);
    EXPECT_FALSE(engine->get_input_frames({1}).count(1));

    // The console drives both; previews after its packets change nothing.
    const auto live_control = e131(std::vector<uint8_t>(512, 77), 10, 0xA1, 100);
    const auto live_merge = e131(std::vector<uint8_t>(512, 78), 20, 0xA1, 100);
    desk.send_to(live_merge.data(), live_merge.size(), "127.0.0.1", SACN_PORT);
    ASSERT_TRUE(send_until(
        live_control, SACN_PORT, [](const ControlInputStatus& s) { return s.frame[0] == 77; }, desk));
    for (int round = 0; round < 3; ++round) {
        desk.send_to(live_merge.data(), live_merge.size(), "127.0.0.1", SACN_PORT);
        desk.send_to(live_control.data(), live_control.size(), "127.0.0.1", SACN_PORT);
        ASSERT_TRUE(previews_then_probe());
        const ControlInputStatus status = engine->get_control_input();
        EXPECT_EQ(status.state, State::Receiving);
        EXPECT_EQ(status.source, "desk 161");
        EXPECT_EQ(status.frame[0], 77);
        EXPECT_EQ(status.sources, 1);
        const auto merged = engine->get_input_frames({1});
        ASSERT_TRUE(merged.count(1));
        EXPECT_EQ(merged.at(1)[0], 78);
    }
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
