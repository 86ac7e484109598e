// A show machine after a crash: the built program, killed while its show runs, offers the show again
// on the next start; with "Reopen the last show at start" on it comes back by itself, serving remote
// clients on the show's control port with nobody at it. Runs in the test namespace: the show's
// remote server advertises itself by broadcast.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <filesystem>

#include "core/start_preferences.h"
#include "project_io/project.h"
#include "server_process.h"
#include "support/free_port.h"

namespace spotwright::test {
namespace {

namespace fs = std::filesystem;

// The first line the server sends a new client (its hello), or empty when nothing listens.
std::string greeting(int port) {
    QTcpSocket client;
    client.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!client.waitForConnected(3000)) return {};
    if (!client.canReadLine() && !QTest::qWaitFor([&] { return client.canReadLine(); }, 5000)) return {};
    return client.readLine().toStdString();
}

void kill_server(QProcess& server) {
    server.kill();
    ASSERT_TRUE(server.waitForFinished(START_TIMEOUT_MS));
}

TEST(ServerReopen, AfterACrashTheShowIsOfferedAndWithTheSettingBackAndServingByItself) {
    ServerHome server_home;
    const int port = free_tcp_port();
    const fs::path show = server_home.home.root() / "shows" / "Tempest.spw";
    fs::create_directories(show.parent_path());
    {
        project_io::Project project = project_io::Project::new_empty();
        core::Json remote = project.get_section("remote");
        remote["enabled"] = core::Json(true);
        remote["bind_host"] = core::Json("127.0.0.1");
        remote["control_port"] = core::Json(port);
        remote["password"] = core::Json("booth");
        project.set_section("remote", remote);
        project.save(show);
    }
    const std::string loaded = "Project loaded: " + show.string();
    const auto windows = [&](int n) {
        return QTest::qWaitFor([&] { return server_home.count_in_logs(WINDOW_LOADED) == n; },
                               START_TIMEOUT_MS);
    };

    // The show runs from the command line, serving, and the program is killed.
    auto running = server_home.start({QString::fromStdString(show.string())});
    ASSERT_TRUE(server_home.wait_for_log(loaded)) << server_home.all_logs();
    // The show is open before the window loads.
    ASSERT_TRUE(windows(1));
    EXPECT_NE(greeting(port).find(R"("role":"server")"), std::string::npos);
    // The server answers before the show is written down as the last one: kill it only after.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto last = core::start_preferences::load_start_preferences().last_project;
            std::error_code error;
            return last && fs::equivalent(*last, show, error);
        },
        START_TIMEOUT_MS));
    kill_server(*running);

    // Setting off: the crash question offers the show beside the log export; nothing opens unasked.
    auto asked = server_home.start();
    ASSERT_TRUE(windows(2));
    EXPECT_TRUE(
        server_home.wait_for_log("Choice requested: Crash Recovery - Export Logs / Reopen Tempest.spw"));
    EXPECT_EQ(server_home.count_in_logs(loaded), 1);
    EXPECT_EQ(greeting(port), "");
    kill_server(*asked);

    // Setting on (as the project menu's check stores it): the next start is back on its show by itself.
    core::start_preferences::set_reopen_last_show_at_start(true);
    auto back = server_home.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_home.count_in_logs(loaded) == 2; }, START_TIMEOUT_MS))
        << server_home.all_logs();
    EXPECT_EQ(server_home.count_in_logs("Reopening the last show: " + show.string()), 1);
    EXPECT_NE(greeting(port).find(R"("role":"server")"), std::string::npos);
    // The crash question still offers the logs, and no longer the show, which is back already.
    EXPECT_TRUE(server_home.wait_for_log(CRASH_RECOVERY));
    EXPECT_EQ(server_home.count_in_logs("Choice requested: Crash Recovery"), 1);
    EXPECT_EQ(quit(*back), 0);
}

}  // namespace
}  // namespace spotwright::test
