// When frames go out: the standalone tick, the merge marks folded into one flush, the idle heartbeat,
// and the timers that each mode runs.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <functional>
#include <thread>

#include "runtime_test_support.h"
#include "support/log_capture.h"

namespace spotwright::dmx::engine::testing {
namespace {

const char* MERGE = R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan"]})";

class Scheduling : public ::testing::Test {
protected:
    void SetUp() override {
        engine.set_patch(
            PatchPlan::from_json(patch_of({patched("1", 1, 1), patched("2", 2, 1), patched("3", 3, 1)})));
        engine.set_fixture_ownership(
            FixtureOwnershipInput::from_json(J(R"({"1": "tracked", "2": "tracked", "3": "tracked"})")));
    }
    std::shared_ptr<FakeTransports> transports = std::make_shared<FakeTransports>();
    SteppedClock clock;  // the senders' passes are told on it
    RuntimeEngine engine{transports, catalog_with_mode(SPOT_ATTRIBUTES), &clock};

    SenderRecord& sender() { return *transports->open_senders().at(0); }
};

// The tick runs about thirty times a second and hands every output universe over after each change;
// a tick after none hands nothing over (the senders go on sending the frames they hold).
TEST_F(Scheduling, StandaloneTicksEveryOutputUniverseAboutThirtyTimesASecondAfterEachChange) {
    engine.set_network_cfg(network_of({out_row("artnet", 1, 0, 3)}));
    int pan = 4660;
    const auto change = [&] {
        engine.set_fixture_controls(FixtureControlsInput::from_json(
            J(R"({"2": {"attrs": {"pan": {"value": )" + std::to_string(pan++) + "}}}}")));
    };
    change();
    ASSERT_TRUE(engine.scheduler().tick_timer()->isActive());
    QElapsedTimer elapsed;
    elapsed.start();
    std::size_t seen = 0;
    ASSERT_TRUE(spin_until(
        [&] {
            // Each hand-over of the three universes is answered with the next change.
            if (sender().sends.size() >= seen + 3) {
                seen = sender().sends.size();
                change();
            }
            return seen >= 30 * 3;
        },
        std::chrono::milliseconds(8000)));
    const double seconds = elapsed.elapsed() / 1000.0;
    // 30 passes of 33 ms: about one second; wide bounds for a busy machine.
    EXPECT_GT(seconds, 0.6);
    EXPECT_LT(seconds, 6.0);
    const std::vector<int> sent = sender().universes_sent();
    EXPECT_EQ(std::vector<int>(sent.begin(), sent.begin() + 6), (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(nonzero(sender().sends[1].second), (std::vector<std::pair<int, int>>{{0, 0x12}, {1, 0x34}}));

    // Without a change, passes hand nothing over; the next change is handed over at the next one.
    spin_until([] { return false; }, std::chrono::milliseconds(100));
    sender().sends.clear();
    spin_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(sender().sends.empty()) << sender().sends.size() << " hand-overs without a change";
    const int last = pan;
    change();
    ASSERT_TRUE(spin_until([&] { return sender().sends.size() >= 3; }));
    EXPECT_EQ(nonzero(sender().sends[1].second),
              (std::vector<std::pair<int, int>>{{0, last >> 8}, {1, last & 0xFF}}));
}

TEST_F(Scheduling, MergeFoldsMarksOfOnePassIntoOneFlushOfTheDirtyUniverses) {
    engine.set_network_cfg(network_of({out_row("artnet", 1, 0, 2), out_row("sacn", 3, 1)}));
    engine.set_show_mode(ShowModeInput::from_json(J(MERGE)));
    EXPECT_FALSE(engine.scheduler().tick_timer()->isActive());
    ASSERT_TRUE(spin_until([&] { return !engine.scheduler().flush_scheduled(); }));
    for (auto& s : transports->open_senders()) s->sends.clear();

    engine.scheduler().mark({1});
    engine.scheduler().mark({2});
    engine.scheduler().mark({2, 3, 4});
    EXPECT_EQ(engine.scheduler().dirty(), (std::set<int>{1, 2, 3, 4}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(engine.scheduler().dirty().empty());
    EXPECT_EQ(transports->open_senders()[0]->universes_sent(), (std::vector<int>{0, 1}));
    EXPECT_EQ(transports->open_senders()[1]->universes_sent(), (std::vector<int>{1}));

    // A flush that finds standalone mode discards its universes.
    engine.scheduler().mark({1});
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": false, "mode": "merge"})")));
    engine.scheduler().flush();
    EXPECT_TRUE(engine.scheduler().dirty().empty());
    EXPECT_EQ(transports->open_senders()[0]->sends.size(), 2u);
    EXPECT_TRUE(engine.scheduler().tick_timer()->isActive());
    EXPECT_FALSE(engine.scheduler().idle_timer()->isActive());
    EXPECT_TRUE(engine.scheduler().health_timer()->isActive());
}

// Senders that tell their next pass get one build just before it, taking every change made since;
// a pass said to lie further off than one send period is not waited for beyond that.
TEST_F(Scheduling, MergeBuildsOnceJustBeforeTheSendersNextPass) {
    engine.set_network_cfg(network_of({out_row("artnet", 1, 0, 2), out_row("sacn", 3, 1)}));
    engine.set_show_mode(ShowModeInput::from_json(J(MERGE)));
    ASSERT_TRUE(spin_until([&] { return !engine.scheduler().flush_scheduled(); }));
    engine.scheduler().idle_timer()->stop();  // its resends of the last frames are not builds
    auto senders = transports->open_senders();

    using namespace std::chrono;
    constexpr milliseconds LEAD(DmxEngine::MERGE_BUILD_LEAD_MS);
    struct Case {
        const char* name;
        microseconds first_pass, second_pass;  // from the first mark
        microseconds build;                    // when the build is due, from the first mark
    };
    const Case cases[] = {
        {"the soonest pass decides", 30ms, 25ms, 25ms - LEAD},
        {"just past the lead", 30ms, LEAD + 1us, 1us},
        {"at the lead: at once", 30ms, LEAD, 0us},
        {"far pass: one send period", 900ms, 800ms, milliseconds(DmxEngine::INTERVAL_MS)},
        {"pass due now", -1ms, 30ms, 0us},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& s : senders) s->sends.clear();
        const auto start = clock.now();
        senders[0]->next_send = start + c.first_pass;
        senders[1]->next_send = start + c.second_pass;
        engine.scheduler().mark({1});
        engine.scheduler().mark({2}, DmxEngine::MERGE_INPUT_FOLD_MS);
        ASSERT_TRUE(engine.scheduler().flush_scheduled());
        EXPECT_EQ(engine.scheduler().flush_due() - start, c.build);
        ASSERT_TRUE(spin_until([&] { return !engine.scheduler().flush_scheduled(); }, milliseconds(5000)));
        EXPECT_EQ(senders[0]->universes_sent(), (std::vector<int>{0, 1})) << "one build for both marks";
    }

    // A sender that does not tell: built at the next turn of the event loop.
    for (auto& s : senders) s->sends.clear();
    senders[1]->next_send.reset();
    engine.scheduler().mark({2});
    QCoreApplication::processEvents();
    EXPECT_EQ(senders[0]->universes_sent(), (std::vector<int>{1}));
}

// Senders that tell their passes: a standalone build is set just before the coming pass, and a change
// that the coming build would bring to the wire only after a pass is built at once.
TEST_F(Scheduling, StandaloneBuildsBeforeTheSendersPassAndAtOnceForAChangeThatWouldMissIt) {
    using namespace std::chrono;
    engine.set_network_cfg(network_of({out_row("artnet", 1, 0, 3)}));
    ASSERT_TRUE(engine.scheduler().tick_timer()->isActive());
    SenderRecord& s = sender();
    const auto change = [&](int pan) {
        engine.set_fixture_controls(FixtureControlsInput::from_json(
            J(R"({"2": {"attrs": {"pan": {"value": )" + std::to_string(pan) + "}}}}")));
    };
    // When the standalone tick is due, from now.
    const auto next_build = [&] {
        EXPECT_TRUE(engine.scheduler().tick_timer()->isActive());
        EXPECT_EQ(engine.scheduler().tick_timer()->interval(),
                  duration_cast<milliseconds>(engine.scheduler().tick_due() - clock.now()).count())
            << "the timer runs to the noted time";
        return engine.scheduler().tick_due() - clock.now();
    };

    struct Case {
        const char* name;
        microseconds pass;          // the sender's coming pass, from the build
        milliseconds build;         // the next build, from then
        bool change_built_at_once;  // a change right after the build
    };
    const Case cases[] = {
        // Beyond the lead the next build waits for the lead before the pass, and a change meanwhile
        // waits for that build.
        {"well ahead", 30ms, 30ms - milliseconds(DmxEngine::MERGE_BUILD_LEAD_MS), false},
        {"just past the lead", milliseconds(DmxEngine::MERGE_BUILD_LEAD_MS + 1), 1ms, false},
        // Inside the lead the build just made goes out at that pass, the next one before the pass after
        // (at most one tick away): a change now would miss the coming pass, so it is built at once.
        {"at the lead", milliseconds(DmxEngine::MERGE_BUILD_LEAD_MS), milliseconds(DmxEngine::INTERVAL_MS),
         true},
        {"inside the lead", 3ms,
         duration_cast<milliseconds>(3ms - milliseconds(DmxEngine::MERGE_BUILD_LEAD_MS) +
                                     DmxEngine::SEND_PERIOD),
         true},
        // A pass further off than a tick is not waited for.
        {"far off", 900ms, milliseconds(DmxEngine::INTERVAL_MS), false},
    };
    int pan = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.next_send = clock.now() + c.pass;
        engine.scheduler().tick();
        EXPECT_EQ(next_build(), c.build);
        change(++pan);
        EXPECT_EQ(next_build(), c.change_built_at_once ? 0ms : c.build);
    }

    // Once the sender tells a pass that the coming tick no longer comes before, a change is built at
    // once; a pass just after the tick leaves the change to it.
    s.next_send = clock.now() + 30ms;
    engine.scheduler().tick();
    const auto tick_at = engine.scheduler().tick_due();
    clock.advance(10ms);
    s.next_send = tick_at + 1us;
    change(200);
    EXPECT_EQ(engine.scheduler().tick_due(), tick_at) << "the tick still makes the pass";
    s.next_send = tick_at;
    change(300);
    EXPECT_EQ(next_build(), 0ms);

    // The build at once sends the change.
    s.sends.clear();
    change(4660);
    ASSERT_TRUE(spin_until([&] { return s.sends.size() >= 3; }));
    EXPECT_EQ(nonzero(s.sends[1].second), (std::vector<std::pair<int, int>>{{0, 0x12}, {1, 0x34}}));

    // A sender that does not tell: the fixed period, and a change waits for it.
    s.next_send.reset();
    engine.scheduler().tick();
    EXPECT_EQ(engine.scheduler().tick_timer()->interval(), DmxEngine::INTERVAL_MS);
    change(7);
    EXPECT_EQ(next_build(), milliseconds(DmxEngine::INTERVAL_MS));
}

// Senders that keep their frames on the wire and tell their own outages: with nothing to build the
// standalone tick stops, and a change, a refused frame or an outage wakes the engine by itself.
TEST_F(Scheduling, StandaloneSleepsWithNothingToBuildAndWakesForAChangeARefusalOrAnOutage) {
    using namespace std::chrono;
    transports->senders_tell_states = true;
    engine.set_network_cfg(network_of({out_row("artnet", 1, 0, 3, R"(, "name": "Rig")")}));
    SenderRecord& s = sender();
    ASSERT_TRUE(s.state_listener);
    s.next_send = clock.now() + 30ms;
    const auto change = [&](int pan) {
        engine.set_fixture_controls(FixtureControlsInput::from_json(
            J(R"({"2": {"attrs": {"pan": {"value": )" + std::to_string(pan) + "}}}}")));
    };

    engine.scheduler().tick();
    EXPECT_EQ(s.sends.size(), 3u) << "the first pass builds";
    EXPECT_FALSE(engine.scheduler().tick_timer()->isActive()) << "nothing left to build";

    // A change is built just before the senders' coming pass, and the engine sleeps again.
    change(4660);
    ASSERT_TRUE(engine.scheduler().tick_timer()->isActive());
    EXPECT_EQ(engine.scheduler().tick_due(), *s.next_send - milliseconds(DmxEngine::MERGE_BUILD_LEAD_MS));
    s.sends.clear();
    ASSERT_TRUE(spin_until([&] { return s.sends.size() >= 3; }));
    EXPECT_EQ(nonzero(s.sends[1].second), (std::vector<std::pair<int, int>>{{0, 0x12}, {1, 0x34}}));
    EXPECT_FALSE(engine.scheduler().tick_timer()->isActive());
    // Inside the lead before the pass: built at once.
    s.next_send = clock.now() + milliseconds(DmxEngine::MERGE_BUILD_LEAD_MS - 1);
    change(7);
    EXPECT_EQ(engine.scheduler().tick_due(), clock.now());

    // A refused frame keeps the tick going until it is taken.
    s.next_send = clock.now() + 30ms;
    s.failing_universes[1] = "refused";
    engine.scheduler().tick();
    EXPECT_TRUE(engine.scheduler().tick_timer()->isActive());
    s.failing_universes.clear();
    engine.scheduler().tick();
    EXPECT_FALSE(engine.scheduler().tick_timer()->isActive());

    // An outage is told from the sender's own thread and seen with no tick running.
    s.set_output(SenderOutputState::Kind::Down, "sending to 10.0.0.255: Network is unreachable");
    std::thread([listener = s.state_listener] { listener(); }).join();
    ASSERT_TRUE(spin_until([&] { return !engine.output_problems().empty(); }));
    EXPECT_EQ(engine.output_problems(),
              std::vector<std::string>{"Rig: sending to 10.0.0.255: Network is unreachable"});
    EXPECT_FALSE(engine.scheduler().tick_timer()->isActive());

    // A closed sender tells no one.
    engine.set_network_cfg(network_of({}));
    EXPECT_FALSE(s.state_listener);
}

// A row whose sender says its output is down is logged once at warning and listed with its reason
// until it sends again; a restart of the senders during the outage is the same outage, a new output
// configuration starts afresh.
TEST_F(Scheduling, ARowThatGoesDownIsReportedOnceUntilItSendsAgain) {
    core::Json network = network_of({out_row("artnet", 1, 0, 2, R"(, "name": "Rig")")});
    engine.set_network_cfg(network);
    QSignalSpy changed(&engine, &DmxEngine::output_state_changed);
    spotwright::test::LogCapture logs;
    const auto tick = [&] { engine.scheduler().tick(); };

    sender().set_output(SenderOutputState::Kind::Sending);
    tick();
    EXPECT_TRUE(engine.output_problems().empty());
    EXPECT_EQ(changed.count(), 0) << "sending from the start is no change";

    sender().set_output(SenderOutputState::Kind::Down, "sending to 10.0.0.255: Network is unreachable");
    tick();
    tick();
    EXPECT_EQ(engine.output_problems(),
              std::vector<std::string>{"Rig: sending to 10.0.0.255: Network is unreachable"});
    EXPECT_EQ(changed.count(), 1);

    // The interface went away: the senders are built anew, and the new one is down too.
    engine.force_network_restart({}, {"v0"}, {}, {"10.0.0.1"});
    sender().set_output(SenderOutputState::Kind::Down, "sending to 10.0.0.255: Network is unreachable");
    tick();
    EXPECT_EQ(engine.output_problems().size(), 1u);

    sender().set_output(SenderOutputState::Kind::Sending);
    tick();
    EXPECT_TRUE(engine.output_problems().empty());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(logs.count("WARNING dmx.engine: DMX output [Rig] is down \u2014 sending to 10.0.0.255: "
                         "Network is unreachable"),
              1);
    EXPECT_EQ(logs.count("INFO dmx.engine: DMX output [Rig] is sending again"), 1);

    // Down again, then a new output configuration: its rows have not failed yet.
    sender().set_output(SenderOutputState::Kind::Down, "10.0.0.1 is on no network interface");
    tick();
    ASSERT_EQ(engine.output_problems().size(), 1u);
    engine.set_network_cfg(network_of({out_row("artnet", 1, 0, 3, R"(, "name": "Rig")")}));
    EXPECT_TRUE(engine.output_problems().empty());
    EXPECT_EQ(changed.count(), 4);
}

// A sender built anew during an outage runs but has not sent yet: its row stays down, with no word
// of sending again, until the sender's own thread finds its datagrams going out.
TEST_F(Scheduling, ARebuiltSenderThatHasNotSentLeavesItsRowDown) {
    using Kind = SenderOutputState::Kind;
    for (const char* protocol : {"artnet", "sacn"}) {
        SCOPED_TRACE(protocol);
        engine.set_network_cfg(network_of({out_row(protocol, 1, 1, 1, R"(, "name": "Rig")")}));
        spotwright::test::LogCapture logs;
        sender().set_output(Kind::Down, "sending to 239.255.0.1: Network is unreachable");
        engine.scheduler().tick();
        ASSERT_EQ(engine.output_problems().size(), 1u);

        engine.force_network_restart({}, {"v0"}, {}, {"10.0.0.1"});
        ASSERT_TRUE(sender().healthy);
        ASSERT_EQ(sender().output_serial, 0u);
        for (int i = 0; i < 3; ++i) engine.scheduler().tick();
        EXPECT_EQ(engine.output_problems().size(), 1u);
        EXPECT_EQ(logs.count("is sending again"), 0);

        sender().set_output(Kind::Sending);
        engine.scheduler().tick();
        EXPECT_TRUE(engine.output_problems().empty());
        EXPECT_EQ(logs.count("INFO dmx.engine: DMX output [Rig] is sending again"), 1);
        engine.set_network_cfg(network_of({}));
    }
}

struct MergeTrigger {
    const char* name;
    std::function<void(RuntimeEngine&)> change;
    std::set<int> marked;
};

TEST_F(Scheduling, EveryMergeTriggerMarksItsUniverses) {
    const core::Json network = network_of({out_row("artnet", 1, 0, 3)});
    engine.set_network_cfg(network);
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"2": {"attrs": {"pan": {"value": 1}}}})")));
    engine.set_show_mode(ShowModeInput::from_json(J(MERGE)));
    const std::set<int> all = {1, 2, 3};
    const MergeTrigger triggers[] = {
        // The tracking side's setters mark the universes of the fixtures that have controls.
        {"fixture controls",
         [](auto& e) {
             e.set_fixture_controls(FixtureControlsInput::from_json(J(R"({"2": {"attrs": {}}})")));
         },
         {2}},
        {"ownership",
         [](auto& e) { e.set_fixture_ownership(FixtureOwnershipInput::from_json(J(R"({"2": "tracked"})"))); },
         {2}},
        {"attenuation",
         [](auto& e) { e.set_mask_attenuation(MaskAttenuationInput::from_json(J(R"({"3": 0.5})"))); },
         {2}},
        {"patch",
         [](auto& e) {
             e.set_patch(PatchPlan::from_json(
                 patch_of({patched("1", 1, 1), patched("2", 2, 1), patched("3", 3, 1)})));
         },
         all},
        {"network section", [&](auto& e) { e.set_network_cfg(network); }, all},
        {"show mode", [](auto& e) { e.set_show_mode(ShowModeInput::from_json(J(MERGE))); }, all},
        {"instant release", [](auto& e) { e.release_fixture("1", 0.0); }, {1}},
        {"cancel fade", [](auto& e) { e.cancel_fade("3"); }, {3}},
        {"cancel all fades", [](auto& e) { e.cancel_all_fades(); }, all},
        {"release control", [](auto& e) { e.set_release_control(true); }, all},
    };
    for (const MergeTrigger& trigger : triggers) {
        SCOPED_TRACE(trigger.name);
        QCoreApplication::processEvents();
        ASSERT_TRUE(engine.scheduler().dirty().empty());
        trigger.change(engine);
        EXPECT_EQ(engine.scheduler().dirty(), trigger.marked);
        EXPECT_TRUE(engine.scheduler().flush_scheduled());
    }
}

TEST_F(Scheduling, MergeFlushSendsTheChangeAndFadeTicksRebuildTheFadingUniverse) {
    engine.set_network_cfg(network_of({out_row("artnet", 1, 0, 3)}));
    engine.set_show_mode(ShowModeInput::from_json(J(MERGE)));
    ASSERT_TRUE(spin_until([&] { return !engine.scheduler().flush_scheduled(); }));
    engine.scheduler().idle_timer()->stop();  // only the flushes send below
    sender().sends.clear();

    using Bytes = std::vector<std::pair<int, int>>;
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"2": {"attrs": {"pan": {"value": 4660}}}})")));
    QCoreApplication::processEvents();
    ASSERT_EQ(sender().universes_sent(), std::vector<int>{1});  // local 2 only
    EXPECT_EQ(nonzero(sender().sends[0].second), (Bytes{{0, 0x12}, {1, 0x34}}));

    // While a fade runs, every fade tick marks the fading fixture's universe.
    engine.release_fixture("2", 60.0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(engine.scheduler().fade_timer()->isActive());
    engine.scheduler().fade_timer()->stop();  // ticked by hand
    engine.scheduler().fade_tick();
    EXPECT_EQ(engine.scheduler().dirty(), std::set<int>{2});
    QCoreApplication::processEvents();

    // The first tick that finds no fade left hands over to the idle heartbeat.
    engine.fades().clear();
    engine.scheduler().fade_tick();
    EXPECT_TRUE(engine.scheduler().dirty().empty());
    EXPECT_FALSE(engine.scheduler().fade_timer()->isActive());
    EXPECT_TRUE(engine.scheduler().idle_timer()->isActive());
}

TEST_F(Scheduling, HeartbeatFirstBuildsWhatWasNeverEmittedThenResendsTheLastFrames) {
    engine.set_show_mode(ShowModeInput::from_json(J(MERGE)));
    engine.set_network_cfg(network_of({out_row("artnet", 1, 0, 2), out_row("artnet", 3, 5)}));
    ASSERT_TRUE(engine.scheduler().idle_timer()->isActive());
    sender().failing_universes[5] = "socket gone";
    QCoreApplication::processEvents();                      // the restart's own flush
    EXPECT_EQ(engine.outputs().last_emitted().size(), 2u);  // 3's send failed

    // Universe 3 is never emitted: each beat rebuilds it and sends nothing else.
    sender().sends.clear();
    engine.scheduler().idle_heartbeat();
    EXPECT_TRUE(sender().sends.empty());
    sender().failing_universes.clear();

    engine.set_network_cfg(network_of({out_row("artnet", 1, 0, 2)}));
    QCoreApplication::processEvents();
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"pan": {"value": 65535}}}})")));
    // Changing the engine's input without a flush: the heartbeat resends the last frames as they were.
    engine.scheduler().flush_timer()->stop();
    sender().sends.clear();
    engine.scheduler().idle_heartbeat();
    EXPECT_EQ(sender().universes_sent(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(nonzero(sender().sends[0].second).empty());

    // A sender restart empties the cache: the next beat rebuilds everything.
    engine.force_network_restart({}, {}, {}, {"10.0.0.1"});
    ASSERT_TRUE(engine.outputs().last_emitted().empty());
    engine.scheduler().idle_heartbeat();
    EXPECT_EQ(sender().universes_sent(), (std::vector<int>{0, 1}));
    EXPECT_EQ(nonzero(sender().sends[0].second), (std::vector<std::pair<int, int>>{{0, 255}, {1, 255}}));
}

TEST_F(Scheduling, WithoutSenderGroupsNothingRunsAndMarksAreDropped) {
    engine.set_show_mode(ShowModeInput::from_json(J(MERGE)));
    engine.set_network_cfg(network_of({out_row("dmx", 1, 0)}));
    for (const QTimer* timer : engine.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());
    engine.scheduler().mark({1});
    EXPECT_TRUE(engine.scheduler().dirty().empty());
    engine.scheduler().tick();
    EXPECT_TRUE(transports->senders.empty());
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
