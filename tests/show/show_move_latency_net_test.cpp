// A remote operator's moves to the wire on a show machine at work: a camera live on the canvas, the
// operator watching the canvas relay, 32 spots on four trackers, eight on the followed one. Each move is sent
// at a moment of its own (so at its own phase of the senders' 30 Hz) and timed on the far host from its send
// to the first Art-Net frame that carries the aim. The test prints the figures and asserts only bounds a show
// could not live with.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "remote_client.h"
#include "rtsp_test_server.h"
#include "show_fixture.h"
#include "video_relay.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int OUT_UNIVERSE = 0x0331;
constexpr int SPOTS = 32;  // four trackers of eight
constexpr int MOVES = 300;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

using ShowMoveLatency = ShowTest;

TEST_F(ShowMoveLatency, ARemoteMoveReachesTheWireWithinASendPeriodOrTwoWhileTheCameraRuns) {
    test::RtspTestServer camera({.width = 1280, .height = 720});
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    for (int i = 0; i < SPOTS; ++i) {
        const std::string id = std::to_string(i + 1);
        spec.spots.push_back({id, 1, 1 + SPOT_CHANNELS * i});
        spec.assignments.push_back({id, std::string(1, static_cast<char>('A' + i % 4))});
    }
    spec.trackers = {{"A", {0.4, 0.4}}, {"B", {0.6, 0.5}}, {"C", {0.3, 0.6}}, {"D", {0.7, 0.3}}};
    spec.video_preset = "high";
    spec.remote = true;
    spec.zone_feed =
        core::parse_json(R"({"protocol": "rtsp", "rtsp": {"url": ")" + camera.url("admin", "secret") +
                         R"(", "username": "admin", "password": "secret"}})");
    ASSERT_TRUE(start_show(spec));

    RemoteClient mover(net);
    VideoRelay relay(net);
    ASSERT_TRUE(mover.log_in("Follow 1") && mover.subscribe_video(relay.port()));
    const auto live = relay.wait_for([](const RelayPicture& p) { return p.has_picture(); }, 60s);
    ASSERT_TRUE(live && live->has_picture()) << "the camera never showed on the relayed canvas";
    mover.select("A");

    // The two aims the moves alternate between, as the wire carries them once each has settled (the
    // camera's picture decides where the zone's frame lies on the canvas).
    const double xs[2] = {0.35, 0.55};
    const double y = 0.35;
    int pans[2] = {-1, -1};
    for (int k = 0; k < 2; ++k) {
        const auto since = Clock::now();
        mover.move(xs[k], y);
        std::this_thread::sleep_for(300ms);
        const std::vector<WireFrame> frames = reader->frames(Protocol::ArtNet, OUT_UNIVERSE);
        ASSERT_FALSE(frames.empty() || frames.back().at < since) << "no frames on the wire";
        pans[k] = value16(frames.back(), CH_PAN);
    }
    ASSERT_NE(pans[0], pans[1]) << "the two moves aim alike";

    std::mt19937 random(8105);
    std::uniform_int_distribution<int> pause_ms(5, 45);
    std::vector<double> latency_ms;
    for (int i = 0; i < MOVES; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
        const int k = i % 2;
        reader->clear();
        const auto sent = Clock::now();
        mover.move(xs[k], y);
        std::optional<Clock::time_point> arrived;
        wait_for(
            [&] {
                for (const WireFrame& f : reader->frames(Protocol::ArtNet, OUT_UNIVERSE)) {
                    if (f.at >= sent && value16(f, CH_PAN) == pans[k]) {
                        arrived = f.at;
                        return true;
                    }
                }
                return false;
            },
            2s);
        ASSERT_TRUE(arrived) << "move " << i << " never reached the wire";
        latency_ms.push_back(std::chrono::duration<double, std::milli>(*arrived - sent).count());
        while (mover.next(0ms)) {  // the server states of the moves, read so none waits
        }
    }

    const double p50 = percentile(latency_ms, 0.50), p99 = percentile(latency_ms, 0.99);
    const double max = percentile(latency_ms, 1.0);
    std::printf("move to wire over %d moves: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", MOVES, p50, p99, max);
    EXPECT_LT(p50, 50.0);
    EXPECT_LT(max, 250.0);
}

}  // namespace
}  // namespace spotwright::show_test
