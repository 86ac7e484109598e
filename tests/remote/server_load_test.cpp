// The server under hostile load: the honest client's moves still arrive in order, every hostile kind
// is closed or ignored as designed, and the GUI thread's pushes never block. The run lasts until each
// hostile kind has had its outcome, however fast the machine, so the verdicts count outcomes.
#include <gtest/gtest.h>

#include "server_load_scenario.h"

namespace {

TEST(RemoteServerLoad, HonestMovesArriveInOrderWhileHostileClientsAreHandled) {
    server_load::LoadConfig config;
    config.hostile_per_kind = 4;
    config.until_outcomes_after_moves = 400;
    config.flood_pause = std::chrono::microseconds(1000);
    config.login_pause = std::chrono::microseconds(1000);
    // The queue keeps its default: a second or so of pushes, so only a client that stopped reading
    // is dropped, however busy the machine.
    config.limits.max_line_bytes = 4 * 1024;
    const auto result = server_load::run_load(config);

    ASSERT_TRUE(result.outcomes_reached);
    ASSERT_GE(result.honest_sent, 400);
    EXPECT_FALSE(result.honest_closed);
    ASSERT_FALSE(result.honest_delivered.empty());
    // A move may only be superseded by a later one, and the last one always arrives.
    EXPECT_TRUE(std::is_sorted(result.honest_delivered.begin(), result.honest_delivered.end(),
                               [](int a, int b) { return a <= b; }));
    EXPECT_EQ(result.honest_delivered.back(), result.honest_sent);
    EXPECT_GT(result.honest_delivered.size(), 1u);

    const auto closed = [&](const char* kind) {
        const auto found = result.closed.find(kind);
        return found == result.closed.end() ? 0 : found->second;
    };
    const auto open = [&](const char* kind) {
        const auto found = result.open_at_end.find(kind);
        return found == result.open_at_end.end() ? 0 : found->second;
    };
    EXPECT_EQ(closed("slow reader"), 4);
    EXPECT_GE(closed("endless line"), 4);
    EXPECT_GE(closed("wrong password"), 4);
    EXPECT_EQ(open("bad json"), 4);  // ignored: lines that are no message are skipped
    EXPECT_EQ(open("move flood"), 4);

    // Generous bounds: a push that blocked on a stalled client, or a move held behind the floods,
    // would never come back at all.
    EXPECT_LT(server_load::percentile(result.push_ms, 100), 5000.0);
    EXPECT_LT(server_load::percentile(result.move_latency_ms, 100), 10000.0);
}

}  // namespace
