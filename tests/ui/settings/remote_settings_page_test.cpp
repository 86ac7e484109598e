// The QML remote settings page on a real bridge: it loads without a QML warning, shows the server's
// state and clients, keeps the password hidden, and edits made at the keyboard reach the bridge and
// its saved record.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "app/screens/bounds_check.h"
#include "core/json.h"
#include "support/qml_page.h"
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::parse_json;

class RemoteSettingsPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache outlives a single test, so it is emptied before the new source goes in;
        // otherwise a list fetched earlier could be shown in place of eth0 and eth1.
        qml_shell::detail::reset_nic_cache();
        qml_shell::detail::set_interface_source([] {
            core::InterfaceQueries q;
            // The position in this list is the index the bridge reports: eth0 is 0 and eth1 is 1,
            // while -1 stands for the system's choice.
            q.order = {u"eth0"_qs, u"eth1"_qs};
            q.addresses[u"eth0"_qs] = {{true, u"10.0.0.5"_qs}};
            q.addresses[u"eth1"_qs] = {{true, u"10.0.0.6"_qs}};
            q.link_up[u"eth0"_qs] = true;
            q.link_up[u"eth1"_qs] = true;
            return q;
        });
    }
    void TearDown() override {
        // The page goes before the bridge because its QML reads the bridge through a plain
        // pointer.
        page.reset();
        bridge.reset();
        // Fetchers still alive may need the event loop to finish, so it is turned by hand until
        // none is left. processEvents does not deliver deferred deletes here, as no event loop is
        // running, hence the explicit sendPostedEvents. The source is changed only after this
        // loop, when no fetcher can still be using it.
        while (qml_shell::NicFetcher::live_count() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Both the fixed source and what was cached from it are dropped, so that eth0 and eth1 do
        // not carry over into the next test.
        qml_shell::detail::set_interface_source({});
        qml_shell::detail::reset_nic_cache();
    }
    // A page loaded before goes first: its warning guard ends before the next one's begins.
    void load(const char* cfg, RemoteSettingsBridge::DiagnosticsSupplier supplier, QSize size = {1000, 800}) {
        page.reset();
        // No page is alive at this point, so replacing the bridge leaves no QML binding on a
        // destroyed object.
        bridge = std::make_unique<RemoteSettingsBridge>(parse_json(cfg), std::move(supplier));
        page = std::make_unique<test::QmlPage>();
        // The name must be known before the QML is loaded, since the page's bindings read it when
        // they are first evaluated.
        page->publish(u"remoteSettingsBridge"_qs, bridge.get());
        ASSERT_NO_FATAL_FAILURE(page->load(u"spotwright/pages/RemoteSettingsPage.qml"_qs, size));
    }
    QVariant prop(const QString& name, const char* property) const { return page->prop(name, property); }
    void focus(const QString& name) { page->focus(name); }
    void type(const QString& text) { page->type(text); }
    void press(const QString& name, Qt::Key key) { page->press(name, key); }

    // The bridge is declared before the page, so even plain member destruction, which runs in
    // reverse, takes the page down first.
    std::unique_ptr<RemoteSettingsBridge> bridge;
    std::unique_ptr<test::QmlPage> page;
};

// The config names an address but no interface, and the page still finds eth1 from 10.0.0.6. It
// has no password either, which makes the server an open one. The second half changes the bridge
// alone and expects the loaded page to follow.
TEST_F(RemoteSettingsPage, ShowsTheStateAndClientsAndWarnsAboutAnOpenServer) {
    load(R"({"enabled": true, "name": "FOH", "bind_ip": "10.0.0.6"})", [] {
        return parse_json(
            R"({"running": true, "client_count": 2, "bind_host": "0.0.0.0", "control_port": 43992,
            "clients": [{"client_id": "tablet", "tracker": "Lead", "authenticated": true},
                        {"client_id": "phone", "authenticated": false}]})");
    });
    EXPECT_EQ(prop(u"statePill"_qs, "text").toString(), u"Listening"_qs);
    // The advert goes out on the chosen interface only; the server takes connections on every one.
    EXPECT_EQ(prop(u"reachLabel"_qs, "text").toString(),
              u"Tablets and phones on the network of eth1 (10.0.0.6) find it as 'FOH'; on other networks "
              "they connect to this computer's address, port 43992."_qs);
    // The 2 is the supplier's client_count; the 4 is the limit a config without max_clients gets,
    // the same value that one Key_Up raises to 5 in the keyboard test.
    EXPECT_EQ(prop(u"clientsLabel"_qs, "text").toString(), u"2 of at most 4 connected"_qs);
    EXPECT_EQ(prop(u"loginLabel"_qs, "text").toString(),
              u"No password: any device on the network can connect"_qs);
    EXPECT_EQ(prop(u"videoLabel"_qs, "text").toString(),
              u"Mid: JPEG quality 78 %, up to 960 px wide, 25 frames a second"_qs);
    EXPECT_EQ(prop(u"nicBox"_qs, "currentText").toString(), u"eth1 — 10.0.0.6"_qs);
    EXPECT_EQ(prop(u"presetBox"_qs, "currentValue").toString(), u"mid"_qs);
    // Client rows are numbered from 0 in the order of the clients array and may appear after the
    // load. Waiting for the last one, 1, comes before reading either of them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->find(u"clientAuth_1"_qs) != nullptr; }));
    EXPECT_EQ(prop(u"clientAuth_0"_qs, "text").toString(), u"ok"_qs);
    EXPECT_EQ(prop(u"clientAuth_1"_qs, "text").toString(), u"pending"_qs);
    EXPECT_TRUE(prop(u"openServerWarning"_qs, "visible").toBool());

    // With a password the server is no longer open. The field keeps the real text, but what it
    // paints (displayText) and the login label must not contain it.
    bridge->setPassword(u"s3cret pass"_qs);
    EXPECT_FALSE(prop(u"openServerWarning"_qs, "visible").toBool());
    EXPECT_EQ(prop(u"passwordField"_qs, "text").toString(), u"s3cret pass"_qs);
    EXPECT_FALSE(prop(u"passwordField"_qs, "displayText").toString().contains(u"s3cret"_qs));
    EXPECT_EQ(prop(u"loginLabel"_qs, "text").toString(), u"Password required"_qs);
    EXPECT_FALSE(prop(u"loginLabel"_qs, "text").toString().contains(u"s3cret"_qs));
    // The password is emptied first so that the last check depends on the switch alone: with a
    // password set, the warning would be hidden whether the server is on or off.
    bridge->setPassword(u""_qs);
    bridge->setEnabled(false);
    EXPECT_FALSE(prop(u"openServerWarning"_qs, "visible").toBool());
}

// A server that is on but cannot listen says why, and tells no tablet where to find it.
TEST_F(RemoteSettingsPage, AServerThatCannotListenSaysWhy) {
    load(R"({"enabled": true, "name": "FOH"})", [] {
        return parse_json(R"({"running": false, "client_count": 0, "bind_host": "0.0.0.0",
            "control_port": 43992, "listen_problem": "Port 43992 is in use by another program"})");
    });
    EXPECT_EQ(prop(u"statePill"_qs, "text").toString(), u"Not listening"_qs);
    EXPECT_EQ(prop(u"statePill"_qs, "tone").toString(), u"warning"_qs);
    // The supplier's listen_problem takes the place of the sentence on where to find the server,
    // word for word.
    EXPECT_EQ(prop(u"reachLabel"_qs, "text").toString(), u"Port 43992 is in use by another program"_qs);
    // The status line still joins the name from the config with bind_host and control_port from
    // the diagnostics.
    EXPECT_EQ(bridge->statusText(), u"Status: not listening as 'FOH' on 0.0.0.0:43992"_qs);
}

// A page taller than its window scrolls its settings; Cancel and Apply stay inside the page.
TEST_F(RemoteSettingsPage, InAShortWindowTheSettingsScrollAndCancelAndApplyStayOnThePage) {
    // Three client rows and a height of 480 instead of the default 800 make the settings taller
    // than the space they get.
    load(R"({"enabled": true, "name": "FOH"})",
         [] {
             return parse_json(R"({"running": true, "client_count": 3, "clients": [
                 {"client_id": "tablet", "tracker": "Lead", "authenticated": true},
                 {"client_id": "phone", "authenticated": false},
                 {"client_id": "laptop", "authenticated": true}]})");
         },
         QSize(1000, 480));
    QQuickItem* root = page->view.rootObject();
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->find(u"clientAuth_2"_qs) != nullptr; }));
    (void)page->view.grabWindow();
    // The window has just been grabbed, which renders the scene and settles its layout, so sizes
    // can be measured. Content taller than the form is the premise of the test: if everything
    // fitted, the checks below would say nothing about scrolling.
    EXPECT_GT(prop(u"remoteSettingsForm"_qs, "contentHeight").toDouble(),
              prop(u"remoteSettingsForm"_qs, "height").toDouble());
    const QStringList overflows = screens::find_overflows(*root);
    EXPECT_TRUE(overflows.isEmpty()) << overflows.join(u'\n').toStdString();
    for (const QString& name : {u"cancelButton"_qs, u"applyButton"_qs}) {
        QQuickItem* button = page->item(name);
        ASSERT_NE(button, nullptr);
        // The button's lower left corner is mapped into the root's coordinates and must not lie
        // below its edge. In a root 480 high, a button 32 high placed at 440 ends at 472 and
        // passes; placed at 460 it would end at 492 and fail.
        EXPECT_LE(button->mapToItem(root, QPointF(0, button->height())).y(), root->height())
            << name.toStdString();
    }
}

// One long session on an empty config: the steps build on each other, and the record compared at
// Apply holds all the edits made before it. The spies are created after load(), because load()
// makes the bridge they listen to.
TEST_F(RemoteSettingsPage, KeyboardEditsReachTheSavedRecord) {
    load("{}", [] { return Json::object(); });
    QSignalSpy previews(bridge.get(), &RemoteSettingsBridge::videoPresetPreview);
    QSignalSpy saves(bridge.get(), &RemoteSettingsBridge::saved);
    QSignalSpy cancels(bridge.get(), &RemoteSettingsBridge::cancelled);

    press(u"enabledSwitch"_qs, Qt::Key_Space);
    EXPECT_TRUE(bridge->enabled());

    focus(u"nameField"_qs);
    // Ctrl+A selects the name already in the field, so the typed text replaces it instead of being
    // added to it.
    QTest::keyClick(&page->view, Qt::Key_A, Qt::ControlModifier);
    // The blanks around FOH are there to be removed: after Return both the bridge and the field
    // hold the trimmed name.
    type(u" FOH "_qs);
    QTest::keyClick(&page->view, Qt::Key_Return);
    EXPECT_EQ(bridge->name(), u"FOH"_qs);
    EXPECT_EQ(prop(u"nameField"_qs, "text").toString(), u"FOH"_qs);

    press(u"maxClientsBox"_qs, Qt::Key_Up);
    EXPECT_EQ(bridge->maxClients(), 5);

    // A password is kept as typed, blanks included, and reaches the bridge without Return.
    // Trimming it like the name would change the password.
    focus(u"passwordField"_qs);
    type(u" pw "_qs);
    EXPECT_EQ(bridge->password(), u" pw "_qs);

    press(u"presetBox"_qs, Qt::Key_Down);  // Mid -> High
    EXPECT_EQ(bridge->videoPreset(), u"high"_qs);
    // The count is asserted before the first signal is read, since indexing an empty spy would be
    // out of range.
    ASSERT_EQ(previews.count(), 1);
    EXPECT_EQ(previews[0][0].toString(), u"high"_qs);

    press(u"nicBox"_qs, Qt::Key_Down);  // the system's choice -> eth0
    EXPECT_EQ(bridge->selectedNicIndex(), 0);

    // Cancel is signalled once but leaves the edits in the bridge: the record sent by the Apply
    // that follows still holds them.
    press(u"cancelButton"_qs, Qt::Key_Space);
    EXPECT_EQ(cancels.count(), 1);
    press(u"applyButton"_qs, Qt::Key_Space);
    ASSERT_EQ(saves.count(), 1);
    // The comparison is on the dumped text, so it fixes the order of the keys as well as the
    // values. Choosing eth0 fills two of them together, nic_name and bind_ip; bind_host and
    // control_port were not touched and show their defaults.
    EXPECT_EQ(
        core::dump_json(saves[0][0].value<Json>()),
        R"({"enabled": true, "name": "FOH", "bind_host": "0.0.0.0", "control_port": 43992, "max_clients": 5, )"
        R"("password": " pw ", "video_preset": "high", "nic_name": "eth0", "bind_ip": "10.0.0.5"})");

    press(u"nicBox"_qs, Qt::Key_Up);  // back to the system's choice
    EXPECT_EQ(bridge->selectedNicIndex(), -1);
    EXPECT_EQ(prop(u"nicBox"_qs, "currentText").toString(), u"Chosen by the system"_qs);
    EXPECT_TRUE(
        prop(u"reachLabel"_qs, "text")
            .toString()
            .startsWith(u"Tablets and phones on the network the system broadcasts on find it as 'FOH'"_qs))
        << prop(u"reachLabel"_qs, "text").toString().toStdString();
}

// A value being typed lights Apply before it is handed over, and a click on Apply applies it: the
// server's name, and the client limit typed into its box.
TEST_F(RemoteSettingsPage, ApplyLightsForATypedValueAndAppliesIt) {
    // field is the item's object name, key the entry in the saved record, and saved that entry as
    // JSON text: a name comes with quotes, while the client limit must be the bare number 7, not a
    // string.
    struct Case {
        const char* field;
        const char* typed;
        const char* key;
        const char* saved;
    };
    for (const Case& c : {Case{"nameField", "Balcony", "name", "\"Balcony\""},
                          Case{"maxClientsBox", "7", "max_clients", "7"}}) {
        SCOPED_TRACE(c.field);
        // A fresh page and bridge per case, so the second does not start with the first one's
        // edits or an Apply that is already lit.
        load("{}", [] { return Json::object(); });
        QSignalSpy saves(bridge.get(), &RemoteSettingsBridge::saved);
        // Apply has to be off at the start, or finding it lit after typing would prove nothing.
        ASSERT_FALSE(prop(u"applyButton"_qs, "enabled").toBool()) << "nothing to apply yet";
        focus(QString::fromLatin1(c.field));
        QTest::keyClick(&page->view, Qt::Key_A, Qt::ControlModifier);
        type(QString::fromLatin1(c.typed));
        EXPECT_TRUE(prop(u"applyButton"_qs, "enabled").toBool()) << "lit while the value is typed";
        EXPECT_EQ(prop(u"applyButton"_qs, "tone").toString(), u"primary"_qs);
        // No Return was sent, so the click itself must hand the typed text to the bridge before
        // the record is built.
        page->click(u"applyButton"_qs);
        ASSERT_EQ(saves.count(), 1);
        EXPECT_EQ(core::dump_json(saves[0][0].value<Json>().at(c.key)), c.saved);
    }
}
}  // namespace
}  // namespace spotwright::ui::qml_shell
