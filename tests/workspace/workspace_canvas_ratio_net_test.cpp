// One canvas for the show, whichever session saved it. A show made on a 16:9 camera whose camera was
// changed for a 4:3 one is recalibrated as the tile asks (Reset Mesh, so that the zone takes the 4:3
// picture) and saved; the session that did it laid its canvas out at 16:9. The next open, with the
// camera live or down, lays the canvas out as that session did: every tracker names the picture
// point it named when the show was saved. The workspace runs on the program's feed manager against a
// real RTSP camera (an ffmpeg stream on 127.0.0.1).
#include <gtest/gtest.h>

#include <QPointF>
#include <QSignalSpy>
#include <chrono>
#include <cmath>
#include <map>

#include "project_io/container.h"
#include "project_io/project.h"
#include "rtsp_test_server.h"
#include "support/log_capture.h"
#include "support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/pages/calibration_host.h"
#include "ui/qml_shell/pages/calibration_host_link.h"

namespace spotwright::test::workspace {
namespace {

using namespace std::chrono_literals;

constexpr const char* ZONE = "stage";
constexpr double OLD_ASPECT = 16.0 / 9.0;
constexpr double NEW_ASPECT = 4.0 / 3.0;

// The show as it was made on the 16:9 camera (a file of the version before, which kept no canvas
// aspect): one zone filling the canvas with a mesh on the 16:9 picture, and three trackers.
Json old_show(const RtspTestServer& camera) {
    JsonObject data = project_io::Project::new_empty().data();
    const Json calibration =
        core::parse_json(R"({"mesh_points": [[0.1, 0.1], [0.9, 0.1], [0.5, 0.9]], "calib_data": {},
                             "completed_fixtures": []})");
    JsonObject zone{{"id", ZONE},
                    {"name", "Stage"},
                    {"canvas_rect", JsonObject{{"x", 0.0}, {"y", 0.0}, {"w", 1.0}, {"h", 1.0}}},
                    {"canvas_z", 0},
                    {"rotation_deg", 0.0},
                    {"source_aspect", OLD_ASPECT},
                    {"video_feed", JsonObject{{"protocol", "rtsp"},
                                              {"rtsp", JsonObject{{"url", camera.url("admin", "secret")},
                                                                  {"username", "admin"},
                                                                  {"password", "secret"}}}}},
                    {"calibration", calibration}};
    JsonObject tracking_calibration = calibration.as_object();
    tracking_calibration.set("tracker_positions", core::parse_json(R"({"A": [0.3, 0.25], "B": [0.5, 0.5],
                                                                       "C": [0.7, 0.8]})"));
    data.set("tracking",
             JsonObject{{"trackers", JsonArray{"A", "B", "C"}}, {"calibration", tracking_calibration}});
    data.set("zones", JsonArray{zone});
    data.set("home_canvas", JsonObject{{"layout_mode", "custom"}});
    return Json(std::move(data));
}

// Where on the zone's picture each tracker stands (feed-local).
std::map<QString, QPointF> picture_points(ServerQmlWorkspace& w) {
    tracking::canvas::HomeCanvasModel& canvas = *w.home->canvas_surface();
    std::map<QString, QPointF> points;
    for (const auto& [name, at] : canvas.get_tracker_positions())
        points[name] = canvas.canvas_to_feed_local(QString::fromLatin1(ZONE), at.x(), at.y());
    return points;
}

std::optional<double> zone_aspect(ServerQmlWorkspace& w) {
    const tracking::canvas::HomeFeedItem* item =
        w.home->canvas_surface()->get_feed_item(QString::fromLatin1(ZONE));
    return item ? item->source_aspect() : std::nullopt;
}

struct NextStartRig : WorkspaceRig {
    void open(const std::filesystem::path& file) {
        dialogs.open_answers.push_back(qstr(file));
        ASSERT_TRUE(w().fileOpen());
        ASSERT_EQ(w().project.path(), file);
    }
};

TEST(WorkspaceCanvasAspect, AShowRecalibratedOnACameraOfAnotherAspectReopensWithEveryTrackerOnItsPoint) {
    RtspTestServer camera({.width = 640, .height = 480, .rate = 10});
    NextStartRig rig;
    const auto old_file = rig.home.root() / "old.spw";
    write_file(old_file, project_io::container::encode(core::dump_json(old_show(camera))));
    rig.open(old_file);

    // The 4:3 pictures come; the zone keeps the 16:9 frame of its mesh and says so.
    const tracking::canvas::HomeFeedItem* item =
        rig.w().home->canvas_surface()->get_feed_item(QString::fromLatin1(ZONE));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(wait_for([&] { return item->mismatched_picture_aspect().has_value(); }, 60s))
        << "the camera's pictures never came";
    ASSERT_EQ(zone_aspect(rig.w()), OLD_ASPECT);

    // Reset Mesh in the calibration panel: the zone takes the 4:3 picture.
    rig.w().home->canvas_surface()->select_feed(QString::fromLatin1(ZONE));
    auto* link = qobject_cast<ui::qml_shell::CalibrationHostLink*>(rig.w().home->calibration_panel);
    ASSERT_NE(link, nullptr);
    ui::qml_shell::CalibrationPanelBridge* panel = link->host()->bridge();
    panel->clearMesh();
    panel->handleConfirmAccepted();
    ASSERT_TRUE(wait_for(
        [&] { return zone_aspect(rig.w()) && std::fabs(*zone_aspect(rig.w()) - NEW_ASPECT) < 1e-9; }, 30s))
        << "the zone kept its old aspect after Reset Mesh";
    const std::map<QString, QPointF> saved = picture_points(rig.w());
    ASSERT_EQ(saved.size(), 3u);

    const auto file = rig.home.root() / "recalibrated.spw";
    rig.dialogs.save_answers.push_back(qstr(file));
    ASSERT_TRUE(rig.w().fileSaveAs());

    for (const bool camera_live : {true, false}) {
        SCOPED_TRACE(camera_live ? "the camera live" : "the camera down");
        if (!camera_live) camera.stop_feeder();
        rig.restart();
        rig.open(file);
        EXPECT_EQ(zone_aspect(rig.w()), NEW_ASPECT);
        for (const auto& [name, point] : picture_points(rig.w())) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(saved.count(name));
            EXPECT_NEAR(point.x(), saved.at(name).x(), 1e-9);
            EXPECT_NEAR(point.y(), saved.at(name).y(), 1e-9);
        }
        if (camera_live) {
            // Its pictures change nothing of it.
            ASSERT_TRUE(wait_for(
                [&] { return !rig.p().canvas_bridge()->video_bridge()->latest_video_frames().empty(); },
                60s));
            for (const auto& [name, point] : picture_points(rig.w())) {
                EXPECT_NEAR(point.x(), saved.at(name).x(), 1e-9) << name.toStdString();
                EXPECT_NEAR(point.y(), saved.at(name).y(), 1e-9) << name.toStdString();
            }
        }
    }
}

// The canvas aspect a file keeps is taken exactly when a canvas pane can have it; anything else is
// none, and the canvas takes its zone's aspect as a file that keeps none does. (The zone's NDI camera
// sends nothing here: the test machine has no NDI runtime.)
TEST(WorkspaceCanvasAspect, TheKeptCanvasAspectIsReadFromTheFileOrLeftOut) {
    NextStartRig rig;
    struct Case {
        Json kept;
        double canvas;
    };
    for (const Case& c :
         {Case{2.0, 2.0}, Case{OLD_ASPECT, OLD_ASPECT}, Case{1e308, NEW_ASPECT}, Case{-1.0, NEW_ASPECT},
          Case{0.0, NEW_ASPECT}, Case{"wide", NEW_ASPECT}, Case{std::nan(""), NEW_ASPECT}}) {
        SCOPED_TRACE(core::dump_json(c.kept));
        JsonObject data = project_io::Project::new_empty().data();
        data.set("zones", core::parse_json(R"([{"id": "stage", "name": "Stage", "canvas_z": 0,
            "canvas_rect": {"x": 0.0, "y": 0.0, "w": 1.0, "h": 1.0}, "source_aspect": 1.3333333333333333,
            "video_feed": {"protocol": "ndi", "ndi": {"source_name": "STAGE CAM 1"}}}])"));
        data.set("home_canvas", JsonObject{{"layout_mode", "custom"}, {"canvas_aspect", c.kept}});
        const auto file = rig.home.root() / "kept.spw";
        write_file(file, project_io::container::encode(core::dump_json(Json(std::move(data)))));
        rig.open(file);
        EXPECT_EQ(rig.w().home->canvas_surface()->canvas_aspect(), c.canvas);
        EXPECT_EQ(rig.w().home->export_home_canvas_section().at("canvas_aspect"), Json(c.canvas));
    }
}

// A show of the version before keeps no aspect for its zone: the camera's first pictures give it,
// and the show is changed by it, so Quit asks before the file is left without it.
TEST(WorkspaceCanvasAspect, AnAspectLearntFromThePicturesMakesQuitAsk) {
    RtspTestServer camera({.width = 640, .height = 480, .rate = 10});
    NextStartRig rig;
    Json record = old_show(camera);
    record["zones"].as_array().at(0).as_object().erase("source_aspect");
    const auto file = rig.home.root() / "older.spw";
    write_file(file, project_io::container::encode(core::dump_json(record)));
    rig.open(file);
    ASSERT_FALSE(rig.w().project.dirty());
    LogCapture logs;
    ASSERT_TRUE(wait_for([&] { return zone_aspect(rig.w()).has_value(); }, 60s)) << "no picture came";
    EXPECT_TRUE(rig.w().project.dirty());
    EXPECT_EQ(logs.count("Zone 'Stage' learnt its picture's aspect (4:3): the show is changed"), 1);

    QSignalSpy choices(rig.w().runtime_bridge(), &ui::qml_shell::ServerRuntimeBridge::choiceRequested);
    rig.w().requestQuit(u"quit"_qs);
    ASSERT_EQ(choices.count(), 1);
    EXPECT_EQ(choices[0][0], u"Unsaved Changes"_qs);
    EXPECT_EQ(rig.quits, 0);
    rig.w().runtime_bridge()->handleChoiceAccepted();  // Save and Quit: the file keeps the aspect
    EXPECT_EQ(rig.quits, 1);
    const Json zones = project_io::Project::load(file).get_section("zones");
    const Json* saved = zones.at(0).find("source_aspect");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->as_double(), NEW_ASPECT);
}

}  // namespace
}  // namespace spotwright::test::workspace
