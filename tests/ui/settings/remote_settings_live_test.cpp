// The remote settings bridge over a real remote tracker server on 127.0.0.1: a client that logs in
// with the password shows in the status, the summary and the client list, and going away empties
// them again.
#include <gtest/gtest.h>

#include "../../remote/server_test_support.h"
#include "core/json.h"
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"

namespace spotwright::ui::qml_shell {
namespace {

using namespace server_test;

TEST(RemoteSettingsLive, AClientThatLogsInShowsOnThePage) {
    qml_shell::detail::reset_nic_cache();
    Harness h;
    h.server->set_security(4, "s3cret pass");
    ASSERT_TRUE(h.start());
    // What the workspace hands over: the server's record with the section's view of the rest.
    auto supplier = [&] {
        core::JsonObject record = h.server->diagnostics();
        record["name"] = "FOH";
        return core::Json(std::move(record));
    };
    RemoteSettingsBridge bridge(
        core::parse_json(
            R"({"enabled": true, "name": "FOH", "password": "s3cret pass", "bind_ip": "127.0.0.1"})"),
        supplier);
    // The endpoint the server reports (the test listener binds a free port for it).
    const auto [host, port] = h.server->endpoint();
    const std::string endpoint = host + ":" + std::to_string(port);
    EXPECT_EQ(bridge.statusText().toStdString(), "Status: listening as 'FOH' on " + endpoint);
    EXPECT_EQ(bridge.summaryText(), u"Clients: 0/4 | Auth: on | Video: Mid (Q:78% W:960 FPS:25)"_qs);

    {
        Session client(h.port(), "Operator", "s3cret pass", false);
        ASSERT_TRUE(wait_for([&] {
            bridge._refresh_diagnostics();
            return bridge._model()->rowCount() == 1 && bridge._model()->rows()[0].auth == u"ok"_qs;
        }));
        EXPECT_EQ(bridge.summaryText(), u"Clients: 1/4 | Auth: on | Video: Mid (Q:78% W:960 FPS:25)"_qs);
        EXPECT_EQ(bridge._model()->rows()[0].tracker, u"-"_qs);
    }
    ASSERT_TRUE(wait_for([&] {
        bridge._refresh_diagnostics();
        return bridge._model()->rowCount() == 0;
    }));
    EXPECT_TRUE(bridge.summaryText().startsWith(u"Clients: 0/4"_qs));

    h.server->stop();
    bridge._refresh_diagnostics();
    EXPECT_TRUE(bridge.statusText().startsWith(u"Status: starting… as 'FOH' on 127.0.0.1:"_qs))
        << bridge.statusText().toStdString();
    while (qml_shell::NicFetcher::live_count() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qml_shell::detail::reset_nic_cache();
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
