// Opening a second project on a running show machine (a second start with the project hands it to
// the running program) replaces the camera of a zone whose id both projects use: the new project's
// camera is watched, the old one let go.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "rtsp_test_server.h"
#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

Json camera_feed(const test::RtspTestServer& camera) {
    return core::parse_json(R"({"protocol": "rtsp", "rtsp": {"url": ")" + camera.url("admin", "secret") +
                            R"(", "username": "admin", "password": "secret"}})");
}

ShowSpec show_on(const test::RtspTestServer& camera) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, 0x0361, 1, "Rig"}};
    spec.spots = {{"1", 1, 1}};
    spec.zone_feed = camera_feed(camera);
    return spec;
}

using ShowZones = ShowTest;

TEST_F(ShowZones, ASecondProjectsZoneOfTheSameIdWatchesItsOwnCamera) {
    test::RtspTestServer camera_a({.user = "admin", .password = "secret"});
    test::RtspTestServer camera_b({.user = "admin", .password = "secret"});
    // Saved by this program: its zone keeps its camera's aspect, so nothing is learnt that would make
    // leaving it ask.
    Json a = show_record(show_on(camera_a));
    a["zones"].as_array().at(0).as_object().set("source_aspect", 320.0 / 240.0);
    ASSERT_TRUE(start_record(a, {}, "a.spw"));
    ASSERT_TRUE(wait_for([&] { return camera_a.plays() >= 1; }, 60s)) << "show A's zone never ran";

    const auto b = program->root() / "b.spw";
    write_project_file(b, show_record(show_on(camera_b)));
    ASSERT_TRUE(program->start_another({QString::fromStdString(b.string())}));
    ASSERT_TRUE(program->wait_for_log(PROJECT_LOADED + b.string())) << program->logs();
    EXPECT_TRUE(wait_for([&] { return camera_b.plays() >= 1; }, 60s))
        << "zone1 never watched show B's camera";
    EXPECT_TRUE(wait_for([&] { return camera_a.clients() == 0; }, 30s)) << "show A's camera is still watched";
}

}  // namespace
}  // namespace spotwright::show_test
