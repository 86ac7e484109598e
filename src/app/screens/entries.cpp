// The windows and pages of the program with their demo state. An entry builds the page's real
// bridges and models; the update entries write the update state file of the current per-user data
// folder, so the renderer runs under a temporary home.
#include <QApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <filesystem>

#include "app/screens/screens.h"
#include "core/app_paths.h"
#include "core/intensity_masks.h"
#include "core/update_manager.h"
#include "project_io/project.h"
#include "ui/home/canvas/model.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/beam_calibration_bridge.h"
#include "ui/qml_shell/bridge/calibration_panel_bridge.h"
#include "ui/qml_shell/bridge/home_presets_bridge.h"
#include "ui/qml_shell/bridge/intensity_masks_bridge.h"
#include "ui/qml_shell/bridge/network_bridge.h"
#include "ui/qml_shell/bridge/patch_bridge.h"
#include "ui/qml_shell/bridge/remote_settings_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/pages/about_host.h"
#include "ui/qml_shell/pages/beam_calibration_host.h"
#include "ui/qml_shell/pages/calibration_host.h"
#include "ui/qml_shell/pages/dialog_controller.h"
#include "ui/qml_shell/pages/intensity_masks_host.h"
#include "ui/qml_shell/pages/update_center_host.h"
#include "ui/qml_shell/server_workspace.h"

namespace spotwright::screens {

namespace {

using ui::qml_shell::context_object;
using ui::qml_shell::ContextProperties;

// The server on without a password, two clients connected, one still logging in.
ContextProperties remote_settings(QObject& owner) {
    core::JsonObject cfg{
        {"enabled", true}, {"name", "FOH"}, {"video_preset", "high"}, {"bind_ip", "127.0.0.1"}};
    auto* bridge = new ui::qml_shell::RemoteSettingsBridge(
        core::Json(std::move(cfg)),
        [] {
            return core::parse_json(R"({"running": true, "client_count": 2, "bind_host": "0.0.0.0",
            "control_port": 43992, "video_fps": 19, "clients": [
                {"client_id": "ipad-stage-left", "tracker": "Lead vocal", "authenticated": true},
                {"client_id": "phone-foh", "tracker": "", "authenticated": false}]})");
        },
        &owner);
    return {{QStringLiteral("remoteSettingsBridge"), context_object(bridge)}};
}

// Five presets of a show, the second one highlighted.
ContextProperties home_presets(QObject& owner) {
    auto* bridge = new ui::qml_shell::HomePresetsBridge(&owner);
    bridge->load_data(core::parse_json(R"([{"preset_id": "a", "name": "Preshow walk-in"},
        {"preset_id": "b", "name": "Act 1 opening"}, {"preset_id": "c", "name": "Duet"},
        {"preset_id": "d", "name": "Act 1 finale"}, {"preset_id": "e", "name": "Curtain call"}])"));
    bridge->setSelectedName(QStringLiteral("Act 1 opening"));
    bridge->setDraftName(QStringLiteral("Act 2 opening"));
    return {{QStringLiteral("homePresetsBridge"), context_object(bridge)}};
}

// What a window host publishes to its page besides its own objects.
ContextProperties window_host_objects(ui::qml_shell::QmlQuickWindowHost* host, ContextProperties own) {
    ContextProperties props{{QStringLiteral("dialogController"), context_object(host->dialog_controller())},
                            {QStringLiteral("quickDialogHost"), context_object(host)}};
    for (auto& prop : own) props.push_back(std::move(prop));
    return props;
}

// The demo show of tests/data, opened as the program opens a project file.
project_io::Project demo_show() {
    return project_io::Project::load(std::filesystem::path(SW_DEMO_PROJECT));
}

// The main window over the real workspace with the demo show in its top bar and its settings
// pages: the view bridge, the runtime bridge and the workspace's command surface come from the
// workspace, the top bar's state and the page bridges from the demo show.
ContextProperties server_window(QObject& owner) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    auto* workspace = new ui::qml_shell::ServerQmlWorkspace(app, &owner);
    QObject::connect(&owner, &QObject::destroyed, workspace, &ui::qml_shell::ServerQmlWorkspace::shutdown);
    const project_io::Project show = demo_show();
    auto* app_state = new ui::qml_shell::AppStateBridge(&owner);
    app_state->set_project_name(QString::fromStdString(show.path()->filename().string()));
    core::Json network = show.get_section("network", core::Json::object());
    // The settings page edits the show mode beside the network, as the workspace hands it over.
    network.as_object().set("show_mode", show.get_section("show_mode", core::Json::object()));
    auto* network_bridge = new ui::qml_shell::NetworkBridge(network, &owner);
    auto* patch_bridge =
        new ui::qml_shell::PatchBridge(show.get_section("patch", core::Json::object()), &owner);
    ContextProperties props{
        {QStringLiteral("serverWorkspaceBridge"), context_object(workspace->workspace_bridge())},
        {QStringLiteral("serverWorkspaceActions"), context_object(workspace)},
        {QStringLiteral("serverRuntimeBridge"), context_object(workspace->runtime_bridge())},
        {QStringLiteral("appStateBridge"), context_object(app_state)},
        {QStringLiteral("networkBridge"), context_object(network_bridge)},
        {QStringLiteral("patchBridge"), context_object(patch_bridge)}};
    for (auto& prop : remote_settings(owner)) props.push_back(std::move(prop));
    for (auto& prop : home_presets(owner)) props.push_back(std::move(prop));
    return props;
}

// The main window's setup view on `page`.
ScreenEntry setup_page(const char* page) {
    return {.name = QStringLiteral("server_window_setup_") + QLatin1String(page),
            .qml = QStringLiteral("ServerWindow.qml"),
            .build = server_window,
            .setup =
                [page](QQuickWindow&, QObject& owner) {
                    owner.findChild<ui::qml_shell::ServerQmlWorkspace*>()->workspace_bridge()->openSetup(
                        QString::fromLatin1(page));
                },
            .size = MAIN_WINDOW_SIZE};
}

// The beam calibration of "Spot 1" in zoom and focus on a 3 x 3 mesh, run up to `points_done`
// points: -1 leaves it without a fixture, 9 finishes the session and computes the map.
ContextProperties beam_calibration(QObject& owner, int points_done) {
    auto* host = new ui::qml_shell::QmlBeamCalibrationHost(&owner);
    ui::qml_shell::BeamCalibrationBridge* bridge = host->bridge();
    QList<QPointF> mesh;
    for (double y : {0.15, 0.5, 0.85}) {
        for (double x : {0.15, 0.5, 0.85}) mesh.append(QPointF(x, y));
    }
    bridge->set_mesh_points(mesh);
    bridge->set_active_zone(QStringLiteral("Stage left"));
    if (points_done >= 0) {
        bridge->set_active_fixture(QStringLiteral("3"), QStringLiteral("Spot 1"),
                                   core::JsonObject{{"zoom", 65535}, {"focus", 65535}});
        bridge->set_mode(ui::qml_shell::BEAM_ZOOM_FOCUS);
        bridge->startStopCalibration();
        for (int i = 0; i < std::min(points_done, 9); ++i) {
            bridge->on_point_clicked(i);
            const core::JsonObject attrs{{"zoom", core::JsonObject{{"value", 20000 + 3000 * i}}},
                                         {"focus", core::JsonObject{{"value", 41000 - 1200 * i}}}};
            bridge->on_fixture_values_changed(core::JsonObject{{"3", core::JsonObject{{"attrs", attrs}}}});
        }
        if (points_done >= 9) {
            bridge->startStopCalibration();
            bridge->computeCalibration();
        }
    }
    return window_host_objects(host, {{QStringLiteral("beamBridge"), context_object(bridge)}});
}

// The position calibration of the zone "Stage" with a locked five-point mesh and "Spot SL" as the
// fixture to aim, before the session starts.
ContextProperties calibration(QObject& owner) {
    auto* host = new ui::qml_shell::QmlCalibrationHost({}, &owner);
    ui::qml_shell::CalibrationPanelBridge* bridge = host->bridge();
    bridge->set_active_zone(QStringLiteral("Stage"));
    const QList<QPointF> mesh{{0.1, 0.15}, {0.9, 0.15}, {0.5, 0.5}, {0.1, 0.85}, {0.9, 0.85}};
    bridge->startMeshEdit();
    bridge->on_mesh_changed(mesh);
    bridge->finish_mesh_edit();
    bridge->set_mesh_points(mesh);
    bridge->set_current_fixture(QStringLiteral("1"), QStringLiteral("Spot SL"));
    return window_host_objects(host, {{QStringLiteral("calibrationBridge"), context_object(bridge)}});
}

// A manager that finds `state` as the result of its last check. Its manifest address is never
// asked: no check runs.
ContextProperties update_center(QObject& owner, const core::JsonObject& state) {
    core::_write_json(core::app_paths::get_update_state_path(), state);
    core::release_config::ReleaseConfig config;
    config.update_manifest_url = "https://updates.spotwright.example/server/manifest.json";
    config.downloads_url = "https://spotwright.example/download";
    auto* manager = new core::UpdateManager(std::move(config), QStringLiteral("server"), &owner);
    auto* host = new ui::qml_shell::QmlUpdateCenterHost(manager, &owner);
    return window_host_objects(host, {{QStringLiteral("updateCenterHost"), context_object(host)},
                                      {QStringLiteral("updateManager"), context_object(manager)}});
}

ContextProperties update_available(QObject& owner) {
    return update_center(owner, {{"download_url", "https://spotwright.example/download/1.1.0"},
                                 {"last_checked_at", "2026-12-21T18:30:00+00:00"},
                                 {"latest_version", "1.1.0"},
                                 {"message", "Version 1.1.0 is available."},
                                 {"notes_url", "https://spotwright.example/notes/1.1.0"},
                                 {"release_date", "2026-12-15"},
                                 {"severity", "info"},
                                 {"update_available", true}});
}

ContextProperties update_check_failed(QObject& owner) {
    return update_center(owner,
                         {{"last_checked_at", "2026-12-21T18:30:00+00:00"},
                          {"message", "Update check failed: Host updates.spotwright.example not found"},
                          {"severity", "warning"},
                          {"update_available", false}});
}

// The notice the page shows right after the failed manual check.
void update_check_failed_notice(QQuickWindow&, QObject& owner) {
    auto* manager = owner.findChild<core::UpdateManager*>();
    emit manager->operationFinished(QStringLiteral("Update check failed"), manager->statusText(),
                                    QStringLiteral("warning"));
}

ContextProperties intensity_masks(QObject& owner) {
    auto* canvas = new ui::home::canvas::HomeCanvasModel(&owner);
    const std::vector<core::IntensityMask> masks{
        {.name = "Stage left", .cx = 0.25, .width = 0.3, .height = 0.5},
        {.name = "Balcony", .cy = 0.2, .width = 0.6, .height = 0.25, .rotation = 12.0, .feather = 0.5},
        {.name = "Orchestra pit", .cy = 0.9, .width = 0.8, .height = 0.1}};
    auto* host = new ui::qml_shell::QmlIntensityMasksHost(masks, canvas, &owner);
    return window_host_objects(host,
                               {{QStringLiteral("intensityMasksBridge"), context_object(host->bridge())}});
}

}  // namespace

// A new page needs a build function publishing what its host publishes, and an entry here; a setup
// page of the main window is the main window with a setup step that opens that page.
const std::vector<ScreenEntry>& screen_entries() {
    static const std::vector<ScreenEntry> entries{
        {.name = QStringLiteral("server_window"),
         .qml = QStringLiteral("ServerWindow.qml"),
         .build = server_window,
         .size = MAIN_WINDOW_SIZE},
        {.name = QStringLiteral("server_window_project_menu"),
         .qml = QStringLiteral("ServerWindow.qml"),
         .build = server_window,
         .setup =
             [](QQuickWindow& window, QObject& owner) {
                 auto* app_state = owner.findChild<ui::qml_shell::AppStateBridge*>();
                 app_state->set_project_dirty(true);
                 app_state->set_show_mode(QStringLiteral("merge"));
                 QMetaObject::invokeMethod(window.findChild<QQuickItem*>(QStringLiteral("projectMenuButton")),
                                           "clicked");
             },
         .size = MAIN_WINDOW_SIZE},
        setup_page("network"),
        setup_page("patch"),
        setup_page("remote"),
        setup_page("video"),
        {.name = QStringLiteral("server_window_crash_recovery"),
         .qml = QStringLiteral("ServerWindow.qml"),
         .build = server_window,
         .setup =
             [](QQuickWindow&, QObject& owner) {
                 owner.findChild<ui::qml_shell::ServerQmlWorkspace*>()->showCrashRecovery();
             },
         .size = MAIN_WINDOW_SIZE},
        {.name = QStringLiteral("beam_calibration_empty"),
         .qml = QStringLiteral("BeamCalibrationWindow.qml"),
         .build = [](QObject& owner) { return beam_calibration(owner, -1); }},
        {.name = QStringLiteral("beam_calibration_session"),
         .qml = QStringLiteral("BeamCalibrationWindow.qml"),
         .build = [](QObject& owner) { return beam_calibration(owner, 5); }},
        {.name = QStringLiteral("beam_calibration_computed"),
         .qml = QStringLiteral("BeamCalibrationWindow.qml"),
         .build = [](QObject& owner) { return beam_calibration(owner, 9); }},
        {.name = QStringLiteral("calibration_window"),
         .qml = QStringLiteral("CalibrationWindow.qml"),
         .build = calibration},
        {.name = QStringLiteral("update_center_update_available"),
         .qml = QStringLiteral("UpdateCenterWindow.qml"),
         .build = update_available},
        {.name = QStringLiteral("update_center_check_failed"),
         .qml = QStringLiteral("UpdateCenterWindow.qml"),
         .build = update_check_failed,
         .setup = update_check_failed_notice},
        {.name = QStringLiteral("intensity_masks_window"),
         .qml = QStringLiteral("IntensityMasksWindow.qml"),
         .build = intensity_masks,
         .setup =
             [](QQuickWindow&, QObject& owner) {
                 owner.findChild<ui::qml_shell::IntensityMasksBridge*>()->selectMask(1);
             }},
        {.name = QStringLiteral("about_window"),
         .qml = QStringLiteral("AboutWindow.qml"),
         .build =
             [](QObject& owner) {
                 auto* host = new ui::qml_shell::QmlAboutHost(&owner);
                 return window_host_objects(host, {{QStringLiteral("aboutHost"), context_object(host)}});
             }},
        {.name = QStringLiteral("components"),
         .qml = QStringLiteral("../gallery/ComponentGallery.qml"),
         .build = [](QObject&) { return ContextProperties{}; }},
        {.name = QStringLiteral("remote_settings_page"),
         .qml = QStringLiteral("RemoteSettingsPage.qml"),
         .build = remote_settings,
         .size = QSize(1000, 760)},
        {.name = QStringLiteral("home_presets_panel"),
         .qml = QStringLiteral("../home/HomePresetsPanel.qml"),
         .build = home_presets,
         .size = QSize(320, 420)},
    };
    return entries;
}

}  // namespace spotwright::screens
