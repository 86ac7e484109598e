// The engine object: its timers, the restart decisions of the network section, the patch map and
// pruning, the warn-once sets, close, and the notification bridge from receiver threads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <thread>

#include "runtime_test_support.h"
#include "support/log_capture.h"

namespace spotwright::dmx::engine::testing {
namespace {

using Restarts = std::vector<std::string>;
// The sides that can restart, in the order restarted_since reports them. Results are compared as
// vectors, so the order counts.
const Restarts ALL = {"senders", "receivers", "control"};

TEST(DmxEngineObject, BuildsFiveIdleTimersAndLoadsTheCatalogOnce) {
    int loads = 0;
    auto transports = std::make_shared<FakeTransports>();
    DmxEngineServices services;
    // Counts the calls: the constructor loads the catalog once, and only reload_catalog below
    // loads it again.
    services.load_catalog = [&] {
        ++loads;
        return catalog_with_mode("[]");
    };
    services.transports = transports;
    TestEngine engine(services);
    EXPECT_EQ(loads, 1);
    // A multiset, because two of the timers have the same interval, type and mode; a set would
    // merge them and miss the loss of one. It also makes the order in which the children are found
    // irrelevant.
    std::multiset<std::tuple<int, Qt::TimerType, bool>> timers;
    for (const QTimer* timer : engine.findChildren<QTimer*>()) {
        EXPECT_FALSE(timer->isActive());
        timers.emplace(timer->interval(), timer->timerType(), timer->isSingleShot());
    }
    EXPECT_EQ(timers, (std::multiset<std::tuple<int, Qt::TimerType, bool>>{{33, Qt::PreciseTimer, false},
                                                                           {0, Qt::PreciseTimer, true},
                                                                           {33, Qt::PreciseTimer, false},
                                                                           {200, Qt::CoarseTimer, false},
                                                                           {30000, Qt::CoarseTimer, false}}));
    EXPECT_TRUE(transports->events.empty());  // nothing opened
    engine.reload_catalog();
    EXPECT_EQ(loads, 2);
}

// Row 0 is an enabled output, row 1 an enabled input and row 2 a disabled output. The changes
// below address the rows by these indexes, so a row added in front would shift them all.
const char* BASE_NETWORK = R"({
    "nic_name": "eth0", "bind_ip": "10.0.0.1", "control_protocol": "artnet", "control_universe": 5,
    "universes": [
        {"name": "Out A", "enabled": true, "user_enabled": true, "direction": "out", "protocol": "artnet",
         "mode": "broadcast", "destination_ip": "", "local_universe": 1, "amount": 1, "protocol_universe": 0,
         "priority": 100},
        {"name": "In B", "enabled": true, "direction": "in", "protocol": "sacn", "local_universe": 1,
         "amount": 1, "protocol_universe": 1},
        {"name": "Out C", "enabled": false, "direction": "out", "protocol": "sacn", "mode": "multicast",
         "local_universe": 2, "protocol_universe": 3}]})";

// One edit to a fresh copy of the base configuration, with the sides it must restart; an empty
// list means that nothing may be reopened.
struct NetworkChange {
    const char* name;
    std::function<void(core::Json&)> change;
    Restarts expected;
};

// Returns a reference into the configuration, so an assignment through it edits the caller's copy.
core::Json& row(core::Json& cfg, std::size_t index) {
    return cfg["universes"].as_array().at(index);
}

// What counts is the configuration in force, not its text: the order of rows or fields, a disabled
// row and the interface name change nothing. An edit to an enabled output row or to the bind
// address restarts all three sides, an input row only the receivers, a control key only the
// control side. The control universe "5" equals 5, while "five" cannot be read and so differs from
// it.
const NetworkChange NETWORK_CHANGES[] = {
    {"same configuration", [](core::Json&) {}, {}},
    {"rows reordered", [](core::Json& c) { std::swap(row(c, 0), row(c, 2)); }, {}},
    {"fields reordered",
     [](core::Json& c) {
         core::JsonObject reordered;
         const auto& members = row(c, 0).as_object();
         // Walks from the last member to the first and so builds the same object in reverse order.
         // The iterator is stepped back before it is read, because end() itself refers to no
         // member.
         for (auto it = members.end(); it != members.begin();) {
             --it;
             reordered.set(it->first, it->second);
         }
         row(c, 0) = reordered;
     },
     {}},
    {"output row renamed", [](core::Json& c) { row(c, 0)["name"] = "Out A2"; }, ALL},
    {"output priority", [](core::Json& c) { row(c, 0)["priority"] = 90; }, ALL},
    {"output user_enabled", [](core::Json& c) { row(c, 0)["user_enabled"] = false; }, ALL},
    {"output row disabled", [](core::Json& c) { row(c, 0)["enabled"] = false; }, ALL},
    {"disabled row edited", [](core::Json& c) { row(c, 2)["local_universe"] = 7; }, {}},
    {"disabled output row enabled", [](core::Json& c) { row(c, 2)["enabled"] = true; }, ALL},
    {"input row edited", [](core::Json& c) { row(c, 1)["protocol_universe"] = 2; }, {"receivers"}},
    {"input row disabled", [](core::Json& c) { row(c, 1)["enabled"] = false; }, {"receivers"}},
    // A row that does not say it is enabled is not in force.
    {"input row without its enabled flag", [](core::Json& c) { row(c, 1).as_object().erase("enabled"); },
     {"receivers"}},
    {"bind address", [](core::Json& c) { c["bind_ip"] = "10.0.0.2"; }, ALL},
    {"control protocol", [](core::Json& c) { c["control_protocol"] = "sacn"; }, {"control"}},
    {"control universe as text", [](core::Json& c) { c["control_universe"] = "5"; }, {}},
    {"control universe", [](core::Json& c) { c["control_universe"] = 6; }, {"control"}},
    {"control universe unreadable", [](core::Json& c) { c["control_universe"] = "five"; }, {"control"}},
    {"interface name only", [](core::Json& c) { c["nic_name"] = "eth1"; }, {}},
};

// Each case gets its own engine and transports, so no restart carries over from the case before.
TEST(DmxEngineNetworkConfig, RestartsOnlyTheSidesWhoseKeyChanged) {
    for (const NetworkChange& c : NETWORK_CHANGES) {
        SCOPED_TRACE(c.name);
        auto transports = std::make_shared<FakeTransports>();
        RuntimeEngine engine(transports);
        test::LogCapture log;  // an unreadable control universe is logged
        const TransportsSnapshot empty = transports->snapshot();
        engine.set_network_cfg(J(BASE_NETWORK));
        // The first configuration must start all sides; otherwise an empty result below would
        // prove nothing. The second snapshot then leaves these starts out of the comparison.
        ASSERT_EQ(transports->restarted_since(empty), ALL);
        const TransportsSnapshot base = transports->snapshot();
        core::Json changed = J(BASE_NETWORK);
        c.change(changed);
        engine.set_network_cfg(changed);
        EXPECT_EQ(transports->restarted_since(base), c.expected);
    }
}

// A null value and an empty object both equal the state of a new engine, so neither starts
// anything.
TEST(DmxEngineNetworkConfig, EmptyConfigurationsStartNothingAndCloseKeepsTheConfiguration) {
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine(transports);
    test::LogCapture log;  // no interface is chosen
    TransportsSnapshot before = transports->snapshot();
    engine.set_network_cfg(core::Json());
    engine.set_network_cfg(J("{}"));
    EXPECT_TRUE(transports->restarted_since(before).empty());

    // Only a control key differs from the empty one.
    engine.set_network_cfg(J(R"({"control_protocol": "sacn", "control_universe": 1})"));
    // Without any rows there is nothing to send or receive, so the control side starts alone.
    EXPECT_EQ(transports->restarted_since(before), Restarts{"control"});

    engine.set_network_cfg(J(BASE_NETWORK));
    engine.close();
    // Taken after the close, so that what the close did is not counted. The configuration set next
    // is the one already in force and must not reopen anything.
    before = transports->snapshot();
    engine.set_network_cfg(J(BASE_NETWORK));
    EXPECT_TRUE(transports->restarted_since(before).empty());
}

// The warnings of a configuration are given again once that configuration changes: missing fixture
// types after a catalog or a patch.
TEST(DmxEngineNetworkConfig, WarnSetsAreClearedByTheirOwnConfiguration) {
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine(transports, catalog_with_mode("[]"));
    test::LogCapture log;
    engine.set_network_cfg(network_of({out_row("artnet", 1, 4)}));
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1, "gone")})));
    // What a pass warns about.
    const auto pass = [&] {
        // The log is emptied first, so the count covers this pass alone: 1 when the warning is
        // given, 0 when it was already given and is remembered.
        log.clear();
        engine._build_local_frames();
        return log.count("Fixture type 'gone' not in catalog");
    };
    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(pass(), 0);
    // The reloaded catalog still lacks the type, but loading it forgets which warnings were given.
    engine.reload_catalog();
    EXPECT_EQ(pass(), 1);
    // The network section has no say in fixture types, so setting it does not bring the warning
    // back.
    engine.set_network_cfg(network_of({out_row("artnet", 1, 4)}));
    EXPECT_EQ(pass(), 0);
    // The plan has the same content as before; setting it is enough to have the warning given
    // again.
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1, "gone")})));
    EXPECT_EQ(pass(), 1);
}

TEST(DmxEnginePatch, MapsFixturesToUniversesLastEntryWinning) {
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine(transports);
    // An entry that cannot be placed (an id that is no number, a universe with a fraction) is no
    // fixture of the plan.
    engine.set_patch(PatchPlan::from_json(J(R"({"fixtures": [
        {"fixture_id": 7, "fixture_type_id": "spot", "patch_universe": 2},
        {"fixture_id": "", "fixture_type_id": "spot", "patch_universe": 3},
        {"fixture_id": "8", "fixture_type_id": "spot"},
        {"fixture_id": "7", "fixture_type_id": "spot", "patch_universe": 4},
        {"fixture_id": "7", "fixture_type_id": "spot", "patch_universe": 5.5}]})")));
    // The number 7 and the text "7" are one fixture: its universe goes from 2 to 4, and the entry
    // with 5.5 is skipped instead of replacing the 4. Fixture 8 names no universe and gets 1.
    EXPECT_EQ(engine.planner().fixture_universes(), (std::map<std::string, int>{{"7", 4}, {"8", 1}}));

    // Controls name their fixtures' universes; with none patched, every output universe.
    engine.set_network_cfg(network_of({out_row("artnet", 1, 1), out_row("artnet", 9, 9)}));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    // Flushing by hand first empties the set of marked universes, so the result holds only what
    // these controls marked. The timer is stopped so that no flush from earlier steps is left
    // pending.
    const auto marked_by = [&](const char* controls) {
        engine.scheduler().flush_timer()->stop();
        engine.scheduler().flush();
        engine.set_fixture_controls(FixtureControlsInput::from_json(J(controls)));
        return std::set<int>(engine.scheduler().dirty().begin(), engine.scheduler().dirty().end());
    };
    // The unpatched 99 adds nothing as long as another fixture in the same controls has a
    // universe.
    EXPECT_EQ(marked_by(R"({"7": {}, "99": {}})"), (std::set<int>{4}));
    EXPECT_EQ(marked_by(R"({"99": {}})"), (std::set<int>{1, 9}));

    // A null plan replaces the old one and leaves no fixture behind.
    engine.set_patch(PatchPlan::from_json(core::Json()));
    EXPECT_TRUE(engine.planner().fixture_universes().empty());
}

TEST(DmxEngineClose, StopsSendersPollerReceiversThenControlEvenWhenOneFails) {
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine(transports);
    test::LogCapture log;  // the failing close is logged
    // One output row, one input row and the control keys give each kind of transport something to
    // close.
    engine.set_network_cfg(network_of({out_row("artnet", 1, 0), in_row("sacn", 1, 1)},
                                      R"(, "control_protocol": "artnet", "control_universe": 5)"));
    transports->open_senders().at(0)->fail_close = true;
    // Setting up may have closed transports too, so the record starts here.
    transports->closes->clear();

    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    // Merge mode with a sender group: idle heartbeat, health check, and the flush of the marked universes.
    const QList<QTimer*> timers = engine.findChildren<QTimer*>();
    EXPECT_EQ(std::count_if(timers.begin(), timers.end(), [](QTimer* t) { return t->isActive(); }), 3);

    engine.close();
    // The failing sender stands first in the order, so the three entries after it show that its
    // error does not cut the close short.
    EXPECT_EQ(*transports->closes, (std::vector<std::string>{"sender", "poller", "receiver", "control"}));
    EXPECT_TRUE(engine.outputs().groups().empty());
    EXPECT_TRUE(engine.console().groups().empty());
    EXPECT_FALSE(engine.outputs().has_poller());
    EXPECT_EQ(core::dump_json(engine.get_control_receiver_info()),
              R"({"active": false, "reason": "not created"})");
    for (const QTimer* timer : engine.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
}

TEST(DmxEngineReceiverBridge, FrameNotificationsFromAnotherThreadMarkMappedUniverses) {
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine(transports);
    // Two input rows take the same sACN universe 5, into the local universes 1 and 3, so a single
    // notification must mark both. The output universe 10 has no such input and stays unmarked.
    engine.set_network_cfg(
        network_of({in_row("sacn", 1, 5), in_row("sacn", 3, 5), out_row("artnet", 10, 0)}));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    // The set-up itself marks universes. Its flush has to be over first, or those marks would be
    // mistaken for the ones from the receiver thread.
    ASSERT_TRUE(spin_until([&] { return !engine.scheduler().flush_scheduled(); }));
    const FrameCallback notify = transports->open_receivers().at(0)->callback;

    std::thread receiver([&] {
        notify(5);
        notify(6);  // mapped nowhere
    });
    // After the join both notifications have certainly been made, so an empty set means that they
    // are waiting and not that they are late.
    receiver.join();
    EXPECT_TRUE(engine.scheduler().dirty().empty());  // delivered on the engine's thread only

    // Delivers only the events posted to the scheduler and runs no event loop, so the flush that
    // these marks schedule cannot clear them before they are checked.
    QCoreApplication::sendPostedEvents(&engine.scheduler());
    EXPECT_EQ(engine.scheduler().dirty(), (std::set<int>{1, 3}));
    EXPECT_TRUE(engine.scheduler().flush_scheduled());
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
