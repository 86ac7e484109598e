// A show keeps the aspect of its zones' pictures, whichever session learnt it. The workspace runs on
// the program's feed manager against a real RTSP camera (an ffmpeg stream on 127.0.0.1).
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>

#include "project_io/container.h"
#include "project_io/project.h"
#include "rtsp_test_server.h"
#include "support/log_capture.h"
#include "support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"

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
