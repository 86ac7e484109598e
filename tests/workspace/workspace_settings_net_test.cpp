// The settings pages of a workspace on the program's services, on the test namespace's interfaces
// (scripts/netns): a universe row saved through the network page's bridge leaves on the wire as the
// row says, and the remote settings saved through their page's bridge start the server on the fixed
// control port, whose logged-in client shows on the page, and the discovery advert on the chosen
// interface. Wireshark on v1, the far end of the veth pair, shows what went out.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <optional>

#include "dmx/sacn/sacn.h"
#include "remote/protocol.h"
#include "support/raw_client.h"
#include "support/server_workspace_test_support.h"
#include "support/tshark.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"
#include "ui/qml_shell/models/network_config.h"
#include "ui/qml_shell/pages/shell_host.h"

namespace spotwright::test::workspace {
namespace {

using namespace std::chrono_literals;
namespace qs = ui::qml_shell;

constexpr const char* V0_IP = "10.200.0.1";

// Picks v0 on a settings page's interface list once its fetch has listed it; fails if it never does.
template <class Page>
void select_v0(Page& page) {
    const QString wanted = QStringLiteral("v0 — ") + V0_IP;
    int row = -1;
    wait_for([&] {
        row = static_cast<int>(page.nicNames().toStringList().indexOf(wanted));
        return row >= 0;
    });
    ASSERT_GE(row, 0) << page.nicNames().toStringList().join(u", ").toStdString();
    page.selectNic(row);
}

// A workspace on the program's services (real DMX transports, remote server, discovery broadcaster
// and interface list) with scripted file dialogs.
class SettingsOnTheWire : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        ui::qml_shell::detail::reset_nic_cache();
        core::fixture_catalog::clear_session_fixtures();
    }
    void TearDown() override {
        if (workspace) workspace->shutdown();
        workspace.reset();
        wait_for([] { return ui::qml_shell::NicFetcher::live_count() == 0; }, 20s);
        ui::qml_shell::detail::reset_nic_cache();
        core::fixture_catalog::clear_session_fixtures();
    }
    void start_workspace() {
        ServerWorkspaceServices services = spotwright::workspace::make_program_workspace_services();
        services.dialogs = dialogs.dialogs();
        workspace = std::make_unique<ServerQmlWorkspace>(qApp, std::move(services));
    }
    QObject* published(const char* name) const {
        for (const auto& [key, value] : workspace->context_properties()) {
            if (key == QLatin1String(name)) return value.value<QObject*>();
        }
        return nullptr;
    }

    TempHome home;
    ScriptedDialogs dialogs;
    std::unique_ptr<ServerQmlWorkspace> workspace;
};

class NetworkPageOnTheWire : public SettingsOnTheWire {
protected:
    void TearDown() override {
        SettingsOnTheWire::TearDown();
        dmx::sacn::set_sacn_transport_options({});
    }
};

TEST_F(NetworkPageOnTheWire, ASavedSacnRowGoesOutOnTheChosenInterfaceAtItsUniverseAndPriority) {
    constexpr std::uint16_t port = 55832;  // no other test sends sACN here
    dmx::sacn::set_sacn_transport_options({.port = port, .clock = {}});
    start_workspace();
    workspace->openNetwork();
    auto* page = qobject_cast<qs::NetworkBridge*>(published("networkBridge"));
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(select_v0(*page));
    page->addUniverse();
    page->setUniverseField(0, QStringLiteral("protocol"), QStringLiteral("sacn"));
    page->setUniverseField(0, QStringLiteral("protocol_universe"), 7);
    page->setUniverseField(0, QStringLiteral("priority"), 150);
    ASSERT_FALSE(page->hasConflicts()) << page->conflictMessage().toStdString();

    TsharkCapture capture(QStringLiteral("v1"),
                          {"-f", QString("udp port %1").arg(port), "--enable-heuristic", "acn", "-o",
                           "acn.dmx_enable:TRUE", "-Y", "acn.dmx.universe"},
                          {"ip.src", "acn.dmx.universe", "acn.dmx.priority"}, 4);
    ASSERT_TRUE(capture.ready()) << capture.errors().toStdString();
    page->save();
    EXPECT_EQ(workspace->project.get_section("network").at("bind_ip"), Json(V0_IP));
    while (capture.running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    const auto rows = capture.rows();
    ASSERT_FALSE(rows.empty()) << capture.errors().toStdString();
    for (const auto& packet : rows) EXPECT_EQ(packet, (QList<QByteArray>{V0_IP, "7", "150"}));
}

// Listens on the fixed control port 43992 on all interfaces: registered under that port's CTest
// resource lock, so no other test holds the port meanwhile.
class RemotePageOnPort43992 : public SettingsOnTheWire {};

TEST_F(RemotePageOnPort43992, ASavedServerAdmitsAClientShowsItOnThePageAndAdvertisesOnTheInterface) {
    constexpr const char* PASSWORD = "booth pass";
    start_workspace();
    workspace->openRemoteSettings();
    auto* page = qobject_cast<qs::RemoteSettingsBridge*>(published("remoteSettingsBridge"));
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(select_v0(*page));
    page->setEnabled(true);
    page->setName(QStringLiteral("FOH"));
    page->setPassword(QString::fromLatin1(PASSWORD));

    // The adverts to the discovery port that reach v1: source, destination and payload.
    TsharkCapture adverts(QStringLiteral("v1"),
                          {"-f", QString("udp dst port %1").arg(remote::DISCOVERY_PORT), "-d",
                           QString("udp.port==%1,data").arg(remote::DISCOVERY_PORT)},
                          {"ip.src", "ip.dst", "data.data"}, 6);
    ASSERT_TRUE(adverts.ready()) << adverts.errors().toStdString();
    page->save();
    const Json saved = workspace->project.get_section("remote");
    EXPECT_EQ(saved.at("bind_ip"), Json(V0_IP));
    EXPECT_EQ(saved.at("password"), Json(PASSWORD));

    RawClient client(remote::CONTROL_PORT);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.line().has_value()) << "no greeting";
    client.send(remote::encode_line(remote::make_hello_message("client", PASSWORD, "Follow 1")));
    const std::optional<std::string> reply = client.line();
    ASSERT_TRUE(reply.has_value());
    const std::optional<JsonObject> ack = remote::decode_line(*reply);
    ASSERT_TRUE(ack.has_value()) << *reply;
    EXPECT_EQ(ack->at("type"), Json("ack"));

    // The page's own diagnostics ticks pick the client up.
    const bool shown = wait_for([page] {
        return page->_model()->rowCount() == 1 && page->_model()->rows()[0].auth == QStringLiteral("ok");
    });
    EXPECT_TRUE(shown) << page->_model()->rowCount();
    EXPECT_EQ(page->statusText(), QStringLiteral("Status: listening as 'FOH' on 0.0.0.0:43992"));
    EXPECT_TRUE(page->summaryText().startsWith(QStringLiteral("Clients: 1/4 | Auth: on")))
        << page->summaryText().toStdString();

    while (adverts.running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Another test in the namespace may advertise on the same port meanwhile: look at ours only.
    int ours = 0;
    for (const auto& packet : adverts.rows()) {
        ASSERT_EQ(packet.size(), 3);
        const Json advert = core::parse_json(QByteArray::fromHex(packet[2]).toStdString());
        if (!advert.is_object() || advert.find("name") == nullptr || advert.at("name") != Json("FOH"))
            continue;
        ++ours;
        EXPECT_EQ(packet[0], V0_IP);
        EXPECT_EQ(packet[1], "10.200.0.255");
        EXPECT_EQ(advert.at("host"), Json(V0_IP));
        EXPECT_EQ(advert.at("control_port"), Json(43992));
    }
    EXPECT_GT(ours, 0) << adverts.errors().toStdString();
}

}  // namespace
}  // namespace spotwright::test::workspace
