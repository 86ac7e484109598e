// The server's composition root and the object behind every command of the main window. It builds
// and wires every long-lived object, holds the open project, saves, opens and checks it, pushes it
// into the settings pages, the home page, the DMX engine and the remote runtime (remote_runtime.h),
// and shuts everything down in order. Published to the main window as serverWorkspaceActions.
//
// One class, implemented by concern in server_workspace_<concern>.cpp: construction and the tracking
// hand-off (server_workspace), shutdown, the window and menu actions (actions), saving and opening
// (project), what a session opens at start and the crash question (start), the load checks
// (validation), the project and home sync with the section handlers (sync), undo and redo of the
// project's edits (undo), the DMX pushes and switches (dmx), the settings pages and view switching
// (settings) and the log export (logs). Every section of the project is written through the undo
// stack (project_undo.h).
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
#include "core/release_config.h"
#include "core/start_preferences.h"
#include "core/update_manager.h"
#include "dmx/engine/dmx_engine.h"
#include "project_io/project.h"
#include "ui/home/canvas/model.h"
#include "ui/home/home_links.h"
#include "ui/home/home_records.h"
#include "ui/qml_shell/engine.h"
#include "ui/shared/network_config.h"
#include "workspace/discovery_link.h"
#include "workspace/project_undo.h"
#include "workspace/remote_runtime.h"
#include "workspace/remote_server_link.h"
#include "workspace/workspace_logger.h"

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
namespace spotwright::ui::home {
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
inline constexpr const char* PROJECT_FILTER = "Spotwright Project (*.spw);;JSON (*.json);;All Files (*.*)";
// The output strip's rates and pass ages are read this often.
inline constexpr int OUTPUT_ROWS_INTERVAL_MS = 1000;
inline constexpr int LOAD_REPORT_DELAY_MS = 200;
inline constexpr int STARTUP_UPDATE_CHECK_DELAY_MS = 2200;

namespace detail {
// New records on every call: {enabled false, mode "standalone", allowed_attrs []} and the nine
// keys of the remote settings (the same records a new project holds).
core::Json default_show_mode_section();
core::Json default_remote_section();

// Where Save As writes a chosen path: kept when its last extension is .spw or .json (any case),
// otherwise that extension replaced by (or, without one, appended as) .spw.
QString save_as_target(const QString& chosen);
}  // namespace detail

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

// The modal file dialogs: caption, start location, filter -> the chosen path, empty when cancelled.
struct FileDialogs {
    std::function<QString(const QString& caption, const QString& dir, const QString& filter)>
        get_open_file_name;
    std::function<QString(const QString& caption, const QString& dir, const QString& filter)>
        get_save_file_name;
};

// What the workspace is given instead of reaching for it.
struct ServerWorkspaceServices {
    dmx::engine::DmxEngineServices dmx;
    ui::home::HomePageServices home;
    FileDialogs dialogs;
    // The IPv4 interface list of the network settings.
    std::function<std::vector<ui::shared::NicInfo>()> ipv4_nics;
    // The MIDI port layer of the mappings controller and of the device check when the project opens
    // (the program's: RtMidi); none gives RtMidi.
    std::shared_ptr<external::MidiBackend> midi_backend;
    // Tests only: the MIDI input port names the device check sees in place of the backend's; may
    // throw (the check is then skipped).
    std::function<QStringList()> midi_input_ports;
    core::release_config::ReleaseConfig release_config;
    // The update checker's opener, clock and transfer timeout (the program's: open_in_browser).
    core::UpdateManagerServices update;
    // Makes the remote tracker server, not listening, with the remote runtime as its Qt parent.
    std::function<RemoteServerLink*(RemoteServerLink::TrackerSupplier tracker_supplier, QObject* parent)>
        make_remote_server;
    // Makes the discovery advert's sender (the program's: the real broadcaster).
    DiscoveryLinkFactory make_discovery;
    // The zones' latest decoded frames by zone id, for the canvas relay; may throw. Left empty (the
    // program's), the relay reads the home page's latest_video_frames.
    std::function<std::map<QString, QImage>()> latest_video_frames;
    // The relayed canvas frame: out_w x out_h pixels, the backdrop with each feed view's frame in its
    // rectangle; a null image for a size of 0 or less.
    std::function<QImage(int out_w, int out_h, const std::vector<ui::home::canvas::FeedView>& views,
                         const std::map<QString, QImage>& frames)>
        composite_feed_views;
};

// Hands an https:// link to the system's web browser (QDesktopServices::openUrl); any other link,
// local files and custom schemes included, is dropped. The update checker has already checked the
// link's host; this keeps the browser the only thing a link can reach.
void open_in_browser(const QUrl& url);

// The program's: real DMX transports, QFileDialog statics, the interface list, RtMidi's input
// ports, the loaded release configuration, the browser for update links and the remote server.
ServerWorkspaceServices make_program_workspace_services();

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
    // What a session opens before its first event: the project named on the command line, or else,
    // with the reopen setting on, the last project opened or saved (an open that fails alerts as
    // File > Open does).
    void open_at_start(const std::optional<QString>& command_line_project);

    // Public members, as the window hosts and the tests read them.
    project_io::Project project;
    ui::home::HomePage* home = nullptr;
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

private:
    friend class ServerQmlWorkspaceTestPeer;

    // --- construction and wiring (server_workspace.cpp)
    void _connect_signals();
    void _on_tracking_changed(const ui::home::TrackingSection& tracking);

    // --- shutdown (server_workspace_shutdown.cpp): the nine steps with their failure texts, in order
    using ShutdownStep = std::pair<const char*, std::function<void()>>;
    std::vector<ShutdownStep> _shutdown_steps();
    static void _run_shutdown_steps(const std::vector<ShutdownStep>& steps);

    // --- window, navigation and dialogs (server_workspace_actions.cpp)
    void _publish_context_properties();
    void _update_window_title();
    void _schedule_release_runtime_boot();
    void _go_home();
    void _show_error(const QString& title, const QString& body);
    void _show_info(const QString& title, const QString& body);
    // True when `on_continue` ran at once; false when the unsaved-changes choice was raised.
    bool _confirm_discard_if_dirty(std::function<void()> on_continue);
    QStringList _settings_conflict_pages() const;
    void _close_settings();

    // --- project files (server_workspace_project.cpp)
    void _do_file_new();
    void _do_file_open();
    // The open itself, with `chosen` as the open dialog's answer.
    void _open_project_file(const QString& chosen);
    void _embed_fixture_library();
    void _reload_fixture_catalogs();
    QString _suggest_default_path() const;
    QString _project_filter() const { return QString::fromLatin1(PROJECT_FILTER); }

    // --- load checks (server_workspace_validation.cpp)
    QStringList _validate_project_on_load() const;

    // --- project and home sync, section handlers (server_workspace_sync.cpp)
    void _sync_ui_from_project(bool force_reload_video_bridge = false);
    void _sync_home_from_project(bool force_reload_video_bridge = false);
    void _update_app_state();
    // --- undo and redo (server_workspace_undo.cpp): the runtimes follow the sections put back.
    void _follow_restored_sections(const std::vector<std::string>& keys);
    // Writes the home page's zones, tracking and canvas sections into the project.
    void _flush_home_sections(bool for_file = false);
    // Stores one of the home page's sections, unless it is what the page gave right after it was
    // loaded from the section still stored: the page's defaults and clean-ups (an empty zone list
    // where none is stored, default tracking keys) are no change, so the project stays clean. For a
    // file about to be written, the page's full sections go in whatever is stored.
    void _store_home_section(std::string_view key, core::Json exported, bool for_file = false);
    // What the home page gave for section `key` right after it was loaded, while the stored section
    // is still the one it was loaded from; none otherwise.
    std::optional<core::Json> _home_section_as_loaded(std::string_view key) const;
    // Stores a settings page's saved section. When it is what `normalise` makes of the stored
    // section (the page's own reading, defaults and order), it means what is stored: it replaces it
    // without marking the project changed, so a visit that edits nothing leaves the show clean while
    // the engine and the next file save get the page's form. A stored section that `normalise`
    // refuses counts as different.
    void _store_page_section(std::string_view key, core::Json saved,
                             const std::function<core::Json(const core::Json&)>& normalise);
    void _on_home_zones_changed(const core::Json& zones);
    void _on_home_canvas_layout_mode_changed(const QString& mode);
    void _on_patch_saved(const core::Json& sec);
    void _on_remote_settings_saved(const core::Json& cfg);
    void _on_external_mappings_saved(const core::Json& sec);
    void _on_zones_saved(const core::Json& zones);
    void _on_masks_accepted();
    void _on_masks_rejected();

    // --- DMX engine (server_workspace_dmx.cpp)
    void _push_dmx_network();
    void _push_dmx_patch();
    void _push_dmx_show_mode();
    bool _has_dmx_input_configured() const;
    bool _has_dmx_output_configured() const;
    void _set_show_mode_enabled(bool enabled);
    void _set_release_control_enabled(bool enabled);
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
    core::Json _show_mode_cfg;
    bool _release_control = false;
    bool _syncing_project = false;
    // The zones, tracking and canvas sections as the home page was last loaded from them, with
    // what a flush of the page gave right after: _store_home_section compares against these.
    struct LoadedHomeSection {
        core::Json stored;
        core::Json exported;
    };
    std::map<std::string, LoadedHomeSection, std::less<>> _loaded_home_sections;
    std::set<QString> _initialized_setup_pages;
    bool _reopen_last_show_at_start = false;
    QVariantMap _window_geometry_at_start;
    double _ui_scale = 1.0;
    std::optional<core::start_preferences::WindowGeometry> _window_geometry;  // as last stored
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
};

}  // namespace spotwright::workspace
