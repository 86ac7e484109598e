// Frame dispatch: local universes onto protocol universes, rows outside their protocol's universes,
// send failures reported once per failure, and the health check and interface-change restarts.
#include <gtest/gtest.h>

#include "runtime_test_support.h"
#include "support/log_capture.h"

namespace spotwright::dmx::engine::testing {
namespace {

class Dispatch : public ::testing::Test {
protected:
    std::shared_ptr<FakeTransports> transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine{transports};
    QSignalSpy errors{&engine, &DmxEngine::send_error};

    SenderRecord& sender(std::size_t i) { return *transports->open_senders().at(i); }
};

TEST_F(Dispatch, MapsRowsOntoProtocolUniversesWithZerosForMissingFrames) {
    engine.set_network_cfg(
        network_of({out_row("artnet", 1, 10, 2),
                    out_row("artnet", 1, 20, 1, R"(, "mode": "unicast", "destination_ip": "10.0.0.9")"),
                    out_row("sacn", 2, 5), out_row("artnet", 9, 0, 0)}));
    const DmxFrame one = frame_with({{0, 11}});
    engine.outputs().send_frames({{1, one}, {7, frame_with({{0, 77}})}}, std::nullopt);

    // Local 1 goes out twice (two rows), local 2 on both protocols; 2 had no frame: zeros.
    EXPECT_EQ(sender(0).sends, (std::vector<std::pair<int, DmxFrame>>{{10, one}, {11, DmxFrame{}}}));
    EXPECT_EQ(sender(1).sends, (std::vector<std::pair<int, DmxFrame>>{{20, one}}));
    EXPECT_EQ(sender(2).sends, (std::vector<std::pair<int, DmxFrame>>{{5, DmxFrame{}}}));
    EXPECT_EQ(engine.outputs().last_emitted(), (UniverseFrames{{1, one}, {2, DmxFrame{}}}));

    // A target set sends only its universes; an empty one sends nothing.
    for (int i = 0; i < 3; ++i) sender(i).sends.clear();
    engine.outputs().send_frames({}, std::set<int>{2});
    EXPECT_EQ(sender(0).universes_sent(), std::vector<int>{11});
    EXPECT_TRUE(sender(1).sends.empty());
    EXPECT_EQ(sender(2).universes_sent(), std::vector<int>{5});
    engine.outputs().send_frames({}, std::set<int>{});
    EXPECT_EQ(sender(0).sends.size(), 1u);
    EXPECT_TRUE(errors.empty());
}

// A row whose run leaves its protocol's universes is off: nothing of it reaches a sender.
TEST_F(Dispatch, ARowOutsideItsProtocolsUniversesSendsNothing) {
    engine.set_network_cfg(network_of({out_row("artnet", 1, 32766, 3), out_row("sacn", 1, 0, 2),
                                       out_row("sacn", 5, 63999, 2), out_row("artnet", 9, 4)}));
    for (int pass = 0; pass < 3; ++pass) engine.outputs().send_frames({}, std::nullopt);
    ASSERT_EQ(transports->open_senders().size(), 1u);
    EXPECT_EQ(sender(0).universes_sent(), (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(engine.outputs().universes(), std::set<int>{9});
    EXPECT_TRUE(errors.empty());
}

TEST_F(Dispatch, APersistentSendFailureIsReportedOnceUntilItClearsOrTheConfigurationChanges) {
    const core::Json cfg = network_of({out_row("artnet", 1, 1, 2)});
    engine.set_network_cfg(cfg);
    test::LogCapture log;
    sender(0).failing_universes[1] = "socket gone";
    for (int frame = 0; frame < 30; ++frame) engine.outputs().send_frames({}, std::nullopt);
    const std::string report = "DmxEngine: send error on artnet universe 1 \u2013 socket gone";
    EXPECT_EQ(texts(errors), std::vector<std::string>{report});
    EXPECT_EQ(log.count("DmxEngine: send error on artnet universe 1 \u2014 socket gone"), 1);
    // The other universe of the pass still goes out; the failing one is never recorded as emitted.
    EXPECT_EQ(sender(0).sends.size(), 30u);
    EXPECT_FALSE(engine.outputs().last_emitted().count(1));

    // Another failure text on the same universe is news.
    sender(0).failing_universes[1] = "buffer full";
    engine.outputs().send_frames({}, std::nullopt);
    EXPECT_EQ(errors.size(), 2);

    // Cleared, then back: reported again.
    sender(0).failing_universes.clear();
    engine.outputs().send_frames({}, std::nullopt);
    sender(0).failing_universes[1] = "socket gone";
    engine.outputs().send_frames({}, std::nullopt);
    engine.outputs().send_frames({}, std::nullopt);
    EXPECT_EQ(errors.size(), 3);

    // A new network configuration, even one that restarts nothing, reports it again.
    engine.set_network_cfg(cfg);
    engine.outputs().send_frames({}, std::nullopt);
    EXPECT_EQ(errors.size(), 4);
    EXPECT_EQ(texts(errors).back(), report);
}

TEST_F(Dispatch, AnotherSendersSuccessOnTheSameUniverseDoesNotClearAFailure) {
    // One protocol universe out to the broadcast sender and to a unicast node.
    engine.set_network_cfg(
        network_of({out_row("artnet", 1, 1),
                    out_row("artnet", 1, 1, 1, R"(, "mode": "unicast", "destination_ip": "10.0.0.9")")}));
    sender(1).failing_universes[1] = "socket gone";
    for (int frame = 0; frame < 30; ++frame) engine.outputs().send_frames({}, std::nullopt);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(sender(0).sends.size(), 30u);

    // Once the failing sender itself succeeds, a new failure is news.
    sender(1).failing_universes.clear();
    engine.outputs().send_frames({}, std::nullopt);
    sender(1).failing_universes[1] = "socket gone";
    engine.outputs().send_frames({}, std::nullopt);
    EXPECT_EQ(errors.size(), 2);
}

// A listener told of a send failure may plan the patch anew, which drops the frames the pass hands
// out: every sender has its pass before any failure is told.
TEST(DispatchFailure, IsToldOnceEverySenderHasItsPass) {
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine{transports, catalog_with_mode(SPOT_ATTRIBUTES)};
    const core::Json patch = patch_of({patched("1", 1, 1)});
    engine.set_patch(PatchPlan::from_json(patch));
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"intensity": {"value": 200}}}})")));
    engine.set_network_cfg(
        network_of({out_row("artnet", 1, 1),
                    out_row("artnet", 1, 1, 1, R"(, "mode": "unicast", "destination_ip": "10.200.0.2")")}));
    transports->open_senders().at(0)->failing_universes[1] = "socket gone";
    int told = 0;
    QObject::connect(&engine, &DmxEngine::send_error, [&] {
        ++told;
        engine.set_patch(PatchPlan::from_json(patch));
    });
    test::LogCapture log;
    engine.scheduler().tick();
    EXPECT_EQ(told, 1);
    const auto& sends = transports->open_senders().at(1)->sends;
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].second[4], 200);
}

// In standalone a pass hands frames over only after something changed them; the senders go on
// sending what they hold. Every kind of change, a fade that runs, a frame a sender refused and a
// send asked for make the next pass hand over; a pass with nothing to hand over still sees an outage.
TEST(StandalonePasses, HandOverOnlyWhatAChangeMade) {
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine{transports, catalog_with_mode(SPOT_ATTRIBUTES)};
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1)})));
    engine.set_network_cfg(network_of({out_row("artnet", 1, 1, 1, R"(, "name": "Rig")")}));
    const auto sender = [&]() -> SenderRecord& { return *transports->open_senders().back(); };
    const auto handed_over = [&] {
        sender().sends.clear();
        engine.scheduler().tick();
        return sender().sends.size();
    };
    EXPECT_EQ(handed_over(), 1u) << "the first pass";
    EXPECT_EQ(handed_over(), 0u);

    int pan = 10;
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"controls",
         [&] {
             engine.set_fixture_controls(FixtureControlsInput::from_json(
                 J(R"({"1": {"attrs": {"pan": {"value": )" + std::to_string(++pan) + "}}}}")));
         }},
        {"ownership",
         [&] { engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"1": "tracked"})"))); }},
        {"attenuation",
         [&] { engine.set_mask_attenuation(MaskAttenuationInput::from_json(J(R"({"1": 0.5})"))); }},
        {"patch", [&] { engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 9)}))); }},
        {"catalog", [&] { engine.reload_catalog(); }},
        {"release control", [&] { engine.set_release_control(false); }},
        {"network",
         [&] { engine.set_network_cfg(network_of({out_row("artnet", 1, 2, 1, R"(, "name": "Rig")")})); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        EXPECT_EQ(handed_over(), 1u);
        EXPECT_EQ(handed_over(), 0u);
    }

    // A refused frame is handed over again at every pass until it is taken.
    sender().failing_universes[2] = "no buffer space";
    changes[0].make();
    EXPECT_EQ(handed_over(), 0u);
    sender().failing_universes.clear();
    EXPECT_EQ(handed_over(), 1u) << "the refused frame again";
    EXPECT_EQ(handed_over(), 0u);

    engine.send_now();
    EXPECT_EQ(sender().sends.size(), 1u) << "a send asked for";

    // An outage is seen at a pass that hands nothing over.
    sender().set_output(SenderOutputState::Kind::Down, "sending to 10.0.0.255: Network is unreachable");
    EXPECT_EQ(handed_over(), 0u);
    EXPECT_EQ(engine.output_problems(),
              std::vector<std::string>{"Rig: sending to 10.0.0.255: Network is unreachable"});

    // Live, a fade that runs changes the frames by itself: every pass hands them over.
    engine.set_show_mode(
        ShowModeInput::from_json(J(R"({"enabled": true, "mode": "standalone", "allowed_attrs": ["pan"]})")));
    EXPECT_EQ(handed_over(), 1u);
    engine.release_fixture("1", 60.0);
    ASSERT_TRUE(engine.has_active_fade("1"));
    EXPECT_EQ(handed_over(), 1u);
    EXPECT_EQ(handed_over(), 1u);
}

TEST_F(Dispatch, HealthCheckRecreatesDeadSacnSendersThenWaitsTenChecks) {
    engine.set_network_cfg(network_of({out_row("artnet", 1, 1), out_row("sacn", 2, 1),
                                       out_row("sacn", 3, 2, 1, R"(, "mode": "m")"), in_row("sacn", 4, 7)},
                                      R"(, "control_protocol": "sacn", "control_universe": 1)"));
    test::LogCapture log;
    TransportsSnapshot before = transports->snapshot();
    engine.scheduler().health_check();
    EXPECT_TRUE(transports->restarted_since(before).empty());  // all healthy

    for (auto& s : transports->open_senders()) s->healthy = false;  // Art-Net is never asked
    engine.scheduler().health_check();
    EXPECT_EQ(transports->restarted_since(before),
              (std::vector<std::string>{"senders", "receivers", "control"}));
    EXPECT_EQ(log.count("DmxEngine: sACN sender unhealthy \u2014 recreating"), 1);
    EXPECT_EQ(engine.outputs().health_checks_to_skip(), 10);

    for (auto& s : transports->open_senders()) s->healthy = false;
    before = transports->snapshot();
    for (int check = 0; check < 10; ++check) engine.scheduler().health_check();
    EXPECT_TRUE(transports->restarted_since(before).empty());
    EXPECT_EQ(engine.outputs().health_checks_to_skip(), 0);
    engine.scheduler().health_check();  // the 11th
    EXPECT_EQ(transports->restarted_since(before).size(), 3u);

    // A new network configuration does not shorten the wait.
    engine.set_network_cfg(network_of({out_row("sacn", 2, 1)}));
    EXPECT_EQ(engine.outputs().health_checks_to_skip(), 10);
}

struct NicCase {
    const char* name;
    std::string bind_ip;
    QStringList gone;
    bool sacn_dead;
    bool restarts;
};

TEST(DmxEngineNicChange, RestartsOnlyWhenTheBindAddressVanishedOrASacnSenderDied) {
    const NicCase cases[] = {
        {"bind address gone", "10.0.0.1", {"10.0.0.1"}, false, true},
        {"another address gone", "10.0.0.1", {"192.168.1.4"}, false, false},
        {"any interface", "0.0.0.0", {"0.0.0.0"}, false, false},
        {"no interface", "", {""}, false, false},
        {"sender dead", "0.0.0.0", {}, true, true},
    };
    for (const NicCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto transports = std::make_shared<FakeTransports>();
        RuntimeEngine engine(transports);
        test::LogCapture log;
        // The receivers run whatever the bind address, so every restart shows.
        engine.set_network_cfg(network_of({out_row("sacn", 1, 1), in_row("sacn", 2, 9)},
                                          R"(, "control_protocol": "sacn", "control_universe": 1)",
                                          c.bind_ip));
        for (auto& s : transports->open_senders()) s->healthy = !c.sacn_dead;
        engine.outputs().skip_health_checks(4);
        const TransportsSnapshot before = transports->snapshot();

        engine.force_network_restart({"wg0"}, {}, {"eth0", "eth1"}, c.gone);
        ASSERT_EQ(transports->nic_changes.size(), 1u);  // memberships are rejoined in every case
        EXPECT_EQ(transports->nic_changes[0][2], (QStringList{"eth0", "eth1"}));
        const std::vector<std::string> expected =
            c.restarts ? std::vector<std::string>{"senders", "receivers", "control"}
                       : std::vector<std::string>{};
        EXPECT_EQ(transports->restarted_since(before), expected);
        EXPECT_EQ(engine.outputs().health_checks_to_skip(), c.restarts ? 0 : 4);
        EXPECT_EQ(log.count("DmxEngine: NIC change (+['wg0'] -[] ~['eth0', 'eth1'] gone_ips="), 1);
    }
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
