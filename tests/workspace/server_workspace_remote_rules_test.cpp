// The remote runtime's rules over a settings record and a fake interface list: endpoint, advertised
// host, broadcast address, presets and timer intervals, the zones remote clients see, the relayed
// frame size and the status record.
#include <gtest/gtest.h>

#include "core/json.h"
#include "workspace/remote_rules.h"

namespace spotwright::ui::qml_shell {

using workspace::remote_advertised_host;
using workspace::remote_broadcast_addr;
using workspace::remote_capture_size;
using workspace::remote_diagnostics_record;
using workspace::remote_runtime_endpoint;
using workspace::remote_section_problems;
using workspace::remote_stream_interval_ms;
using workspace::remote_video_params;
using workspace::remote_zone_for_clients;
using workspace::remote_zones_for_clients;
using workspace::RemoteVideoParams;
namespace {

using core::Json;
using core::JsonObject;
using core::parse_json;
using qml_shell::NicInfo;

JsonObject record(const char* json) {
    return parse_json(json).as_object();
}

const std::vector<NicInfo> NICS = {
    {"eth0", " 192.168.1.20 ", "255.255.255.0", " 192.168.1.255 "},
    {"eth1", "10.0.0.5", "255.0.0.0", ""},
    {"lo", "127.0.0.1", "255.0.0.0", "127.255.255.255"},
};

// A value the server cannot run with is named; one that decides whether, where or with which
// password it listens keeps the server off.
TEST(RemoteRules, TheSectionsValuesAreReadAsTheServerRunsThem) {
    EXPECT_TRUE(remote_section_problems(parse_json(R"({"enabled": 1, "name": "Show", "bind_host": "0.0.0.0",
        "control_port": "43992", "max_clients": 128, "password": "", "video_preset": " High ", "nic_name": "eth0",
        "bind_ip": ""})"))
                    .empty());
    EXPECT_TRUE(remote_section_problems(Json()).empty());
    const struct {
        const char* section;
        const char* problem;
        bool server_off;
    } cases[] = {
        {R"({"enabled": "abc"})", R"(enabled "abc" not true or false)", true},
        {R"({"bind_host": 5})", "bind_host 5 not a text", true},
        {R"({"control_port": 0})", "control_port 0 not between 1 and 65535", true},
        {R"({"control_port": 4294967297})", "control_port 4294967297 not between 1 and 65535", true},
        {R"({"control_port": NaN})", "control_port NaN not a finite number", true},
        {R"({"password": 1234})", "password 1234 not a text", true},
        {R"({"name": ["Show"]})", R"(name ["Show"] not a text)", false},
        {R"({"max_clients": -1})", "max_clients -1 not between 1 and 2147483647", false},
        {R"({"video_preset": "ultra"})",
         R"(video_preset "ultra" not a video preset (low, mid, high or extreme))", false},
        {R"({"bind_ip": null})", "bind_ip null not a text", false},
        {R"([1])", " [1] not a record", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        const auto problems = remote_section_problems(parse_json(c.section));
        ASSERT_EQ(problems.size(), 1u);
        const core::EntryProblem& p = problems[0].entry;
        EXPECT_EQ(p.entry + " " + p.value + " " + p.why, c.problem);
        EXPECT_EQ(problems[0].server_off, c.server_off);
    }
}

TEST(RemoteRules, EndpointFallsBackToTheDefaults) {
    struct Case {
        const char* cfg;
        std::string host;
        int port;
    };
    const Case CASES[] = {
        {R"({})", "0.0.0.0", 43992},
        {R"({"bind_host": "   ", "control_port": "x"})", "0.0.0.0", 43992},
        {R"({"bind_host": null, "control_port": 0})", "0.0.0.0", 43992},
        {R"({"bind_host": " 10.0.0.5 ", "control_port": -5})", "10.0.0.5", 43992},
        {R"({"control_port": 70000})", "0.0.0.0", 70000},
        {R"({"control_port": "5000"})", "0.0.0.0", 5000},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(remote_runtime_endpoint(record(c.cfg)), std::make_pair(c.host, c.port)) << c.cfg;
    }
}

TEST(RemoteRules, AdvertisedHostAndBroadcastAddress) {
    EXPECT_EQ(remote_advertised_host(record(R"({"bind_ip": " 192.168.7.7 "})"), NICS), "192.168.7.7");
    for (const char* any :
         {R"({"bind_ip": "0.0.0.0"})", R"({"bind_ip": "::"})", R"({"bind_ip": ""})", "{}"}) {
        EXPECT_EQ(remote_advertised_host(record(any), NICS), "192.168.1.20") << any;
    }
    const std::vector<NicInfo> loopback_first = {{"lo", "127.0.0.1", "255.0.0.0", ""}, NICS[1]};
    EXPECT_EQ(remote_advertised_host(record("{}"), loopback_first), "10.0.0.5");
    EXPECT_EQ(remote_advertised_host(record("{}"), {NICS[2]}), "127.0.0.1");
    EXPECT_EQ(remote_advertised_host(record("{}"), {}), "127.0.0.1");

    EXPECT_EQ(remote_broadcast_addr("192.168.1.20", NICS), "192.168.1.255");
    EXPECT_EQ(remote_broadcast_addr(" 127.0.0.1 ", NICS), "127.255.255.255");
    EXPECT_EQ(remote_broadcast_addr("10.0.0.5", NICS), "");
    for (const char* none : {"0.0.0.0", "::", "", "172.16.0.1"}) {
        EXPECT_EQ(remote_broadcast_addr(none, NICS), "") << none;
    }
}

TEST(RemoteRules, PresetsAndTimerIntervals) {
    struct Case {
        const char* cfg;
        RemoteVideoParams params;
        int interval_ms;
    };
    const Case CASES[] = {
        {R"({"video_preset": "low"})", {60, 640, 30}, 33},
        {R"({"video_preset": "mid"})", {78, 960, 25}, 40},
        {R"({"video_preset": " HIGH "})", {86, 1280, 20}, 50},
        {R"({"video_preset": "extreme"})", {92, 1600, 15}, 67},
        {R"({"video_preset": "ultra"})", {78, 960, 25}, 40},
        {R"({"video_preset": ""})", {78, 960, 25}, 40},
        {R"({"video_preset": 0})", {78, 960, 25}, 40},
        {R"({})", {78, 960, 25}, 40},
    };
    for (const Case& c : CASES) {
        const RemoteVideoParams params = remote_video_params(record(c.cfg));
        EXPECT_EQ(params, c.params) << c.cfg;
        EXPECT_EQ(remote_stream_interval_ms(params.fps), c.interval_ms) << c.cfg;
    }
    EXPECT_EQ(remote_stream_interval_ms(16), 62);  // 62.5 rounds to the even neighbour
    EXPECT_EQ(remote_stream_interval_ms(31), 33);
    EXPECT_EQ(remote_stream_interval_ms(0), 1000);
    EXPECT_EQ(remote_stream_interval_ms(-4), 1000);
}

TEST(RemoteRules, ZonesForClientsKeepOnlyTheAllowedKeysInOrder) {
    const Json zone = parse_json(R"({
        "name": "Stage left", "calibration": {"mesh_points": [[0, 0]]}, "id": "z1",
        "canvas_rect": {"x": 0, "y": 0, "w": 1, "h": 1}, "future_key": "x", "canvas_z": 2,
        "crop": {"left": 0.1, "top": 0, "right": 0, "bottom": 0}, "rotation_deg": 90,
        "video_feed": {
            "flip_vertical": true, "protocol": "rtsp", "username": "admin",
            "rtsp": {"url": "rtsp://admin:hunter2@cam.local:554/live", "password": "hunter2",
                     "stream": "live", "host": "cam.local", "username": "admin", "port": 554,
                     "token": "tok-123"},
            "srt": {"host": "10.0.0.9", "port": 9000, "passphrase": "srt-secret-pass",
                    "url": "srt://10.0.0.9:9000?passphrase=query-secret", "mode": "caller"},
            "ptz": {"onvif": {"user": "op", "password": "onvif-secret"}},
            "ndi": {"source_name": "CAM 1", "stream_name": "s", "group": "g"},
            "camera": {"name": "Front", "device": "/dev/video0"},
            "flip_horizontal": false, "api_key": "key-456"
        }})");
    const JsonObject out = remote_zone_for_clients(zone);
    EXPECT_EQ(core::dump_json(Json(out)), core::dump_json(parse_json(R"({
        "name": "Stage left", "id": "z1", "canvas_rect": {"x": 0, "y": 0, "w": 1, "h": 1}, "canvas_z": 2,
        "crop": {"left": 0.1, "top": 0, "right": 0, "bottom": 0}, "rotation_deg": 90,
        "video_feed": {"flip_vertical": true, "protocol": "rtsp",
            "rtsp": {"stream": "live", "host": "cam.local", "port": 554},
            "srt": {"host": "10.0.0.9", "port": 9000, "mode": "caller"},
            "ndi": {"source_name": "CAM 1", "stream_name": "s"}, "camera": {"name": "Front"},
            "flip_horizontal": false}})")));

    // Parts that are not records cannot be filtered and are left out; so is a zone that is no record.
    const JsonObject odd = remote_zone_for_clients(
        parse_json(R"({"id": "z2", "video_feed": {"rtsp": "rtsp://u:p@h/x", "protocol": "rtsp"}})"));
    EXPECT_EQ(core::dump_json(Json(odd)), R"({"id": "z2", "video_feed": {"protocol": "rtsp"}})");
    EXPECT_TRUE(remote_zone_for_clients(parse_json(R"({"id": "z3", "video_feed": "rtsp://u:p@h/x"})"))
                    .find("video_feed") == nullptr);
    EXPECT_TRUE(remote_zone_for_clients(Json("zone")).empty());
    EXPECT_EQ(remote_zones_for_clients(parse_json(R"([{"id": "a"}, 5])")).size(), 2u);
    EXPECT_TRUE(remote_zones_for_clients(Json()).empty());
}

TEST(RemoteRules, CaptureSizeScalesDownAndTruncates) {
    struct Case {
        double w, h;
        int max_width;
        std::pair<int, int> size;
    };
    const Case CASES[] = {
        {1920, 1080, 960, {960, 540}},      {1283, 641, 640, {640, 320}}, {1300, 731, 1280, {1280, 720}},
        {1000.6, 500.4, 1280, {1000, 500}}, {4000, 2, 640, {640, 1}},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(remote_capture_size(c.w, c.h, c.max_width), c.size) << c.w << "x" << c.h;
    }
}

TEST(RemoteRules, DiagnosticsRecordFillsFromTheWorkingCopyAndNeverCarriesThePassword) {
    const JsonObject server = record(R"({"running": false, "bind_host": "0.0.0.0", "control_port": 43992,
        "client_count": 0, "max_clients": 2, "password_required": true, "video_quality": 78,
        "video_max_width": 960, "video_fps": 0, "clients": []})");
    const JsonObject cfg = record(R"({"name": "Booth", "bind_host": "10.0.0.5", "control_port": 5000,
        "max_clients": 8, "password": "s3cret-pw", "video_preset": " High "})");
    const JsonObject out = remote_diagnostics_record(server, cfg);
    EXPECT_EQ(core::dump_json(Json(out)),
              R"({"running": false, "bind_host": "0.0.0.0", "control_port": 43992, "client_count": 0, )"
              R"("max_clients": 2, "password_required": true, "video_quality": 78, "video_max_width": 960, )"
              R"("video_fps": 0, "clients": [], "name": "Booth", "video_preset": " High "})");

    // A server record without those values: the configured endpoint, limit and password flag.
    const JsonObject bare = remote_diagnostics_record(record(R"({"bind_host": "", "control_port": 0})"), cfg);
    EXPECT_EQ(core::dump_json(Json(bare)),
              R"({"bind_host": "10.0.0.5", "control_port": 5000, "name": "Booth", "max_clients": 8, )"
              R"("password_required": true, "video_preset": " High ", "video_fps": 0})");
    const JsonObject defaults = remote_diagnostics_record(record("{}"), record(R"({"max_clients": 0})"));
    EXPECT_EQ(core::dump_json(Json(defaults)),
              R"({"name": "Spotwright Server", "bind_host": "0.0.0.0", "control_port": 43992, )"
              R"("max_clients": 4, "password_required": false, "video_preset": "mid", "video_fps": 0})");
    EXPECT_EQ(core::dump_json(Json(out)).find("s3cret-pw"), std::string::npos);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
