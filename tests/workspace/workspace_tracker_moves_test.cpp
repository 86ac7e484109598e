// Tracker moves in a running workspace. Their positions and values are live state: the home page
// keeps them, and they reach the project's tracking section only when it is saved, when an undo or
// redo puts the section back, or when the page is reloaded from the project, each time exactly as
// if every move had been stored as it happened. A move marks the show changed exactly when such a
// store would have.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>
#include <string>

#include "project_io/container.h"
#include "project_io/project.h"
#include "support/home_test_support.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/home_panels/home_trackers_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "workspace_runtime_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using spotwright::test::home::acceptance_aim;

// The acceptance show (spot "1" on tracker "A", calibrated in the zone) with trackers "B" (followed by
// no fixture) and "C" (spot "2", calibrated alike), B stored before A.
struct MovesRig {
    MovesRig() {
        const spotwright::test::home::ProjectSections sections =
            spotwright::test::home::one_fixture_project();
        JsonObject data = project_io::Project::new_empty().data();
        JsonObject patch = sections.patch.as_object();
        JsonArray fixtures = patch.at("fixtures").as_array();
        JsonObject second = fixtures.at(0).as_object();
        second.set("fixture_id", "2");
        second.set("patch_channel", 5);
        fixtures.push_back(second);
        patch.set("fixtures", fixtures);
        data.set("patch", patch);

        JsonObject tracking = sections.tracking.as_object();
        tracking.set("trackers", JsonArray{"A", "B", "C"});
        tracking.set("assignments", JsonObject{{"1", "A"}, {"2", "C"}});
        JsonObject calibration = tracking.at("calibration").as_object();
        JsonObject calib_data = calibration.at("calib_data").as_object();
        calib_data.set("2", calib_data.at("1"));
        calibration.set("calib_data", calib_data);
        calibration.set("completed_fixtures", JsonArray{"1", "2"});
        calibration.set("tracker_positions",
                        JsonObject{{"B", JsonArray{0.5, 0.5}}, {"A", JsonArray{0.35, 0.25}}});
        tracking.set("calibration", calibration);
        data.set("tracking", tracking);

        Json zones = sections.zones;
        for (Json& zone : zones.as_array()) {
            zone.as_object().set("canvas_z", 0);
            JsonObject zone_calibration = zone.at("calibration").as_object();
            zone_calibration.set("calib_data", calib_data);
            zone_calibration.set("completed_fixtures", JsonArray{"1", "2"});
            zone.as_object().set("calibration", zone_calibration);
        }
        data.set("zones", zones);
        data.set("home_canvas", sections.home_canvas);
        data.set("fixture_library", JsonArray{test::spot_type()});
        spotwright::test::write_file(file,
                                     project_io::container::encode(core::dump_json(Json(std::move(data)))));
        EXPECT_TRUE(rig.workspace->fileOpen());
        EXPECT_FALSE(rig.workspace->project.dirty());
    }

    // A remote client's move, as the server hands it over.
    void move(const char* tracker, double x, double y) {
        emit rig.server->tracker_move_received(QStringLiteral("10.0.0.9:5000"), QString::fromLatin1(tracker),
                                               x, y);
        QCoreApplication::processEvents();  // what follows the move on the event loop
    }
    // The end of the operator's action: the step closes on the next pass of the event loop.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    std::pair<int, int> pan_tilt() {
        const auto frames = rig.workspace->dmx_engine->_build_local_frames();
        const auto& u = frames.at(1);
        return {u[0] << 8 | u[1], u[2] << 8 | u[3]};
    }
    QPointF drawn(const char* tracker) const {
        const auto positions = rig.workspace->home->canvas_surface()->get_tracker_positions();
        return tracking::canvas::find_tracker_position(positions, QString::fromLatin1(tracker))
            .value_or(QPointF());
    }
    std::string stored_positions() const {
        return core::dump_json(
            rig.workspace->project.get_section("tracking").at("calibration").at("tracker_positions"));
    }
    HomeTrackersBridge* trackers_bridge() {
        for (const auto& [name, object] : rig.workspace->home->qml_context_properties()) {
            if (name == QLatin1String("homeTrackersBridge")) return qobject_cast<HomeTrackersBridge*>(object);
        }
        return nullptr;
    }
    void add_tracker(const char* name) {
        HomeTrackersBridge* trackers = trackers_bridge();
        ASSERT_NE(trackers, nullptr);
        trackers->setDraftName(QString::fromLatin1(name));
        ASSERT_TRUE(trackers->addTracker());
        settle();
    }

    test::RuntimeWorkspace rig{[this](workspace::ServerWorkspaceServices& services) {
        services.dialogs.get_open_file_name = [this](const QString&, const QString&, const QString&) {
            return QString::fromStdString(file.string());
        };
    }};
    std::filesystem::path file = rig.home.root() / "moves.spw";
};

// The file holds each tracker's position as the canvas last drew it (the save stores the
// calibration in progress with them), the fixtures' values as the last move left them.
TEST(WorkspaceTrackerMoves, ASaveAfterMovesWritesThePositionsAsTheMovesLeftThem) {
    MovesRig moves;
    moves.move("A", 0.4, 0.3);
    moves.move("B", 0.6, 0.6);
    moves.move("C", 0.45, 0.35);
    moves.move("A", 0.42, 0.32);
    EXPECT_EQ(moves.pan_tilt(), acceptance_aim(0.42, 0.32));
    EXPECT_EQ(moves.stored_positions(), R"({"B": [0.5, 0.5], "A": [0.35, 0.25]})")
        << "stored as the moves ran";

    ASSERT_TRUE(moves.rig.workspace->fileSave());
    const std::string expected = R"({"A": [0.42, 0.32], "B": [0.6, 0.6], "C": [0.45, 0.35]})";
    EXPECT_EQ(moves.stored_positions(), expected);
    const Json saved = project_io::Project::load(moves.file).get_section("tracking");
    EXPECT_EQ(core::dump_json(saved.at("calibration").at("tracker_positions")), expected);
    EXPECT_EQ(saved.at("fixture_controls").at("1").at("attrs").at("pan").at("value"),
              Json(acceptance_aim(0.42, 0.32).first));
    EXPECT_FALSE(moves.rig.workspace->project.dirty());
}

// A settings page saved, a fixture type's import, an undo and a redo read the project's tracking
// section back into the page: the moves since it was last stored are in it first, so the trackers
// and their fixtures stay where the moves took them, right after an open as after an edit.
TEST(WorkspaceTrackerMoves, WhatReadsTheStoredSectionFindsTheMovesInIt) {
    struct Case {
        const char* name;
        bool edit_first;  // a tracker "D" added before the move
        std::function<void(MovesRig&)> read;
        std::string trackers;
        // Whether the show is changed afterwards, where the read alone decides it (the patch page
        // stores its own form of the patch).
        std::optional<bool> dirty;
    };
    const auto patch_saved = [](MovesRig& m) {
        m.rig.workspace->openPatch();
        m.rig.workspace->shell->patch_bridge()->save();
        m.rig.workspace->goHome();
    };
    const auto imported = [](MovesRig& m) {
        m.rig.workspace->importSessionFixtureToLibrary(QStringLiteral("spot"));
    };
    const Case cases[] = {
        {"patch page saved after an open", false, patch_saved, R"(["A", "B", "C"])", std::nullopt},
        {"fixture import after an open", false, imported, R"(["A", "B", "C"])", false},
        {"patch page saved after an edit", true, patch_saved, R"(["A", "B", "C", "D"])", true},
        {"fixture import after an edit", true, imported, R"(["A", "B", "C", "D"])", true},
        {"undo", true, [](MovesRig& m) { m.rig.workspace->undo(); }, R"(["A", "B", "C"])", std::nullopt},
        {"redo", true,
         [](MovesRig& m) {
             m.rig.workspace->undo();
             m.move("A", 0.42, 0.32);
             m.rig.workspace->redo();
         },
         R"(["A", "B", "C", "D"])", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovesRig moves;
        if (c.edit_first) moves.add_tracker("D");
        moves.move("A", 0.4, 0.3);
        moves.move("A", 0.42, 0.32);
        c.read(moves);
        MovesRig::settle();
        const Json tracking = moves.rig.workspace->project.get_section("tracking");
        EXPECT_EQ(core::dump_json(tracking.at("trackers")), c.trackers);
        EXPECT_EQ(tracking.at("calibration").at("tracker_positions").at("A"), (JsonArray{0.42, 0.32}));
        EXPECT_EQ(moves.drawn("A"), QPointF(0.42, 0.32));
        EXPECT_EQ(moves.pan_tilt(), acceptance_aim(0.42, 0.32));
        if (c.dirty) {
            EXPECT_EQ(moves.rig.workspace->project.dirty(), *c.dirty);
        }
    }
}

// An edit after moves stores the section with the positions the moves left.
TEST(WorkspaceTrackerMoves, AnEditAfterMovesStoresThemWithIt) {
    MovesRig moves;
    moves.move("A", 0.42, 0.32);
    moves.trackers_bridge()->setTrackerVisible(1, false);
    MovesRig::settle();
    const Json tracking = moves.rig.workspace->project.get_section("tracking");
    EXPECT_EQ(tracking.at("tracker_visibility").at("B"), Json(false));
    // The page's form of the section: the open stored the calibration with every drawn tracker.
    EXPECT_EQ(moves.stored_positions(), R"({"A": [0.42, 0.32], "B": [0.5, 0.5], "C": [0.5, 0.5]})");
}

// A move pushes every tracker where the canvas draws it, also one the canvas placed after the last
// whole push (an edit of the trackers is pushed before the canvas draws what it added or renamed).
TEST(WorkspaceTrackerMoves, AMovePushesTheTrackersWhereTheCanvasDrawsThem) {
    MovesRig moves;
    const auto pushed = [&moves](const char* tracker) {
        const Json* at = moves.rig.server->positions.find(tracker);
        return at != nullptr ? QPointF(at->at(0).as_double(), at->at(1).as_double()) : QPointF(-1, -1);
    };
    moves.move("A", 0.3, 0.3);
    workspace::ServerQmlWorkspaceTestPeer(*moves.rig.workspace).push_remote_runtime_state();
    moves.rig.workspace->home->canvas_surface()->set_tracker_position(QStringLiteral("B"), 0.8, 0.1);
    moves.move("A", 0.42, 0.32);
    EXPECT_EQ(pushed("B"), QPointF(0.8, 0.1));
    EXPECT_EQ(pushed("A"), QPointF(0.42, 0.32));
    moves.move("B", 0.7, 0.6);
    EXPECT_EQ(pushed("B"), QPointF(0.7, 0.6));
    EXPECT_EQ(pushed("A"), QPointF(0.42, 0.32));
}

// Right after an open, moves are no change of the show; once the stored section is past the loaded
// one (an edit, then a save), the next move marks the show changed, in the top bar too.
TEST(WorkspaceTrackerMoves, AMoveMarksTheShowChangedOnlyPastTheLoadedSection) {
    MovesRig moves;
    workspace::ServerQmlWorkspace& w = *moves.rig.workspace;
    moves.move("A", 0.4, 0.3);
    MovesRig::settle();
    EXPECT_FALSE(w.project.dirty()) << "after the open";

    moves.add_tracker("D");
    ASSERT_TRUE(w.fileSave());
    ASSERT_FALSE(w.shell->app_state_bridge()->projectDirty());
    moves.move("A", 0.42, 0.32);
    EXPECT_TRUE(w.project.dirty()) << "after an edit and a save";
    EXPECT_TRUE(w.shell->app_state_bridge()->projectDirty());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
