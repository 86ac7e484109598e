// A zone whose 1280 x 720 picture does not fill it (letterboxed in a tall zone, pillarboxed in a wide
// one, and the automatic layout's nearly filled one) has one frame from the moment its show opens,
// however the show was opened and whatever the camera does: the tracker saved on mesh point 1 sends
// that point's recorded aim from the load on, and a tracker put on each point where the canvas draws
// it (as the canvas publishes its mesh) sends that point's recorded aim, for both fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "remote_client.h"
#include "rtsp_test_server.h"
#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

constexpr int OUT_UNIVERSE = 0x0341;
constexpr const char* ZONE = "zone1";
constexpr double PICTURE_ASPECT = 1280.0 / 720.0;
// Fixture "1" at channel 1, fixture "2" at channel 11 of the output universe.
constexpr int CHANNELS[2] = {1, 11};
// Five points of the picture (feed-local), a square and its middle, and each fixture's aim there.
constexpr double MESH5[5][2] = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}, {0.5, 0.5}};
constexpr int AIMS5[2][5][2] = {
    {{11189, 43157}, {52000, 41000}, {50000, 9000}, {13000, 12000}, {31000, 26000}},
    {{20000, 20000}, {33567, 30370}, {45000, 52000}, {25000, 47000}, {36000, 33000}}};

enum class Layout { Letterboxed, Pillarboxed, Automatic };
enum class Opening { OpenFromEmpty, OpenOverShow, Start, CameraAfterLoad, CameraDown };

const char* opening_name(Opening o) {
    switch (o) {
        case Opening::OpenFromEmpty:
            return "Project > Open from an empty program";
        case Opening::OpenOverShow:
            return "Open while another show with the same camera runs";
        case Opening::Start:
            return "started with the project";
        case Opening::CameraAfterLoad:
            return "the camera comes up after the load";
        case Opening::CameraDown:
            return "the camera is down throughout";
    }
    return "";
}

struct Rect {
    double x = 0.0, y = 0.0, w = 1.0, h = 1.0;
};
// The canvas keeps its aspect in the window (16:9 here, its pictures' and the default), and the
// program lays a zone out at that exact aspect whatever whole pixels the window gives it.
struct Pane {
    double w = 16.0, h = 9.0;
};

// The rect a zone stands in: a custom one as stored, the automatic layout's for one 16:9 feed.
Rect zone_rect(Layout layout, Pane pane) {
    if (layout == Layout::Letterboxed) return {0.25, 0.0, 0.5, 1.0};
    if (layout == Layout::Pillarboxed) return {0.0, 0.25, 1.0, 0.5};
    const double norm = std::max(0.1, PICTURE_ASPECT / std::max(0.1, static_cast<double>(pane.w) / pane.h));
    double w = 1.0, h = 1.0 / norm;
    if (h > 1.0) {
        h = 1.0;
        w = norm;
    }
    return {(1.0 - w) * 0.5, (1.0 - h) * 0.5, w, h};
}

// Where the picture lies in the zone's rect on a pane of that size: letterboxed by its aspect in
// the pane's pixels, centred.
Rect picture_frame(Rect r, Pane pane) {
    const double avail_w = r.w * pane.w, avail_h = r.h * pane.h;
    double target_w = avail_w, target_h = avail_w / PICTURE_ASPECT;
    if (target_h > avail_h) {
        target_h = avail_h;
        target_w = avail_h * PICTURE_ASPECT;
    }
    return {r.x + (avail_w - target_w) * 0.5 / pane.w, r.y + (avail_h - target_h) * 0.5 / pane.h,
            target_w / pane.w, target_h / pane.h};
}

std::pair<double, double> canvas_point(Layout layout, Pane pane, int point) {
    const Rect f = picture_frame(zone_rect(layout, pane), pane);
    return {f.x + MESH5[point][0] * f.w, f.y + MESH5[point][1] * f.h};
}

// The show: two spots on tracker A, calibrated at the five points in the zone's picture, A saved at
// `tracker`; the zone keeps its picture's aspect as the program saves it.
Json frames_show(const test::RtspTestServer& camera, Layout layout, Pane pane,
                 std::pair<double, double> tracker, const std::string& zone_id = ZONE,
                 bool calibrated = true) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    spec.spots = {{"1", 1, CHANNELS[0]}, {"2", 1, CHANNELS[1]}};
    spec.assignments = {{"1", "A"}, {"2", "A"}};
    spec.trackers = {{"A", tracker}};
    spec.remote = true;
    spec.zone_id = zone_id;
    spec.zone_feed =
        core::parse_json(R"({"protocol": "rtsp", "rtsp": {"url": ")" + camera.url("admin", "secret") +
                         R"(", "username": "admin", "password": "secret"}})");
    Json record = show_record(spec);

    JsonArray mesh;
    for (const auto& p : MESH5) mesh.push_back(JsonArray{p[0], p[1]});
    JsonObject calib_data;
    for (int f = 0; f < 2; ++f) {
        JsonObject points;
        for (int i = 0; i < 5; ++i) points.set(std::to_string(i), JsonArray{AIMS5[f][i][0], AIMS5[f][i][1]});
        calib_data.set(std::to_string(f + 1), points);
    }
    const JsonObject calibration = calibrated ? JsonObject{{"mesh_points", mesh},
                                                           {"calib_data", calib_data},
                                                           {"completed_fixtures", JsonArray{"1", "2"}}}
                                              : JsonObject{};
    Json& zone = record["zones"].as_array().at(0);
    const Rect r = zone_rect(layout, pane);
    zone.as_object().set("canvas_rect", JsonObject{{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}});
    zone.as_object().set("calibration", calibration);
    zone.as_object().set("source_aspect", PICTURE_ASPECT);
    JsonObject tracking_calibration = calibration;
    tracking_calibration.set("tracker_positions",
                             JsonObject{{"A", JsonArray{tracker.first, tracker.second}}});
    record["tracking"].as_object().set("calibration", tracking_calibration);
    record.as_object().set("home_canvas",
                           JsonObject{{"layout_mode", layout == Layout::Automatic ? "auto" : "custom"}});
    return record;
}

// The points of the zone's mesh as the canvas last published them (canvas fractions).
std::vector<std::pair<double, double>> logged_mesh(const std::string& logs) {
    const std::string head = std::string("Mesh of zone '") + ZONE + "' drawn at:";
    const auto at = logs.rfind(head);
    if (at == std::string::npos) return {};
    const std::string line = logs.substr(at + head.size(), logs.find('\n', at) - at - head.size());
    static const std::regex POINT(R"(([-0-9.]+),([-0-9.]+))");
    std::vector<std::pair<double, double>> points;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), POINT); it != std::sregex_iterator(); ++it)
        points.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    return points;
}

class ShowZoneFrames : public ShowTest {
protected:
    static constexpr Pane pane{};

    // Both fixtures on the wire aim as at point `point` (within the one step of rounding).
    bool wire_aims_at(int point) const {
        const auto frames = reader->frames(Protocol::ArtNet, OUT_UNIVERSE);
        return !frames.empty() && aims_in(frames.back(), point);
    }
    static bool aims_in(const WireFrame& frame, int point) {
        for (int f = 0; f < 2; ++f) {
            if (!aims_match(value16(frame, CHANNELS[f] + CH_PAN - 1), AIMS5[f][point][0]) ||
                !aims_match(value16(frame, CHANNELS[f] + CH_TILT - 1), AIMS5[f][point][1]))
                return false;
        }
        return true;
    }
    std::string wire_text() const {
        const auto frames = reader->frames(Protocol::ArtNet, OUT_UNIVERSE);
        if (frames.empty()) return "nothing";
        std::string text;
        for (int f = 0; f < 2; ++f)
            text += " fixture " + std::to_string(f + 1) + " " +
                    std::to_string(value16(frames.back(), CHANNELS[f] + CH_PAN - 1)) + "/" +
                    std::to_string(value16(frames.back(), CHANNELS[f] + CH_TILT - 1));
        return text;
    }

    void run(Layout layout, Opening opening) {
        SCOPED_TRACE(opening_name(opening));
        test::RtspTestServer camera({.width = 1280, .height = 720, .rate = 10});
        const bool camera_late = opening == Opening::CameraAfterLoad || opening == Opening::CameraDown;
        if (camera_late) camera.stop_feeder();
        reader = std::make_unique<WireReader>(net);
        program = std::make_unique<ShowProgram>();
        const auto path = program->root() / "frames.spw";
        // Opens the show in the running program as a second start with it does (File > Open).
        const auto open_here = [&] {
            write_project_file(path, frames_show(camera, layout, pane, canvas_point(layout, pane, 0)));
            const int loaded = program->count_in_logs(PROJECT_LOADED + path.string());
            return program->start_another({QString::fromStdString(path.string())}) &&
                   program->wait_for_log(PROJECT_LOADED + path.string(), loaded + 1);
        };

        if (opening == Opening::OpenFromEmpty) {
            ASSERT_TRUE(program->start({"--verbose"}));
            ASSERT_TRUE(program->wait_for_log("QmlAppEngine: root loaded")) << program->logs();
            ASSERT_TRUE(open_here()) << program->logs();
        } else if (opening == Opening::OpenOverShow) {
            const auto other = program->root() / "other.spw";
            write_project_file(other, frames_show(camera, layout, pane, {0.5, 0.5}, "zone0", false));
            ASSERT_TRUE(program->start({"--verbose", QString::fromStdString(other.string())}));
            ASSERT_TRUE(program->wait_for_log("Feed 'Stage' (zone0) is live")) << program->logs();
            ASSERT_TRUE(open_here()) << program->logs();
        } else {
            write_project_file(path, frames_show(camera, layout, pane, canvas_point(layout, pane, 0)));
            ASSERT_TRUE(program->start({"--verbose", QString::fromStdString(path.string())}));
            ASSERT_TRUE(program->wait_for_log(PROJECT_LOADED + path.string())) << program->logs();
        }

        // The tracker saved on point 1 aims there from the load on: from the first frame that aims
        // the fixtures (the other show leaves them at 0), whatever the camera does or does not do.
        EXPECT_TRUE(wait_for([&] { return wire_aims_at(0); }, 20s))
            << "the saved tracker does not aim at point 1; the wire carries" << wire_text();
        if (opening == Opening::CameraAfterLoad) {
            camera.start_feeder();
            ASSERT_TRUE(program->wait_for_log("Feed 'Stage' (zone1) is live")) << program->logs();
        }
        const std::size_t seen = reader->frames(Protocol::ArtNet, OUT_UNIVERSE).size();
        wait_for([&] { return reader->frames(Protocol::ArtNet, OUT_UNIVERSE).size() >= seen + 30; }, 10s);
        bool aiming = false;
        for (const WireFrame& f : reader->frames(Protocol::ArtNet, OUT_UNIVERSE)) {
            aiming = aiming || value16(f, CHANNELS[0] + CH_PAN - 1) != 0;
            if (aiming) {
                ASSERT_TRUE(aims_in(f, 0)) << "a frame aims elsewhere than point 1 without a move";
            }
        }

        // A tracker put on each point where the canvas draws it aims at that point.
        const auto mesh = logged_mesh(program->logs());
        ASSERT_EQ(mesh.size(), 5u) << program->logs();
        RemoteClient client(net);
        ASSERT_TRUE(client.log_in("Follow 1"));
        client.select("A");
        for (int i = 4; i >= 0; --i) {
            SCOPED_TRACE("mesh point " + std::to_string(i + 1));
            const auto [x, y] = canvas_point(layout, pane, i);
            EXPECT_NEAR(mesh[i].first, x, 1e-6);
            EXPECT_NEAR(mesh[i].second, y, 1e-6);
            client.move(mesh[i].first, mesh[i].second);
            EXPECT_TRUE(wait_for([&] { return wire_aims_at(i); }, 10s)) << "the wire carries" << wire_text();
        }
    }

    void run_all(Layout layout) {
        for (Opening opening : {Opening::OpenFromEmpty, Opening::OpenOverShow, Opening::Start,
                                Opening::CameraAfterLoad, Opening::CameraDown}) {
            run(layout, opening);
            if (program) {
                EXPECT_TRUE(program->stop());
            }
            program.reset();
            reader.reset();
        }
    }
};

TEST_F(ShowZoneFrames, ALetterboxedZoneAimsWhereItWasCalibrated) {
    run_all(Layout::Letterboxed);
}

TEST_F(ShowZoneFrames, APillarboxedZoneAimsWhereItWasCalibrated) {
    run_all(Layout::Pillarboxed);
}

TEST_F(ShowZoneFrames, AnAutomaticallyLaidOutZoneAimsWhereItWasCalibrated) {
    run_all(Layout::Automatic);
}

}  // namespace
}  // namespace spotwright::show_test
