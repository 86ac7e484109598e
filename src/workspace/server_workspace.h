// The server's composition root: it builds and wires every long-lived object, holds the open
// project, publishes the main window's objects and shuts everything down in order. Published to the
// main window as serverWorkspaceActions, whose properties and slots it passes to the objects that
// do the work, one job each: the project's pushes, section writers and file commands
// (project_sync.h), the tracker server and its pushes (remote_runtime.h), the DMX pushes and
// switches (dmx_switches.h), the settings view and its pages (settings_views.h), the window's
// commands (window_commands.h), quitting (quit_question.h), undo and redo (undo_commands.h) and what
// a session opens at start with the per-user start settings (start_sequence.h). Every section of the
// project is written through the undo stack (project_undo.h).
//
// Implemented in server_workspace.cpp (construction, wiring and the window) and
// server_workspace_shutdown.cpp.
//
// GUI thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/intensity_masks.h"
#include "core/json.h"
#include "core/start_preferences.h"
#include "core/update/release_config.h"
#include "core/update/update_manager.h"
#include "dmx/engine/dmx_engine.h"
#include "project_io/project.h"
#include "tracking/canvas/model.h"
#include "tracking/home_links.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/models/network_config.h"
#include "workspace/discovery_link.h"
#include "workspace/dmx_switches.h"
#include "workspace/project_sync.h"
#include "workspace/project_undo.h"
#include "workspace/quit_question.h"
#include "workspace/remote_runtime.h"
#include "workspace/remote_server_link.h"
#include "workspace/settings_views.h"
#include "workspace/start_sequence.h"
#include "workspace/undo_commands.h"
#include "workspace/window_commands.h"
#include "workspace/window_fit.h"
#include "workspace/workspace_logger.h"
#include "workspace/workspace_services.h"

class QApplication;
class QTimer;
class QWindow;

namespace spotwright::core {
class NicWatcher;
class UpdateManager;
}  // namespace spotwright::core
namespace spotwright::video {
class VideoFeedManager;
}
namespace spotwright::remote {
class LanDiscoveryBroadcaster;
}
namespace spotwright::tracking {
class HomePage;
}

namespace spotwright::external {
class ExternalMappingsController;
class MidiBackend;
class MappingTargetSink;
class DmxControlSource;
}  // namespace spotwright::external

namespace spotwright::ui::qml_shell {
class QmlAppEngine;
struct LivePlan;
class ServerRuntimeBridge;
class ServerWorkspaceBridge;
class QmlShellHost;
class QmlVideoFeedHost;
class QmlFixtureBuilderHost;
class QmlIntensityMasksHost;
class QmlAboutHost;
class QmlUpdateCenterHost;
}  // namespace spotwright::ui::qml_shell

namespace spotwright::workspace {

inline constexpr const char* MAIN_WINDOW_PAGE = "ServerWindow.qml";

using external::ExternalMappingsController;
using ui::qml_shell::ContextProperties;
using ui::qml_shell::QmlAboutHost;
using ui::qml_shell::QmlAppEngine;
using ui::qml_shell::QmlFixtureBuilderHost;
using ui::qml_shell::QmlIntensityMasksHost;
using ui::qml_shell::QmlShellHost;
using ui::qml_shell::QmlUpdateCenterHost;
using ui::qml_shell::QmlVideoFeedHost;
using ui::qml_shell::ServerRuntimeBridge;
using ui::qml_shell::ServerWorkspaceBridge;
class ServerQmlWorkspaceTestPeer;

class ServerQmlWorkspace : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canEditCanvasLayout READ canEditCanvasLayout NOTIFY menuStateChanged)
    // The per-user setting "Reopen the last show at start" (off by default); written at once.
    Q_PROPERTY(bool reopenLastShowAtStart READ reopenLastShowAtStart WRITE setReopenLastShowAtStart NOTIFY
                   reopenLastShowAtStartChanged)
    // Where the main window was when this user last ran the program ({"x", "y", "width", "height",
    // "maximized"}; empty on a first start), read once at start.
    Q_PROPERTY(QVariantMap windowGeometry READ windowGeometry CONSTANT)
    // The interface size this user chose (0.75 to 2, on top of the screen's own scale); a change is
    // stored at once and takes effect at the next start, `uiScaleInEffect` is the one running.
    Q_PROPERTY(double uiScale READ uiScale WRITE setUiScale NOTIFY uiScaleChanged)
    Q_PROPERTY(double uiScaleInEffect READ uiScaleInEffect CONSTANT)
    // Whether this build can check for updates (an update address is configured); the Help menu
    // offers the update entries only then.
    Q_PROPERTY(bool updatesConfigured READ updatesConfigured CONSTANT)
    // The Edit menu: whether an undo or redo is there, and its menu text ("Undo Remove 2 fixtures";
    // "Undo" and "Redo" alone when there is none).
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY undoStateChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY undoStateChanged)
    Q_PROPERTY(QString undoText READ undoText NOTIFY undoStateChanged)
    Q_PROPERTY(QString redoText READ redoText NOTIFY undoStateChanged)
    // True while a tool window of the main window (a calibration window) has the keyboard: the main
    // window's keys (Ctrl+S, F12, ...) then answer from it too.
    Q_PROPERTY(bool toolWindowFocused READ toolWindowFocused NOTIFY toolWindowFocusedChanged)

public:
    // Builds and wires the object graph and pushes the new, empty project into it; the watcher runs
    // afterwards, the remote runtime does not. Catches nothing.
    explicit ServerQmlWorkspace(QApplication* app, QObject* parent = nullptr);
    ServerQmlWorkspace(QApplication* app, ServerWorkspaceServices services, QObject* parent = nullptr);
    ~ServerQmlWorkspace() override;

    ServerWorkspaceBridge* workspace_bridge() const { return _workspace_bridge; }
    ServerRuntimeBridge* runtime_bridge() const { return _runtime_bridge; }
    // Puts what the engine holds on the wire at once, then creates the main QML engine, publishes the
    // context properties and loads the main window, which is then told the dialogs held for it.
    // Throws std::runtime_error("Failed to load ServerWindow.qml") when the page does not load.
    QmlAppEngine* build_engine();
    // Stops every runtime in order, each step guarded and logged; never throws. Not saved.
    void shutdown();
    // The main window, or null before build_engine or when it has no root object.
    QWindow* window() const;
    // Every object the main window binds to, by context name, in publishing order.
    ContextProperties context_properties() const;

    bool canEditCanvasLayout() const { return _commands->can_edit_canvas_layout(); }
    bool toolWindowFocused() const;
    bool reopenLastShowAtStart() const { return _start->reopen_last_show_at_start(); }
    QVariantMap windowGeometry() const { return _start->window_geometry_at_start(); }
    double uiScale() const { return _start->ui_scale(); }
    double uiScaleInEffect() const { return _start->ui_scale_in_effect(); }
    // The interface sizes the View menu offers on the main window's screen, for a window that needs
    // `least_width` x `least_height` now (window_fit.h).
    Q_INVOKABLE QVariantList uiScalesOffered(int least_width, int least_height) const {
        return window_fit::offered_ui_scales_for(window(), QSize(least_width, least_height),
                                                 uiScaleInEffect());
    }
    // Where the main window opens ({"x", "y", "width", "height", "maximized"}): where it was, moved
    // into its screen's available area, or in the middle of the screen on a first start.
    Q_INVOKABLE QVariantMap windowPlacement(int least_width, int least_height) const {
        return window_fit::placement_for(_start->stored_window_geometry_at_start(),
                                         QSize(least_width, least_height), uiScaleInEffect());
    }
    bool updatesConfigured() const { return _release_config.updates_configured(); }
    bool canUndo() const { return _undo_commands->can_undo(); }
    bool canRedo() const { return _undo_commands->can_redo(); }
    QString undoText() const { return _undo_commands->undo_text(); }
    QString redoText() const { return _undo_commands->redo_text(); }
    // The project's undo stack.
    ProjectUndo* undo_stack() const { return _undo; }

    // Opens the project file as File > Open does with that file chosen: the question a live show or
    // unsaved changes call for first (true when the open ran at once), then the load with its
    // messages and alerts. For a project named on the command line or reopened at start.
    bool open_project_file(const std::filesystem::path& path) { return _commands->open_project_file(path); }
    // The same for a project handed over by a later start: its question names the file.
    bool open_handed_over_project(const std::filesystem::path& path) {
        return _commands->open_handed_over_project(path);
    }
    // Quits without a question, as a system shutdown asks (`source`: "SIGTERM"); a live show's leave
    // is logged as requestQuit logs it.
    void quit_without_asking(const QString& source) { _quit->quit_without_asking(source); }
    // What a session opens before its first event (start_sequence.h).
    void open_at_start(const std::optional<std::filesystem::path>& command_line_project) {
        _start->open_at_start(command_line_project);
    }

    // The objects the root is made of, for the tests of each.
    DmxSwitches& dmx_switches() const { return *_dmx; }
    SettingsViews& settings_views() const { return *_settings; }
    WindowCommands& window_commands() const { return *_commands; }
    QuitQuestion& quit_question() const { return *_quit; }
    UndoCommands& undo_commands() const { return *_undo_commands; }
    StartSequence& start_sequence() const { return *_start; }

    // Public members, as the window hosts and the tests read them.
    project_io::Project project;
    tracking::HomePage* home = nullptr;
    QmlShellHost* shell = nullptr;
    QmlVideoFeedHost* video_feed = nullptr;
    QmlFixtureBuilderHost* fixture_builder = nullptr;
    ExternalMappingsController* external_mappings_controller = nullptr;
    dmx::engine::DmxEngine* dmx_engine = nullptr;

signals:
    void menuStateChanged();
    void reopenLastShowAtStartChanged();
    void uiScaleChanged();
    void undoStateChanged();
    void toolWindowFocusedChanged();

public slots:
    // The settings view's close (settings_views.h).
    void requestSettingsClose() { _settings->request_close(); }
    void goHome() { _commands->go_home(); }
    // Puts the last committed edit back (or forward again, undo_commands.h). The sections it
    // restores replace the calibration: a running calibration session is left first
    // (HomePage::leave_calibration_session).
    void undo();
    void redo();
    bool fileNew() { return _commands->file_new(); }
    bool fileOpen() { return _commands->file_open(); }
    bool fileSave() { return _sync->save(); }
    bool fileSaveAs() { return _sync->save_as(); }
    void openNetwork() { _commands->open_setup(QStringLiteral("network")); }
    void openPatch() { _commands->open_setup(QStringLiteral("patch")); }
    void openVideoFeed() { _commands->open_setup(QStringLiteral("video")); }
    void openRemoteSettings() { _commands->open_setup(QStringLiteral("remote")); }
    void openMidiRemotes() { _commands->open_setup(QStringLiteral("midi")); }
    void openDmxRemotes() { _commands->open_setup(QStringLiteral("dmx")); }
    void openFixtureBuilder() { _commands->open_fixture_builder(); }
    void openCalibration() { _commands->open_calibration(); }
    void editCanvasLayout() { _commands->edit_canvas_layout(); }
    void openIntensityMasks() { _commands->open_intensity_masks(); }
    void openFixtureFolder() { _commands->open_fixture_folder(); }
    void exportLogs() { _commands->export_logs(); }
    void openLogFolder() { _commands->open_log_folder(); }
    void showAbout() { _commands->show_about(); }
    void showUpdateCenter() { _commands->show_update_center(); }
    void checkForUpdates() { _commands->check_for_updates(); }
    void importSessionFixtureToLibrary(const QString& fixture_type_id) {
        _sync->import_session_fixture(fixture_type_id);
    }
    void setReopenLastShowAtStart(bool enabled) { _start->set_reopen_last_show_at_start(enabled); }
    void setUiScale(double scale) { _start->set_ui_scale(scale); }
    // Stores where the main window is now, for the next start (sizes below 1 are ignored).
    void rememberWindowGeometry(int x, int y, int width, int height, bool maximized) {
        _start->remember_window_geometry(x, y, width, height, maximized);
    }
    // The QML canvas item whose size the remote video relay takes.
    void registerRemoteCanvasItem(const QVariant& item);
    void unregisterRemoteCanvasItem();

    // For the program entry. After an unclean exit: the log export, and beside it "Reopen <name>" of
    // the last project when nothing is open yet and that file is still there.
    void showCrashRecovery() { _start->show_crash_recovery(); }
    void raise_and_activate() { _commands->raise_and_activate(); }

    // Quits as the window's Quit, its key and its close button ask (`source`, for the session log:
    // "quit", "window closed"), after the one question a live show or unsaved changes call for
    // (quit_question.h), once a running calibration session is left (leave_show).
    void requestQuit(const QString& source);

private:
    friend class ServerQmlWorkspaceTestPeer;

    // --- the constructor's parts, in the order it makes them
    void _build_pages();
    void _build_updates_and_remote();
    void _build_mappings();
    void _build_dmx_engine();
    void _watch_interfaces();
    void _build_status();
    void _build_start_sequence();
    void _wire_status_bar();
    void _build_project_sync();
    void _build_views_and_commands();
    // The workspace's own wiring between the pages, the home page, the remote server and the project.
    void _connect_signals();
    void _publish_context_properties();
    // Leaving the open show (New, Open, a handed-over project): a running calibration session is
    // left first, then the one question of quit_question.h. True when `go_on` ran at once.
    bool _leave_show(const Leave& leave, std::function<void()> go_on);

    // --- shutdown (server_workspace_shutdown.cpp): the nine steps with their failure texts, in order
    using ShutdownStep = std::pair<const char*, std::function<void()>>;
    std::vector<ShutdownStep> _shutdown_steps();
    static void _run_shutdown_steps(const std::vector<ShutdownStep>& steps);

    ServerWorkspaceServices _services;
    // What the mappings controller applies to and reads (it lives as the workspace's child).
    std::unique_ptr<external::MappingTargetSink> _mapping_sink;
    std::unique_ptr<external::DmxControlSource> _mapping_dmx;

    // Members in the order the constructor sets them.
    QApplication* _app;
    // Created before anything can write a section; the workspace's Qt child.
    ProjectUndo* _undo = nullptr;
    // A member, so the engine and its window go before the bridges (Qt children) they read.
    std::unique_ptr<QmlAppEngine> _engine;
    core::release_config::ReleaseConfig _release_config;
    video::VideoFeedManager* _feed_manager = nullptr;
    // No Qt parent: the workspace alone owns it, for its whole life.
    std::unique_ptr<QmlIntensityMasksHost> _masks_dlg_qml;
    QmlAboutHost* _about_qml = nullptr;
    core::UpdateManager* _update_manager = nullptr;
    // The tracker server, its advert and the canvas relay, on the remote settings' working copy.
    RemoteRuntime* _remote = nullptr;
    QmlUpdateCenterHost* _update_center_qml = nullptr;
    core::NicWatcher* _nic_watcher = nullptr;
    ServerWorkspaceBridge* _workspace_bridge = nullptr;
    ServerRuntimeBridge* _runtime_bridge = nullptr;
    // The objects of one job each, the workspace's Qt children.
    DmxSwitches* _dmx = nullptr;
    StartSequence* _start = nullptr;
    SettingsViews* _settings = nullptr;
    WindowCommands* _commands = nullptr;
    QuitQuestion* _quit = nullptr;
    UndoCommands* _undo_commands = nullptr;
    // The project's pushes, section writers and file commands. Last, so it goes first: none of the
    // pages and runtimes it listens to (Qt children, deleted after every member) can reach it while
    // they are torn down.
    std::unique_ptr<ProjectSync> _sync;
};

}  // namespace spotwright::workspace
