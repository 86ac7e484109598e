// Sender groups: which rows share a sender, what each sender and the Art-Net poll node are given,
// start failures, and the order of a restart.
#include <gtest/gtest.h>

#include "runtime_test_support.h"
#include "support/log_capture.h"

namespace spotwright::dmx::engine::testing {
namespace {

TEST(DmxEngineSenderGroups, RowsShareASenderByExactProtocolModeAndDestination) {
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine(transports);
    engine.set_network_cfg(network_of({
        out_row("artnet", 1, 0, 2, R"(, "name": "A1")"),
        R"({"enabled": true, "direction": "out", "protocol": "artnet", "mode": "unicast",
            "destination_ip": "10.0.0.5", "local_universe": 5, "protocol_universe": 7})",
        out_row("artnet", 6, 20, 1, R"(, "destination_ip": "2.255.255.255")"),
        out_row("artnet", 3, 1, 1, R"(, "name": "A3", "destination_ip": "10.255.255.255")"),
        R"({"enabled": true, "direction": "out", "protocol": "artnet", "mode": "Broadcast",
            "destination_ip": "2.255.255.255", "local_universe": 14, "protocol_universe": 21})",
        out_row("sacn", 8, 1, 1, R"(, "priority": 120, "mode": "multicast")"),
        out_row("sacn", 9, 2, 1, R"(, "priority": 80, "mode": "multicast")"),
        out_row("dmx", 10, 1),
        out_row("artnet", 11, 30, 1, R"(, "enabled": false)"),
        R"({"enabled": true, "direction": "OUT", "protocol": "artnet", "local_universe": 12})",
        R"({"direction": "out", "protocol": "artnet", "local_universe": 13})",
    }));

    // Groups in order of first appearance; rows of a group in list order. A row whose protocol,
    // direction or mode is none of the program's ("dmx", "OUT", "Broadcast") is off, and so is a row
    // that does not say whether or how it is sent.
    ASSERT_EQ(engine.outputs().groups().size(), 5u);
    std::vector<std::pair<std::string, std::vector<int>>> groups;
    for (const SenderGroup& group : engine.outputs().groups()) {
        std::vector<int> locals;
        for (const NetworkRow& row : group.rows) locals.push_back(static_cast<int>(row.local_universe));
        groups.emplace_back(group.protocol, locals);
    }
    EXPECT_EQ(groups,
              (std::vector<std::pair<std::string, std::vector<int>>>{
                  {"artnet", {1}}, {"artnet", {5}}, {"artnet", {6}}, {"artnet", {3}}, {"sacn", {8, 9}}}));
    ASSERT_EQ(transports->senders.size(), 5u);
    EXPECT_EQ(transports->senders[1]->config.row.mode, "unicast");
    EXPECT_EQ(transports->senders[1]->config.row.destination_ip, "10.0.0.5");
    EXPECT_EQ(transports->senders[0]->config.bind_ip, "10.0.0.1");
    EXPECT_EQ(transports->senders[4]->config.row.priority, 120);  // the first row's
    EXPECT_EQ(transports->senders[4]->config.row.mode, "multicast");
    EXPECT_EQ(engine.outputs().sacn_cids(), std::set<SourceCid>{*transports->senders[4]->cid});

    // One poller: every Art-Net universe (duplicates kept), broadcast address of the last row whose
    // mode is exactly "broadcast".
    ASSERT_EQ(transports->pollers.size(), 1u);
    EXPECT_EQ(transports->pollers[0].output_universes, (std::vector<int>{0, 1, 7, 20, 1}));
    EXPECT_EQ(transports->pollers[0].broadcast_ip, "10.255.255.255");
    EXPECT_EQ(engine.outputs().universes(), (std::set<int>{1, 2, 3, 5, 6, 8, 9}));
}

TEST(DmxEngineSenderGroups, NoPollerWithoutArtNetUniversesAndNothingWithoutBindAddress) {
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine(transports);
    engine.set_network_cfg(network_of({out_row("sacn", 2, 1)}));
    EXPECT_EQ(engine.outputs().groups().size(), 1u);
    EXPECT_TRUE(transports->pollers.empty());
    EXPECT_TRUE(engine.scheduler().tick_timer()->isActive());

    engine.set_network_cfg(network_of({out_row("artnet", 1, 0)}, "", ""));
    EXPECT_TRUE(engine.outputs().groups().empty());
    EXPECT_TRUE(transports->open_senders().empty());
    EXPECT_EQ(transports->senders.size(), 1u);  // nothing new
    EXPECT_FALSE(engine.scheduler().tick_timer()->isActive());
    EXPECT_FALSE(engine.scheduler().health_timer()->isActive());
}

TEST(DmxEngineSenderGroups, StartFailuresAreReportedPerGroupAndTheRestStarts) {
    auto transports = std::make_shared<FakeTransports>();
    transports->fail_artnet_sender = "no such address";
    transports->fail_poller = "never";
    RuntimeEngine engine(transports);
    QSignalSpy errors(&engine, &DmxEngine::send_error);
    engine.set_network_cfg(network_of({
        out_row("artnet", 1, 0, 1, R"(, "name": "Universe")"),
        out_row("artnet", 2, 1),
        out_row("sacn", 3, 1, 1, R"(, "name": "S", "priority": "high")"),
        out_row("sacn", 4, 2, 1, R"(, "name": "T", "mode": "multicast")"),
    }));
    // The sACN row whose priority is no whole number is off: it has no sender to fail.
    EXPECT_EQ(texts(errors),
              (std::vector<std::string>{
                  "DmxEngine: failed to start sender for [Universe, Universe] \u2013 no such address",
              }));
    // The failed Art-Net group contributes no universe, so no poller is tried.
    EXPECT_TRUE(transports->pollers.empty());
    ASSERT_EQ(engine.outputs().groups().size(), 1u);
    EXPECT_EQ(engine.outputs().universes(), std::set<int>{4});

    transports->fail_artnet_sender.clear();
    errors.clear();
    engine.set_network_cfg(network_of({out_row("artnet", 1, 0)}));
    EXPECT_EQ(texts(errors),
              std::vector<std::string>{"DmxEngine: failed to start ArtNet poller \u2013 never"});
    EXPECT_EQ(engine.outputs().groups().size(), 1u);
    EXPECT_FALSE(engine.outputs().has_poller());
    EXPECT_TRUE(engine.scheduler().tick_timer()->isActive());
}

TEST(DmxEngineSenderGroups, ARestartClosesEverythingBeforeBuildingAndThenRestartsTheReceivers) {
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine(transports);
    test::LogCapture log;
    const std::vector<std::string> rows = {out_row("artnet", 1, 0), out_row("sacn", 2, 1),
                                           in_row("sacn", 3, 9)};
    engine.set_network_cfg(network_of(rows, R"(, "control_protocol": "sacn", "control_universe": 0)"));
    engine.outputs().send_frames({}, std::nullopt);
    ASSERT_FALSE(engine.outputs().last_emitted().empty());
    const auto first = transports->senders;
    transports->events.clear();
    const TransportsSnapshot before = transports->snapshot();

    core::Json renamed = network_of(rows, R"(, "control_protocol": "sacn", "control_universe": 0)");
    renamed["universes"].as_array()[0]["name"] = "Renamed";
    engine.set_network_cfg(renamed);
    EXPECT_EQ(transports->restarted_since(before),
              (std::vector<std::string>{"senders", "receivers", "control"}));
    for (const auto& old : first) EXPECT_TRUE(old->closed);
    EXPECT_TRUE(engine.outputs().last_emitted().empty());  // the new senders get everything anew
    EXPECT_EQ(transports->events, (std::vector<std::string>{"artnet sender", "sacn sender", "poller",
                                                            "sacn receiver", "sacn receiver"}));
    EXPECT_EQ(log.count("Stopping DMX senders (2 group(s))"), 1);
    EXPECT_EQ(log.count("DMX senders started (2 group(s))"), 2);

    // Both new receivers ignore the new sACN sender, not the old one.
    const SourceCid new_cid = *transports->open_senders().back()->cid;
    for (const auto& receiver : transports->open_receivers()) {
        EXPECT_EQ(receiver->sacn.ignore_cids, std::set<SourceCid>{new_cid});
    }
}

// A row's rate is measured over intervals between two looks in which its sender passed from start to
// end, at 30 passes a second here, looked at every 800 ms. An interval it stopped or started in
// measures nothing: the row keeps showing its last rate, also over a restart of its sender.
TEST(DmxEngineOutputRates, ARowThatStartsSendingAgainShowsItsLastRateUntilANewOneIsMeasured) {
    using std::chrono::milliseconds;
    auto transports = std::make_shared<FakeTransports>();
    SteppedClock clock;
    RuntimeEngine engine(transports, {}, &clock);
    const core::Json network = network_of({out_row("artnet", 1, 0, 1, R"(, "name": "Stage")")});
    engine.set_network_cfg(network);
    // Moves the clock by `step`, with the sender passing for the last `passing` of it.
    const auto run = [&](milliseconds step, milliseconds passing) {
        clock.advance(step);
        SenderRecord& sender = *transports->open_senders().back();
        sender.passes.count += static_cast<std::uint64_t>(passing.count() * 30 / 1000);
        if (passing.count() > 0) sender.passes.last = clock.now();
        return engine.output_rows().at(0).rate_hz;
    };
    EXPECT_EQ(engine.output_rows().at(0).rate_hz, 0.0) << "nothing measured yet";
    EXPECT_EQ(run(milliseconds(800), milliseconds(300)), 0.0) << "the sender started in the interval";
    EXPECT_NEAR(run(milliseconds(800), milliseconds(800)), 30.0, 0.1);

    EXPECT_NEAR(run(milliseconds(800), milliseconds(0)), 30.0, 0.1) << "a pause measures nothing";
    EXPECT_NEAR(run(milliseconds(800), milliseconds(100)), 30.0, 0.1) << "not 3.75 Hz";
    EXPECT_NEAR(run(milliseconds(800), milliseconds(800)), 30.0, 0.1);
    transports->open_senders().back()->passes.count += 8;  // 40 passes in the next 800 ms
    EXPECT_NEAR(run(milliseconds(800), milliseconds(800)), 40.0, 0.1) << "a new rate is taken";

    // The bind address went and came back: the row's sender is built anew, and the row keeps its rate
    // meanwhile.
    const auto before = transports->senders.size();
    engine.force_network_restart({}, {}, {}, {u"10.0.0.1"_qs});
    ASSERT_EQ(transports->senders.size(), before + 1);
    ASSERT_EQ(transports->open_senders().size(), 1u);
    EXPECT_NEAR(engine.output_rows().at(0).rate_hz, 40.0, 0.1);
    EXPECT_NEAR(run(milliseconds(800), milliseconds(500)), 40.0, 0.1);
    EXPECT_NEAR(run(milliseconds(800), milliseconds(800)), 30.0, 0.1);

    // Another row in its place has no rate of its own yet; its sender, passing already at the first
    // look, has one measured at the next.
    engine.set_network_cfg(network_of({out_row("artnet", 2, 0, 1, R"(, "name": "Balcony")")}));
    transports->open_senders().back()->passes.count = 5;
    EXPECT_EQ(engine.output_rows().at(0).rate_hz, 0.0);
    EXPECT_NEAR(run(milliseconds(800), milliseconds(800)), 30.0, 0.1);
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
