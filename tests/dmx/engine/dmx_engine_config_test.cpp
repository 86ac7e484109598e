// The engine object: its timers, the restart decisions of the network section, the patch map and
// pruning, the warn-once sets, close, and the notification bridge from receiver threads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <thread>

#include "engine_test_support.h"

namespace spotwright::dmx::engine::testing {
namespace {

using Restarts = std::vector<std::string>;
const Restarts ALL = {"senders", "receivers", "control"};

TEST(DmxEngineObject, BuildsFiveIdleTimersAndLoadsTheCatalogOnce) {
    int loads = 0;
    DmxEngineServices services;
    services.load_catalog = [&] {
        ++loads;
        return catalog_with_mode("[]");
    };
    TestEngine engine(services);
    EXPECT_EQ(loads, 1);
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
    EXPECT_TRUE(engine.restarts.empty());
    engine.reload_catalog();
    EXPECT_EQ(loads, 2);
}

const char* BASE_NETWORK = R"({
    "nic_name": "eth0", "bind_ip": "10.0.0.1", "control_protocol": "artnet", "control_universe": 5,
    "universes": [
        {"name": "Out A", "enabled": true, "user_enabled": true, "direction": "out", "protocol": "artnet",
         "mode": "broadcast", "destination_ip": "", "local_universe": 1, "amount": 1, "protocol_universe": 0,
         "priority": 100},
        {"name": "In B", "enabled": true, "direction": "in", "protocol": "sacn", "local_universe": 1,
         "amount": 1, "protocol_universe": 1},
        {"name": "Out C", "enabled": false, "direction": "out", "protocol": "sacn", "local_universe": 2}]})";

struct NetworkChange {
    const char* name;
    std::function<void(core::Json&)> change;
    Restarts expected;
};

core::Json& row(core::Json& cfg, std::size_t index) {
    return cfg["universes"].as_array().at(index);
}

const NetworkChange NETWORK_CHANGES[] = {
    {"same configuration", [](core::Json&) {}, {}},
    {"rows reordered", [](core::Json& c) { std::swap(row(c, 0), row(c, 2)); }, {}},
    {"fields reordered",
     [](core::Json& c) {
         core::JsonObject reordered;
         const auto& members = row(c, 0).as_object();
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
    {"input row disabled", [](core::Json& c) { row(c, 1).as_object().erase("enabled"); }, {"receivers"}},
    {"bind address", [](core::Json& c) { c["bind_ip"] = "10.0.0.2"; }, ALL},
    {"control protocol", [](core::Json& c) { c["control_protocol"] = "sacn"; }, {"control"}},
    {"control universe as text", [](core::Json& c) { c["control_universe"] = "5"; }, {}},
    {"control universe", [](core::Json& c) { c["control_universe"] = 6; }, {"control"}},
    {"control universe unreadable", [](core::Json& c) { c["control_universe"] = "five"; }, {"control"}},
    {"interface name only", [](core::Json& c) { c["nic_name"] = "eth1"; }, {}},
};

TEST(DmxEngineNetworkConfig, RestartsOnlyTheSidesWhoseKeyChanged) {
    for (const NetworkChange& c : NETWORK_CHANGES) {
        SCOPED_TRACE(c.name);
        TestEngine engine;
        engine.set_network_cfg(J(BASE_NETWORK));
        ASSERT_EQ(engine.restarts, ALL);
        engine.restarts.clear();
        core::Json changed = J(BASE_NETWORK);
        c.change(changed);
        engine.set_network_cfg(changed);
        EXPECT_EQ(engine.restarts, c.expected);
    }
}

TEST(DmxEngineNetworkConfig, EmptyConfigurationsStartNothingAndCloseKeepsTheConfiguration) {
    TestEngine engine;
    engine.set_network_cfg(core::Json());
    engine.set_network_cfg(J("{}"));
    EXPECT_TRUE(engine.restarts.empty());

    // Only a control key differs from the empty one.
    engine.set_network_cfg(J(R"({"control_protocol": "sacn", "control_universe": 1})"));
    EXPECT_EQ(engine.restarts, Restarts{"control"});

    engine.set_network_cfg(J(BASE_NETWORK));
    engine.close();
    engine.restarts.clear();
    engine.set_network_cfg(J(BASE_NETWORK));
    EXPECT_TRUE(engine.restarts.empty());
}

TEST(DmxEngineNetworkConfig, WarnSetsAreClearedByTheirOwnConfiguration) {
    TestEngine engine(services_with(catalog_with_mode("[]")));
    const auto fill = [&] {
        engine._invalid_universe_warned.insert({"artnet", 40000});
        engine._unknown_fixture_warned.insert("gone");
    };
    fill();
    engine.reload_catalog();
    EXPECT_EQ(engine._invalid_universe_warned.size(), 1u);
    EXPECT_TRUE(engine._unknown_fixture_warned.empty());
    fill();
    engine.set_network_cfg(J("{}"));
    EXPECT_TRUE(engine._invalid_universe_warned.empty());
    EXPECT_EQ(engine._unknown_fixture_warned.size(), 1u);
    fill();
    engine.set_patch(PatchPlan::from_json(J("{}")));
    EXPECT_TRUE(engine._invalid_universe_warned.empty());
    EXPECT_TRUE(engine._unknown_fixture_warned.empty());
}

TEST(DmxEnginePatch, MapsFixturesToUniversesLastEntryWinning) {
    TestEngine engine;
    engine.set_patch(PatchPlan::from_json(J(R"({"fixtures": [
        {"fixture_id": 7, "patch_universe": 2}, {"fixture_id": "", "patch_universe": 3},
        {"fixture_id": "8"}, {"fixture_id": "7", "patch_universe": 4.9}]})")));
    EXPECT_EQ(engine._fixture_local_universe_map, (std::map<std::string, int>{{"7", 4}, {"8", 1}}));

    // Controls name their fixtures' universes; with none patched, every output universe.
    engine._output_local_universes = {1, 9};
    engine.set_fixture_controls(FixtureControlsInput::from_json(J(R"({"7": {}, "99": {}})")));
    EXPECT_EQ(engine._fixture_local_universes_from_controls(), (std::set<int>{4}));
    engine.set_fixture_controls(FixtureControlsInput::from_json(J(R"({"99": {}})")));
    EXPECT_EQ(engine._fixture_local_universes_from_controls(), (std::set<int>{1, 9}));

    engine.set_patch(PatchPlan::from_json(core::Json()));
    EXPECT_TRUE(engine._fixture_local_universe_map.empty());
}

TEST(DmxEngineClose, StopsSendersPollerReceiversThenControlEvenWhenOneFails) {
    auto log = std::make_shared<std::vector<std::string>>();
    TestEngine engine;
    engine.install_sender(log);
    static_cast<FakeSender&>(*engine._sender_groups.front().sender).fail_close = true;
    engine._artnet_poller = std::make_unique<FakePoller>(log);
    engine._receiver_groups.push_back(
        {std::make_unique<FakeReceiver>(UniverseFrames{}, log, "receiver"), "sacn", {}});
    engine._control_receiver = std::make_unique<FakeReceiver>(UniverseFrames{}, log, "control");

    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    // Merge mode with a sender group: idle heartbeat, health check, and the flush of the marked universes.
    const QList<QTimer*> timers = engine.findChildren<QTimer*>();
    EXPECT_EQ(std::count_if(timers.begin(), timers.end(), [](QTimer* t) { return t->isActive(); }), 3);

    engine.close();
    EXPECT_EQ(*log, (std::vector<std::string>{"sender", "poller", "receiver", "control"}));
    EXPECT_TRUE(engine._sender_groups.empty());
    EXPECT_TRUE(engine._receiver_groups.empty());
    EXPECT_EQ(engine._artnet_poller, nullptr);
    EXPECT_EQ(engine._control_receiver, nullptr);
    for (const QTimer* timer : engine.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
}

TEST(DmxEngineReceiverBridge, FrameNotificationsFromAnotherThreadMarkMappedUniverses) {
    auto log = std::make_shared<std::vector<std::string>>();
    TestEngine engine;
    engine.install_sender(log, {});
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    engine._input_to_local_universe_map[{"sacn", 5}] = {1, 3};

    std::thread receiver([&] {
        engine._notify_receiver_frame("sacn", 5);
        engine._notify_receiver_frame("sacn", 6);  // mapped nowhere
    });
    receiver.join();
    EXPECT_TRUE(engine._merge_dirty_local_universes.empty());  // delivered on the engine's thread only

    QCoreApplication::sendPostedEvents(&engine);
    EXPECT_EQ(engine._merge_dirty_local_universes, (std::set<int>{1, 3}));
    EXPECT_TRUE(engine._merge_flush_scheduled);
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
