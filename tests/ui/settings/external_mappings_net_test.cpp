// A lighting console drives the show through the DMX control universe: the workspace on the program's
// services listens for Art-Net universe 9 on 10.200.0.1 and sends universe 1; a console on 10.200.0.2
// sends ArtDmx. Channel 1 sets the tracked fixture's pan offset, which moves its pan bytes on the wire
// (Wireshark's Art-Net dissector on v1); channel 2 recalls a preset once as it rises; a console at
// rest changes nothing in the tracking section.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QSignalSpy>
#include <QUdpSocket>
#include <chrono>

#include "external/mappings/mappings_controller.h"
#include "project_io/container.h"
#include "support/demo_project.h"
#include "support/home_net_test_support.h"
#include "support/server_workspace_test_support.h"

namespace spotwright::test::workspace {
namespace {

using home::ArtDmxCapture;
using home::BIND_IP;
using namespace std::chrono_literals;

constexpr const char* CONSOLE_IP = "10.200.0.2";

// One ArtDmx packet of 512 channels for the 15-bit port-address `universe`.
QByteArray art_dmx(int universe, std::uint8_t sequence, const std::vector<std::pair<int, int>>& channels) {
    QByteArray packet("Art-Net", 8);
    packet.append(char(0x00)).append(char(0x50));  // OpDmx, little-endian
    packet.append(char(0)).append(char(14));       // protocol version 14
    packet.append(char(sequence)).append(char(0));
    packet.append(char(universe & 0xff)).append(char((universe >> 8) & 0x7f));
    packet.append(char(0x02)).append(char(0x00));  // 512 channels
    QByteArray data(512, '\0');
    for (const auto& [channel, value] : channels) data[channel - 1] = char(value);
    return packet + data;
}

class ConsoleOnTheWire : public home::HomeOnTheWire {
protected:
    // Sends the frame a few times over a wide window, as a console repeats it, and lets the workspace
    // poll it.
    void send(const std::vector<std::pair<int, int>>& channels, std::chrono::milliseconds hold = 400ms) {
        const auto end = std::chrono::steady_clock::now() + hold;
        while (std::chrono::steady_clock::now() < end) {
            console.writeDatagram(art_dmx(9, ++sequence, channels), QHostAddress(BIND_IP), port);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 40);
        }
    }
    QUdpSocket console;
    std::uint8_t sequence = 0;
};

TEST_F(ConsoleOnTheWire, ChannelsDriveThePanOffsetOnTheWireAndRecallThePresetOnce) {
    TempHome temp;
    core::fixture_catalog::clear_session_fixtures();
    ScriptedDialogs dialogs;
    ServerWorkspaceServices services = spotwright::workspace::make_program_workspace_services();
    services.dialogs = dialogs.dialogs();
    ServerQmlWorkspace workspace(qApp, std::move(services));

    // The demo show, reduced to one calibrated spot tracked by "A" and a preset P that sends it to "B".
    const home::ProjectSections rig = home::one_fixture_project();
    JsonObject data = project_io::Project::new_empty().data();
    for (const auto& [key, value] : demo_project_sections()) data.set(key, value);
    data.set("network", core::parse_json(std::string(R"({"bind_ip": ")") + BIND_IP + R"(",
        "control_protocol": "artnet", "control_universe": 9, "universes": [
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "destination_ip": "",
         "local_universe": 1, "protocol_universe": 0, "amount": 1}]})"));
    // The demo show's remote server would hold the fixed control port that other tests listen on.
    data.set("remote", core::parse_json(R"({"enabled": false})"));
    data.set("patch", rig.patch);
    data.set("fixture_library", JsonArray{home::spot_fixture_type()});
    Json tracking = rig.tracking;
    tracking.as_object().set("trackers", core::parse_json(R"(["A", "B"])"));
    tracking.as_object().set("presets", core::parse_json(R"([{"preset_id": "P", "name": "P",
        "mapping": {"1": "B"}}])"));
    data.set("tracking", tracking);
    Json zones = rig.zones;
    zones.as_array()[0].as_object().set("canvas_z", 0);
    data.set("zones", zones);
    data.set("home_canvas", rig.home_canvas);
    data.set("external_mappings", core::parse_json(R"({"dmx_in": {"enabled": true, "bindings": [
        {"target": {"type": "fixture_offset", "fixture_id": "1", "offset": "pan_offset"},
         "input": {"kind": "dmx", "channel": 1}},
        {"target": {"type": "preset", "preset_id": "P", "name": "P"}, "input": {"kind": "dmx", "channel": 2}}]}})"));
    const auto file = temp.root() / "console.spw";
    write_file(file, project_io::container::encode(core::dump_json(Json(std::move(data)))));
    dialogs.open_answers.push_back(qstr(file));
    ASSERT_TRUE(workspace.fileOpen());
    ASSERT_TRUE(console.bind(QHostAddress(CONSOLE_IP), 0)) << console.errorString().toStdString();
    ASSERT_TRUE(workspace.external_mappings_controller->dmx_poll_active());

    const auto [pan, tilt] = home::acceptance_aim(0.35, 0.25);
    ASSERT_NE(pan, 0);
    // The pan bytes on v1 after the console holds channel 1 at `byte`: the tracker reports in again
    // and the fixture is aimed with the new offset.
    const auto pan_on_wire = [&](int byte) {
        send({{1, byte}});
        ArtDmxCapture capture(port, 2);
        EXPECT_TRUE(capture.started()) << capture.log().toStdString();
        emit workspace.home->canvas->tracker_moved("A", 0.35, 0.25);
        while (capture.running()) {
            console.writeDatagram(art_dmx(9, ++sequence, {{1, byte}}), QHostAddress(BIND_IP), port);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 40);
        }
        const QByteArrayList packets = capture.packets();
        return packets.isEmpty() ? std::string() : packets.back().left(4).toStdString();
    };
    struct Case {
        int byte;
        int offset;
    };
    for (const Case c : {Case{0, -2500}, Case{128, 20}, Case{255, 2500}}) {
        SCOPED_TRACE(c.byte);
        const std::string wire = pan_on_wire(c.byte);
        const std::string want = home::hex16(pan + c.offset);
        const std::string near = home::hex16(pan + c.offset + 1);
        EXPECT_TRUE(wire == want || wire == near) << wire << " for " << want;
    }

    QSignalSpy tracking_changes(workspace.home, &tracking::HomePage::tracking_changed);
    send({{1, 255}}, 600ms);  // at rest
    EXPECT_EQ(tracking_changes.count(), 0);

    // The rise recalls P: fixture 1 goes to B (the recall and the end of its fade each report the
    // tracking). Held above zero, the channel never recalls it again.
    send({{1, 255}, {2, 128}}, 800ms);
    EXPECT_GE(tracking_changes.count(), 1);
    EXPECT_EQ(workspace.project.get_section("tracking").at("assignments"), core::parse_json(R"({"1": "B"})"));
    tracking_changes.clear();
    send({{1, 255}, {2, 255}}, 800ms);
    EXPECT_EQ(tracking_changes.count(), 0);

    workspace.shutdown();
    core::fixture_catalog::clear_session_fixtures();
}

}  // namespace
}  // namespace spotwright::test::workspace
