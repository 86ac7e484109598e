/*
 * Loads the update-centre QML page with a core::UpdateManager behind it and checks what the page
 * shows and what its buttons do. The fixture's load() wires manager, host and page together from a
 * ReleaseConfig, and must run before the helpers that read or click items by their QML object
 * names. Two ends are replaced by recorders: addresses to open land in a list, and close requests
 * raise a counter. One test runs with no manifest address, the other makes a full check against a
 * local HTTPS stub.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "core/update/update_manager.h"
#include "support/https_stub.h"
#include "support/qml_warnings.h"
#include "support/temp_home.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui {
namespace {

// Stands in for the update-centre window host: the title and the close command the page uses.
class FakeUpdateCenterHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString windowTitle READ windowTitle CONSTANT)
public:
    QString windowTitle() const { return QStringLiteral("Check for Updates"); }
    int closes = 0;
public slots:
    void closeWindow() { ++closes; }
};

class UpdateCenterWindow : public ::testing::Test {
protected:
    // Returns void because the ASSERT macros can only be used in such functions.
    void load(core::release_config::ReleaseConfig config) {
        core::UpdateManagerServices services;
        services.open_url = [this](const QUrl& url) { opened.push_back(url); };
        manager = std::make_unique<core::UpdateManager>(std::move(config), u"server"_qs, nullptr, services);
        engine = std::make_unique<QQmlApplicationEngine>();
        // Watched before the page is loaded, so that warnings raised during loading are seen too.
        guard.watch(*engine);
        qml_shell::registry::configure_engine(*engine);
        // The context properties are set before engine->load(): the page's bindings are evaluated
        // while it is created, and a name unknown by then gives a reference error.
        engine->rootContext()->setContextProperty(u"uiTypography"_qs,
                                                  qml_shell::registry::typography_bridge());
        engine->rootContext()->setContextProperty(u"updateCenterHost"_qs, &host);
        engine->rootContext()->setContextProperty(u"updateManager"_qs, manager.get());
        engine->load(
            QUrl::fromLocalFile(QDir(qml_shell::pages_dir()).filePath(u"UpdateCenterWindow.qml"_qs)));
        // engine->load() returns nothing; a page that fails to load shows only as an empty list of
        // root objects.
        ASSERT_EQ(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // EXPECT and not ASSERT, since the function returns a value. A missing item is reported by
    // name and null is handed to the caller.
    QQuickItem* item(const char* name) const {
        auto* found = window->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // A missing item reads as an empty string, so the comparison in the test fails instead of the
    // test crashing.
    QString text(const char* name) const {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // Clicks the middle of the item in scene coordinates: a button at x 100 and 80 wide is hit at
    // x 140. A hidden one is refused first, as the click would go to whatever lies there.
    void click(const char* name) {
        QQuickItem* button = item(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << name;
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    // Members are destroyed from the last to the first, so the engine and its page go before the
    // manager, the host and the list they use. Keep new members that the page refers to above the
    // engine.
    test::TempHome home;
    test::QmlWarningGuard guard;
    FakeUpdateCenterHost host;
    std::vector<QUrl> opened;
    std::unique_ptr<core::UpdateManager> manager;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // Owned by the engine and null until load() has found it.
    QQuickWindow* window = nullptr;
};

TEST_F(UpdateCenterWindow, ShowsAnUnconfiguredCheckerAndClosesThroughTheHost) {
    core::release_config::ReleaseConfig config;
    config.downloads_url = "https://dl.example.com";
    load(config);
    EXPECT_EQ(window->title(), u"Check for Updates"_qs);
    EXPECT_EQ(text("currentVersionLabel"), u"1.0.0"_qs);
    // Before a check has found anything, the latest version shown equals the current one.
    EXPECT_EQ(text("latestVersionLabel"), u"1.0.0"_qs);
    EXPECT_EQ(text("statusLabel"), u"Update manifest URL is not configured."_qs);
    EXPECT_EQ(text("lastCheckedLabel"), u"Never"_qs);
    EXPECT_EQ(text("releaseDateLabel"), u"Never"_qs);
    EXPECT_EQ(text("downloadLabel"), u"https://dl.example.com"_qs);
    EXPECT_FALSE(item("releaseNotesButton")->isVisible());
    EXPECT_FALSE(item("notice")->isVisible());

    // Nothing can be checked without an update address: the commands that would only say so are off.
    EXPECT_FALSE(item("checkButton")->isEnabled());
    EXPECT_FALSE(item("downloadPageButton")->isVisible());
    EXPECT_TRUE(opened.empty());

    click("closeButton");
    EXPECT_EQ(host.closes, 1);
    // The fake host only counts, so the window is still open to take Escape, which must ask for
    // the same close: the count goes from 1 to 2.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(host.closes, 2);
}

TEST_F(UpdateCenterWindow, CheckShowsBusyThenTheUpdateAndOpensTheNotes) {
    test::TrustTestCa trust;
    test::HttpsStub stub;
    stub.push(test::HttpsStub::ok(
        R"({"version": "1.0.1", "release_date": "2026-01-05", "notes_url": "https://127.0.0.1/notes/1.0.1"})"));
    core::release_config::ReleaseConfig config;
    config.update_manifest_url = stub.url().toStdString();
    load(config);
    EXPECT_EQ(text("statusLabel"), u"No update check performed yet."_qs);

    click("checkButton");
    // Read before the wait below, while the answer is still outstanding.
    EXPECT_TRUE(manager->busy());
    EXPECT_FALSE(item("checkButton")->isEnabled());
    EXPECT_TRUE(item("busyIndicator")->property("running").toBool());

    // Waiting runs the event loop that brings the reply. Both conditions are awaited because the
    // notice is checked next, not just the end of the request.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !manager->busy() && item("notice")->isVisible(); }, 20000));
    EXPECT_TRUE(item("checkButton")->isEnabled());
    EXPECT_FALSE(item("busyIndicator")->property("running").toBool());
    EXPECT_EQ(text("statusLabel"), u"Version 1.0.1 is available."_qs);
    EXPECT_EQ(text("latestVersionLabel"), u"1.0.1"_qs);
    // The manifest gives a date without a time, which is shown as midnight.
    EXPECT_EQ(text("releaseDateLabel"), u"2026-01-05 00:00"_qs);
    EXPECT_NE(text("lastCheckedLabel"), u"Never"_qs);
    EXPECT_EQ(text("noticeTitle"), u"Updates"_qs);
    EXPECT_EQ(text("noticeMessage"), u"Version 1.0.1 is available."_qs);

    click("releaseNotesButton");
    // Comparing the whole list also proves that the check itself opened nothing and the click
    // opened the notes once.
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(u"https://127.0.0.1/notes/1.0.1"_qs)}));
}

}  // namespace
}  // namespace spotwright::ui

#include "update_center_window_test.moc"
