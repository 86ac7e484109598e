// A second project opened on a running show machine (a second start hands it to the running
// program) over a first one whose zone has the same id but a camera of another shape: the canvas the
// remote clients see and the aim a remote move gives are exactly those of a fresh start with the
// second project, whatever was open before.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "remote_client.h"
#include "rtsp_test_server.h"
#include "show_fixture.h"
#include "video_relay.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int OUT_UNIVERSE = 0x0381;
constexpr int SPOT_CHANNEL = 21;
// Off the stored position, where a letterboxed frame and a full one give different feed points.
constexpr double MOVE_X = 0.3, MOVE_Y = 0.3;
constexpr int EDGE_SLACK = 2;  // pixels of JPEG blur at the picture's edges

// Spot "1" on tracker "A" (stored in the middle), calibrated in the one zone "zone1", which fills the
// canvas and shows `camera`; the remote server on.
ShowSpec show_on(const test::RtspTestServer& camera) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    spec.spots = {{"1", 1, SPOT_CHANNEL}};
    spec.assignments = {{"1", "A"}};
    spec.trackers = {{"A", {0.5, 0.5}}};
    spec.remote = true;
    spec.zone_feed =
        core::parse_json(R"({"protocol": "rtsp", "rtsp": {"url": ")" + camera.url("admin", "secret") +
                         R"(", "username": "admin", "password": "secret"}})");
    return spec;
}

// A remote operator on the far host: logged in, watching the canvas relay, following with "A".
struct Operator {
    explicit Operator(PrivateNet& net) : client(net), relay(net) {
        ready = client.log_in("Follow 1") && client.subscribe_video(relay.port());
    }
    RemoteClient client;
    VideoRelay relay;
    bool ready = false;
};

class ShowSecondProject : public ShowTest {
protected:
    // The canvas once it shows a camera picture: two relayed pictures in a row with one geometry.
    static std::optional<RelayPicture> settled_canvas(VideoRelay& relay) {
        std::optional<RelayPicture> last;
        const auto settled = relay.wait_for(
            [&](const RelayPicture& p) {
                const bool same = p.has_picture() && last && p.same_geometry(*last, 0);
                last = p;
                return same;
            },
            30s);
        if (!settled || !settled->has_picture()) return std::nullopt;
        return settled;
    }
    // Moves "A" to (MOVE_X, MOVE_Y); the spot's pan and tilt once the wire has carried the same
    // values in ten frames in a row since.
    std::optional<std::pair<int, int>> aim_of_move(Operator& op) {
        op.client.select("A");
        const auto since = Clock::now();
        op.client.move(MOVE_X, MOVE_Y);
        std::optional<std::pair<int, int>> aim;
        wait_for(
            [&] {
                int run = 0;
                std::pair<int, int> last{-1, -1};
                for (const WireFrame& f : reader->frames(Protocol::ArtNet, OUT_UNIVERSE)) {
                    if (f.at < since) continue;
                    const std::pair<int, int> now{value16(f, SPOT_CHANNEL + CH_PAN - 1),
                                                  value16(f, SPOT_CHANNEL + CH_TILT - 1)};
                    run = now == last ? run + 1 : 1;
                    last = now;
                }
                if (run >= 10) aim = last;
                return run >= 10;
            },
            10s);
        return aim;
    }
};

TEST_F(ShowSecondProject, OpeningItOverAnotherShapeOfTheSameZoneGivesTheCanvasAndAimOfAFreshStart) {
    test::RtspTestServer camera_a({.width = 320, .height = 240});  // 4:3
    test::RtspTestServer camera_b({.width = 640, .height = 320});  // 2:1

    // A fresh start with B.
    ASSERT_TRUE(start_show(show_on(camera_b), {}, "b.spw"));
    RelayPicture fresh_canvas;
    std::pair<int, int> fresh_aim;
    {
        Operator op(net);
        ASSERT_TRUE(op.ready) << "no remote server with a video relay on the show machine";
        const std::optional<RelayPicture> canvas = settled_canvas(op.relay);
        ASSERT_TRUE(canvas) << "show B's canvas never showed its camera";
        fresh_canvas = *canvas;
        const auto aim = aim_of_move(op);
        ASSERT_TRUE(aim) << "the aim never settled";
        fresh_aim = *aim;
    }
    ASSERT_TRUE(program->stop());
    program.reset();

    // A first, then B handed to it by a second start.
    // Saved by this program: its zone keeps its camera's aspect, so nothing is learnt that would make
    // leaving it ask.
    Json a = show_record(show_on(camera_a));
    a["zones"].as_array().at(0).as_object().set("source_aspect", 320.0 / 240.0);
    ASSERT_TRUE(start_record(a, {}, "a.spw"));
    Operator op(net);
    ASSERT_TRUE(op.ready) << "no remote server with a video relay on the show machine";
    const std::optional<RelayPicture> a_canvas = settled_canvas(op.relay);
    ASSERT_TRUE(a_canvas) << "show A's canvas never showed its camera";
    ASSERT_FALSE(a_canvas->same_geometry(fresh_canvas, EDGE_SLACK)) << "the two cameras must differ in shape";

    const auto b = program->root() / "b.spw";
    write_project_file(b, show_record(show_on(camera_b)));
    ASSERT_TRUE(program->start_another({QString::fromStdString(b.string())}));
    ASSERT_TRUE(program->wait_for_log(PROJECT_LOADED + b.string())) << program->logs();

    const std::optional<RelayPicture> seen = op.relay.wait_for(
        [&](const RelayPicture& p) { return p.same_geometry(fresh_canvas, EDGE_SLACK); }, 30s);
    ASSERT_TRUE(seen) << "no canvas picture after the open";
    EXPECT_TRUE(seen->same_geometry(fresh_canvas, EDGE_SLACK))
        << "the canvas shows " << describe(*seen) << ", a fresh start of B " << describe(fresh_canvas);

    const auto aim = aim_of_move(op);
    ASSERT_TRUE(aim) << "the aim never settled";
    EXPECT_EQ(*aim, fresh_aim) << "pan/tilt " << aim->first << "/" << aim->second << ", a fresh start of B "
                               << fresh_aim.first << "/" << fresh_aim.second;
}

}  // namespace
}  // namespace spotwright::show_test
