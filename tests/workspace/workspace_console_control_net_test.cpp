// A console in control of a workspace on the program's services, inside the test namespace
// (scripts/netns): the console sends ArtDmx on the control universe, Art-Net universe 0, from
// outside; its bindings drive their targets, the DMX Remotes page offers Learn, the status bar and
// the bound controls say that the console holds them and, once it has gone, that it is gone. The
// engine's send clock is injected and frozen, so the console's silence is the test's to decide.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>

#include "dmx/engine/control_universe.h"
#include "net/udp_socket.h"
#include "project_io/container.h"
#include "support/artnet_test_port.h"
#include "support/log_capture.h"
#include "support/server_workspace_test_support.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/home_panels/home_selected_fixture_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/settings/external_mappings_bridge.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/models/home_selected_fixture_model.h"
#include "ui/qml_shell/models/network_config.h"

namespace spotwright::test::workspace {
namespace {

using namespace std::chrono_literals;
namespace qs = ui::qml_shell;

constexpr const char* V0_IP = "10.200.0.1";

// A dimmer with 16-bit intensity, patched as fixture 1; a preset that puts it on tracker A; DMX
// input on, with channel 3 on its intensity, 4 on its pan offset and 5 on the preset; the control
// input on Art-Net universe 0, and `rows` as the universe rows.
Json console_project(const std::string& rows = "[]") {
    return core::parse_json(
        std::string(R"({"app": "spotwright", "schema_version": 2,
      "network": {"nic_name": "v0", "bind_ip": ")") +
        V0_IP + R"(", "control_protocol": "artnet", "control_universe": 0, "universes": )" + rows +
        R"(},
      "fixture_library": [{"fixture_type_id": "dimmer16", "manufacturer": "Show", "model": "Dimmer",
        "modes": [{"name": "Default", "channels": 2,
                   "attributes": [{"attr": "intensity", "coarse": 1, "fine": 2, "default": 0}]}]}],
      "patch": {"fixtures": [{"fixture_id": "1", "name": "Front", "fixture_type_id": "dimmer16",
        "mode_name": "Default", "channels": 2, "patch_universe": 1, "patch_channel": 1}]},
      "tracking": {"trackers": ["A", "B"], "assignments": {},
        "presets": [{"preset_id": "P", "name": "Warm", "mapping": {"1": "A"}}]},
      "external_mappings": {"dmx_in": {"enabled": true, "bindings": [
        {"target": {"type": "fixture_attr", "fixture_id": "1", "attr": "intensity"},
         "input": {"kind": "dmx", "channel": 3}},
        {"target": {"type": "fixture_offset", "fixture_id": "1", "offset": "pan_offset"},
         "input": {"kind": "dmx", "channel": 4}},
        {"target": {"type": "preset", "preset_id": "P", "name": "Warm"},
         "input": {"kind": "dmx", "channel": 5}}]}}})");
}

std::vector<std::uint8_t> art_dmx(const std::vector<std::uint8_t>& data) {
    return art_dmx_of(data, 0);
}

class ConsoleInControl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        qs::detail::reset_nic_cache();
        core::fixture_catalog::clear_session_fixtures();
        // Art-Net on an ephemeral port, held open for the test, so this runs beside the others.
        _artnet = std::make_unique<ArtNetTestPort>(V0_IP);
        port = _artnet->port();
        ServerWorkspaceServices services = spotwright::workspace::make_program_workspace_services();
        services.dialogs = dialogs.dialogs();
        services.dmx.send_clock = [this] { return now.load(); };
        workspace = std::make_unique<ServerQmlWorkspace>(qApp, std::move(services));
    }
    void TearDown() override {
        if (workspace) workspace->shutdown();
        workspace.reset();
        wait_for([] { return qs::NicFetcher::live_count() == 0; }, 20s);
        _artnet.reset();
        qs::detail::reset_nic_cache();
        core::fixture_catalog::clear_session_fixtures();
    }
    bool open(const Json& project) {
        const auto path = home.root() / "console.spw";
        write_file(path, project_io::container::encode(core::dump_json(project)));
        return workspace->open_project_file(path);
    }
    template <class Bridge>
    Bridge* published(const char* name) const {
        for (const auto& [key, value] : workspace->context_properties()) {
            if (key == QLatin1String(name)) return qobject_cast<Bridge*>(value.template value<QObject*>());
        }
        return nullptr;
    }
    // Sends the packet until `done` holds; false when it never does.
    bool send_until(const std::vector<std::uint8_t>& packet, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end) {
            desk.send_to(packet.data(), packet.size(), "127.0.0.1", port);
            if (wait_for(done, 40ms)) return true;
        }
        return false;
    }
    // Runs the mappings' polls for a while (each 33 ms).
    void polls(int count) {
        wait_for([] { return false; }, std::chrono::milliseconds(40 * count));
    }
    Json tracking(const char* key) const { return workspace->home->export_tracking_section().at(key); }
    std::int64_t intensity() const {
        return tracking("fixture_controls").at("1").at("attrs").at("intensity").at("value").as_int();
    }

    TempHome home;
    ScriptedDialogs dialogs;
    std::atomic<std::chrono::steady_clock::time_point> now{std::chrono::steady_clock::time_point{} + 1000s};
    std::uint16_t port = 0;
    net::UdpSocket desk;
    std::unique_ptr<ServerQmlWorkspace> workspace;

private:
    std::unique_ptr<ArtNetTestPort> _artnet;
};

TEST_F(ConsoleInControl, ArtNetUniverseZeroDrivesItsBindingsAndTheOperatorSeesWhenTheConsoleHasGone) {
    ASSERT_TRUE(open(console_project()));
    // The DMX Remotes page gets Art-Net universe 0 as a control universe, so it offers Learn.
    workspace->openDmxRemotes();
    auto* remotes = published<qs::ExternalMappingsBridge>("externalMappingsBridge");
    ASSERT_NE(remotes, nullptr);
    EXPECT_EQ(remotes->dmxMappingProtocol(), u"artnet"_qs);
    EXPECT_EQ(remotes->dmxMappingUniverse(), 0);
    workspace->home->tracking_settings->set_current_fixture("1", u"Front"_qs, std::nullopt);
    workspace->home->fixture_info_panel->set_fixture(
        workspace->project.get_section("patch").at("fixtures").at(0));
    auto* runtime = published<qs::ServerRuntimeBridge>("serverRuntimeBridge");
    auto* offsets = published<qs::TrackingSettingsBridge>("trackingSettingsBridge");
    auto* sliders = published<qs::SelectedFixtureBridge>("selectedFixtureBridge");
    ASSERT_TRUE(runtime && offsets && sliders);
    EXPECT_TRUE(wait_for([&] { return runtime->dmxControlState() == u"waiting"_qs; }));

    // Byte 100 is 50 of 127: intensity 25801 of 65535. The preset fires on its rising edge.
    std::vector<std::uint8_t> frame(512, 0);
    frame[2] = 100;
    frame[3] = 255;
    frame[4] = 255;
    ASSERT_TRUE(send_until(art_dmx(frame), [&] { return intensity() == 25801; })) << intensity();
    EXPECT_EQ(tracking("assignments"), core::parse_json(R"({"1": "A"})"));
    ASSERT_TRUE(wait_for([&] { return offsets->panOffset() == 2500; }));
    EXPECT_EQ(runtime->dmxControlState(), u"receiving"_qs);
    EXPECT_EQ(runtime->dmxControlText(),
              u"Receiving Art-Net universe 0 from 127.0.0.1: the console holds 2 targets."_qs);
    EXPECT_EQ(offsets->panOffsetHold(), u"DMX 4"_qs);
    const qs::SelectedFixtureAttrModel& attrs = sliders->std_model();
    EXPECT_EQ(attrs.data(attrs.index(0), qs::SelectedFixtureAttrModel::ConsoleHoldRole).toString(),
              u"DMX 3"_qs);

    // What the console holds does not move for the operator, not even for the one frame before the
    // console's next: the offset's step and the intensity's slider and reset are refused.
    const auto output_intensity = [&] {
        const dmx::engine::DmxFrame out = workspace->dmx_engine->_build_local_frames().at(1);
        return out[0] << 8 | out[1];
    };
    ASSERT_EQ(output_intensity(), 25801);
    offsets->onPanOffset(2499);
    offsets->onPanReset();
    EXPECT_EQ(offsets->panOffset(), 2500);
    sliders->onSliderMoved(u"intensity"_qs, 100);
    EXPECT_EQ(output_intensity(), 25801);
    sliders->onDoubleClickReset(u"intensity"_qs);
    EXPECT_EQ(output_intensity(), 25801);
    EXPECT_EQ(intensity(), 25801);

    // The operator moves the fixture to tracker B. A packet of Length 2 then the console's full frames
    // again: the preset's channel never read 0, so it does not fire again, and the intensity holds.
    published<qs::TopologyBridge>("homeTopologyBridge")->assignFixture(u"1"_qs, u"B"_qs);
    ASSERT_EQ(tracking("assignments"), core::parse_json(R"({"1": "B"})"));
    ASSERT_TRUE(send_until(art_dmx({9, 9}),
                           [&] { return workspace->dmx_engine->get_control_input().frame[0] == 9; }));
    polls(3);
    EXPECT_EQ(intensity(), 25801);
    ASSERT_TRUE(
        send_until(art_dmx(frame), [&] { return workspace->dmx_engine->get_control_input().frame[0] == 0; }));
    polls(3);
    EXPECT_EQ(tracking("assignments"), core::parse_json(R"({"1": "B"})"));
    EXPECT_EQ(intensity(), 25801);

    // The console falls silent for Art-Net's source time-out: it is gone, says so, and no longer
    // overrides the operator.
    now = now.load() + dmx::engine::ControlUniverse::ARTNET_SOURCE_TIMEOUT;
    ASSERT_TRUE(wait_for([&] { return runtime->dmxControlState() == u"lost"_qs; }));
    EXPECT_FALSE(runtime->dmxControlLostSince().isEmpty());
    EXPECT_TRUE(runtime->dmxControlText().startsWith(u"Source lost since "_qs))
        << runtime->dmxControlText().toStdString();
    EXPECT_EQ(offsets->panOffsetHold(), QString());
    EXPECT_EQ(attrs.data(attrs.index(0), qs::SelectedFixtureAttrModel::ConsoleHoldRole).toString(),
              QString());
    offsets->onPanOffset(-300);
    polls(3);
    EXPECT_EQ(offsets->panOffset(), -300);
}

// What the console drives is no edit of the show: a show just opened stays saved, with nothing to
// undo, through the console's first packet, its preset, its offset and its intensity, and an edit
// of the operator's afterwards is the one step there is.
TEST_F(ConsoleInControl, ConsoleInputMarksNoShowUnsavedAndMakesNoUndoStep) {
    ASSERT_TRUE(open(console_project()));
    auto* runtime = published<qs::ServerRuntimeBridge>("serverRuntimeBridge");
    auto* offsets = published<qs::TrackingSettingsBridge>("trackingSettingsBridge");
    ASSERT_TRUE(runtime && offsets);
    ASSERT_FALSE(workspace->project.dirty());
    ASSERT_FALSE(workspace->canUndo());
    std::vector<std::uint8_t> frame(512, 0);
    frame[2] = 100;
    frame[3] = 200;
    frame[4] = 255;
    ASSERT_TRUE(send_until(art_dmx(frame), [&] { return intensity() == 25801; })) << intensity();
    ASSERT_TRUE(wait_for([&] { return tracking("assignments") == core::parse_json(R"({"1": "A"})"); }));
    polls(3);
    // The console moves its faders: still nothing to save.
    frame[2] = 120;
    frame[3] = 60;
    ASSERT_TRUE(send_until(art_dmx(frame), [&] { return intensity() != 25801; }));
    polls(3);
    EXPECT_FALSE(workspace->project.dirty());
    EXPECT_FALSE(workspace->canUndo()) << workspace->undo_stack()->undo_name().toStdString();

    // The operator's own edit is one.
    published<qs::TopologyBridge>("homeTopologyBridge")->assignFixture(u"1"_qs, u"B"_qs);
    polls(2);
    EXPECT_TRUE(workspace->project.dirty());
    EXPECT_TRUE(workspace->canUndo());
}

// Console and program both on Art-Net universe 0: said in the log when the project opens, and on
// the Network page where the universe is chosen.
TEST_F(ConsoleInControl, AControlUniverseTheProgramAlsoSendsOnIsToldInTheLogAndOnTheNetworkPage) {
    LogCapture log;
    ASSERT_TRUE(open(console_project(R"([{"name": "Rig", "enabled": true, "direction": "out",
        "protocol": "artnet", "mode": "broadcast", "local_universe": 1, "amount": 1, "protocol_universe": 0}])")));
    EXPECT_EQ(log.count("DmxEngine: control universe Art-Net 0 is also sent by output row(s) [Rig]"), 1);
    workspace->openNetwork();
    auto* page = published<qs::NetworkBridge>("networkBridge");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(
        page->controlSharing(),
        u"Control input: Art-Net universe 0 is also sent by output row \"Rig\" \u2014 the console's control "
        u"data and this program's output meet on it; its own output is not read as input."_qs);
    EXPECT_FALSE(page->hasConflicts());
}

}  // namespace
}  // namespace spotwright::test::workspace
