// The open project and everything that follows it. It pushes the project's sections into the
// settings pages, the home page, the DMX engine, the remote runtime and the mappings controller;
// writes the home page's and the settings pages' changes back into the project through the undo
// stack (project_undo.h); and runs the file commands: new, open with its checks
// (project_load_checks.h), save and save as with the embedded fixture library.
//
// One class, implemented in project_sync.cpp (the pushes and the section writers) and
// project_sync_files.cpp (the file commands). The workspace builds it beside the objects it reaches
// through its hooks: the show-mode and release switches (dmx_switches.h), the settings pages
// (settings_views.h), the title and the views (window_commands.h).
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/intensity_masks.h"
#include "core/json.h"
#include "project_io/project.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/models/network_config.h"

namespace spotwright::dmx::engine {
class DmxEngine;
}
namespace spotwright::video {
class VideoFeedManager;
}
namespace spotwright::external {
class ExternalMappingsController;
}
namespace spotwright::tracking {
class HomePage;
}
namespace spotwright::ui::qml_shell {
class QmlShellHost;
class QmlVideoFeedHost;
class ServerRuntimeBridge;
class ServerWorkspaceBridge;
}  // namespace spotwright::ui::qml_shell

namespace spotwright::workspace {

class ProjectUndo;
class RemoteRuntime;
class ServerQmlWorkspaceTestPeer;

inline constexpr const char* PROJECT_FILTER = "Spotwright Project (*.spw);;JSON (*.json);;All Files (*.*)";
inline constexpr int LOAD_REPORT_DELAY_MS = 200;

namespace detail {
// New records on every call: {enabled false, mode "standalone", allowed_attrs []} and the nine
// keys of the remote settings (the same records a new project holds).
core::Json default_show_mode_section();
core::Json default_remote_section();

// Where Save As writes a chosen path: kept when its last extension is .spw or .json (any case),
// otherwise that extension replaced by (or, without one, appended as) .spw.
QString save_as_target(const QString& chosen);
}  // namespace detail

// The modal file dialogs: caption, start location, filter -> the chosen path, empty when cancelled.
struct FileDialogs {
    std::function<QString(const QString& caption, const QString& dir, const QString& filter)>
        get_open_file_name;
    std::function<QString(const QString& caption, const QString& dir, const QString& filter)>
        get_save_file_name;
};

// The objects the project is pushed into; all outlive the sync.
struct ProjectSyncParts {
    project_io::Project& project;
    ProjectUndo& undo;
    tracking::HomePage& home;
    ui::qml_shell::QmlShellHost& shell;
    ui::qml_shell::QmlVideoFeedHost& video_feed;
    video::VideoFeedManager* feed_manager;  // may be null
    RemoteRuntime& remote;
    dmx::engine::DmxEngine& dmx_engine;
    external::ExternalMappingsController& mappings;
    ui::qml_shell::ServerRuntimeBridge& runtime_bridge;
    ui::qml_shell::ServerWorkspaceBridge& workspace_bridge;
};

// What stays the workspace's, called back from the sync.
struct ProjectSyncHooks {
    // Reads one settings page ("network", "patch", "remote", "midi", ...) from the project again.
    std::function<void(const QString& page)> refresh_settings_page;
    // Hands the project's network, patch and show mode to the engine, in that order.
    std::function<void()> push_dmx_sections;
    // The top bar's project name, dirty mark and show mode, and the window title.
    std::function<void()> update_app_state;
    std::function<void()> update_window_title;
    std::function<void()> menu_state_changed;
    // A new or opened project takes the place of the open one: the workspace's show-mode copy
    // becomes `show_mode` and the release goes off, before anything is pushed. `leave_source` is what
    // ended the open show ("new project", "open", "second start"), for the log of a live one's leave.
    std::function<void(const core::Json& show_mode, const QString& leave_source)> adopt_show_mode;
    std::function<void()> go_home;
    // Remembering the last show for the next start failed: the file and the fault.
    std::function<void(const std::string& failure)> start_preferences_not_saved;
};

// What the file commands ask of the machine.
struct ProjectFileServices {
    FileDialogs dialogs;
    // The IPv4 interfaces and the MIDI input ports the checks after an open look for; the ports may
    // throw (that check is then skipped).
    std::function<std::vector<ui::qml_shell::NicInfo>()> ipv4_nics;
    std::function<QStringList()> midi_input_ports;
};

class ProjectSync : public QObject {
    Q_OBJECT

public:
    ProjectSync(ProjectSyncParts parts, ProjectSyncHooks hooks, ProjectFileServices files,
                QObject* parent = nullptr);

    // --- the pushes (project_sync.cpp)

    // Everything from the project: the settings pages and the home page under the sync guard, then
    // the engine, the remote runtime, the top bar and the mappings. The engine's release goes off.
    // `reload_video_page` reloads the video page's zones even while the setup view is open; `load`
    // says whether the project is the one pushed before or has replaced it.
    void sync_ui_from_project(bool reload_video_page = false,
                              tracking::ProjectLoad load = tracking::ProjectLoad::SameProject);
    // The home page, its masks and the running feeds from the project; the video page's zones too
    // unless the setup view is open (or `reload_video_page`). Another project's zones start on the
    // canvas as on the first start with it, whatever ids the replaced one used.
    void sync_home_from_project(bool reload_video_page = false,
                                tracking::ProjectLoad load = tracking::ProjectLoad::SameProject);
    // True while a push runs: the pages' change signals are then the push's echo, not edits.
    bool syncing() const { return _syncing; }

    // Writes the home page's zones, tracking and canvas sections into the project.
    void flush_home_sections(bool for_file = false);
    // Stores one of the home page's sections. What the page gave right after it was loaded from the
    // section still stored, live state aside (the page's defaults and clean-ups: an empty zone list
    // where none is stored, default tracking keys), is no change: it goes in without marking the
    // project changed, and for anything but a file about to be written the section still counts as
    // the one loaded.
    void store_home_section(std::string_view key, core::Json exported, bool for_file = false);
    // Stores a settings page's saved section. When it is what `normalise` makes of the stored
    // section (the page's own reading, defaults and order), it means what is stored: it replaces it
    // without marking the project changed, so a visit that edits nothing leaves the show clean while
    // the engine and the next file save get the page's form. A stored section that `normalise`
    // refuses counts as different.
    void store_page_section(std::string_view key, core::Json saved,
                            const std::function<core::Json(const core::Json&)>& normalise);

    // The tracking section as the page holds it now, stored before the project's copy is read (an
    // undo puts a section back with the live values found there, a reload takes the page's from it):
    // the tracker moves, glides and re-aims since the last store, which are not stored as they
    // happen, are in it afterwards.
    void store_live_tracking();

    // The writers of the home page's and the pages' changes. A tracking change of live values only
    // is not stored: it marks the project changed when the stored section is past the loaded one
    // (as a store of it would), and store_live_tracking, flush_home_sections and the saves put it in.
    void on_tracking_changed(const tracking::TrackingSection& tracking, tracking::TrackingChange change);
    void on_home_zones_changed(const core::Json& zones);
    // A zone took the aspect its pictures have, which the project did not hold: stored without an
    // undo step, and the show is marked changed (and the log says why), so that leaving it asks
    // whether to save: the next start, camera down or not, lays the zone out on that picture.
    // Learnt during a load, it is stored once the load is over, past the state the load saved.
    void on_zone_aspects_learnt();
    void on_home_canvas_layout_mode_changed(const QString& mode);
    void on_patch_saved(const core::Json& section);
    void on_remote_settings_saved(const core::Json& config);
    void on_external_mappings_saved(const core::Json& section);
    void on_zones_saved(const core::Json& zones);
    void on_masks_accepted(const std::vector<core::IntensityMask>& masks);

    // --- the file commands (project_sync_files.cpp); each alerts on its own failure.

    // `leave_source`: what ended the open show, as adopt_show_mode says.
    void new_project(const QString& leave_source);
    // The open dialog, then the open of the chosen file; nothing when it is cancelled.
    void choose_and_open(const QString& leave_source);
    // `path` is the file's bytes, UTF-8 or not.
    void open(const std::filesystem::path& path, const QString& leave_source);
    // Save writes to the project's own file (Save As when it has none); true when written.
    bool save();
    bool save_as();
    // Copies an embedded fixture type of the open show into the user's fixture library.
    void import_session_fixture(const QString& fixture_type_id);
    void reload_fixture_catalogs();
    // The warnings the checks after an open give for the project as it is.
    QStringList load_checks() const;

private:
    friend class ServerQmlWorkspaceTestPeer;

    // What the home page gave for section `key` right after it was loaded, while the stored section
    // is still the one it was loaded from; none otherwise.
    std::optional<core::Json> home_section_as_loaded(std::string_view key) const;
    // Whether the stored section `key` is still the one the home page was loaded from.
    bool home_section_is_as_loaded(std::string_view key) const;
    // Inside ProjectUndo::write_as_input: stores what an input (a console, a MIDI control) left in a
    // home section as no edit, and a section that counted as the one loaded still does. True when
    // it did so; false outside input, where the caller writes as usual.
    bool store_home_input(std::string_view key, const core::Json& exported);
    // The project takes the open one's place, with its embedded fixture types, show mode and remote
    // settings, and everything follows it.
    void install_project(project_io::Project project, const QString& leave_source);
    // After a new or opened project took the open one's place: the switches and the remote runtime
    // take its show mode and remote settings, everything follows it, and its history starts here.
    void follow_replaced_project(const core::Json& show_mode, const core::Json& remote,
                                 const QString& leave_source);
    void embed_fixture_library();
    void show_error(const QString& title, const QString& body);

    ProjectSyncParts _parts;
    ProjectSyncHooks _hooks;
    ProjectFileServices _files;
    bool _syncing = false;
    // The zones, tracking and canvas sections as the home page was last loaded from them, with
    // what a flush of the page gave right after: store_home_section compares against these.
    struct LoadedHomeSection {
        core::Json stored;
        core::Json exported;
    };
    std::map<std::string, LoadedHomeSection, std::less<>> _loaded_home_sections;
    // The stored tracking section is no longer the one the page was loaded from: a store of the
    // page's live values would change it (home_section_as_loaded gives none), so they count as a
    // change of the show.
    bool _tracking_past_load = false;
};

}  // namespace spotwright::workspace
