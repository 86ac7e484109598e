// The main window's commands: the file commands with the question a live show or unsaved changes
// call for before a new or opened project, the navigation between the views, the secondary windows
// (calibration, intensity masks, About, the update centre), the folders, the log export, and the
// window's title and top bar.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/intensity_masks.h"
#include "core/update/release_config.h"
#include "workspace/project_sync.h"
#include "workspace/quit_question.h"

class QWindow;

namespace spotwright::core {
class UpdateManager;
}
namespace spotwright::project_io {
class Project;
}
namespace spotwright::tracking {
class HomePage;
}
namespace spotwright::ui::qml_shell {
class QmlAboutHost;
class QmlIntensityMasksHost;
class QmlShellHost;
class QmlUpdateCenterHost;
class ServerRuntimeBridge;
class ServerWorkspaceBridge;
}  // namespace spotwright::ui::qml_shell

namespace spotwright::workspace {

class DmxSwitches;

inline constexpr int STARTUP_UPDATE_CHECK_DELAY_MS = 2200;

// What the commands act on; all outlive them.
struct WindowCommandsParts {
    project_io::Project& project;
    tracking::HomePage& home;
    ui::qml_shell::QmlShellHost& shell;
    ui::qml_shell::ServerWorkspaceBridge& workspace_bridge;
    ui::qml_shell::ServerRuntimeBridge& runtime_bridge;
    ProjectSync& sync;
    DmxSwitches& dmx;
    ui::qml_shell::QmlIntensityMasksHost& masks;
    ui::qml_shell::QmlAboutHost& about;
    ui::qml_shell::QmlUpdateCenterHost& update_center;
    core::UpdateManager& update_manager;
};

struct WindowCommandsServices {
    // The log export's save dialog.
    FileDialogs dialogs;
    core::release_config::ReleaseConfig release_config;
    // The main window, null while there is none.
    std::function<QWindow*()> window;
    // Runs the leave at once when nothing would be lost (true), else after the one question (false):
    // QuitQuestion::ask.
    std::function<bool(const Leave& leave, std::function<void()> go_on)> ask_before_leaving;
};

class WindowCommands : public QObject {
    Q_OBJECT

public:
    WindowCommands(WindowCommandsParts parts, WindowCommandsServices services, QObject* parent = nullptr);

    // --- the file commands: a new or opened project first asks while the show is live or has
    // unsaved changes; true when the command ran at once. The leave of a live show is logged with
    // what asked ("new project", "open", "second start") once the other project takes its place.
    bool file_new();
    bool file_open();
    // `path` opened as File > Open does with it chosen (the project named at start, the last show).
    bool open_project_file(const std::filesystem::path& path);
    // `path`, handed over by a later start of the program: the question names the file; Cancel
    // keeps the open show and does not open it.
    bool open_handed_over_project(const std::filesystem::path& path);

    // --- views and windows
    void go_home();
    // The settings view on `page` ("network", "patch", "video", "remote", "midi", "dmx").
    void open_setup(const QString& page);
    void open_fixture_builder();
    void open_calibration();
    // The home view, in canvas layout editing.
    void edit_canvas_layout();
    // Whether the canvas layout can be edited: some feed renders on the canvas.
    bool can_edit_canvas_layout() const;
    // The intensity masks window on the stored masks; its Cancel puts the canvas's masks back.
    void open_intensity_masks();
    const std::optional<std::vector<core::IntensityMask>>& masks_backup() const { return _masks_backup; }
    void show_about();
    void show_update_center();
    // The update centre, with a check asked by the user.
    void check_for_updates();
    // The check at start, STARTUP_UPDATE_CHECK_DELAY_MS after the window appeared, where the build
    // has an update address and checks by itself.
    void schedule_startup_update_check();
    void raise_and_activate();

    // --- folders and logs: each alerts where there is nothing to show.
    void open_fixture_folder();
    void open_log_folder();
    // The session logs into one ZIP archive where the user chooses; a failure leaves no archive.
    void export_logs();

    // --- the window
    // "Spotwright - show.spw *": the product, the project's file name, the dirty mark.
    void update_window_title();
    // The top bar's project name, dirty mark and show mode, and the window title.
    void update_app_state();

private:
    void show_info(const QString& title, const QString& body);

    WindowCommandsParts _parts;
    WindowCommandsServices _services;
    // The canvas's masks as they were when the masks window opened.
    std::optional<std::vector<core::IntensityMask>> _masks_backup;
};

}  // namespace spotwright::workspace
