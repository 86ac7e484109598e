// The calibration desk: a workspace with its main window and calibration windows shown offscreen,
// on a show of two 16-bit moving heads ("1" Spot SL at 1.1, "2" Spot SR at 1.15, both at full
// intensity) that tracker "Lead" drives, one zone "stage" filling the canvas (an NDI camera, which
// the test machine's missing NDI runtime leaves without a picture), and an Art-Net row
// broadcast from the test network's show machine. What the operator does goes through the windows:
// clicks on the stage, the Plan, the pad and the windows' buttons, and keys. GUI thread only.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "project_io/container.h"
#include "project_io/project.h"
#include "support/quick_window_support.h"
#include "support/server_workspace_test_support.h"
#include "support/wait_for.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/pages/calibration_host.h"
#include "ui/qml_shell/pages/calibration_host_link.h"

namespace spotwright::test::workspace::calibration {

// The five mesh points, feed-local (the zone fills the canvas, so canvas fractions alike).
inline constexpr double MESH[5][2] = {{0.2, 0.2}, {0.8, 0.2}, {0.5, 0.5}, {0.2, 0.8}, {0.8, 0.8}};
// The aims recorded at them, per fixture, for a show that starts calibrated.
inline constexpr int AIMS[2][5][2] = {
    {{23040, 39168}, {42496, 39168}, {32768, 32768}, {23055, 26377}, {42481, 26377}},
    {{20000, 30000}, {40000, 30000}, {30000, 25000}, {20000, 20000}, {40000, 20000}}};

// The show's project record; `calibrated`: the zone holds the mesh and both fixtures' aims (fixture
// 1 in beam mode iris, not beam-calibrated yet); `output_row`: with the Art-Net row, sent from
// `bind_ip` (the show machine of the test network; a workspace without transports sends nothing).
inline Json show_record(bool calibrated, bool output_row = true, const char* bind_ip = "10.200.0.1") {
    JsonObject data = project_io::Project::new_empty().data();
    Json network = core::parse_json(std::string(R"({"bind_ip": ")") + bind_ip + R"(", "universes": []})");
    if (output_row) {
        network.as_object().set(
            "universes",
            core::parse_json(R"([{"name": "Rig", "enabled": true, "direction": "out", "protocol": "artnet",
                "mode": "broadcast", "destination_ip": "", "local_universe": 1, "protocol_universe": 0,
                "amount": 1}])"));
    }
    data.set("network", network);
    data.set("patch", core::parse_json(R"({"fixtures": [
        {"fixture_id": "1", "name": "Spot SL", "fixture_type_id": "desk_spot",
         "mode_name": "Default", "channels": 7, "patch_universe": 1, "patch_channel": 1},
        {"fixture_id": "2", "name": "Spot SR", "fixture_type_id": "desk_spot",
         "mode_name": "Default", "channels": 7, "patch_universe": 1, "patch_channel": 15}]})"));
    // A moving head with 16-bit pan, tilt and intensity and an 8-bit iris, carried by the project.
    data.set("fixture_library", core::parse_json(R"([{"fixture_type_id": "desk_spot", "manufacturer": "Desk",
        "model": "Spot", "modes": [{"name": "Default", "channels": 7, "attributes": [
          {"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "tilt", "coarse": 3, "fine": 4},
          {"attr": "intensity", "coarse": 5, "fine": 6}, {"attr": "iris", "coarse": 7}]}]}])"));
    JsonObject tracking =
        core::parse_json(R"({"trackers": ["Lead"], "assignments": {"1": "Lead", "2": "Lead"},
        "fixture_controls": {
          "1": {"attrs": {"pan": {"value": 36654, "invert": false}, "tilt": {"value": 30711, "invert": false},
                          "intensity": {"value": 65535, "invert": false}}},
          "2": {"attrs": {"pan": {"value": 36654, "invert": false}, "tilt": {"value": 30711, "invert": false},
                          "intensity": {"value": 65535, "invert": false}}}}})")
            .as_object();
    JsonObject zone = core::parse_json(R"({"id": "stage", "name": "Stage",
        "canvas_rect": {"x": 0.0, "y": 0.0, "w": 1.0, "h": 1.0}, "canvas_z": 0, "rotation_deg": 0,
        "video_feed": {"protocol": "ndi", "ndi": {"source_name": "STAGE CAM 1"}}})")
                          .as_object();
    if (calibrated) {
        JsonArray mesh;
        JsonObject calib_data;
        for (int f = 0; f < 2; ++f) {
            JsonObject points;
            for (int i = 0; i < 5; ++i)
                points.set(std::to_string(i), JsonArray{AIMS[f][i][0], AIMS[f][i][1]});
            calib_data.set(std::to_string(f + 1), points);
        }
        for (const auto& p : MESH) mesh.push_back(JsonArray{p[0], p[1]});
        JsonObject record{{"mesh_points", mesh},
                          {"calib_data", calib_data},
                          {"completed_fixtures", JsonArray{"1", "2"}},
                          {"beam_compensation", core::parse_json(R"({"1": {"mode": "iris",
                              "attr_max": {"iris": 255}, "calib_data": {}, "completed": false}})")}};
        zone.set("calibration", record);
        tracking.set("calibration", record);
    }
    data.set("tracking", tracking);
    data.set("zones", JsonArray{zone});
    data.set("home_canvas", JsonObject{{"layout_mode", "custom"}});
    return Json(std::move(data));
}

class CalibrationDesk {
public:
    CalibrationDesk(ServerQmlWorkspace& workspace, ScriptedDialogs& dialogs, std::filesystem::path folder)
        : w(workspace), _dialogs(dialogs), _folder(std::move(folder)) {}

    // Opens the record as a project file and shows the main window, active, at 1280x800.
    void open(const Json& record) {
        const auto file = _folder / "desk.spw";
        write_file(file, project_io::container::encode(core::dump_json(record)));
        _dialogs.open_answers.push_back(QString::fromStdString(file.string()));
        ASSERT_TRUE(w.fileOpen());
        ASSERT_EQ(w.project.path(), file) << "the project did not open";
        app_engine = w.build_engine();
        main = qobject_cast<QQuickWindow*>(w.window());
        ASSERT_NE(main, nullptr);
        main->setGeometry(0, 0, 1280, 800);
        main->show();
        main->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        quick::settle(main);
    }

    // The main window's home view, the calibration window and the beam calibration window.
    ui::qml_shell::QmlCalibrationHost* calibration_host() const {
        auto* link = qobject_cast<ui::qml_shell::CalibrationHostLink*>(w.home->calibration_panel);
        return link ? link->host() : nullptr;
    }
    QQuickWindow* calibration_window() const { return calibration_host()->window(); }
    QObject* calibration_bridge() const { return calibration_host()->bridge(); }
    static QQuickWindow* window_titled(const QString& title) {
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->title() == title) return qobject_cast<QQuickWindow*>(window);
        }
        return nullptr;
    }
    static QQuickWindow* beam_window() { return window_titled(QStringLiteral("Beam Calibration")); }
    static QObject* beam_bridge() {
        QQuickWindow* window = beam_window();
        return window ? window->property("bridge").value<QObject*>() : nullptr;
    }

    // The beam window on the shown fixture, from the tracking panel, with its session started; null
    // when either did not happen.
    QQuickWindow* open_beam_session() {
        click(main, "trackingBeamCalibrate");
        QQuickWindow* beam = beam_window();
        if (!beam || !QTest::qWaitForWindowExposed(beam)) return nullptr;
        click(beam, "calibrationButton");
        return beam_bridge()->property("calibrating").toBool() ? beam : nullptr;
    }

    // A click (or a drag) on the stage at canvas fractions.
    QPoint stage_point(double nx, double ny) const {
        QQuickItem* stage = quick::item(main, QStringLiteral("homeCanvasStage"));
        return stage->mapToScene(QPointF(nx * stage->width(), ny * stage->height())).toPoint();
    }
    void click_stage(double nx, double ny) {
        QTest::mouseClick(main, Qt::LeftButton, {}, stage_point(nx, ny));
        settle();
    }
    void drag_stage(double from_x, double from_y, double to_x, double to_y) {
        const QPoint from = stage_point(from_x, from_y);
        const QPoint to = stage_point(to_x, to_y);
        QTest::mousePress(main, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(main, from + (to - from) * step / 4);
        QTest::mouseRelease(main, Qt::LeftButton, {}, to);
        settle();
    }
    // A fixture picked on the Plan's list (row 0: fixture 1), scrolled into view first.
    void pick_on_plan(int row) {
        QMetaObject::invokeMethod(quick::item(main, QStringLiteral("topologyFixtureList")),
                                  "positionViewAtIndex", Q_ARG(int, row),
                                  Q_ARG(int, 4 /* ListView.Contain */));
        quick::settle(main);
        quick::click_item(quick::list_row(main, QStringLiteral("topologyFixtureList"), row));
        settle();
    }
    // A button (or any item) of a window, clicked.
    static void click(QQuickWindow* window, const char* name) {
        quick::settle(window);
        quick::click_item(quick::item(window, QString::fromLatin1(name)));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // A drag on the pan/tilt pad, which moves the fixture by the drag: `dx` and `dy` are fractions of
    // the pad (right and up).
    void aim_with_pad(double dx, double dy) {
        QQuickItem* pad = quick::item(main, QStringLiteral("xyPad"));
        ASSERT_NE(pad, nullptr);
        ASSERT_TRUE(pad->isVisible());
        // The panel scrolls the pad into sight first, as the operator would at 1280x800.
        for (QQuickItem* up = pad->parentItem(); up; up = up->parentItem()) {
            if (!up->inherits("QQuickFlickable")) continue;
            auto* content = up->property("contentItem").value<QQuickItem*>();
            const double top = pad->mapToItem(content, QPointF(0, 0)).y();
            const double most = std::max(0.0, up->property("contentHeight").toDouble() - up->height());
            up->setProperty("contentY", std::min(top, most));
            break;
        }
        quick::settle(main);
        const QPoint from = pad->mapToScene(QPointF(pad->width() / 2, pad->height() / 2)).toPoint();
        const QPoint by(static_cast<int>(dx * pad->width()), static_cast<int>(-dy * pad->height()));
        QTest::mousePress(main, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) QTest::mouseMove(main, from + by * step / 4);
        QTest::mouseRelease(main, Qt::LeftButton, {}, from + by);
        settle();
    }
    // In a beam session: the mesh point picked on the stage, and the shown fixture's iris set there.
    void set_iris_at(int point, int iris) {
        click_stage(MESH[point][0], MESH[point][1]);
        set_iris(iris);
    }
    // The shown fixture's iris raised to `iris` with the keyboard on its slider.
    void set_iris(int iris) {
        QQuickItem* slider = quick::find_visual_item(main->contentItem(), QStringLiteral("slider_iris"));
        ASSERT_NE(slider, nullptr);
        // The keys go to the main window, where the panel is, as after a click into it.
        main->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        slider->forceActiveFocus();
        for (int step = 0; step < 256 && shown_value("iris") < iris; ++step)
            QTest::keyClick(main, Qt::Key_Right);
        settle();
    }
    // The shown fixture's live 16-bit value of an attribute (its panel's value text).
    int shown_value(const char* attr) const {
        QQuickItem* value = quick::find_visual_item(main->contentItem(),
                                                    QStringLiteral("value_") + QString::fromLatin1(attr));
        EXPECT_NE(value, nullptr) << attr;
        return value ? value->property("text").toInt() : -1;
    }
    void settle() const {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        if (main) quick::settle(main);
    }

    ServerQmlWorkspace& w;
    ui::qml_shell::QmlAppEngine* app_engine = nullptr;
    QQuickWindow* main = nullptr;

private:
    ScriptedDialogs& _dialogs;
    std::filesystem::path _folder;
};

}  // namespace spotwright::test::workspace::calibration
