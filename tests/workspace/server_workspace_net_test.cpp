// A project opened in a workspace on the program's services sends its DMX: the Art-Net row on
// 10.200.0.1 carries the patched fixture's stored controls, as Wireshark decodes them on the far end
// of the veth pair; after shutdown nothing more leaves.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "project_io/container.h"
#include "support/home_net_test_support.h"
#include "support/server_workspace_test_support.h"

namespace spotwright::test::workspace {
namespace {

using home::ArtDmxCapture;
using home::BIND_IP;

// Adds nothing to its base; the derived name gives these tests a suite of their own, with `port`
// still inherited.
class WorkspaceOnTheWire : public home::HomeOnTheWire {};

TEST_F(WorkspaceOnTheWire, AnOpenedProjectSendsItsStoredControlsUntilShutdown) {
    TempHome temp;
    // The session catalog is not owned by this test's objects, so it is emptied here as well as at
    // the end: an earlier test may have left entries.
    core::fixture_catalog::clear_session_fixtures();
    ScriptedDialogs dialogs;
    ServerWorkspaceServices services = spotwright::workspace::make_program_workspace_services();
    // Must be set before the services are moved into the workspace on the next line.
    services.dialogs = dialogs.dialogs();
    ServerQmlWorkspace workspace(qApp, std::move(services));

    JsonObject data = project_io::Project::new_empty().data();
    data.set("network", core::parse_json(std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "universes": [
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "destination_ip": "",
         "local_universe": 1, "protocol_universe": 0, "amount": 1}]})"));
    data.set("patch", patch_of({"dim"}));
    data.set("fixture_library", JsonArray{dimmer_type("dim")});
    // 171 is 0xAB (10 * 16 + 11), the byte looked for on the wire.
    data.set("tracking", core::parse_json(R"({"fixture_controls": {"1": {"attrs": {
        "dimmer": {"value": 171, "invert": false}}}}})"));
    const auto file = temp.root() / "wire.spw";
    write_file(file, project_io::container::encode(core::dump_json(Json(std::move(data)))));

    ArtDmxCapture capture(port, 3);
    ASSERT_TRUE(capture.started()) << capture.log().toStdString();
    // The answer is queued first because fileOpen() asks for the path during the call.
    dialogs.open_answers.push_back(qstr(file));
    ASSERT_TRUE(workspace.fileOpen());
    while (capture.running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QByteArrayList packets = capture.packets();
    ASSERT_FALSE(packets.isEmpty()) << capture.log().toStdString();
    // Two hex digits are one byte, the first channel. The last packet is read, since earlier ones
    // may predate the loaded controls.
    EXPECT_EQ(packets.back().left(2).toStdString(), "ab");

    workspace.shutdown();
    ArtDmxCapture after(port, 2);
    // Without this check a capture that never ran would also show no packets, and the test would
    // pass for nothing.
    ASSERT_TRUE(after.started()) << after.log().toStdString();
    while (after.running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(after.packets().isEmpty());
    core::fixture_catalog::clear_session_fixtures();
}

}  // namespace
}  // namespace spotwright::test::workspace
