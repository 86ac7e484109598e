// The server's composition root and the object behind every command of the main window. It builds
// and wires every long-lived object, holds the open project and shuts everything down in order. The
// project's pushes, section writers and file commands are the project sync's (project_sync.h), the
// tracker server's and its pushes the remote runtime's (remote_runtime.h). Published to the main
// window as serverWorkspaceActions.
//
// One class, implemented by concern in server_workspace_<concern>.cpp: construction and wiring
// (server_workspace), shutdown, the window and menu actions (actions), what a session opens at start
// and the crash question (start), undo and redo of the project's edits (undo), the DMX pushes and
// switches (dmx), the settings pages and view switching (settings), the log export (logs) and
// quitting (quit). Every
// section of the project is written through the undo stack (project_undo.h).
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
#include "workspace/project_sync.h"
#include "workspace/project_undo.h"
#include "workspace/remote_runtime.h"
#include "workspace/remote_server_link.h"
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
// The output strip's rates and pass ages are read this often.
inline constexpr int OUTPUT_ROWS_INTERVAL_MS = 1000;
inline constexpr int STARTUP_UPDATE_CHECK_DELAY_MS = 2200;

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

namespace detail {
// The live quit question's words: what quitting stops, with the remote operators it drops.
QString live_quit_text(int remote_operators);
}  // namespace detail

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
    // The Edit menu: whether an undo or redo is there, and its menu text ("Undo Remove 2 fixtures";
    // "Undo" and "Redo" alone when there is none).
    // Whether this build can check for updates (an update address is configured); the Help menu
    // offers the update entries only then.
    Q_PROPERTY(bool updatesConfigured READ updatesConfigured CONSTANT)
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
    // Creates the main QML engine, publishes the context properties and loads the main window.
    // Throws std::runtime_error("Failed to load ServerWindow.qml") when the page does not load.
    QmlAppEngine* build_engine();
    // Stops every runtime in order, each step guarded and logged; never throws. Not saved.
    void shutdown();
    // The main window, or null before build_engine or when it has no root object.
    QWindow* window() const;
    // Every object the main window binds to, by context name, in publishing order.
    ContextProperties context_properties() const;

    bool canEditCanvasLayout() const;
    bool toolWindowFocused() const;
    bool reopenLastShowAtStart() const { return _reopen_last_show_at_start; }
    QVariantMap windowGeometry() const { return _window_geometry_at_start; }
    double uiScale() const { return _ui_scale; }
    double uiScaleInEffect() const;
    bool updatesConfigured() const { return _release_config.updates_configured(); }
    bool canUndo() const;
    bool canRedo() const;
    QString undoText() const;
    QString redoText() const;
    // The project's undo stack.
    ProjectUndo* undo_stack() const { return _undo; }

    // Opens the project file as File > Open does with that file chosen: the unsaved-changes question
    // first (true when the open ran at once), then the load with its messages and alerts. For a
    // project named on the command line or handed over by a later start.
    bool open_project_file(const QString& path);
    // Quits without a question, as a system shutdown asks (`source`: "SIGTERM"); a live show's leave
    // is logged as requestQuit logs it.
    void quit_without_asking(const QString& source);
    // What a session opens before its first event: the project named on the command line, or else,
    // with the reopen setting on, the last project opened or saved (an open that fails alerts as
    // File > Open does).
    void open_at_start(const std::optional<QString>& command_line_project);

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
    void requestSettingsClose();
    void goHome();
    // Puts the last committed edit back (or forward again); every runtime follows the project as it
    // does after a load, the wire too. Live state (tracker positions, the show-mode and release
    // switches, the current view) stays as it is.
    void undo();
    void redo();
    bool fileNew();
    bool fileOpen();
    bool fileSave();
    bool fileSaveAs();
    void openNetwork();
    void openPatch();
    void openVideoFeed();
    void openRemoteSettings();
    void openMidiRemotes();
    void openDmxRemotes();
    void openFixtureBuilder();
    void openCalibration();
    void editCanvasLayout();
    void openIntensityMasks();
    void openFixtureFolder();
    void exportLogs();
    void openLogFolder();
    void showAbout();
    void showUpdateCenter();
    void checkForUpdates();
    void importSessionFixtureToLibrary(const QString& fixture_type_id);
    void setReopenLastShowAtStart(bool enabled);
    void setUiScale(double scale);
    // Stores where the main window is now, for the next start (sizes below 1 are ignored).
    void rememberWindowGeometry(int x, int y, int width, int height, bool maximized);
    // The QML canvas item whose size the remote video relay takes.
    void registerRemoteCanvasItem(const QVariant& item);
    void unregisterRemoteCanvasItem();

    // For the program entry. After an unclean exit: the log export, and beside it "Reopen <name>" of
    // the last project when nothing is open yet and that file is still there.
    void showCrashRecovery();
    void raise_and_activate();

    // Quits as the window's Quit, its key and its close button ask (`source`, for the session log:
    // "quit", "window closed"): at once when nothing would be lost, otherwise after one question that
    // covers both a live show (its DMX output stops, its remote operators are dropped; a red Quit)
    // and unsaved changes (Save, or a red Discard). Cancel changes nothing. A live show's leave is
    // logged with the source.
    void requestQuit(const QString& source);

private:
    friend class ServerQmlWorkspaceTestPeer;

    // --- construction and wiring (server_workspace.cpp)
    void _connect_signals();

    // --- shutdown (server_workspace_shutdown.cpp): the nine steps with their failure texts, in order
    using ShutdownStep = std::pair<const char*, std::function<void()>>;
    std::vector<ShutdownStep> _shutdown_steps();
    static void _run_shutdown_steps(const std::vector<ShutdownStep>& steps);

    // --- window, navigation and dialogs (server_workspace_actions.cpp)
    void _publish_context_properties();
    void _update_window_title();
    // The top bar's project name, dirty mark and show mode, and the window title.
    void _update_app_state();
    void _schedule_release_runtime_boot();
    void _go_home();
    void _show_error(const QString& title, const QString& body);
    // A start preferences write that failed (none: it did not): an alert, once per failure.
    void _report_start_preferences(const core::start_preferences::WriteFailure& failure);
    void _show_info(const QString& title, const QString& body);
    // True when `on_continue` ran at once; false when the unsaved-changes choice was raised.
    bool _confirm_discard_if_dirty(std::function<void()> on_continue);
    QStringList _settings_conflict_pages() const;
    void _close_settings();

    // --- quitting (server_workspace_quit.cpp)
    // Logs the leave of a live show, then ends the event loop (the services' quit).
    void _quit(const QString& source);

    // --- undo and redo (server_workspace_undo.cpp): the runtimes follow the sections put back.
    void _follow_restored_sections(const std::vector<std::string>& keys);

    // --- DMX engine (server_workspace_dmx.cpp)
    void _push_dmx_network();
    void _push_dmx_patch();
    void _push_dmx_show_mode();
    bool _has_dmx_input_configured() const;
    bool _has_dmx_output_configured() const;
    // `source`: what asked for the switch ("button", "F9", "menu", ...), for the session log.
    void _set_show_mode_enabled(bool enabled, const QString& source);
    void _set_release_control_enabled(bool enabled, const QString& source);
    // What going live with the current show-mode record drives.
    ui::qml_shell::LivePlan _live_plan() const;
    // Logs going live or leaving show mode, when `after` turns show mode on or off against `before`.
    void _log_live_change(const core::Json& before, const core::Json& after, const QString& source) const;
    void _on_dmx_engine_error(const QString& message);
    // Reads the output rows' state from the engine for the output strip (once a second, and at
    // every change of a row's state).
    void _refresh_output_rows();

    // --- settings pages and views (server_workspace_settings.cpp)
    void _refresh_shell_page(const QString& key);
    void _save_clean_settings_pages();
    void _on_network_saved(const core::Json& cfg);
    void _on_view_changed(const QString& _previous, const QString& current);
    void _on_setup_page_changed(const QString& _previous, const QString& current);

    ServerWorkspaceServices _services;
    // What the mappings controller applies to and reads (it lives as the workspace's child).
    std::unique_ptr<external::MappingTargetSink> _mapping_sink;
    std::unique_ptr<external::DmxControlSource> _mapping_dmx;

    // Members in the order the constructor sets them.
    QApplication* _app;
    // Created before anything can write a section; the workspace's Qt child.
    ProjectUndo* _undo = nullptr;
    // The show-mode section as the switches and the network page last set it, and the release.
    core::Json _show_mode_cfg;
    bool _release_control = false;
    std::set<QString> _initialized_setup_pages;
    bool _reopen_last_show_at_start = false;
    QVariantMap _window_geometry_at_start;
    double _ui_scale = 1.0;
    std::optional<core::start_preferences::WindowGeometry> _window_geometry;  // as last stored
    // The failures to write the start preferences the user has been told of this session: each is
    // shown once, however often the window moves on a full disk.
    std::set<std::string> _start_preferences_failures_shown;
    // A member, so the engine and its window go before the bridges (Qt children) they read.
    std::unique_ptr<QmlAppEngine> _engine;
    core::release_config::ReleaseConfig _release_config;
    video::VideoFeedManager* _feed_manager = nullptr;
    // No Qt parent: the workspace alone owns it, for its whole life.
    std::unique_ptr<QmlIntensityMasksHost> _masks_dlg_qml;
    std::optional<std::vector<core::IntensityMask>> _masks_backup;
    QmlAboutHost* _about_qml = nullptr;
    core::UpdateManager* _update_manager = nullptr;
    // The tracker server, its advert and the canvas relay, on the remote settings' working copy.
    RemoteRuntime* _remote = nullptr;
    QmlUpdateCenterHost* _update_center_qml = nullptr;
    core::NicWatcher* _nic_watcher = nullptr;
    ServerWorkspaceBridge* _workspace_bridge = nullptr;
    ServerRuntimeBridge* _runtime_bridge = nullptr;
    QTimer* _output_rows_timer = nullptr;
    QVariantList _output_rows;  // as the runtime bridge publishes them
    // The project's pushes, section writers and file commands. Last, so it goes first: none of the
    // pages and runtimes it listens to (Qt children, deleted after every member) can reach it while
    // they are torn down.
    std::unique_ptr<ProjectSync> _sync;
};

}  // namespace spotwright::workspace
