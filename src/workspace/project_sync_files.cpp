// The project file commands: new, open, save and save as, the embedded fixture library and the
// import of an embedded fixture type into the user library.
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <exception>
#include <filesystem>
#include <system_error>

#include "core/file_io.h"
#include "core/file_names.h"
#include "core/fixtures/fixture_catalog.h"
#include "core/log/log.h"
#include "core/start_preferences.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx/engine/patch_section.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace/project_entries.h"
#include "workspace/project_load_checks.h"
#include "workspace/project_sync.h"
#include "workspace/project_undo.h"
#include "workspace/remote_runtime.h"
#include "workspace/workspace_logger.h"

namespace spotwright::workspace {

using core::Json;
using core::JsonArray;

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

std::string native(const std::filesystem::path& path) {
    return QDir::toNativeSeparators(core::file_names::shown_name(path)).toStdString();
}

// A failure's own words; a file system error as the system says it, without the library's wrapping
// ("filesystem error: cannot open file: ... [path]"), since the alert names the file itself, and
// `when_missing` for "no such file or directory".
QString failure_reason(const std::exception_ptr& failure, const QString& when_missing) {
    // Rethrowing is the way to reach the type behind an exception_ptr. The file system handler has
    // to come before the std::exception one, since filesystem_error derives from it and would
    // otherwise be caught there with the library's wrapping.
    try {
        std::rethrow_exception(failure);
    } catch (const std::filesystem::filesystem_error& e) {
        if (e.code() == std::errc::no_such_file_or_directory) return when_missing;
        return QString::fromStdString(e.code().message());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// The body of an alert about `file`: the file, then what is wrong.
QString about_file(const std::filesystem::path& file, const QString& reason) {
    return QString::fromStdString(native(file)) + QStringLiteral(": ") + reason;
}

// The words for a name a dialog gave that several files of its folder are shown by.
constexpr const char* AMBIGUOUS_NAME =
    "the name cannot be read: more than one file in that folder is shown by it, since their names "
    "are not UTF-8. Rename them on this machine and choose again.";

QString open_failure_text(const std::filesystem::path& file, const std::exception_ptr& failure) {
    // Asked before the failure is looked at, so for a special file the alert names its kind
    // whatever error the load raised.
    if (core::file_io::is_special_file(file)) return about_file(file, QStringLiteral("not a regular file"));
    return about_file(file, failure_reason(failure, QStringLiteral("the file does not exist")));
}

// Saving creates the file, so "no such file or directory" here means the folder that should hold
// it, where open_failure_text takes the same code to mean the file itself.
QString save_failure_text(const std::filesystem::path& file, const std::exception_ptr& failure) {
    return about_file(file, failure_reason(failure, QStringLiteral("the folder does not exist")));
}

}  // namespace

// Gives the name a save goes to, so that it ends in .spw or .json. "show" becomes "show.spw",
// "Show.JSON" stays as typed because only the comparison is in lower case, and "tour.v2" becomes
// "tour.spw" since the last extension is replaced.
QString detail::save_as_target(const QString& chosen) {
    // Both separators count, and lastIndexOf gives -1 when there is none, so slash + 1 is where
    // the file name starts. In "my.dir/show" the slash is at 6 and the dot at 2, so the folder's
    // dot is not taken for an extension and the result is "my.dir/show.spw".
    const qsizetype slash =
        std::max(chosen.lastIndexOf(QLatin1Char('/')), chosen.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    // A dot that opens the name (".spw") is no extension.
    const bool has_extension = dot > slash + 1;
    if (has_extension) {
        const QString extension = chosen.mid(dot).toLower();
        if (extension == QStringLiteral(".spw") || extension == QStringLiteral(".json")) return chosen;
        return chosen.left(dot) + QStringLiteral(".spw");
    }
    return chosen + QStringLiteral(".spw");
}

core::Json detail::default_show_mode_section() {
    return Json(project_io::default_show_mode_section());
}

core::Json detail::default_remote_section() {
    core::JsonObject record = project_io::default_remote_section();
    record.set("nic_name", "");
    record.set("bind_ip", "");
    return Json(std::move(record));
}

// The session fixtures go first, so the catalogs are reloaded without the definitions the last
// show brought along. The empty project must be in place before follow_replaced_project, which
// syncs the UI from it.
void ProjectSync::new_project(const QString& leave_source) {
    core::fixture_catalog::clear_session_fixtures();
    reload_fixture_catalogs();
    _parts.project = project_io::Project::new_empty();
    follow_replaced_project(detail::default_show_mode_section(), detail::default_remote_section(),
                            leave_source);
}

void ProjectSync::choose_and_open(const QString& leave_source) {
    const QString chosen = _files.dialogs.get_open_file_name(QStringLiteral("Open Project"), QDir::homePath(),
                                                             QString::fromLatin1(PROJECT_FILTER));
    // An empty name means the dialog was cancelled, and the open show stays as it is.
    if (chosen.isEmpty()) return;
    const core::file_names::ChosenPath file = core::file_names::path_of_chosen(chosen);
    // With several candidates there is no telling which file was meant, so none is opened and the
    // user gets the reason.
    if (file.ambiguous) {
        const QString text = about_file(file.path, QString::fromLatin1(AMBIGUOUS_NAME));
        LOG.error("Failed to open project: {}", text.toStdString());
        show_error(QStringLiteral("Open error"), text);
        return;
    }
    open(file.path, leave_source);
}

// Works in two stages. Reading goes into a local project, so a file that cannot be read leaves the
// open show untouched; only then is the show replaced, and a failure in that stage puts the
// earlier one back.
void ProjectSync::open(const std::filesystem::path& chosen, const QString& leave_source) {
    project_io::Project loaded;
    ProjectEntriesRead entries;
    try {
        loaded = project_io::Project::load(chosen);
        entries = leave_out_unreadable_entries(loaded);
    } catch (...) {
        // The log says what the alert says: the file and what is wrong with it, in words.
        const QString text = open_failure_text(chosen, std::current_exception());
        LOG.error("Failed to open project: {}", text.toStdString());
        show_error(QStringLiteral("Open error"), text);
        return;
    }
    const QString file_name = core::file_names::shown_name(chosen.filename());
    const QStringList entry_notes = entry_warnings(entries, file_name);
    // Logged before the install, so the notes are in the log even if the show is then refused. The
    // user sees them only in the report after a successful load.
    for (const QString& note : entry_notes) LOG.warning("Project entry: {}", note.toStdString());

    // Whatever the new show cannot take, the one open before it goes on as it was.
    project_io::Project previous = _parts.project;
    try {
        install_project(std::move(loaded), leave_source);
    } catch (...) {
        // Worded before the restore is tried: inside the inner handler the current exception would
        // be the restore's own, and the alert has to tell why the chosen file failed.
        const QString text = open_failure_text(chosen, std::current_exception());
        LOG.log_caught(core::log::Level::Error, "Failed to open project: {}", text.toStdString());
        try {
            // The failed install may have replaced the project, the session fixtures and the
            // catalogs already, so the whole install runs again with the copy instead of just
            // assigning the project. If that throws too, an empty project takes its place.
            install_project(std::move(previous), leave_source);
        } catch (...) {
            LOG.log_caught(core::log::Level::Error,
                           "The show open before could not be restored; a new one is open");
            new_project(leave_source);
        }
        show_error(QStringLiteral("Open error"), text);
        return;
    }
    LOG.info("Project loaded: {}", core::file_names::shown_utf8(chosen));
    // Failing to remember the file is reported through the hook only; the project is open by then
    // and stays open.
    if (const auto failure = core::start_preferences::remember_last_project(chosen))
        _hooks.start_preferences_not_saved(*failure);

    // load_checks reads the installed project, so it can run only after install_project. The entry
    // notes come first in the list.
    const QStringList warnings = entry_notes + load_checks();
    if (warnings.isEmpty()) return;
    QStringList lines;
    for (const QString& warning : warnings) lines << QStringLiteral("\u2022 ") + warning;
    const QString body = lines.join(QStringLiteral("\n\n"));
    // The bridge is the timer's context object, so the call is dropped if the bridge is destroyed
    // during the delay. The text is captured by value because this function has returned by the
    // time the alert shows.
    QTimer::singleShot(LOAD_REPORT_DELAY_MS, &_parts.runtime_bridge, [bridge = &_parts.runtime_bridge, body] {
        bridge->show_alert(QStringLiteral("Project loaded with issues"), body, QStringLiteral("warning"));
    });
}

// Puts a loaded project in place, in a fixed order: the project, then its embedded fixtures, then
// the catalogs that are reloaded with them, and last everything that follows from the show. It may
// throw halfway; open() handles that.
void ProjectSync::install_project(project_io::Project project, const QString& leave_source) {
    _parts.project = std::move(project);
    const Json library = _parts.project.get_section("fixture_library");
    // A section that is not an array counts as an empty library, so a damaged or absent one does
    // not stop the load.
    core::fixture_catalog::set_session_fixtures(library.is_array() ? library : Json::array());
    reload_fixture_catalogs();
    const Json show_mode = _parts.project.get_section("show_mode");
    const Json remote = _parts.project.get_section("remote");
    // A section that is missing, not an object or an empty object is replaced by the defaults, so
    // what follows gets a filled record.
    follow_replaced_project(
        show_mode.is_object() && !show_mode.as_object().empty() ? show_mode
                                                                : detail::default_show_mode_section(),
        remote.is_object() && !remote.as_object().empty() ? remote : detail::default_remote_section(),
        leave_source);
}

// The shared end of new_project and install_project. Both must have set the project and reloaded
// the fixture catalogs before calling it.
void ProjectSync::follow_replaced_project(const Json& show_mode, const Json& remote,
                                          const QString& leave_source) {
    // What the old show's channels held while live goes with it: a project that opens live holds
    // what it writes itself.
    _parts.dmx_engine.set_show_mode(dmx::engine::ShowModeInput{});
    _hooks.adopt_show_mode(show_mode, leave_source);
    _parts.remote.set_config(remote);
    sync_ui_from_project(true, tracking::ProjectLoad::OtherProject);
    // Comes after the UI sync, so that section writes the sync causes are dropped from the pending
    // edits and become part of the saved state, and the new show does not begin with something to
    // undo.
    _parts.undo.reset();
    _hooks.update_window_title();
    _hooks.go_home();
}

QStringList ProjectSync::load_checks() const {
    return project_load_checks(_parts.project, _files.ipv4_nics, _files.midi_input_ports);
}

// Returns true only once the file is written. A project without a path has no file to write to and
// takes the save_as route, where a cancelled dialog also gives false.
bool ProjectSync::save() {
    project_io::Project& project = _parts.project;
    if (!project.path()) return save_as();
    // The flush comes before the embedding, which reads the patch section from the project, and
    // both come before the write so the file holds their results.
    flush_home_sections(true);
    embed_fixture_library();
    try {
        project.save();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        LOG.log_caught(core::log::Level::Error, "Failed to save project: {}", native(*project.path()));
        show_error(QStringLiteral("Save error"), save_failure_text(*project.path(), failure));
        return false;
    }
    // Only after a successful write: this state is what a later undo or redo is compared with to
    // decide whether the project is clean again.
    _parts.undo.mark_saved();
    _hooks.update_app_state();
    LOG.info("Project saved: {}", native(*project.path()));
    // The file is already saved here, so a failure to remember it does not change the result.
    if (const auto failure = core::start_preferences::remember_last_project(*project.path()))
        _hooks.start_preferences_not_saved(*failure);
    return true;
}

bool ProjectSync::save_as() {
    const QString chosen = _files.dialogs.get_save_file_name(
        QStringLiteral("Save Project As"), QDir(QDir::homePath()).filePath(QStringLiteral("project.spw")),
        QString::fromLatin1(PROJECT_FILTER));
    if (chosen.isEmpty()) return false;
    // The extension is settled before the name is turned into a path, so the check for ambiguous
    // names looks at the file that would really be written.
    const core::file_names::ChosenPath file =
        core::file_names::path_of_chosen(detail::save_as_target(chosen));
    if (file.ambiguous) {
        LOG.error("Failed to save project as: {}", native(file.path));
        show_error(QStringLiteral("Save As error"),
                   about_file(file.path, QString::fromLatin1(AMBIGUOUS_NAME)));
        return false;
    }
    // Done only after the dialog has given a usable name, so cancelling leaves the project's
    // sections as they were.
    flush_home_sections(true);
    embed_fixture_library();
    const std::filesystem::path& target = file.path;
    try {
        _parts.project.save(target);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        LOG.log_caught(core::log::Level::Error, "Failed to save project as: {}", native(target));
        // The project still belongs to the file it came from (Project::save adopts a path only
        // once it is written), so the title and the next Save keep meaning that file.
        show_error(QStringLiteral("Save As error"), save_failure_text(target, failure));
        return false;
    }
    _parts.undo.mark_saved();
    _hooks.update_app_state();
    LOG.info("Project saved as: {}", native(target));
    if (const auto failure = core::start_preferences::remember_last_project(target))
        _hooks.start_preferences_not_saved(*failure);
    return true;
}

// Stores the definitions of the fixture types the patch uses, so that install_project can offer
// them as session fixtures when the file is opened elsewhere. The section is set on the project
// directly and not through ProjectUndo::write, so saving adds no undo step.
void ProjectSync::embed_fixture_library() {
    const core::fixture_catalog::FixtureCatalog catalog = core::fixture_catalog::build_fixture_catalog();
    JsonArray library;
    for (const dmx::engine::PatchSection::Fixture& fixture :
         dmx::engine::PatchSection::from_json(_parts.project.get_section("patch")).fixtures) {
        const std::string& id = fixture.row.fixture_type_id;
        if (id.empty()) continue;
        // A type the catalog does not know is left out. The whole section is replaced below, so a
        // record from an earlier save does not survive on its own.
        if (const auto record = catalog.find(id)) library.push_back(*record);
    }
    _parts.project.set_section("fixture_library", Json(std::move(library)));
}

void ProjectSync::reload_fixture_catalogs() {
    _parts.dmx_engine.reload_catalog();
    // The panel pointer may be null, and then only the engine reloads.
    if (_parts.home.fixture_info_panel != nullptr) _parts.home.fixture_info_panel->reload_fixture_catalog();
}

void ProjectSync::show_error(const QString& title, const QString& body) {
    _parts.runtime_bridge.show_alert(title, body, QStringLiteral("danger"));
}

void ProjectSync::import_session_fixture(const QString& fixture_type_id) {
    const std::string id = fixture_type_id.toStdString();
    // When there is no such definition the function ends before any catalog is reloaded.
    if (!core::fixture_catalog::save_session_fixture_to_library(id)) {
        _parts.runtime_bridge.show_alert(
            QStringLiteral("Import failed"),
            QStringLiteral("No embedded definition found for '") + fixture_type_id + QStringLiteral("'."),
            QStringLiteral("warning"));
        return;
    }
    // The library has changed, so the catalogs are reloaded before the UI is synced from the
    // project. The show itself is the same one, so no undo reset follows as it does in
    // follow_replaced_project.
    reload_fixture_catalogs();
    store_live_tracking();  // the reload takes the page's tracking from the project
    sync_ui_from_project();
    _parts.runtime_bridge.show_alert(
        QStringLiteral("Fixture imported"),
        QStringLiteral("'") + fixture_type_id + QStringLiteral("' has been added to your fixture library."),
        QStringLiteral("info"));
}

}  // namespace spotwright::workspace
