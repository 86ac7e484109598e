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

#include "core/json.h"
#include "support/qml_warnings.h"
#include "ui/qml_shell/bridge/remote_settings_bridge.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::parse_json;

class RemoteSettingsPage : public ::testing::Test {
protected:
    // Two made-up interfaces replace the machine's own, so list positions and labels are the same
    // everywhere. The cache is emptied first, or results from an earlier test could still be
    // shown.
    void SetUp() override {
        shared::_reset_nic_cache();
        shared::_set_interface_source([] {
            core::InterfaceQueries q;
            q.order = {u"eth0"_qs, u"eth1"_qs};
            q.addresses[u"eth0"_qs] = {{true, u"10.0.0.5"_qs}};
            q.addresses[u"eth1"_qs] = {{true, u"10.0.0.6"_qs}};
            q.link_up[u"eth0"_qs] = true;
            q.link_up[u"eth1"_qs] = true;
            return q;
        });
    }
    void TearDown() override {
        // The view goes before the bridge, because its QML is bound to the bridge and the context
        // property does not own it.
        view.reset();
        bridge.reset();
        // Waits for running fetchers before the interface source is taken away. Deferred deletes
        // are sent explicitly because processEvents alone does not carry them out here, outside an
        // event loop, and the count might never reach zero.
        while (shared::_NicFetcher::live_count() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        shared::_set_interface_source({});
        shared::_reset_nic_cache();
    }
    void load(const char* cfg, RemoteSettingsBridge::DiagnosticsSupplier supplier) {
        bridge = std::make_unique<RemoteSettingsBridge>(parse_json(cfg), std::move(supplier));
        view = std::make_unique<QQuickView>();
        // Watched before the engine is configured and the source is set, so that warnings raised
        // while the page loads are caught.
        guard.watch(*view->engine());
        registry::configure_engine(*view->engine());
        // Must precede setSource: the page's bindings are evaluated during the load and would find
        // the name undefined.
        view->rootContext()->setContextProperty(u"remoteSettingsBridge"_qs, bridge.get());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(1000, 800);
        view->setSource(QUrl::fromLocalFile(
            QDir(registry::assets_qml_dir()).filePath(u"spotwright/pages/RemoteSettingsPage.qml"_qs)));
        ASSERT_EQ(view->status(), QQuickView::Ready);
        view->show();
        // Focus and key events need a window that is really shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Searches depth first through the visual children, because items made by a delegate need not
    // be QObject children of the item they appear in. The first match wins and null means none;
    // the root itself must not be null.
    static QQuickItem* find_item(QQuickItem* root, const QString& name) {
        if (root->objectName() == name) return root;
        for (QQuickItem* child : root->childItems()) {
            if (QQuickItem* found = find_item(child, name)) return found;
        }
        return nullptr;
    }
    QQuickItem* item(const QString& name) const {
        QQuickItem* found = find_item(view->rootObject(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // An item that is not found has already failed the test in item(); the empty QVariant lets the
    // remaining checks run without a null access.
    QVariant prop(const QString& name, const char* property) const {
        QQuickItem* found = item(name);
        return found ? found->property(property) : QVariant();
    }
    // Keys are sent to the window, which passes them to the item with active focus, so this has to
    // come before typing.
    void focus(const QString& name) {
        QQuickItem* found = item(name);
        ASSERT_NE(found, nullptr);
        found->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(found->hasActiveFocus()) << name.toStdString();
    }
    // QTest types into widgets only; a window gets its text one key at a time.
    void type(const QString& text) {
        // The fields take the character from the event's text, so the key code can stay unknown.
        for (QChar c : text) QTest::sendKeyEvent(QTest::Click, view.get(), Qt::Key_unknown, c, Qt::NoModifier);
    }
    void press(const QString& name, Qt::Key key) {
        focus(name);
        QTest::keyClick(view.get(), key);
    }

    // Declared first and so destroyed last, after the view whose engine it watches. The bridge
    // likewise outlives the view.
    test::QmlWarningGuard guard;
    std::unique_ptr<RemoteSettingsBridge> bridge;
    std::unique_ptr<QQuickView> view;
};

TEST_F(RemoteSettingsPage, ShowsTheStateAndClientsAndWarnsAboutAnOpenServer) {
    load(R"({"enabled": true, "name": "FOH", "bind_ip": "10.0.0.6"})", [] {
        return parse_json(
            R"({"running": true, "client_count": 2, "bind_host": "0.0.0.0", "control_port": 43992,
            "clients": [{"client_id": "tablet", "tracker": "Lead", "authenticated": true},
                        {"client_id": "phone", "authenticated": false}]})");
    });
    // The host shown is the one the running server reports, not the configured interface, which
    // shows in nicBox below.
    EXPECT_EQ(prop(u"statusLabel"_qs, "text").toString(), u"Status: listening as 'FOH' on 0.0.0.0:43992"_qs);
    // The configuration sets neither a client limit nor a preset, so 4 and Mid are the defaults.
    EXPECT_EQ(prop(u"summaryLabel"_qs, "text").toString(),
              u"Clients: 2/4 | Auth: off | Video: Mid (Q:78% W:960 FPS:25)"_qs);
    EXPECT_EQ(prop(u"nicBox"_qs, "currentText").toString(), u"eth1 — 10.0.0.6"_qs);
    EXPECT_EQ(prop(u"presetBox"_qs, "currentValue").toString(), u"mid"_qs);
    // Client rows may appear after the page is ready. Waiting for the second row covers the first
    // as well.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return find_item(view->rootObject(), u"clientAuth_1"_qs) != nullptr; }));
    EXPECT_EQ(prop(u"clientAuth_0"_qs, "text").toString(), u"ok"_qs);
    EXPECT_EQ(prop(u"clientAuth_1"_qs, "text").toString(), u"pending"_qs);
    EXPECT_TRUE(prop(u"openServerWarning"_qs, "visible").toBool());

    // The warning needs an enabled server without a password, so setting one hides it. The field
    // keeps the real text while its displayText stays masked.
    bridge->setPassword(u"s3cret pass"_qs);
    EXPECT_FALSE(prop(u"openServerWarning"_qs, "visible").toBool());
    EXPECT_EQ(prop(u"passwordField"_qs, "text").toString(), u"s3cret pass"_qs);
    EXPECT_FALSE(prop(u"passwordField"_qs, "displayText").toString().contains(u"s3cret"_qs));
    EXPECT_FALSE(prop(u"summaryLabel"_qs, "text").toString().contains(u"s3cret"_qs));
    // With the password empty again, it is the disabled server alone that must hide the warning.
    bridge->setPassword(u""_qs);
    bridge->setEnabled(false);
    EXPECT_FALSE(prop(u"openServerWarning"_qs, "visible").toBool());
}

TEST_F(RemoteSettingsPage, KeyboardEditsReachTheSavedRecord) {
    // An empty record starts from the defaults: disabled, four clients, preset Mid and no
    // interface.
    load("{}", [] { return Json::object(); });
    QSignalSpy previews(bridge.get(), &RemoteSettingsBridge::videoPresetPreview);
    QSignalSpy saves(bridge.get(), &RemoteSettingsBridge::saved);
    QSignalSpy cancels(bridge.get(), &RemoteSettingsBridge::cancelled);

    press(u"enabledSwitch"_qs, Qt::Key_Space);
    EXPECT_TRUE(bridge->enabled());

    focus(u"nameField"_qs);
    // Selects the present name so that the typed text replaces it instead of being added to it.
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    type(u" FOH "_qs);
    QTest::keyClick(view.get(), Qt::Key_Return);
    // Spaces around the name are trimmed, and the field shows the trimmed form too.
    EXPECT_EQ(bridge->name(), u"FOH"_qs);
    EXPECT_EQ(prop(u"nameField"_qs, "text").toString(), u"FOH"_qs);

    press(u"maxClientsBox"_qs, Qt::Key_Up);
    EXPECT_EQ(bridge->maxClients(), 5);

    focus(u"passwordField"_qs);
    // No Return follows: the password reaches the bridge as it is typed, and its outer spaces are
    // kept.
    type(u" pw "_qs);
    EXPECT_EQ(bridge->password(), u" pw "_qs);

    press(u"presetBox"_qs, Qt::Key_Down);  // Mid -> High
    EXPECT_EQ(bridge->videoPreset(), u"high"_qs);
    // Has to hold before the first entry is read. One key press must give one preview.
    ASSERT_EQ(previews.count(), 1);
    EXPECT_EQ(previews[0][0].toString(), u"high"_qs);

    press(u"nicBox"_qs, Qt::Key_Down);  // No interface -> eth0
    EXPECT_EQ(bridge->selectedNicIndex(), 0);

    // Cancelling reports the signal but does not undo the edits, as the record saved next still
    // holds them.
    press(u"cancelButton"_qs, Qt::Key_Space);
    EXPECT_EQ(cancels.count(), 1);
    press(u"saveButton"_qs, Qt::Key_Space);
    ASSERT_EQ(saves.count(), 1);
    // The interface is saved as both its name and its address, beside defaults that were not
    // edited, such as the port.
    EXPECT_EQ(
        core::dump_json(saves[0][0].value<Json>()),
        R"({"enabled": true, "name": "FOH", "bind_host": "0.0.0.0", "control_port": 43992, "max_clients": 5, )"
        R"("password": " pw ", "video_preset": "high", "nic_name": "eth0", "bind_ip": "10.0.0.5"})");

    press(u"nicBox"_qs, Qt::Key_Up);  // back to No interface
    // An index of -1 means that no interface is chosen, although the list has an entry for it.
    EXPECT_EQ(bridge->selectedNicIndex(), -1);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
