// A second start with a project while the show machine's show is live: the running program is asked
// in its window before anything of the live show ends. Until the operator answers, the rig keeps
// every channel at 30 frames a second, the remote operator stays, and the handed-over show is not
// opened; the log says what was asked and never that the live show was left.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "remote_client.h"
#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int OUT_UNIVERSE = 0x0352;
constexpr int SPOT_AT = 1;

ShowSpec live_show() {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    spec.spots = {{"1", 1, SPOT_AT}};
    spec.assignments = {{"1", "A"}};
    spec.trackers = {{"A", {0.35, 0.25}}};
    spec.controls = {{"1", {{"dimmer", 200}}}};
    spec.remote = true;
    spec.show_mode = core::parse_json(R"({"enabled": true, "mode": "standalone", "allowed_attrs": []})");
    return spec;
}

using ShowSecondStartLive = ShowTest;

TEST_F(ShowSecondStartLive, TheRunningLiveShowAsksAndKeepsTheWireUntilAnswered) {
    ASSERT_TRUE(start_show(live_show()));
    ASSERT_TRUE(program->wait_for_log("Going live: show mode on (standalone")) << program->logs();
    RemoteClient operator_(net);
    ASSERT_TRUE(operator_.connected() && operator_.log_in("Follow 1"));
    ASSERT_TRUE(wait_for([&] { return reader->frames(Protocol::ArtNet, OUT_UNIVERSE).size() >= 10; }, 20s));
    const WireFrame before = reader->frames(Protocol::ArtNet, OUT_UNIVERSE).back();
    ASSERT_EQ(before.data[SPOT_AT + CH_DIMMER - 2], 200);

    // Another show, not live, handed over by a second start.
    const auto other = program->root() / "other.spw";
    ShowSpec other_spec = live_show();
    other_spec.rows.clear();
    other_spec.show_mode = Json();
    write_project_file(other, show_record(other_spec));
    const auto handed = Clock::now();
    ASSERT_TRUE(program->start_another({QString::fromStdString(other.string())}));
    ASSERT_TRUE(
        program->wait_for_log("Opening other.spw from a second start asked: the show is live, 1 remote "
                              "operator(s), source: second start"))
        << program->logs();

    // Two seconds on the wire: every frame as before, 30 a second.
    std::this_thread::sleep_for(2s);
    int frames = 0;
    for (const WireFrame& frame : reader->frames(Protocol::ArtNet, OUT_UNIVERSE)) {
        if (frame.at < handed) continue;
        ++frames;
        ASSERT_EQ(frame.data, before.data) << "a channel changed, frame " << frames;
    }
    EXPECT_GE(frames, 45) << "the output slowed or stopped";
    EXPECT_EQ(program->count_in_logs(PROJECT_LOADED + other.string()), 0) << "opened without an answer";
    EXPECT_EQ(program->count_in_logs("Leaving show mode"), 0) << program->logs();
    // The remote operator is still on: a move of theirs reaches the show.
    operator_.select("A");
    operator_.move(0.4, 0.3);
    EXPECT_TRUE(operator_.sees_tracker_at("A", 0.4, 0.3)) << "the remote operator was dropped";
}

}  // namespace
}  // namespace spotwright::show_test
