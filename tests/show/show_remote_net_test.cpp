// Remote clients on the far side: a client logs in with the show's password, selects a tracker and
// moves it; each move reaches the wire as the calibrated aim and every client's server state, the
// mover's included, also for a tracker that no fixture follows. A project that allows more clients
// than the Remote page can set is admitted as many as the page allows, and says so once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "remote_client.h"
#include "show_fixture.h"
#include "support/sanitizers.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int OUT_UNIVERSE = 0x0321;
constexpr int SPOT_CHANNEL = 11;

using ShowRemote = ShowTest;

TEST_F(ShowRemote, AClientsMovesReachTheWireAndEveryClient) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    spec.spots = {{"1", 1, SPOT_CHANNEL}};
    spec.assignments = {{"1", "A"}};
    spec.trackers = {{"A", {0.35, 0.25}}, {"B", {0.5, 0.5}}};
    spec.remote = true;
    ASSERT_TRUE(start_show(spec));

    RemoteClient mover(net);
    RemoteClient watcher(net);
    ASSERT_TRUE(mover.connected() && watcher.connected()) << "no remote server on the show machine";
    ASSERT_TRUE(mover.log_in("Follow 1"));
    ASSERT_TRUE(watcher.log_in("Follow 2"));

    mover.select("A");
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE("move " + std::to_string(i) + " of A");
        const double x = 0.3 + 0.04 * i, y = 0.3 + 0.03 * i;
        const Aim aim = aim_at(x, y);
        const auto sent = Clock::now();
        mover.move(x, y);
        EXPECT_TRUE(wait_for(
            [&] {
                for (const WireFrame& f : reader->frames(Protocol::ArtNet, OUT_UNIVERSE))
                    if (f.at >= sent && aims_match(value16(f, SPOT_CHANNEL + CH_PAN - 1), aim.pan) &&
                        aims_match(value16(f, SPOT_CHANNEL + CH_TILT - 1), aim.tilt))
                        return true;
                return false;
            },
            5s))
            << "the aim " << aim.pan << "/" << aim.tilt << " never reached the wire; it carries "
            << value16(reader->frames(Protocol::ArtNet, OUT_UNIVERSE).back(), SPOT_CHANNEL + CH_PAN - 1)
            << "/"
            << value16(reader->frames(Protocol::ArtNet, OUT_UNIVERSE).back(), SPOT_CHANNEL + CH_TILT - 1);
        EXPECT_TRUE(mover.sees_tracker_at("A", x, y)) << "the mover";
        EXPECT_TRUE(watcher.sees_tracker_at("A", x, y)) << "the other client";
    }

    // B has no fixture: only the canvas moves, and every client still hears of it.
    mover.select("B");
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE("move " + std::to_string(i) + " of B");
        const double x = 0.05 * i, y = 1.0 - 0.05 * i;
        mover.move(x, y);
        EXPECT_TRUE(mover.sees_tracker_at("B", x, y)) << "the mover";
        EXPECT_TRUE(watcher.sees_tracker_at("B", x, y)) << "the other client";
    }
}

// While one operator drags another tracker as fast as a client can send and a third client selects
// and gives up a tracker in a loop, each move of the followed tracker still comes back to the mover
// and to the watcher promptly (a show needs it within 100 ms; the bounds here leave room for a busy
// test machine).
TEST_F(ShowRemote, TheEchoOfAMoveReachesEveryClientPromptlyWhileOthersDragAndSelect) {
    ASSERT_TRUE(start_show(three_tracker_remote_show(OUT_UNIVERSE, SPOT_CHANNEL)));

    RemoteClient mover(net);
    RemoteClient watcher(net);
    RemoteClient dragger(net);
    RemoteClient selector(net);
    ASSERT_TRUE(mover.log_in("Follow 1") && watcher.log_in("Follow 2") && dragger.log_in("Follow 3") &&
                selector.log_in("Desk"));
    mover.select("A");
    dragger.select("B");

    std::atomic<bool> pressing{true};
    std::thread dragging;
    std::thread selecting;
    // However the test ends, the two pressing clients stop before their threads are let go.
    struct StopPressing {
        std::atomic<bool>& pressing;
        std::thread& dragging;
        std::thread& selecting;
        void operator()() {
            pressing = false;
            if (dragging.joinable()) dragging.join();
            if (selecting.joinable()) selecting.join();
        }
        ~StopPressing() { (*this)(); }
    } stop_pressing{pressing, dragging, selecting};
    dragging = std::thread([&] {
        for (int i = 0; pressing; ++i) {
            for (int k = 0; k < 10; ++k) dragger.move((i * 10 + k) % 1000 / 1000.0, 0.5);
            while (dragger.next(10ms)) {
            }
        }
    });
    selecting = std::thread([&] {
        while (pressing) {
            for (int k = 0; k < 10; ++k) {
                selector.select("C");
                selector.select("");
            }
            while (selector.next(5ms)) {
            }
        }
    });
    TrackerStates mover_states(mover, "A");
    TrackerStates watcher_states(watcher, "A");

    // Each step is a short drag of A: five moves in a row, of which the last must come back. The
    // first ten steps while the others press, the last ten with the others quiet.
    std::vector<double> echo_ms;
    for (int i = 1; i <= 20; ++i) {
        if (i == 11) stop_pressing();
        const double x = 0.3 + 0.01 * i, y = 0.4;
        const auto sent = Clock::now();
        for (int k = 4; k >= 0; --k) mover.move(x - 0.002 * k, y);
        for (const TrackerStates* log : {&mover_states, &watcher_states}) {
            // The sanitizers slow the program several times over: there every echo must still come.
            const auto arrived = log->arrival(x, y, sent, test::SANITIZED_BUILD ? 20s : 2s);
            ASSERT_TRUE(arrived) << "the end of drag " << i << " never came back to "
                                 << (log == &mover_states ? "the mover" : "the watcher");
            echo_ms.push_back(std::chrono::duration<double, std::milli>(*arrived - sent).count());
        }
        std::this_thread::sleep_for(100ms);
    }

    if (test::SANITIZED_BUILD) return;
    std::sort(echo_ms.begin(), echo_ms.end());
    EXPECT_LT(echo_ms[echo_ms.size() / 2], 100.0) << "median echo";
    EXPECT_LT(echo_ms.back(), 500.0) << "slowest echo";
}

// The project allows 128 clients, twice what the Remote page can set: the program says once that it
// admits 64, and 64 operators log in while the 65th is refused at the limit.
TEST_F(ShowRemote, AProjectAllowingMoreClientsThanThePageIsAdmittedThePagesMost) {
    Json record = show_record(three_tracker_remote_show(OUT_UNIVERSE, SPOT_CHANNEL));
    record.as_object().find("remote")->as_object().set("max_clients", 128);
    ASSERT_TRUE(start_record(record));
    std::vector<std::unique_ptr<RemoteClient>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<RemoteClient>(net));
        ASSERT_TRUE(clients.back()->log_in("Operator " + std::to_string(i))) << "operator " << i;
    }
    // Turned away with the limit's line: as it connects, or, coming from the address of operators
    // logged in by name, at its hello deadline, having been let in only to take one of their places.
    RemoteClient one_more(net);
    const std::optional<Json> refused = one_more.next_of("error");
    ASSERT_TRUE(refused) << program->logs();
    EXPECT_EQ(refused->find("message")->as_string(), "Max client limit reached.");

    const std::string said =
        "WARNING  [ui.qml_shell.server_workspace] The remote settings allow 128 clients; "
        "the server admits at most 64";
    EXPECT_TRUE(program->wait_for_log(said)) << program->logs();
    EXPECT_EQ(program->count_in_logs(said), 1) << program->logs();
}

}  // namespace
}  // namespace spotwright::show_test
