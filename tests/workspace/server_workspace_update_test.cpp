// The running program's update checker: what the workspace hands it and when it asks the manifest.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QTest>
#include <vector>

#include "core/app_paths.h"
#include "core/json.h"
#include "core/update/update_manager.h"
#include "support/https_stub.h"
#include "support/qml_warnings.h"
#include "support/server_workspace_test_support.h"

namespace spotwright::ui::qml_shell {

using workspace::make_program_workspace_services;
using workspace::ServerQmlWorkspace;
using workspace::ServerQmlWorkspaceTestPeer;
using workspace::ServerWorkspaceServices;
namespace {

using test::HttpsStub;

// Notes the links that reach the system's URL handlers.
class UrlHandler : public QObject {
    Q_OBJECT
public:
    explicit UrlHandler(const QStringList& schemes) : _schemes(schemes) {
        for (const QString& scheme : _schemes) QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlHandler() override {
        for (const QString& scheme : _schemes) QDesktopServices::unsetUrlHandler(scheme);
    }
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }

private:
    QStringList _schemes;
};

// The program's opener hands the browser https:// links only.
TEST(ServerWorkspaceUpdates, TheProgramsOpenerPassesOnlyHttpsLinks) {
    UrlHandler handler({u"https"_qs, u"http"_qs, u"file"_qs, u"spotwright"_qs});
    ServerWorkspaceServices services = make_program_workspace_services();
    ASSERT_TRUE(services.update.open_url);
    const struct {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://downloads.example.com/notes/1.2", true},
        {"HTTPS://Downloads.Example.com:8443/x", true},
        {"http://downloads.example.com/notes", false},
        {"file:///etc/passwd", false},
        {"spotwright://open", false},
        {"https:relative/path", false},
        {"", false},
    };
    for (const auto& c : cases) {
        handler.opened.clear();
        services.update.open_url(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(handler.opened.size(), c.opened ? 1U : 0U) << c.url;
    }
}

// Sets an environment variable while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value) : _name(name) {
        _had = qEnvironmentVariableIsSet(name);
        _old = qgetenv(name);
        qputenv(name, value.toUtf8());
    }
    ~ScopedEnv() {
        if (_had) {
            qputenv(_name, _old);
        } else {
            qunsetenv(_name);
        }
    }

private:
    const char* _name;
    bool _had = false;
    QByteArray _old;
};

// With a manifest address in the environment the program asks once about 2.2 s after the main
// window, keeps the answer in the state file, asks again from the menu's check and opens the
// notes through the opener it was given.
TEST(ServerWorkspaceUpdates, StartupAndMenuChecksReachTheManifest) {
    test::TempHome home;
    test::TrustTestCa trust;
    HttpsStub stub;
    const QByteArray manifest = R"({"version": "99.0.0", "notes_url": "https://127.0.0.1/notes"})";
    stub.push(HttpsStub::ok(manifest));
    stub.push(HttpsStub::ok(manifest));
    ScopedEnv env("SPOTWRIGHT_UPDATE_MANIFEST_URL", stub.url());

    ServerWorkspaceServices services = make_program_workspace_services();
    std::vector<QUrl> opened;
    services.update.open_url = [&opened](const QUrl& url) { opened.push_back(url); };
    ServerQmlWorkspace workspace(qApp, std::move(services));
    ServerQmlWorkspaceTestPeer peer(workspace);
    core::UpdateManager* manager = peer.update_manager();
    ASSERT_EQ(manager->manifest_url(), stub.url());

    test::QmlWarningGuard guard;
    guard.watch(*workspace.build_engine()->engine());
    QElapsedTimer since_window;
    since_window.start();
    EXPECT_EQ(stub.requests().size(), 0);  // nothing at once

    ASSERT_TRUE(stub.wait_for_requests(1, 30000));
    const qint64 first_ms = since_window.elapsed();
    EXPECT_GE(first_ms, 2000);
    EXPECT_LT(first_ms, 20000);
    EXPECT_TRUE(stub.requests().constFirst().startsWith("GET /manifest HTTP/1.1"));

    const std::filesystem::path state = core::app_paths::get_update_state_path();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->busy() && std::filesystem::exists(state); }, 20000));
    const core::Json stored = core::parse_json(test::read_file(state));
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored.find("latest_version")->as_string(), "99.0.0");
    EXPECT_TRUE(stored.find("update_available")->as_bool());
    EXPECT_TRUE(manager->updateAvailable());
    EXPECT_EQ(stub.requests().size(), 1);  // the start-up check runs once

    workspace.checkForUpdates();
    ASSERT_TRUE(stub.wait_for_requests(2, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->busy(); }, 20000));
    EXPECT_EQ(stub.requests().size(), 2);

    manager->openReleaseNotes();
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(u"https://127.0.0.1/notes"_qs)}));
    workspace.shutdown();
}

}  // namespace
}  // namespace spotwright::ui::qml_shell

#include "server_workspace_update_test.moc"
