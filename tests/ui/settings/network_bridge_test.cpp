// The network settings bridge: construction from the section, the editing slots, the interface
// fetch and the saved record.
#include "ui/qml_shell/bridge/settings/network_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/json.h"
#include "core/loose_values.h"
#include "support/log_capture.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::parse_json;
using namespace std::chrono_literals;

// A fake interface source whose answer a test can change; the cache starts empty.
class NetworkBridgeTest : public ::testing::Test {
protected:
    // The cache is emptied before the source goes in, so a list left by an earlier test cannot
    // answer for this one. The source copies `queries` under the lock, since a fetcher may call it
    // while a test is changing the answer.
    void SetUp() override {
        qml_shell::detail::reset_nic_cache();
        set_nics({{u"eth0"_qs, u"10.0.0.5"_qs}, {u"eth1"_qs, u"10.0.0.6"_qs}});
        qml_shell::detail::set_interface_source([this] {
            std::lock_guard lock(mutex);
            return queries;
        });
    }
    // The order matters: the installed source holds `this`, so every fetcher has to be finished
    // before the fixture goes away. The test's own bridge is already destroyed here, which is why
    // the wait counts live fetchers and does not ask the bridge. Source and cache are cleared
    // last, so nothing leaks into the next test.
    void TearDown() override {
        wait_for_fetches();
        qml_shell::detail::set_interface_source({});
        qml_shell::detail::reset_nic_cache();
    }
    // Replaces the whole answer; each pair becomes an interface that is up and has one IPv4
    // address without a netmask. Names should differ within a call, because a repeated one would
    // stand twice in `order` and collect both addresses.
    void set_nics(const std::vector<std::pair<QString, QString>>& nics) {
        std::lock_guard lock(mutex);
        queries = {};
        for (const auto& [name, ip] : nics) {
            queries.order.push_back(name);
            queries.addresses[name].push_back({true, ip});
            queries.link_up[name] = true;
        }
    }
    // Runs events until every fetcher has delivered and deleted itself.
    static void wait_for_fetches() {
        // The limit turns a fetcher that never ends into a failed assertion below instead of a
        // hanging test run.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (NicFetcher::live_count() > 0 && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // processEvents() does not deliver deferred deletions when no event loop is running,
            // as in a test. Without this explicit call a fetcher that used deleteLater() would
            // stay alive and the count would not fall to zero.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // A fatal assertion in a helper returns from the helper only; the calling test goes on
        // after it, with the failure recorded.
        ASSERT_EQ(NicFetcher::live_count(), 0);
        QCoreApplication::processEvents();
    }
    // Saves and returns the record carried by the signal. A blocked save emits nothing: that fails
    // the count, and the empty check then returns a default Json instead of reading past the end
    // of the spy.
    static Json saved_of(NetworkBridge& bridge) {
        QSignalSpy spy(&bridge, &NetworkBridge::saved);
        bridge.save();
        EXPECT_EQ(spy.count(), 1);
        return spy.isEmpty() ? Json() : spy[0][0].value<Json>();
    }

    // Guards `queries`, which the test writes and the installed source reads.
    std::mutex mutex;
    core::InterfaceQueries queries;
};

TEST_F(NetworkBridgeTest, AnEmptySectionGivesTheDefaults) {
    NetworkBridge bridge(Json::object());
    EXPECT_EQ(bridge._model()->rowCount(), 0);
    EXPECT_EQ(bridge.selectedNicIndex(), -1);
    EXPECT_EQ(bridge.controlProtocol(), u""_qs);
    EXPECT_EQ(bridge.controlUniverse(), 0);
    EXPECT_EQ(bridge.showMode(), u"standalone"_qs);
    EXPECT_TRUE(bridge.allowedAttrs().toStringList().isEmpty());
    EXPECT_TRUE(bridge.canSave());
    EXPECT_FALSE(bridge.hasConflicts());
    EXPECT_EQ(bridge.conflictMessage(), u""_qs);
    // No events have run since the construction, so these names were already there when the
    // constructor returned and did not come from a delivered fetch.
    EXPECT_EQ(bridge.nicNames().toStringList(), (QStringList{u"eth0 — 10.0.0.5"_qs, u"eth1 — 10.0.0.6"_qs}));
}

TEST_F(NetworkBridgeTest, ReadsTheSectionAndRefusesOneItCannotRead) {
    set_nics({{u"eth0"_qs, u"10.0.0.5"_qs}, {u"eth1"_qs, u"10.0.0.6"_qs}, {u"eth2"_qs, u"10.0.0.6"_qs}});
    NetworkBridge bridge(parse_json(R"({"bind_ip": " 10.0.0.6 ", "control_protocol": "sacn",
        "control_universe": 3.0, "show_mode": {"mode": "MERGE", "allowed_attrs": ["FOCUS", " pan", "gobo", "pan"]},
        "universes": [{"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "protocol_universe": 4}]})"));
    EXPECT_EQ(bridge.selectedNicIndex(), 1);
    EXPECT_EQ(bridge.controlProtocol(), u"sacn"_qs);
    EXPECT_EQ(bridge.controlUniverse(), 3);
    EXPECT_EQ(bridge.showMode(), u"standalone"_qs);  // as the engine runs "MERGE"
    // The list comes out trimmed, in lower case, without repeats or unknown names, and in the
    // fixed order of showModeAttrNames() instead of the file's: "FOCUS", " pan", "gobo", "pan"
    // gives pan, focus.
    EXPECT_EQ(bridge.allowedAttrs().toStringList(), (QStringList{u"pan"_qs, u"focus"_qs}));
    EXPECT_EQ(bridge._model()->to_list().at(0).protocol_universe, 4);
    EXPECT_EQ(bridge.fileProblems(), QString());

    // The stored name alone chooses nothing; only `bind_ip` finds the interface again.
    NetworkBridge by_name(parse_json(R"({"nic_name": "eth0"})"));
    EXPECT_EQ(by_name.selectedNicIndex(), -1);

    // What the engine does not run the page shows off, with the words of the load warnings.
    NetworkBridge off(parse_json(R"({"control_protocol": "SACN", "control_universe": 3,
        "universes": [{"amount": "x", "enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast"}, 3]})"));
    // A stored protocol has to be spelled exactly. "SACN" turns the control input off here, while
    // setControlProtocol() accepts the same word in any case.
    EXPECT_EQ(off.controlProtocol(), QString());
    EXPECT_EQ(off.fileProblems(),
              uR"(control_protocol: "SACN" is not "", "artnet" or "sacn": the control input is off)"_qs);
    // The entry 3 is not even an object, yet it still takes up a row that is off, so row numbers
    // keep matching the positions in the section.
    ASSERT_EQ(off._model()->to_list().size(), 2u);
    EXPECT_FALSE(off._model()->to_list().at(0).enabled);
    EXPECT_FALSE(off._model()->to_list().at(1).enabled);
    EXPECT_FALSE(off.hasConflicts());  // rows that are off stop no Apply

    // A wrong value only turns its part off, as above; a wrong shape, such as an object where the
    // list of universes belongs, makes the constructor throw.
    for (const char* bad : {R"({"universes": {"a": 1}})", R"({"show_mode": "merge"})"}) {
        EXPECT_THROW(NetworkBridge(parse_json(bad)), core::ConversionError) << bad;
    }
}

TEST_F(NetworkBridgeTest, TheFetchKeepsTheChoiceByAddress) {
    NetworkBridge bridge(parse_json(R"({"bind_ip": "10.0.0.6"})"));
    // Must be waited for before the spies are made and the interfaces change; a refresh asked for
    // while this fetch runs would start no second one.
    wait_for_fetches();  // the construction's own fetch
    ASSERT_EQ(bridge.selectedNicIndex(), 1);
    QSignalSpy list(&bridge, &NetworkBridge::_nicListChanged);
    QSignalSpy choice(&bridge, &NetworkBridge::_selectedNicChanged);

    set_nics({{u"new"_qs, u"10.0.0.9"_qs}, {u"a"_qs, u"10.0.0.6"_qs}, {u"b"_qs, u"10.0.0.6"_qs}});
    bridge.refreshNics();
    bridge.refreshNics();  // one fetch runs already
    wait_for_fetches();
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(choice.count(), 1);
    EXPECT_EQ(bridge.selectedNicIndex(), 0);  // "a": the first with the address, sorted by name

    // The chosen address is gone, so the choice falls back to -1 and is signalled a second time,
    // once for each of the two fetches so far.
    set_nics({{u"eth0"_qs, u"10.0.0.5"_qs}});
    bridge.refreshNics();
    wait_for_fetches();
    EXPECT_EQ(bridge.selectedNicIndex(), -1);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(choice.count(), 2);

    // An empty answer is still a delivered answer: it clears the names. Only a failed fetch leaves
    // the old list standing.
    set_nics({});
    bridge.refreshNics();
    wait_for_fetches();
    EXPECT_TRUE(bridge.nicNames().toStringList().isEmpty());
    EXPECT_EQ(bridge.selectedNicIndex(), -1);
}

TEST_F(NetworkBridgeTest, AStoredAddressMissingAtConstructionIsNotPickedUpLater) {
    NetworkBridge bridge(parse_json(R"({"bind_ip": "10.0.0.7"})"));
    set_nics({{u"eth7"_qs, u"10.0.0.7"_qs}});
    bridge.refreshNics();
    wait_for_fetches();
    EXPECT_EQ(bridge.selectedNicIndex(), -1);
}

TEST_F(NetworkBridgeTest, AFailedFetchDeliversNothingAndLogsAtDebug) {
    NetworkBridge bridge(Json::object());
    wait_for_fetches();
    QSignalSpy list(&bridge, &NetworkBridge::_nicListChanged);
    // Installed only after the construction's fetch has ended, so the bridge already holds two
    // names that the failure must leave alone. The fetcher has to end even when the source throws,
    // or the wait below would run into its limit.
    qml_shell::detail::set_interface_source(
        []() -> core::InterfaceQueries { throw std::runtime_error("netlink gone"); });
    test::LogCapture log;
    bridge.refreshNics();
    wait_for_fetches();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(bridge.nicNames().toStringList().size(), 2);
    EXPECT_TRUE(log.contains("DEBUG ui.shared.network_config: Interface fetch failed: netlink gone"));
}

TEST_F(NetworkBridgeTest, SelectNicAcceptsOnlyAChange) {
    NetworkBridge bridge(Json::object());
    QSignalSpy choice(&bridge, &NetworkBridge::_selectedNicChanged);
    // With two interfaces the valid choices are -1, 0 and 1. Here -1 is the current choice
    // already, and -2 and 2 lie just outside the range, so none of them signals.
    for (int index : {-1, -2, 2}) bridge.selectNic(index);
    EXPECT_EQ(choice.count(), 0);
    bridge.selectNic(1);
    bridge.selectNic(1);
    bridge.selectNic(-1);
    // Three calls but two changes: none to 1, then 1 to none. The repeated 1 is silent.
    EXPECT_EQ(choice.count(), 2);
    EXPECT_EQ(bridge.selectedNicIndex(), -1);
}

TEST_F(NetworkBridgeTest, ControlInputAndItsConflict) {
    NetworkBridge bridge(Json::object());
    QSignalSpy proto(&bridge, &NetworkBridge::_controlProtocolChanged);
    QSignalSpy universe(&bridge, &NetworkBridge::_controlUniverseChanged);
    QSignalSpy conflicts(&bridge, &NetworkBridge::hasConflictsChanged);
    std::vector<std::string> order;
    // Spies only count their own signal; this shared list shows which of the two came first.
    QObject::connect(&bridge, &NetworkBridge::_controlProtocolChanged, [&] { order.push_back("proto"); });
    QObject::connect(&bridge, &NetworkBridge::_controlUniverseChanged, [&] { order.push_back("universe"); });

    // The name is trimmed and put in lower case. Universe 0, the value while the input is off, is
    // below sACN's range of 1–63999, so choosing sACN raises it to 1. The protocol is signalled
    // before the universe.
    bridge.setControlProtocol(u"  SACN "_qs);
    EXPECT_EQ(bridge.controlProtocol(), u"sacn"_qs);
    EXPECT_EQ(bridge.controlUniverse(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"proto", "universe"}));
    // Universe 1 is valid for Art-Net too, so the switch leaves it alone.
    bridge.setControlProtocol(u"artnet"_qs);
    EXPECT_EQ(bridge.controlUniverse(), 1);

    test::LogCapture log;
    // An unknown name is refused and logged in its cleaned form, 'dmx'; the protocol chosen before
    // stays in force.
    bridge.setControlProtocol(u"DMX"_qs);
    EXPECT_TRUE(log.contains(
        "WARNING ui.qml_shell.bridge.network_bridge: NetworkBridge.setControlProtocol: unknown proto 'dmx'"));
    EXPECT_EQ(bridge.controlProtocol(), u"artnet"_qs);
    EXPECT_EQ(conflicts.count(), 0);

    bridge.setControlUniverse(40000);  // stored as typed; shown as a conflict
    EXPECT_EQ(bridge.controlUniverse(), 40000);
    EXPECT_EQ(conflicts.count(), 1);
    EXPECT_TRUE(bridge.hasConflicts());
    EXPECT_EQ(bridge.conflictMessage(), u"Control input: Art-Net universe 40000 out of range 0–32767."_qs);
    bridge.addUniverse();
    bridge.addUniverse();  // two default rows: a duplicate output, listed after the control input
    EXPECT_EQ(
        bridge.conflictMessage(),
        u"Control input: Art-Net universe 40000 out of range 0–32767.\n"
        u"Duplicate output on Art-Net protocol universe 0 — multiple rows write to the same universe."_qs);
    QSignalSpy saved(&bridge, &NetworkBridge::saved);
    // Removing the second row ends the duplicate output, but the control universe 40000 is still
    // out of range, and that one conflict is enough to block the save.
    bridge.removeUniverse(1);
    bridge.save();
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(log.count("NetworkBridge.save: blocked — universe conflicts must be resolved first"), 1);

    bridge.setControlProtocol(u""_qs);  // control input off: nothing to check
    EXPECT_FALSE(bridge.hasConflicts());
    // With the control input off, its universe takes no part in the conflict check, so even -5
    // must not signal. The bridge keeps -5 as typed, while the saved record gets 0.
    const int before = conflicts.count();
    bridge.setControlUniverse(-5);
    EXPECT_EQ(bridge.controlUniverse(), -5);
    EXPECT_EQ(conflicts.count(), before);
    const Json out = saved_of(bridge);
    EXPECT_EQ(out.at("control_universe"), Json(0));

    // Turning the input on again corrects the leftover -5 to 1, sACN's lowest universe.
    bridge.setControlProtocol(u"sacn"_qs);
    EXPECT_EQ(bridge.controlUniverse(), 1);
    bridge.setControlUniverse(0);
    EXPECT_EQ(bridge.conflictMessage(), u"Control input: sACN universe 0 out of range 1–63999."_qs);
    // Choosing the protocol that is already set is no change, so the typed 0 is not corrected and
    // its conflict stays visible.
    bridge.setControlProtocol(u"sacn"_qs);
    EXPECT_EQ(bridge.controlUniverse(), 0);
}

TEST_F(NetworkBridgeTest, ShowModeAndAttributesStayCanonical) {
    NetworkBridge bridge(Json::object());
    QSignalSpy mode(&bridge, &NetworkBridge::_showModeChanged);
    bridge.setShowMode(u" Merge "_qs);
    EXPECT_EQ(bridge.showMode(), u"merge"_qs);
    bridge.setShowMode(u"merge"_qs);
    test::LogCapture log;
    bridge.setShowMode(u"party"_qs);
    EXPECT_EQ(mode.count(), 1);
    EXPECT_TRUE(log.contains("NetworkBridge.setShowMode: unknown mode 'party'"));

    bridge.setAttrEnabled(u"focus"_qs, true);
    bridge.setAttrEnabled(u"PAN"_qs, true);
    bridge.setAttrEnabled(u"pan"_qs, true);
    EXPECT_EQ(bridge.allowedAttrs().toStringList(), (QStringList{u"pan"_qs, u"focus"_qs}));
    // Show mode and attributes share one signal: one for "merge", then three for the attribute
    // calls. Enabling pan twice signals twice; only an unknown name such as "gobo" is silent.
    EXPECT_EQ(mode.count(), 4);
    bridge.setAttrEnabled(u"gobo"_qs, true);
    EXPECT_EQ(mode.count(), 4);
    bridge.selectAllAttrs();
    EXPECT_EQ(bridge.allowedAttrs().toStringList().join(u','),
              u"intensity,pan,tilt,zoom,iris,focus,shutter"_qs);
    EXPECT_EQ(bridge.allowedAttrs().toStringList(), NetworkBridge::showModeAttrNames());
    bridge.deselectAllAttrs();
    bridge.deselectAllAttrs();
    EXPECT_TRUE(bridge.allowedAttrs().toStringList().isEmpty());
    // Selecting all adds one signal and each of the two deselections adds another, 4 + 3 = 7, even
    // though the second deselection finds the list already empty.
    EXPECT_EQ(mode.count(), 7);
}

TEST_F(NetworkBridgeTest, ProtocolEditsResetModeAndDestination) {
    NetworkBridge bridge(parse_json(R"({"universes": [{"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "protocol_universe": 0, "local_universe": 1},
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "protocol_universe": 5, "local_universe": 2}, {"enabled": true, "direction": "out", "protocol": "sacn", "mode": "unicast",
        "destination_ip": "10.0.0.9", "protocol_universe": 7, "local_universe": 3}]})"));
    const auto row = [&](int i) { return bridge._model()->to_list().at(static_cast<std::size_t>(i)); };
    // A new protocol brings its own default mode, multicast for sACN. Protocol universe 0 is valid
    // for Art-Net but not for sACN, so it becomes 1; the 5 in the next row fits both and stays.
    bridge.setUniverseField(0, u"protocol"_qs, u"SaCn"_qs);
    EXPECT_EQ(row(0).protocol, "sacn");
    EXPECT_EQ(row(0).mode, "multicast");
    EXPECT_EQ(row(0).protocol_universe, 1);
    bridge.setUniverseField(1, u"protocol"_qs, u"sacn"_qs);
    EXPECT_EQ(row(1).protocol_universe, 5);
    // Unlike the control input, a row is reset even when its protocol is set to the one it has:
    // unicast goes back to multicast and the destination is cleared.
    bridge.setUniverseField(2, u"protocol"_qs, u"sacn"_qs);
    EXPECT_EQ(row(2).mode, "multicast");
    EXPECT_EQ(row(2).destination_ip, "");
    bridge.setUniverseField(2, u"mode"_qs, u"unicast"_qs);
    bridge.setUniverseField(2, u"destination_ip"_qs, u"10.0.0.8"_qs);
    // An empty protocol counts as Art-Net. Mode and destination are reset again, while universe 7
    // is valid there and stays.
    bridge.setUniverseField(2, u"protocol"_qs, u""_qs);
    EXPECT_EQ(row(2).protocol, "artnet");
    EXPECT_EQ(row(2).mode, "broadcast");
    EXPECT_EQ(row(2).destination_ip, "");
    EXPECT_EQ(row(2).protocol_universe, 7);
    // Field names are matched exactly: "Protocol" with a capital is no field, so the row does not
    // change.
    bridge.setUniverseField(2, u"Protocol"_qs, u"sacn"_qs);
    EXPECT_EQ(row(2).protocol, "artnet");
    bridge.setUniverseField(2, u"priority"_qs, u"not a number"_qs);  // refused, row unchanged
    EXPECT_EQ(row(2).priority, 100);
    bridge.setUniverseField(2, u"amount"_qs, 3);
    EXPECT_EQ(row(2).amount, 3);
}

TEST_F(NetworkBridgeTest, MultiRowEdits) {
    NetworkBridge bridge(parse_json(R"({"universes": [{"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "protocol_universe": 0}, {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "protocol_universe": 1},
        {"enabled": true, "direction": "out", "protocol_universe": 2, "protocol": "sacn", "mode": "multicast"}]})"));
    std::vector<int> rows;
    QObject::connect(bridge._model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex&, const QList<int>& roles) {
                         // Counts only the changes that name 11 roles at once; a dataChanged with
                         // another number of roles is ignored.
                         if (roles.size() == 11) rows.push_back(a.row());
                     });
    // The row list may be unsorted, hold repeats and give whole numbers as doubles: {2, 0, 2, 1.0}
    // edits rows 0, 1 and 2 once each, in ascending order.
    bridge.setUniverseFieldMulti({2, 0, 2, 1.0}, u"local_universe"_qs, 5);
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2}));
    for (const auto& row : bridge._model()->to_list()) EXPECT_EQ(row.local_universe, 5);

    rows.clear();
    bridge.setUniverseFieldMulti({}, u"amount"_qs, 2);
    // One entry that is not a row number refuses the whole edit, so row 0 stays as it was too.
    bridge.setUniverseFieldMulti({0, u"x"_qs}, u"amount"_qs, 2);
    bridge.setUniverseFieldMulti({1, 2}, u"mode"_qs, u"unicast"_qs);  // Art-Net and sACN: refused
    EXPECT_TRUE(rows.empty());
    // Row 9 does not exist and is skipped, while the valid rows are still edited. Rows 0 and 1 are
    // both Art-Net, so a common mode can be set.
    bridge.setUniverseFieldMulti({0, 1, 9}, u"mode"_qs, u"unicast"_qs);
    EXPECT_EQ(rows, (std::vector<int>{0, 1}));
    EXPECT_EQ(bridge._model()->to_list()[1].mode, "unicast");

    // Each row's universe is fitted on its own: row 0 goes from 0 to 1 and row 1 keeps its 1, so
    // both rows end up on the same universe.
    bridge.setUniverseFieldMulti({0, 1}, u"protocol"_qs, u"sacn"_qs);
    EXPECT_EQ(bridge._model()->to_list()[0].protocol_universe, 1);
    EXPECT_EQ(bridge._model()->to_list()[1].protocol_universe, 1);
    EXPECT_EQ(bridge._model()->to_list()[1].mode, "multicast");
}

TEST_F(NetworkBridgeTest, SavedRecordKeepsUnknownKeysAndDropsShowModeEnabled) {
    set_nics({{u"eth0"_qs, u"10.200.9.1"_qs}});
    NetworkBridge bridge(
        parse_json(R"({"later": {"x": [1, 2]}, "universes": [{"enabled": true, "protocol": "artnet", "name": "Desk", "direction": "in",
        "priority": 7, "legacy": true}], "bind_ip": "10.200.9.1", "show_mode": {"enabled": true,
        "mode": "merge", "allowed_attrs": ["tilt", "pan"]}, "control_protocol": "artnet", "control_universe": 4})"));
    QSignalSpy cancelled(&bridge, &NetworkBridge::cancelled);
    bridge.cancel();
    EXPECT_EQ(cancelled.count(), 1);
    const Json first = saved_of(bridge);
    // Keys present in the section keep their places, including the unknown "later"; the missing
    // "nic_name" is added at the end. Unknown keys survive at the top level only: "legacy" in the
    // row and "enabled" in the show mode are gone. Each row is written with all its fields,
    // defaults filled in.
    EXPECT_EQ(
        core::dump_json(first),
        R"({"later": {"x": [1, 2]}, "universes": [{"name": "Desk", "enabled": true, "user_enabled": true, )"
        R"("direction": "in", "protocol": "artnet", "mode": "broadcast", "destination_ip": "", )"
        R"("local_universe": 1, "amount": 1, "protocol_universe": 0, "priority": 7}], "bind_ip": "10.200.9.1", )"
        R"("show_mode": {"mode": "merge", "allowed_attrs": ["pan", "tilt"]}, "control_protocol": "artnet", )"
        R"("control_universe": 4, "nic_name": "eth0"})");
    // Saving must not change the bridge's own state, so a second save gives the same text.
    EXPECT_EQ(core::dump_json(saved_of(bridge)), core::dump_json(first));

    // With no interface chosen, both keys are written as empty strings, so the address from the
    // loaded section does not live on in the saved one.
    bridge.selectNic(-1);
    const Json none = saved_of(bridge);
    EXPECT_EQ(none.at("nic_name"), Json(""));
    EXPECT_EQ(none.at("bind_ip"), Json(""));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
