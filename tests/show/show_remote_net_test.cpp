// Remote clients on the far side: a client logs in with the show's password, selects a tracker and
// moves it; each move reaches the wire as the calibrated aim and every client's server state, the
// mover's included, also for a tracker that no fixture follows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "remote_client.h"
#include "show_fixture.h"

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
        const auto [pan, tilt] = aim_at(x, y);
        const auto sent = Clock::now();
        mover.move(x, y);
        EXPECT_TRUE(reader->wait_for(
            [&] {
                for (const WireFrame& f : reader->frames(Protocol::ArtNet, OUT_UNIVERSE))
                    if (f.at >= sent && aims_match(value16(f, SPOT_CHANNEL + CH_PAN - 1), pan) &&
                        aims_match(value16(f, SPOT_CHANNEL + CH_TILT - 1), tilt))
                        return true;
                return false;
            },
            5s))
            << "the aim " << pan << "/" << tilt << " never reached the wire; it carries "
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

}  // namespace
}  // namespace spotwright::show_test
