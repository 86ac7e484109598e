// The QML network settings page on a real bridge: it loads without a QML warning, and edits made
// through its controls reach the bridge.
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
#include "support/qml_page.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::parse_json;

// Drives the settings page through key presses and buttons and compares what its controls show
// with what the bridge holds. Each test hands a JSON section to load, which builds the bridge,
// publishes it to QML and then loads the page; later edits on either side must show up on the
// other. The interface list comes from a replaceable source and a cache that outlive a single
// test, so both are set up before each test and put back after it. Teardown has a fixed order:
// page, bridge, running fetches, then that shared state.
class NetworkPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The cache goes first, so that a list left by an earlier test cannot stand in for the one
        // interface given below.
        qml_shell::detail::reset_nic_cache();
        qml_shell::detail::set_interface_source([] {
            core::InterfaceQueries q;
            q.order = {u"eth0"_qs};
            q.addresses[u"eth0"_qs] = {{true, u"10.0.0.5"_qs}};
            q.link_up[u"eth0"_qs] = true;
            return q;
        });
    }
    void TearDown() override {
        // The page goes before the bridge, because its QML context holds a plain pointer to the
        // bridge.
        page.reset();
        bridge.reset();
        // Fetches can outlive the bridge that started them. They have to finish before the source
        // and the cache are reset below, or a late one could carry this test's interface into the
        // next test.
        while (NicFetcher::live_count() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Objects released with deleteLater outside a running event loop are not deleted by
            // processEvents alone, so their deletion events are sent by hand; without this the
            // live count might not reach zero.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        qml_shell::detail::set_interface_source({});
        qml_shell::detail::reset_nic_cache();
    }
    void load(const char* section) {
        bridge = std::make_unique<NetworkBridge>(parse_json(section));
        page = std::make_unique<test::QmlPage>();
        // Published before the page is loaded, so that bindings to networkBridge already resolve
        // when they are first evaluated.
        page->publish(u"networkBridge"_qs, bridge.get());
        ASSERT_NO_FATAL_FAILURE(page->load(u"spotwright/setup/NetworkPage.qml"_qs, QSize(1400, 700)));
    }
    QVariant prop(const QString& name, const char* property) const { return page->prop(name, property); }
    void press(const QString& name, Qt::Key key) { page->press(name, key); }
    void activate(const QString& name) { page->activate(name); }

    // Declared before the page, so that even without TearDown the members would be destroyed page
    // first.
    std::unique_ptr<NetworkBridge> bridge;
    std::unique_ptr<test::QmlPage> page;
};

TEST_F(NetworkPage, ChoosingSacnForARowGivesMulticastAndAUniverseOfAtLeastOne) {
    // Row 0 starts at universe 0, which Art-Net allows and sACN does not. Row 1 takes local
    // universe 2, apart from row 0, which falls on local universe 1 by default.
    load(R"({"bind_ip": "10.0.0.5", "universes": [{"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "name": "<b>Stage</b>", "protocol_universe": 0},
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "protocol_universe": 3, "local_universe": 2}]})");
    // The saved bind_ip is the address of eth0, the single interface of the fixed source, so the
    // box stands at index 0.
    EXPECT_EQ(prop(u"nicBox"_qs, "currentIndex").toInt(), 0);
    EXPECT_FALSE(prop(u"noInterfaceLabel"_qs, "visible").toBool());
    EXPECT_EQ(prop(u"protocol_0"_qs, "currentText").toString(), u"Art-Net"_qs);
    EXPECT_EQ(prop(u"mode_0"_qs, "currentText").toString(), u"Broadcast"_qs);
    EXPECT_EQ(prop(u"protocolUniverse_0"_qs, "from").toInt(), 0);

    press(u"protocol_0"_qs, Qt::Key_Down);  // Art-Net -> sACN
    // A copy taken after the key press; later edits do not show in it, which is why the priority
    // check further down reads the list again.
    const qml_shell::NetworkRow row = bridge->_model()->to_list().at(0);
    EXPECT_EQ(row.protocol, "sacn");
    EXPECT_EQ(row.mode, "multicast");
    // Universe 0 is raised to 1 in the row itself; the spin box then shows that value and takes 1
    // to 63999 as its new range.
    EXPECT_EQ(row.protocol_universe, 1);
    EXPECT_EQ(prop(u"mode_0"_qs, "currentText").toString(), u"Multicast"_qs);
    EXPECT_EQ(prop(u"protocolUniverse_0"_qs, "value").toInt(), 1);
    EXPECT_EQ(prop(u"protocolUniverse_0"_qs, "from").toInt(), 1);
    EXPECT_EQ(prop(u"protocolUniverse_0"_qs, "to").toInt(), 63999);
    EXPECT_TRUE(prop(u"priority_0"_qs, "visible").toBool());

    press(u"priority_0"_qs, Qt::Key_Up);
    // The section gives no priority, so the row starts at 100 and one step up makes 101.
    EXPECT_EQ(bridge->_model()->to_list().at(0).priority, 101);

    QSignalSpy saved(bridge.get(), &NetworkBridge::saved);
    EXPECT_TRUE(prop(u"applyButton"_qs, "enabled").toBool());
    activate(u"applyButton"_qs);
    EXPECT_EQ(saved.count(), 1);
}

// A row the file gives a value the engine cannot send (an sACN priority past 200) is off and says why
// in the words of the load warnings; what it holds is what it shows. A priority out of range set on
// the page is a conflict that stops Apply.
TEST_F(NetworkPage, ARowWhoseFileValueCannotBeSentIsShownOffSayingWhy) {
    load(R"({"universes": [{"enabled": true, "direction": "out", "protocol": "sacn", "mode": "multicast", "protocol_universe": 1, "priority": 250},
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "protocol_universe": 5, "local_universe": 2}]})");
    // Both rows ask for enabled in the file; row 1 is the valid neighbour that shows the fault
    // stays with row 0.
    EXPECT_FALSE(prop(u"enabled_0"_qs, "checked").toBool());
    EXPECT_TRUE(prop(u"enabled_1"_qs, "checked").toBool());
    EXPECT_EQ(prop(u"problemMark_0"_qs, "text").toString(),
              u"Off: priority: 250 is not between 0 and 200"_qs);
    EXPECT_FALSE(prop(u"problemMark_1"_qs, "visible").toBool());
    // The 250 from the file lives on in the message alone: the row itself holds the default of
    // 100.
    EXPECT_EQ(prop(u"priority_0"_qs, "value").toInt(), 100);
    EXPECT_TRUE(prop(u"applyButton"_qs, "enabled").toBool());

    // These edits go through the bridge rather than the controls. Once the row is on, the same 250
    // is reported as a conflict, and the note about the file goes away.
    bridge->setUniverseField(0, u"enabled"_qs, true);
    bridge->setUniverseField(0, u"priority"_qs, 250);
    EXPECT_FALSE(prop(u"problemMark_0"_qs, "visible").toBool());
    EXPECT_EQ(prop(u"conflictText"_qs, "text").toString(),
              u"Local universe 1: sACN priority 250 out of range 0–200."_qs);
    EXPECT_FALSE(prop(u"applyButton"_qs, "enabled").toBool());
    EXPECT_EQ(prop(u"priority_0"_qs, "value").toInt(), 250);  // shown as set, not clamped
    EXPECT_EQ(prop(u"conflictMark_0"_qs, "text").toString(), u"Conflict"_qs);
    EXPECT_EQ(prop(u"conflictMark_1"_qs, "text").toString(), u""_qs);

    press(u"priority_0"_qs, Qt::Key_Down);  // 249: still out of range
    EXPECT_FALSE(prop(u"applyButton"_qs, "enabled").toBool());
    // 200 is the top of the allowed range and still valid, so the conflict clears at exactly this
    // value.
    bridge->setUniverseField(0, u"priority"_qs, 200);
    EXPECT_TRUE(prop(u"applyButton"_qs, "enabled").toBool());
    EXPECT_FALSE(prop(u"conflictText"_qs, "visible").toBool());
}

// Two sACN rows on one sender (the same mode and destination): the second goes out at the first's
// priority, and its row says so until its priority or its sender changes.
TEST_F(NetworkPage, AnSacnRowOnAnotherRowsSenderSaysAtWhichPriorityItGoesOut) {
    load(R"({"bind_ip": "10.0.0.5", "universes": [
        {"enabled": true, "direction": "out", "name": "Balcony", "protocol": "sacn", "mode": "multicast", "protocol_universe": 2, "priority": 120},
        {"enabled": true, "direction": "out", "name": "Rail", "protocol": "sacn", "mode": "multicast", "protocol_universe": 3, "local_universe": 2,
         "priority": 80},
        {"enabled": true, "direction": "out", "name": "Side", "protocol": "sacn", "mode": "unicast", "destination_ip": "10.0.0.9",
         "protocol_universe": 4, "local_universe": 3, "priority": 80}]})");
    EXPECT_FALSE(prop(u"senderPriority_0"_qs, "visible").toBool()) << "the sender's own row";
    EXPECT_TRUE(prop(u"senderPriority_1"_qs, "visible").toBool());
    EXPECT_EQ(prop(u"senderPriority_1"_qs, "text").toString(),
              u"Sent at priority 120: it shares the sender of Balcony"_qs);
    EXPECT_FALSE(prop(u"senderPriority_2"_qs, "visible").toBool()) << "a sender of its own";

    // With both rows at 120 there is no difference to report; at 90 the note returns.
    bridge->setUniverseField(1, u"priority"_qs, 120);
    EXPECT_FALSE(prop(u"senderPriority_1"_qs, "visible").toBool());
    bridge->setUniverseField(1, u"priority"_qs, 90);
    EXPECT_TRUE(prop(u"senderPriority_1"_qs, "visible").toBool());
    // A disabled row does not count for the sender, so Rail now sets the priority itself.
    bridge->setUniverseField(0, u"enabled"_qs, false);
    EXPECT_FALSE(prop(u"senderPriority_1"_qs, "visible").toBool()) << "now the first row of its sender";
    bridge->setUniverseField(0, u"enabled"_qs, true);
    // Makes sure the note is back before the removal, so that the last check sees it go.
    ASSERT_TRUE(prop(u"senderPriority_1"_qs, "visible").toBool());
    bridge->removeUniverse(0);
    // Rail has moved up to row 0 with the removal, so its note is now looked up under that index.
    EXPECT_FALSE(prop(u"senderPriority_0"_qs, "visible").toBool()) << "the sender's first row went";
}

TEST_F(NetworkPage, ControlInputShowModeAndMultiRowEdits) {
    load(R"({"universes": [{"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "protocol_universe": 1}, {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "protocol_universe": 2, "local_universe": 2}]})");
    press(u"controlProtocolBox"_qs, Qt::Key_Down);  // Off -> Art-Net
    EXPECT_EQ(bridge->controlProtocol(), u"artnet"_qs);
    EXPECT_EQ(prop(u"controlUniverseBox"_qs, "to").toInt(), 32767);
    press(u"controlProtocolBox"_qs, Qt::Key_Down);  // -> sACN
    // The control universe was left at 0, which sACN lacks, so changing the protocol raises it to
    // 1, as it does for a row.
    EXPECT_EQ(bridge->controlUniverse(), 1);
    EXPECT_EQ(prop(u"controlUniverseBox"_qs, "from").toInt(), 1);

    press(u"attr_shutter"_qs, Qt::Key_Space);
    press(u"attr_pan"_qs, Qt::Key_Space);
    // Shutter was pressed before pan, so the list does not follow the order of the presses. It
    // holds just these two, which means that no attribute was allowed at the start.
    EXPECT_EQ(bridge->allowedAttrs().toStringList(), (QStringList{u"pan"_qs, u"shutter"_qs}));
    EXPECT_EQ(prop(u"attr_shutter"_qs, "text").toString(), u"Shutter"_qs);
    activate(u"allAttrsButton"_qs);
    EXPECT_EQ(bridge->allowedAttrs().toStringList(), NetworkBridge::showModeAttrNames());

    press(u"select_0"_qs, Qt::Key_Space);
    press(u"select_1"_qs, Qt::Key_Space);
    activate(u"multiSacnButton"_qs);
    for (const auto& row : bridge->_model()->to_list()) EXPECT_EQ(row.protocol, "sacn");
    activate(u"addUniverseButton"_qs);
    EXPECT_EQ(bridge->_model()->rowCount(), 3);
    EXPECT_TRUE(prop(u"conflictText"_qs, "text").toString().isEmpty());  // the new Art-Net 0 row is alone
}

// Console and program both on Art-Net universe 0, and the console's control universe also a merge
// input: told beside the control input, as a warning that does not stop Apply.
TEST_F(NetworkPage, AControlUniverseThatARowAlsoCarriesIsToldBesideTheControlInput) {
    // An amount of 2 from universe 0 makes Rig cover universes 0 and 1.
    load(R"({"universes": [{"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "name": "Rig", "protocol_universe": 0, "amount": 2},
                           {"enabled": true, "name": "Desk", "direction": "in", "protocol": "sacn", "protocol_universe": 5,
                            "local_universe": 9}]})");
    EXPECT_FALSE(prop(u"controlSharingText"_qs, "visible").toBool());
    // Connected before the first change, so the count below includes the protocol switch.
    QSignalSpy told(bridge.get(), &NetworkBridge::_controlSharingChanged);
    press(u"controlProtocolBox"_qs, Qt::Key_Down);  // Off -> Art-Net, universe 0
    EXPECT_TRUE(prop(u"controlSharingText"_qs, "visible").toBool());
    EXPECT_EQ(prop(u"controlSharingText"_qs, "text").toString(),
              u"Control input: Art-Net universe 0 is also sent by output row \"Rig\" \u2014 the console's "
              u"control data and this program's output meet on it; its own output is not read as input."_qs);
    EXPECT_TRUE(prop(u"applyButton"_qs, "enabled").toBool());
    bridge->setControlUniverse(1);  // still inside the row's run
    // One signal for the protocol and one for the move to universe 1: the warning stays, but its
    // text names the universe and so has changed.
    EXPECT_EQ(told.count(), 2);
    bridge->setControlUniverse(2);
    // Universe 2 is the first one past Rig's run of 0 and 1.
    EXPECT_FALSE(prop(u"controlSharingText"_qs, "visible").toBool());

    press(u"controlProtocolBox"_qs, Qt::Key_Down);  // -> sACN
    bridge->setControlUniverse(5);
    EXPECT_EQ(prop(u"controlSharingText"_qs, "text").toString(),
              u"Control input: sACN universe 5 is also merge input row \"Desk\" \u2014 its channels drive "
              u"the mappings and pass through to the rig as well."_qs);
    // A row edit takes it away.
    bridge->setUniverseField(1, u"enabled"_qs, false);
    // With Desk switched off no enabled row carries sACN universe 5, although the control universe
    // itself has not changed.
    EXPECT_FALSE(prop(u"controlSharingText"_qs, "visible").toBool());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
