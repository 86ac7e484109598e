// A remote operator's moves to the wire on a show machine at work: a camera live on the canvas, the
// operator watching the canvas relay, spots on several trackers. Each move is sent at a moment of
// its own (so at its own phase of the senders' 30 Hz) and timed on the far host from its send to the
// first Art-Net frame that carries the aim. The tests print the figures and assert only bounds a
// show could not live with: 32 spots on four trackers; and 44 spots on 22 trackers, alone and while
// two other clients drag trackers of their own at 1000 moves a second, with the program's CPU for
// each move at 120 moves a second. Under the sanitizers they assert only that every move reaches the
// wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "camera_show.h"
#include "process_use.h"
#include "remote_client.h"
#include "show_fixture.h"
#include "support/sanitizers.h"
#include "video_relay.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int MOVES = 300;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// A logged-in operator on tracker `tracker`, watching the canvas relay once the camera shows on it;
// and the pan the wire carries for each of two aims it alternates between, once each has settled (the
// camera's picture decides where the zone's frame lies on the canvas). `spot_channel` is the first
// channel of one of the tracker's spots.
struct Operator {
    Operator(PrivateNet& net, WireReader& reader, const std::string& tracker, int spot_channel)
        : client(net), relay(net), reader(reader), channel(spot_channel) {
        if (!client.log_in("Follow 1") || !client.subscribe_video(relay.port())) return;
        const auto live = relay.wait_for([](const RelayPicture& p) { return p.has_picture(); }, 60s);
        if (!live || !live->has_picture()) return;
        client.select(tracker);
        for (int k = 0; k < 2; ++k) {
            const int before = latest_pan();
            client.move(XS[k], Y);
            // The aim once the wire has carried a pan other than the one before the move, the same
            // for a tenth of a second: a busy machine, and more so one under the sanitizers, may take
            // a while to apply the move, and the pan it carried before holds meanwhile. At most two
            // seconds, twenty under the sanitizers.
            int last = -1;
            const int tries = test::SANITIZED_BUILD ? 200 : 20;
            for (int tried = 0; tried < tries && pans[k] < 0; ++tried) {
                std::this_thread::sleep_for(100ms);
                const int pan = latest_pan(100ms);
                if (pan >= 0 && pan != before && pan == last) pans[k] = pan;
                last = pan;
            }
            while (client.next(0ms)) {
            }
        }
        ready = pans[0] >= 0 && pans[1] >= 0 && pans[0] != pans[1];
    }

    // The pan of the newest frame on the wire if it came within `within`, else -1.
    int latest_pan(Clock::duration within = 1s) {
        const std::vector<WireFrame> frames = reader.frames(Protocol::ArtNet, OUT_UNIVERSE);
        if (frames.empty() || frames.back().at < Clock::now() - within) return -1;
        return value16(frames.back(), channel + CH_PAN - 1);
    }

    // Each of `moves` moves after a pause of its own, timed to the first frame that carries its aim:
    // the times in milliseconds, or fewer when a move never reached the wire.
    std::vector<double> time_moves(int moves, std::mt19937& random) {
        std::uniform_int_distribution<int> pause_ms(5, 45);
        std::vector<double> latency_ms;
        for (int i = 0; i < moves; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
            const int k = i % 2;
            reader.clear();
            const auto sent = Clock::now();
            client.move(XS[k], Y);
            std::optional<Clock::time_point> arrived;
            wait_for(
                [&] {
                    for (const WireFrame& f : reader.frames(Protocol::ArtNet, OUT_UNIVERSE)) {
                        if (f.at >= sent && value16(f, channel + CH_PAN - 1) == pans[k]) {
                            arrived = f.at;
                            return true;
                        }
                    }
                    return false;
                },
                test::SANITIZED_BUILD ? 20s : 2s);
            if (!arrived) break;
            latency_ms.push_back(std::chrono::duration<double, std::milli>(*arrived - sent).count());
            while (client.next(0ms)) {  // the server states of the moves, read so none waits
            }
        }
        return latency_ms;
    }

    static constexpr double XS[2] = {0.35, 0.55};
    static constexpr double Y = 0.35;
    RemoteClient client;
    VideoRelay relay;
    WireReader& reader;
    int channel;
    int pans[2] = {-1, -1};
    bool ready = false;
};

void print_figures(const char* what, const std::vector<double>& latency_ms) {
    std::printf("move to wire %s over %zu moves: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", what,
                latency_ms.size(), percentile(latency_ms, 0.50), percentile(latency_ms, 0.99),
                percentile(latency_ms, 1.0));
}

// A client of its own dragging `tracker` at about 1000 moves a second, reading what it is sent,
// until it goes.
class Dragger {
public:
    Dragger(PrivateNet& net, const std::string& name, const std::string& tracker) : _client(net) {
        if (!_client.log_in(name)) return;
        _client.select(tracker);
        _thread = std::thread([this] {
            std::deque<std::uint64_t> ends;  // where each move not yet delivered ends in the stream
            for (int i = 0; !_stop; ++i) {
                for (int k = 0; k < 10; ++k) {
                    _client.move((i * 10 + k) % 1000 / 1000.0, 0.6);
                    ends.push_back(_client.bytes_sent());
                }
                const std::uint64_t delivered = _client.bytes_delivered();
                for (; !ends.empty() && ends.front() <= delivered; ends.pop_front()) ++_delivered;
                while (_client.next(0ms)) {
                }
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~Dragger() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
    }
    // The moves that reached the program's port so far (not those still queued here).
    long delivered() const { return _delivered.load(); }

private:
    RemoteClient _client;
    std::atomic<bool> _stop{false};
    std::atomic<long> _delivered{0};
    std::thread _thread;
};

using ShowMoveLatency = ShowTest;

TEST_F(ShowMoveLatency, ARemoteMoveReachesTheWireWithinASendPeriodOrTwoWhileTheCameraRuns) {
    test::RtspTestServer camera({.width = 1280, .height = 720});
    ASSERT_TRUE(start_show(camera_show(camera, 4, 8)));
    Operator mover(net, *reader, "A", 1);
    ASSERT_TRUE(mover.ready) << "the camera never showed on the relayed canvas, or the two aims are alike";

    std::mt19937 random(8105);
    const std::vector<double> latency_ms = mover.time_moves(MOVES, random);
    ASSERT_EQ(latency_ms.size(), static_cast<std::size_t>(MOVES)) << "a move never reached the wire";
    print_figures("with 4 trackers", latency_ms);
    // The sanitizers slow the program several times over: there every move must still reach the
    // wire, and the figures are the sanitizers'.
    if (test::SANITIZED_BUILD) return;
    EXPECT_LT(percentile(latency_ms, 0.50), 50.0);
    EXPECT_LT(percentile(latency_ms, 1.0), 250.0);
}

// With 22 trackers on the canvas, one operator's move reaches the wire as fast as with four, alone
// and while two other clients drag at 1000 moves a second; and the program's CPU for a move at 120
// moves a second does not grow with the trackers.
TEST_F(ShowMoveLatency, WithTwentyTwoTrackersAMoveReachesTheWireWithinASendPeriodWhateverOthersDrag) {
    test::RtspTestServer camera({.width = 1280, .height = 720});
    ASSERT_TRUE(start_show(camera_show(camera, 22, 2)));
    Operator mover(net, *reader, "T1", 1);
    ASSERT_TRUE(mover.ready) << "the camera never showed on the relayed canvas, or the two aims are alike";

    // The program's CPU over five seconds of nothing, then over five seconds of moves at 120 Hz.
    const auto cpu_over = [&](const std::function<void()>& during) {
        const double before = process_use(program->pid()).cpu_s;
        during();
        return process_use(program->pid()).cpu_s - before;
    };
    const double idle_s = cpu_over([] { std::this_thread::sleep_for(5s); });
    int moves = 0;
    const double moving_s = cpu_over([&] {
        const auto begin = Clock::now();
        for (auto next = begin; next < begin + 5s; next += std::chrono::microseconds(8333), ++moves) {
            std::this_thread::sleep_until(next);
            mover.client.move(0.3 + 0.0004 * (moves % 500), 0.4);
            while (mover.client.next(0ms)) {
            }
        }
    });
    std::printf(
        "program CPU with 22 trackers: %.1f %% of a core idle, %.1f %% at 120 moves/s: %.2f ms a move, "
        "%.2f ms above idle\n",
        idle_s / 5.0 * 100.0, moving_s / 5.0 * 100.0, moving_s / moves * 1e3,
        (moving_s - idle_s) / moves * 1e3);
    // The sanitizers slow the program several times over: there the figures are theirs.
    if (!test::SANITIZED_BUILD) {
        EXPECT_LT((moving_s - idle_s) / moves * 1e3, 1.5) << "ms of CPU a move";
    }

    std::mt19937 random(8122);
    const std::vector<double> alone_ms = mover.time_moves(MOVES, random);
    ASSERT_EQ(alone_ms.size(), static_cast<std::size_t>(MOVES)) << "a move never reached the wire";
    print_figures("with 22 trackers", alone_ms);

    std::vector<double> pressed_ms;
    long dragged = 0;
    {
        Dragger second(net, "Follow 2", "T2");
        Dragger third(net, "Follow 3", "T3");
        std::this_thread::sleep_for(1s);
        const long before = second.delivered() + third.delivered();
        const auto begin = Clock::now();
        pressed_ms = mover.time_moves(MOVES, random);
        dragged = static_cast<long>((second.delivered() + third.delivered() - before) /
                                    std::chrono::duration<double>(Clock::now() - begin).count());
    }
    ASSERT_EQ(pressed_ms.size(), static_cast<std::size_t>(MOVES)) << "a move never reached the wire";
    print_figures(
        ("with 22 trackers while two clients drag at " + std::to_string(dragged) + " moves/s").c_str(),
        pressed_ms);
    EXPECT_GT(dragged, 1000) << "the set-up fell short: the other clients' moves did not press";
    if (test::SANITIZED_BUILD) return;  // every move reached the wire; the times are the sanitizers'
    for (const std::vector<double>* figures :
         std::array<const std::vector<double>*, 2>{&alone_ms, &pressed_ms}) {
        EXPECT_LT(percentile(*figures, 0.50), 50.0);
        EXPECT_LT(percentile(*figures, 0.99), 100.0);
    }
}

}  // namespace
}  // namespace spotwright::show_test
