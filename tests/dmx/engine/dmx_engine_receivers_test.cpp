// The input side: merge receivers with their universe maps and ignore lists, the console frames they
// hand to the builder (kept across restarts), and the control-universe receiver.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime_test_support.h"
#include "support/log_capture.h"

namespace spotwright::dmx::engine::testing {
namespace {

using LocalSets = std::map<std::pair<std::string, int>, std::set<int>>;

class Receivers : public ::testing::Test {
protected:
    std::shared_ptr<FakeTransports> transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine{transports, catalog_with_mode(SPOT_ATTRIBUTES)};
    QSignalSpy errors{&engine, &DmxEngine::send_error};

    ReceiverRecord& receiver(const std::string& protocol) {
        for (auto& r : transports->open_receivers()) {
            if (r->protocol == protocol) return *r;
        }
        throw std::runtime_error("no open " + protocol + " receiver");
    }
};

TEST_F(Receivers, OneReceiverPerProtocolWithTheMapOfEveryRun) {
    engine.set_network_cfg(network_of({
        in_row("sacn", 1, 5),
        in_row("sacn", 3, 5),
        in_row("artnet", 10, 0, 2),
        in_row("sacn", 20, 7, 0),
        in_row("dmx", 1, 1),
        in_row("artnet", 30, 9, 1, R"(, "enabled": false)"),
        R"({"enabled": true, "direction": "out", "protocol": "sacn", "local_universe": 40, "mode": "multicast",
            "protocol_universe": 40})",
    }));
    // A run of amount 0 and a protocol that is none of the program's are off.
    ASSERT_EQ(engine.console().groups().size(), 2u);
    EXPECT_EQ(engine.console().groups()[0].protocol, "sacn");  // first seen first
    EXPECT_EQ(engine.console().groups()[0].rows.size(), 2u);
    EXPECT_EQ(engine.console().input_map(),
              (LocalSets{{{"sacn", 5}, {1, 3}}, {{"artnet", 0}, {10}}, {{"artnet", 1}, {11}}}));
    EXPECT_EQ(receiver("sacn").sacn.universes, (std::set<int>{5}));
    EXPECT_EQ(receiver("sacn").sacn.bind_ip, "10.0.0.1");
    EXPECT_EQ(receiver("sacn").sacn.ignore_cids, engine.outputs().sacn_cids());
    EXPECT_EQ(engine.outputs().sacn_cids().size(), 1u);
    EXPECT_EQ(receiver("artnet").artnet.universes, (std::set<int>{0, 1}));

    engine.set_network_cfg(network_of({in_row("sacn", 1, 5, 0), in_row("artnet", 2, 3, 0)}));
    EXPECT_TRUE(transports->open_receivers().empty());
    EXPECT_TRUE(engine.console().input_map().empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(Receivers, AFailedStartIsReportedAndTheOtherProtocolStillStarts) {
    transports->fail_artnet_receiver = "address in use";
    test::LogCapture log;
    engine.set_network_cfg(
        network_of({in_row("artnet", 1, 1, 1, R"(, "name": "Desk A")"), in_row("sacn", 2, 2),
                    in_row("artnet", 3, 2, 1, R"(, "name": "Desk B")")},
                   "", ""));
    EXPECT_EQ(texts(errors),
              std::vector<std::string>{
                  "DmxEngine: failed to start receiver for [Desk A, Desk B] \u2013 address in use"});
    ASSERT_EQ(engine.console().groups().size(), 1u);
    EXPECT_EQ(engine.console().groups()[0].protocol, "sacn");
    EXPECT_EQ(engine.console().input_map().count({"artnet", 2}), 1u);  // the map stays
    EXPECT_EQ(log.count("DmxEngine: no interface selected \u2014 merge receivers will bind to 0.0.0.0"), 1);
}

TEST_F(Receivers, PacketsMarkTheirLocalUniversesOnlyInMergeMode) {
    engine.set_network_cfg(
        network_of({in_row("sacn", 10, 1, 2), in_row("sacn", 20, 2), out_row("artnet", 10, 0, 20)}));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    QCoreApplication::processEvents();
    ASSERT_TRUE(engine.scheduler().dirty().empty());

    receiver("sacn").callback(2);  // as the receive thread would
    receiver("sacn").callback(9);  // mapped nowhere
    QCoreApplication::sendPostedEvents(&engine.scheduler());
    EXPECT_EQ(engine.scheduler().dirty(), (std::set<int>{11, 20}));
    EXPECT_EQ(engine.scheduler().flush_timer()->interval(), DmxEngine::MERGE_INPUT_FOLD_MS)
        << "the burst folds";

    ASSERT_TRUE(spin_until([&] { return !engine.scheduler().flush_scheduled(); }));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "standalone"})")));
    receiver("sacn").callback(2);
    QCoreApplication::sendPostedEvents(&engine.scheduler());
    EXPECT_TRUE(engine.scheduler().dirty().empty());
}

// The universes a packet marks follow the rows in force: a new network configuration maps anew.
TEST_F(Receivers, PacketsMarkTheLocalUniversesOfTheRowsInForce) {
    const auto marked_by = [&](int protocol_universe) {
        engine.scheduler().flush_timer()->stop();
        engine.scheduler().flush();
        receiver("sacn").callback(protocol_universe);
        QCoreApplication::sendPostedEvents(&engine.scheduler());
        return std::set<int>(engine.scheduler().dirty().begin(), engine.scheduler().dirty().end());
    };
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    engine.set_network_cfg(network_of({in_row("sacn", 10, 1), out_row("artnet", 10, 0, 5)}));
    EXPECT_EQ(marked_by(1), std::set<int>{10});
    engine.set_network_cfg(
        network_of({in_row("sacn", 12, 1), in_row("sacn", 14, 1), out_row("artnet", 10, 0, 5)}));
    EXPECT_EQ(marked_by(1), (std::set<int>{12, 14}));
}

// A gathering of console packets lasts until the build that takes it: packets in between post no
// notification of their own, and the build still sends their universes.
TEST_F(Receivers, PacketsGatherUntilTheBuildThatTakesThem) {
    engine.set_network_cfg(network_of({in_row("sacn", 1, 1, 3), out_row("artnet", 1, 0, 3)}));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    ASSERT_TRUE(spin_until([&] { return !engine.scheduler().flush_scheduled(); }));
    engine.scheduler().idle_timer()->stop();
    SenderRecord& sent = *transports->open_senders()[0];
    sent.next_send = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
    sent.sends.clear();

    QSignalSpy notified(engine.console().notification_bridge(),
                        &ReceiverNotificationBridge::input_frames_received);
    receiver("sacn").callback(1);
    QCoreApplication::sendPostedEvents(&engine.scheduler());
    EXPECT_TRUE(engine.scheduler().flush_scheduled());
    receiver("sacn").callback(3);  // before the build: gathered, not notified
    EXPECT_EQ(notified.count(), 1);
    ASSERT_TRUE(spin_until([&] { return !engine.scheduler().flush_scheduled(); }));
    EXPECT_EQ(sent.universes_sent(), (std::vector<int>{0, 2}));

    receiver("sacn").callback(2);  // a new gathering
    EXPECT_EQ(notified.count(), 2);

    // Without a build to take it (standalone), a gathering ends at once.
    ASSERT_TRUE(spin_until([&] { return !engine.scheduler().flush_scheduled(); }));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "standalone"})")));
    receiver("sacn").callback(2);
    QCoreApplication::sendPostedEvents(&engine.scheduler());
    EXPECT_FALSE(engine.console().notification_posted());
}

// A console that keeps sending is taken by a flush kept ready for the senders' next pass: its packets
// post no notification of their own, and each goes out at the pass after it arrives. A packet before
// every sender's coming pass still notifies, to go out with that pass; once a flush finds nothing, the
// next packet notifies again. The flushes here run by hand, so no timer decides what is tested.
TEST_F(Receivers, ASteadyConsoleStreamNotifiesOnceAndEachPacketMakesTheNextPass) {
    using namespace std::chrono;
    engine.set_network_cfg(
        network_of({in_row("sacn", 1, 1, 3), out_row("artnet", 1, 0, 3), out_row("sacn", 1, 1, 3)}));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    ASSERT_TRUE(spin_until([&] { return !engine.scheduler().flush_scheduled(); }));
    engine.scheduler().idle_timer()->stop();
    const auto senders = transports->open_senders();
    ASSERT_EQ(senders.size(), 2u);
    QSignalSpy notified(engine.console().notification_bridge(),
                        &ReceiverNotificationBridge::input_frames_received);
    // Every sender's coming pass at `pass` (plus `spread` for the second); returns what the flush sent.
    const auto flush_with_passes = [&](steady_clock::time_point pass, milliseconds spread = {}) {
        senders[0]->next_send = pass;
        senders[1]->next_send = pass + spread;
        senders[0]->sends.clear();
        engine.scheduler().flush_timer()->stop();
        engine.scheduler().flush();
        return senders[0]->universes_sent();
    };

    receiver("sacn").callback(1);
    QCoreApplication::sendPostedEvents(&engine.scheduler());
    const std::vector<std::vector<int>> periods = {{2, 3}, {1}, {1, 2, 3}, {3}};
    std::vector<int> expected = {0};  // Art-Net universe of local 1
    for (const std::vector<int>& packets : periods) {
        // The pass the last build was for is going now: what arrives next is for the one after it.
        const auto pass = steady_clock::now();
        EXPECT_EQ(flush_with_passes(pass), expected);
        ASSERT_TRUE(engine.scheduler().flush_scheduled()) << "kept for the next pass";
        EXPECT_LE(engine.scheduler().flush_due(),
                  pass + milliseconds(DmxEngine::INTERVAL_MS - DmxEngine::MERGE_BUILD_LEAD_MS));
        expected.clear();
        for (int universe : packets) {
            receiver("sacn").callback(universe);
            expected.push_back(universe - 1);
        }
    }
    EXPECT_EQ(flush_with_passes(steady_clock::now()), expected);
    EXPECT_EQ(notified.count(), 1);

    // Quiet: the kept flush builds and sends nothing, and keeps nothing scheduled.
    EXPECT_TRUE(flush_with_passes(steady_clock::now()).empty());
    EXPECT_FALSE(engine.scheduler().flush_scheduled());
    receiver("sacn").callback(2);
    EXPECT_EQ(notified.count(), 2) << "input after a quiet period wakes the engine";
    QCoreApplication::sendPostedEvents(&engine.scheduler());

    // One sender's coming pass still ahead: the next packet notifies, and its build is due before
    // that pass.
    const auto later = steady_clock::now() + seconds(5);
    EXPECT_EQ(flush_with_passes(steady_clock::now(), seconds(5)), std::vector<int>{1});
    ASSERT_TRUE(engine.scheduler().flush_scheduled());
    receiver("sacn").callback(3);
    EXPECT_EQ(notified.count(), 3);
    QCoreApplication::sendPostedEvents(&engine.scheduler());
    EXPECT_LE(engine.scheduler().flush_due(), later - milliseconds(DmxEngine::MERGE_BUILD_LEAD_MS));
    EXPECT_EQ(flush_with_passes(steady_clock::now()), std::vector<int>{2});

    // A sender that does not tell its pass: nothing is kept, and every gathering notifies.
    senders[1]->next_send.reset();
    engine.scheduler().flush_timer()->stop();
    engine.scheduler().flush();
    EXPECT_FALSE(engine.scheduler().flush_scheduled());
    receiver("sacn").callback(1);
    EXPECT_EQ(notified.count(), 4);
}

// A console whose bursts end just inside the build's lead before each pass: once one is built as it
// arrives, the flush kept for the next pass waits for the next burst's end, so each burst is one
// build of all of it, with no notification, and still goes out at the pass it came before. A burst
// that ends too close to its pass for that is built as it arrives, and one that comes before the
// usual build time leaves the kept flush at that time. Times are on the send clock; the scheduled
// flushes run at their due times as their timer would.
TEST(ReceiversOnTheSendClock, AConsoleBurstEndingInsideTheLeadIsBuiltOnceWhenItHasEnded) {
    using namespace std::chrono;
    SteppedClock clock;
    auto transports = std::make_shared<FakeTransports>();
    RuntimeEngine engine{transports, catalog_with_mode(SPOT_ATTRIBUTES), &clock};
    engine.set_network_cfg(network_of({in_row("sacn", 1, 1, 3), out_row("artnet", 1, 0, 3)}));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    engine.scheduler().flush_timer()->stop();
    engine.scheduler().flush();
    engine.scheduler().idle_timer()->stop();
    ASSERT_FALSE(engine.scheduler().flush_scheduled());
    SenderRecord& sent = *transports->open_senders()[0];
    ReceiverRecord& console = *transports->open_receivers().at(0);
    QSignalSpy notified(engine.console().notification_bridge(),
                        &ReceiverNotificationBridge::input_frames_received);

    // What ran before one pass: how many flushes, and what each that built something sent.
    struct Before {
        int flushes = 0;
        std::vector<std::vector<int>> builds;
    };
    // Moves the clock on to `t`, running each flush that falls due on the way at its time.
    const auto run_until = [&](steady_clock::time_point t, Before& before) {
        while (engine.scheduler().flush_scheduled() && engine.scheduler().flush_due() <= t) {
            clock.advance(std::max(steady_clock::duration{}, engine.scheduler().flush_due() - clock.now()));
            sent.sends.clear();
            engine.scheduler().flush_timer()->stop();
            engine.scheduler().flush();
            ++before.flushes;
            if (!sent.sends.empty()) before.builds.push_back(sent.universes_sent());
        }
        clock.advance(t - clock.now());
    };
    // A burst of universes 1 and 3 whose last packet comes at `end`.
    const auto burst = [&](steady_clock::time_point end, Before& before) {
        run_until(end - microseconds(300), before);
        console.callback(1);
        run_until(end, before);
        console.callback(3);
        QCoreApplication::sendPostedEvents(&engine.scheduler());
    };
    const std::vector<std::vector<int>> one_build = {{0, 2}};
    const auto kept_as_usual = [](steady_clock::time_point pass) {
        return pass + milliseconds(DmxEngine::INTERVAL_MS - DmxEngine::MERGE_BUILD_LEAD_MS);
    };

    // The first burst ends 5 ms before the pass, past the usual build time: it notifies and is built
    // at once.
    auto pass = clock.now() + milliseconds(40);
    sent.next_send = pass;
    Before first;
    burst(pass - milliseconds(5), first);
    run_until(pass, first);
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(first.builds, one_build);
    for (int period = 0; period < 3; ++period) {
        SCOPED_TRACE(period);
        // Kept for the pass after, just after the next burst's end.
        ASSERT_TRUE(engine.scheduler().flush_scheduled());
        pass += DmxEngine::SEND_PERIOD;
        EXPECT_EQ(engine.scheduler().flush_due(),
                  pass - milliseconds(5) + milliseconds(MergeScheduler::MERGE_BURST_END_MARGIN_MS));
        sent.next_send = pass;
        Before before;
        burst(pass - milliseconds(5), before);
        run_until(pass, before);
        EXPECT_EQ(before.flushes, 1);
        EXPECT_EQ(before.builds, one_build);
        EXPECT_EQ(notified.count(), 1) << "the burst waited for the kept flush";
    }

    // A burst that ends within the margin and the least lead of its pass: the kept flush finds
    // nothing, the burst notifies and is built at once, and the next flush is kept at the usual time.
    pass += DmxEngine::SEND_PERIOD;
    sent.next_send = pass;
    Before late;
    burst(pass - microseconds(2500), late);
    run_until(pass, late);
    EXPECT_EQ(late.flushes, 2);
    EXPECT_EQ(late.builds, one_build);
    EXPECT_EQ(notified.count(), 2);
    ASSERT_TRUE(engine.scheduler().flush_scheduled());
    EXPECT_EQ(engine.scheduler().flush_due(), kept_as_usual(pass));

    // A burst right after the pass, before the usual build time: built there, and kept there.
    sent.next_send = pass + DmxEngine::SEND_PERIOD;
    Before early;
    burst(pass + microseconds(3300), early);
    run_until(pass + DmxEngine::SEND_PERIOD, early);
    EXPECT_EQ(early.builds, one_build);
    EXPECT_EQ(notified.count(), 2);
    EXPECT_LE(engine.scheduler().flush_due(), kept_as_usual(pass + DmxEngine::SEND_PERIOD));
}

// A packet that arrives while the engine takes a notification feeding no output universe is still
// built: neither dropped with that notification nor left waiting for one of its own.
TEST_F(Receivers, APacketArrivingWhileAnotherIsTakenIsNeverDropped) {
    engine.set_network_cfg(network_of({in_row("sacn", 1, 1, 1), out_row("artnet", 1, 0, 1)}));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    ASSERT_TRUE(spin_until([&] { return !engine.scheduler().flush_scheduled(); }));
    engine.scheduler().idle_timer()->stop();
    // The console thread sends its packet as the engine starts on the other notification, so over
    // many rounds some land while that one is being taken.
    constexpr int ROUNDS = 2000;
    const FrameCallback notify = receiver("sacn").callback;
    std::atomic<int> go{0};
    std::atomic<int> done{0};
    std::thread console([&] {
        for (int round = 1; round <= ROUNDS; ++round) {
            // Spins close to the engine's start; yields on a machine too busy to give it a core.
            for (int spin = 0; go.load() != round; ++spin) {
                if (spin > 1000) std::this_thread::yield();
            }
            notify(1);
            done.store(round);
        }
    });
    int lost = 0;
    for (int round = 1; round <= ROUNDS; ++round) {
        // Many inputs mapped nowhere: the engine takes a while over them.
        for (int universe = 100; universe < 400; ++universe) notify(universe);
        go.store(round);
        QCoreApplication::sendPostedEvents(&engine.scheduler());
        while (done.load() != round) std::this_thread::yield();
        QCoreApplication::sendPostedEvents(
            &engine.scheduler());  // the packet's own notification, if it posted one
        if (!engine.scheduler().flush_scheduled()) ++lost;
        engine.scheduler().flush_timer()->stop();
        engine.scheduler().flush();
    }
    console.join();
    EXPECT_EQ(lost, 0);
}

TEST_F(Receivers, InputFramesFollowTheRowsLaterRunsWinning) {
    engine.set_network_cfg(network_of(
        {in_row("sacn", 1, 1, 2), in_row("sacn", 2, 5), in_row("sacn", 7, 5), in_row("artnet", 2, 0)}));
    const DmxFrame a = frame_with({{0, 1}}), b = frame_with({{0, 2}}), c = frame_with({{0, 3}});
    receiver("sacn").frames = {{1, a}, {5, b}};
    // Local 2 is fed by sACN 2 (nothing yet), sACN 5 and Art-Net 0 (nothing yet): sACN 5 for now.
    EXPECT_EQ(engine.get_input_frames(), (UniverseFrames{{1, a}, {2, b}, {7, b}}));
    receiver("artnet").frames = {{0, c}};
    EXPECT_EQ(engine.get_input_frames(), (UniverseFrames{{1, a}, {2, c}, {7, b}}));
    // A build of some universes takes only theirs, by the same rules.
    EXPECT_EQ(engine.get_input_frames(std::set<int>{2, 3}), (UniverseFrames{{2, c}}));
    EXPECT_EQ(engine.get_input_frames(std::set<int>{7}), (UniverseFrames{{7, b}}));
}

// A merge build takes the console's frames by the same rules: rows in order, a later run with a frame
// (received or kept from before a restart) winning over an earlier one, a run without one leaving the
// universe to the runs before it, and a later receiver group winning over an earlier one.
TEST_F(Receivers, MergeBuildsTakeTheConsoleFramesRowByRow) {
    engine.set_network_cfg(network_of({
        in_row("sacn", 1, 1),                        // local 1: overridden by Art-Net below
        in_row("sacn", 2, 2),                        // local 2: received, then a kept frame from a later run
        in_row("sacn", 2, 3), in_row("sacn", 3, 4),  // local 3: kept, then received
        in_row("sacn", 3, 5), in_row("sacn", 4, 6),  // local 4: nothing, then received
        in_row("sacn", 4, 2), in_row("sacn", 5, 9),  // local 5: received, then nothing
        in_row("sacn", 5, 10),
        in_row("artnet", 1, 0, 2),  // locals 1 and 2; Art-Net 1 has nothing, so local 2 stays
    }));
    engine.set_show_mode(ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge"})")));
    const DmxFrame a = frame_with({{0, 1}}), b = frame_with({{0, 2}}), c = frame_with({{0, 3}}),
                   d = frame_with({{0, 4}}), e = frame_with({{0, 5}}), f = frame_with({{0, 6}}),
                   g = frame_with({{0, 7}});
    // sACN 3 and 4 are kept from receivers before a restart; the new ones have not received them.
    receiver("sacn").frames = {{3, c}, {4, d}};
    engine.force_network_restart({}, {}, {}, {"10.0.0.1"});
    receiver("sacn").frames = {{1, g}, {2, a}, {5, b}, {9, e}};
    receiver("artnet").frames = {{0, f}};

    const UniverseFrames expected = {{1, f}, {2, c}, {3, b}, {4, a}, {5, e}};
    EXPECT_EQ(engine._build_local_frames(), expected);
    EXPECT_EQ(engine.get_input_frames(), expected);
    // A build of some universes takes only theirs; a targeted universe without a frame is black.
    EXPECT_EQ(engine._build_local_frames(std::set<int>{2, 5, 8}),
              (UniverseFrames{{2, c}, {5, e}, {8, DmxFrame{}}}));
}

TEST_F(Receivers, ARestartKeepsTheConsoleFramesUntilTheConsoleSendsAgain) {
    const char* tracked = R"({"1": "tracked"})";
    engine.set_patch(PatchPlan::from_json(patch_of({patched("1", 1, 1)})));
    engine.set_fixture_ownership(FixtureOwnershipInput::from_json(J(tracked)));
    engine.set_fixture_controls(
        FixtureControlsInput::from_json(J(R"({"1": {"attrs": {"pan": {"value": 256}}}})")));
    engine.set_show_mode(
        ShowModeInput::from_json(J(R"({"enabled": true, "mode": "merge", "allowed_attrs": ["pan"]})")));
    const std::vector<std::string> rows = {in_row("artnet", 1, 3),
                                           out_row("artnet", 1, 10, 1, R"(, "name": "A")")};
    engine.set_network_cfg(network_of(rows));
    const DmxFrame console = frame_with({{0, 9}, {4, 200}, {5, 100}, {100, 7}});
    receiver("artnet").frames = {{3, console}};

    // An output-row edit restarts senders and receivers; the first frames of the new sender still
    // carry the console's bytes with pan replaced, not black.
    core::Json edited = network_of(rows);
    edited["universes"].as_array()[1]["name"] = "B";
    engine.set_network_cfg(edited);
    ASSERT_TRUE(receiver("artnet").frames.empty());
    QCoreApplication::processEvents();
    SenderRecord& out = *transports->open_senders().at(0);
    ASSERT_EQ(out.sends.size(), 1u);
    const auto expected = std::vector<std::pair<int, int>>{{0, 1}, {4, 200}, {5, 100}, {100, 7}};
    EXPECT_EQ(nonzero(out.sends[0].second), expected);

    // A second restart before any new packet keeps them too (an interface change this time).
    engine.force_network_restart({}, {}, {}, {"10.0.0.1"});
    QCoreApplication::processEvents();
    EXPECT_EQ(nonzero(transports->open_senders().at(0)->sends.at(0).second), expected);

    // The console's next packet takes over.
    receiver("artnet").frames = {{3, frame_with({{4, 50}})}};
    EXPECT_EQ(nonzero(engine.get_input_frames().at(1)), (std::vector<std::pair<int, int>>{{4, 50}}));

    // Frames of universes no input row carries any more are not kept.
    engine.set_network_cfg(network_of({in_row("artnet", 1, 4), rows[1]}));
    engine.set_network_cfg(network_of(rows));
    EXPECT_TRUE(engine.get_input_frames().empty());
}

TEST_F(Receivers, ControlReceiverListensOnOneUniverseAndReportsItsState) {
    test::LogCapture log;
    const auto info_of = [&] { return core::dump_json(engine.get_control_receiver_info()); };
    EXPECT_EQ(info_of(), R"({"active": false, "reason": "not created"})");

    engine.set_network_cfg(
        network_of({out_row("sacn", 1, 1)}, R"(, "control_protocol": "sacn", "control_universe": 0)"));
    ReceiverRecord& control = receiver("sacn");
    EXPECT_EQ(control.sacn.universes, std::set<int>{1});
    EXPECT_EQ(control.sacn.ignore_cids, engine.outputs().sacn_cids());
    EXPECT_FALSE(control.callback);
    EXPECT_EQ(
        log.count("DmxEngine: control receiver started \u2014 protocol=sacn universe=1 bind_ip=10.0.0.1"), 1);
    EXPECT_EQ(info_of(), R"({"active": true, "universe": 1, "protocol": "sacn", "universes_received": []})");
    EXPECT_FALSE(engine.get_control_frame());

    control.deliver({42});
    EXPECT_EQ(info_of(), R"({"active": true, "universe": 1, "protocol": "sacn", "universes_received": [1]})");
    ASSERT_TRUE(engine.get_control_frame());
    EXPECT_EQ((*engine.get_control_frame())[0], 42);

    // Art-Net universe 0 is used as it comes; a protocol that is none of the program's is no control
    // input: nothing starts and nothing is signalled.
    engine.set_network_cfg(
        network_of({out_row("sacn", 1, 1)}, R"(, "control_protocol": "artnet", "control_universe": 0)"));
    EXPECT_EQ(receiver("artnet").artnet.universes, std::set<int>{0});
    EXPECT_TRUE(control.closed);
    engine.set_network_cfg(network_of({out_row("sacn", 1, 1)}, R"(, "control_protocol": "ArtNet")"));
    EXPECT_EQ(info_of(), R"({"active": false, "reason": "not created"})");
    EXPECT_TRUE(errors.empty());

    transports->fail_sacn_receiver = "no socket";
    engine.set_network_cfg(network_of({}, R"(, "control_protocol": "sacn", "control_universe": 3)", ""));
    EXPECT_EQ(log.count("DmxEngine: no interface selected \u2014 control receiver will bind to 0.0.0.0"), 1);
    EXPECT_EQ(log.count("DmxEngine: failed to start control receiver \u2014 no socket"), 1);
    EXPECT_EQ(texts(errors),
              std::vector<std::string>{"DmxEngine: failed to start control receiver \u2013 no socket"});
    EXPECT_EQ(info_of(), R"({"active": false, "reason": "not created"})");
}

TEST_F(Receivers, AControlUniverseThatARowAlsoCarriesIsToldInTheLogOnce) {
    test::LogCapture log;
    const std::string rig = out_row("artnet", 1, 0, 2, R"(, "name": "Rig")");
    const std::string control0 = R"(, "control_protocol": "artnet", "control_universe": 0)";
    const char* output_warning =
        "DmxEngine: control universe Art-Net 0 is also sent by output row(s) [Rig]: the console's control "
        "data and the program's output meet on it";
    engine.set_network_cfg(network_of({rig}, control0));
    engine.set_network_cfg(network_of({rig}, control0));
    EXPECT_EQ(log.count(output_warning), 1);

    // A merge input row on it; a disabled row and another protocol's row do not count.
    engine.set_network_cfg(network_of({rig, in_row("artnet", 5, 3, 1, R"(, "name": "Desk")"),
                                       in_row("artnet", 6, 3, 1, R"(, "name": "Off", "enabled": false)"),
                                       out_row("sacn", 7, 3, 1, R"(, "name": "Wash")")},
                                      R"(, "control_protocol": "artnet", "control_universe": 3)"));
    EXPECT_EQ(log.count("DmxEngine: control universe Art-Net 3 is also merge input of row(s) [Desk]: its "
                        "channels pass through to the rig as well"),
              1);
    // Nothing shares it any more: nothing more is logged; sharing it again is told again.
    engine.set_network_cfg(network_of({rig}, R"(, "control_protocol": "artnet", "control_universe": 4)"));
    engine.set_network_cfg(network_of({rig}, control0));
    EXPECT_EQ(log.count(output_warning), 2);
    EXPECT_EQ(log.count("is also"), 3);
}

// An input universe the show also sends, through a merge input row or the control input, of either
// protocol: told once per configuration that its own output is not read as input.
TEST_F(Receivers, AnInputUniverseTheShowAlsoSendsIsToldOnce) {
    test::LogCapture log;
    const std::string rig = out_row("artnet", 1, 0, 4, R"(, "name": "Rig")");
    const std::string wash = out_row("sacn", 9, 7, 1, R"(, "name": "Wash")");
    const std::string desk = in_row("artnet", 20, 2, 1, R"(, "name": "Desk")");
    const std::string sacn_desk = in_row("sacn", 21, 7, 1, R"(, "name": "Desk B")");
    const std::string control3 = R"(, "control_protocol": "artnet", "control_universe": 3)";
    const char* one =
        "DmxEngine: this show sends its input universe Art-Net 2 as well: its own output is not "
        "read as input";
    const char* three =
        "DmxEngine: this show sends its input universes Art-Net 2, Art-Net 3, sACN 7 as well: "
        "its own output is not read as input";
    engine.set_network_cfg(network_of({rig, desk}));
    engine.set_network_cfg(network_of({rig, desk}));
    EXPECT_EQ(log.count(one), 1);
    engine.set_network_cfg(network_of({rig, wash, desk, sacn_desk}, control3));
    EXPECT_EQ(log.count(three), 1);
    // A disabled input row, another protocol's universe and an input no output sends say nothing.
    engine.set_network_cfg(network_of({rig, wash, in_row("artnet", 20, 2, 1, R"(, "enabled": false)"),
                                       in_row("sacn", 21, 2, 1), in_row("artnet", 22, 40, 1)}));
    engine.set_network_cfg(network_of({rig, desk}));
    EXPECT_EQ(log.count(one), 2) << "sending an input universe again is told again";
    EXPECT_EQ(log.count("its own output is not read as input"), 3);
}

}  // namespace
}  // namespace spotwright::dmx::engine::testing
