// Server states under fast pushes: each client receives at most one per interval, the newest state
// always follows, a push after a quiet interval goes at once, and tracker selections in a loop are
// paced the same way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "remote/protocol.h"
#include "server_test_support.h"

namespace {

using namespace server_test;
using Clock = std::chrono::steady_clock;
using spotwright::core::Json;
using spotwright::core::JsonArray;
using spotwright::core::JsonObject;

// Reads one client's server states on a thread of its own: when each came, the x of Lead in it and
// whether it lists no tracker lock.
class StateReader {
public:
    explicit StateReader(Session& session) : _session(session), _thread([this] { _run(); }) {}
    ~StateReader() {
        _stop = true;
        _thread.join();
    }
    struct Seen {
        Clock::time_point at;
        double x;
        bool no_locks;
    };
    std::vector<Seen> seen() const {
        std::lock_guard lock(_mutex);
        return _seen;
    }
    // Waits until a state with Lead at `x` came.
    bool wait_for_x(double x, std::chrono::milliseconds bound = 5s) const {
        return wait_for(
            [&] {
                const auto all = seen();
                return !all.empty() && all.back().x == x;
            },
            bound);
    }

private:
    void _run() {
        while (!_stop) {
            const auto msg = _session.next(20ms);
            if (!msg) continue;
            const Json* type = msg->find("type");
            if (type == nullptr || !type->is_string() || type->as_string() != "server_state") continue;
            const Json* positions = msg->find("tracker_positions");
            const Json* lead = positions != nullptr ? positions->find("Lead") : nullptr;
            const double x = lead != nullptr && lead->is_array() ? lead->as_array()[0].as_double() : -1.0;
            const Json* locks = msg->find("tracker_locks");
            const bool no_locks = locks != nullptr && locks->is_object() && locks->as_object().empty();
            std::lock_guard lock(_mutex);
            _seen.push_back({Clock::now(), x, no_locks});
        }
    }
    Session& _session;
    mutable std::mutex _mutex;  // guards _seen
    std::vector<Seen> _seen;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

void push_lead_at(RemoteTrackerServer& server, double x) {
    server.set_runtime_state(JsonObject{{"Lead", JsonArray{x, 0.5}}}, std::nullopt, std::nullopt,
                             std::nullopt);
}

RemoteServerLimits paced(std::chrono::milliseconds interval) {
    RemoteServerLimits limits = quick_limits();
    limits.state_interval = interval;
    return limits;
}

constexpr auto INTERVAL = 100ms;

// An open server that sends each client at most one state per INTERVAL, with two clients past their
// greeting, the second one's states read as they come.
struct TwoClients : ::testing::Test {
    Harness h{paced(INTERVAL)};
    bool started = h.start();
    Session first{h.port()};
    Session second{h.port()};
    StateReader second_states{second};
};

using RemoteServerStatePacing = TwoClients;

TEST_F(RemoteServerStatePacing, AThousandPushesInASecondReachEachClientAtMostOncePerInterval) {
    ASSERT_TRUE(started);
    StateReader first_states(first);

    const auto begin = Clock::now();
    for (int i = 1; i <= 1000; ++i) {
        push_lead_at(*h.server, i / 1000.0);
        if (i % 10 == 0) std::this_thread::sleep_for(10ms);
    }
    const auto elapsed = Clock::now() - begin;
    // Each receives the last push, and no more states than the intervals of the run allow.
    const long most = static_cast<long>(elapsed / INTERVAL) + 2;
    for (StateReader* reader : {&first_states, &second_states}) {
        ASSERT_TRUE(reader->wait_for_x(1.0)) << "the newest state never came";
        const auto seen = reader->seen();
        EXPECT_LE(static_cast<long>(seen.size()), most);
        EXPECT_GE(seen.size(), 3u);
        for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].x, seen[i].x) << "out of order";
    }
}

TEST(RemoteServerStatePacingAlone, APushAfterAQuietIntervalGoesAtOnceAndTheNextWaitsCarryingTheNewest) {
    constexpr auto LONG_INTERVAL = 300ms;
    Harness h(paced(LONG_INTERVAL));
    ASSERT_TRUE(h.start());
    Session client(h.port());
    ASSERT_TRUE(client.stays_open(LONG_INTERVAL + 50ms));  // a quiet interval after the greeting's state

    const auto pushed = Clock::now();
    push_lead_at(*h.server, 0.1);
    ASSERT_TRUE(client.next_of("server_state"));
    const auto first = Clock::now();
    EXPECT_LT(first - pushed, LONG_INTERVAL / 2) << "the first push waited for an interval";

    push_lead_at(*h.server, 0.2);
    push_lead_at(*h.server, 0.3);
    const auto next = client.next_of("server_state");
    ASSERT_TRUE(next);
    EXPECT_GE(Clock::now() - first, LONG_INTERVAL - 50ms);
    EXPECT_EQ(next->at("tracker_positions").at("Lead").as_array()[0].as_double(), 0.3);
    EXPECT_TRUE(client.stays_open(LONG_INTERVAL + 100ms)) << "the superseded state came as well";
}

TEST_F(RemoteServerStatePacing, SelectionsInALoopReachTheOtherClientsPaced) {
    ASSERT_TRUE(started);
    const auto begin = Clock::now();
    std::string loop;
    for (int i = 0; i < 500; ++i) {
        loop += spotwright::remote::encode_line(spotwright::remote::make_select_tracker_message("Lead"));
        loop += spotwright::remote::encode_line(spotwright::remote::make_select_tracker_message(""));
    }
    first.send(loop);
    int acks = 0;
    while (acks < 1000) {
        const auto msg = first.next();
        ASSERT_TRUE(msg) << "after " << acks << " acknowledgements";
        if (msg->at("type").as_string() == "ack") ++acks;
    }
    const auto elapsed = Clock::now() - begin;
    const std::size_t during = second_states.seen().size();
    // The last selection gave the tracker up: the other client's newest state, an interval on, shows
    // it free.
    std::this_thread::sleep_for(3 * INTERVAL);
    const auto seen = second_states.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().no_locks);
    EXPECT_LE(static_cast<long>(during), static_cast<long>(elapsed / INTERVAL) + 2);
    EXPECT_LE(seen.size(), during + 1);
}

}  // namespace
