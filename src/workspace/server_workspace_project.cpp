// The project file commands: new, open, save and save as, the embedded fixture library and the
// import of an embedded fixture type into the user library.
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <exception>
#include <filesystem>

#include "core/fixture_catalog.h"
#include "core/log.h"
#include "core/start_preferences.h"
#include "ui/home/home_page.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace/server_workspace.h"

namespace spotwright::workspace {

using core::Json;
using core::JsonArray;

namespace {

// Replaces the current project with an empty or loaded one and writes it back to disk. New and
// open first pass the unsaved-changes question, then renew the session fixtures, the show-mode
// record and the remote settings, sync the interface and reset the undo history. Saving runs the
// other way: the home page's state is flushed into the project and the used fixture types are
// embedded before the file is written. Only a successful write marks the project as saved.
auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

std::filesystem::path to_path(const QString& text) {
    return std::filesystem::path(text.toStdString());
}

std::string native(const std::filesystem::path& path) {
    return QDir::toNativeSeparators(QString::fromStdString(path.string())).toStdString();
}

// Rethrows the stored exception to reach its text, which lets callers catch everything in one
// handler. The pointer must not be null. Something thrown that is not a std::exception gets a
// fixed text.
QString failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

QString detail::save_as_target(const QString& chosen) {
    // Both separators are looked for, and the later one wins. With neither present this is -1.
    const qsizetype slash =
        std::max(chosen.lastIndexOf(QLatin1Char('/')), chosen.lastIndexOf(QLatin1Char('\\')));
    // The dot counts only inside the file name. In "/a.b/show" the dot is at 2 and the slash at 4,
    // so there is no extension and the result is "/a.b/show.spw".
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    // A dot that opens the name (".spw") is no extension.
    const bool has_extension = dot > slash + 1;
    if (has_extension) {
        const QString extension = chosen.mid(dot).toLower();
        // The comparison ignores case, but the name is returned as typed: "TOUR.JSON" stays
        // unchanged. Any other extension is replaced, so "tour.txt" becomes "tour.spw".
        if (extension == QStringLiteral(".spw") || extension == QStringLiteral(".json")) return chosen;
        return chosen.left(dot) + QStringLiteral(".spw");
    }
    return chosen + QStringLiteral(".spw");
}

// True means the command ran at once, false that the user is being asked first.
bool ServerQmlWorkspace::fileNew() {
    return _confirm_discard_if_dirty([this] { _do_file_new(); });
}

// True says only that the open step ran. It is also true when the user closed the file dialog
// without choosing.
bool ServerQmlWorkspace::fileOpen() {
    return _confirm_discard_if_dirty([this] { _do_file_open(); });
}

void ServerQmlWorkspace::_do_file_new() {
    // The old session fixtures go before the catalogues reload, otherwise the reload would still
    // find them.
    core::fixture_catalog::clear_session_fixtures();
    _reload_fixture_catalogs();
    project = project_io::Project::new_empty();
    // The show-mode record, the remote settings and the release flag are held outside the project
    // object, so replacing the project does not reset them.
    _show_mode_cfg = detail::default_show_mode_section();
    _remote->set_config(detail::default_remote_section());
    _release_control = false;
    _sync_ui_from_project(true);
    // Reset after the sync, so that nothing recorded while the interface was being filled stays in
    // the history of the new project.
    _undo->reset();
    _update_window_title();
    _go_home();
}

void ServerQmlWorkspace::_do_file_open() {
    const QString chosen = _services.dialogs.get_open_file_name(QStringLiteral("Open Project"),
                                                                QDir::homePath(), _project_filter());
    if (chosen.isEmpty()) return;
    _open_project_file(chosen);
}

bool ServerQmlWorkspace::open_project_file(const QString& path) {
    // The path is captured by value, because the answer may come after the caller's string is
    // gone.
    return _confirm_discard_if_dirty([this, path] { _open_project_file(path); });
}

void ServerQmlWorkspace::_open_project_file(const QString& chosen) {
    project_io::Project loaded;
    try {
        // Loads into a local first. If reading fails, the current project, its fixtures and its
        // undo history are still untouched.
        loaded = project_io::Project::load(to_path(chosen));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        LOG.log_exc(core::log::Level::Error, "Failed to open project: {}", chosen.toStdString());
        _show_error(QStringLiteral("Open error"), failure_text(failure));
        return;
    }
    project = std::move(loaded);
    const Json library = project.get_section("fixture_library");
    // The embedded types must be in place before the catalogues reload. A library that is not an
    // array is passed on as an empty one.
    core::fixture_catalog::set_session_fixtures(library.is_array() ? library : Json::array());
    _reload_fixture_catalogs();
    const Json show_mode = project.get_section("show_mode");
    // An empty object is treated like a missing section and gets the defaults. The remote settings
    // below follow the same rule.
    _show_mode_cfg = show_mode.is_object() && !show_mode.as_object().empty()
                         ? show_mode
                         : detail::default_show_mode_section();
    const Json remote = project.get_section("remote");
    _remote->set_config(remote.is_object() && !remote.as_object().empty() ? remote
                                                                          : detail::default_remote_section());
    _release_control = false;
    _sync_ui_from_project(true);
    _undo->reset();
    _update_window_title();
    _go_home();
    LOG.info("Project loaded: {}", chosen.toStdString());
    core::start_preferences::remember_last_project(to_path(chosen));

    // Warnings do not undo the load: by now the project is open and remembered as the last one.
    const QStringList warnings = _validate_project_on_load();
    if (warnings.isEmpty()) return;
    QStringList lines;
    for (const QString& warning : warnings) lines << QStringLiteral("\u2022 ") + warning;
    const QString body = lines.join(QStringLiteral("\n\n"));
    // The report comes after a delay, once this method has returned. The bridge is the timer's
    // context, so the report is dropped if the bridge is destroyed first, and the text is copied
    // into the callback.
    QTimer::singleShot(LOAD_REPORT_DELAY_MS, _runtime_bridge, [bridge = _runtime_bridge, body] {
        bridge->show_alert(QStringLiteral("Project loaded with issues"), body, QStringLiteral("warning"));
    });
}

// Returns true only once the file is written. A project that has no path yet goes through the save
// dialog.
bool ServerQmlWorkspace::fileSave() {
    if (!project.path()) return fileSaveAs();
    // The flush must precede the embedding, which reads the patch section from the project.
    _flush_home_sections(true);
    _embed_fixture_library();
    try {
        project.save();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        LOG.log_exc(core::log::Level::Error, "Failed to save project: {}", native(*project.path()));
        _show_error(QStringLiteral("Save error"), failure_text(failure));
        return false;
    }
    // Reached only after a successful write, so a failed save does not mark the changes as saved.
    // The interface state is updated afterwards to show the new dirty flag.
    _undo->mark_saved();
    _update_app_state();
    LOG.info("Project saved: {}", native(*project.path()));
    core::start_preferences::remember_last_project(*project.path());
    return true;
}

bool ServerQmlWorkspace::fileSaveAs() {
    const QString chosen = _services.dialogs.get_save_file_name(QStringLiteral("Save Project As"),
                                                                _suggest_default_path(), _project_filter());
    // Cancelling returns before anything is flushed or embedded.
    if (chosen.isEmpty()) return false;
    _flush_home_sections(true);
    _embed_fixture_library();
    const std::filesystem::path target = to_path(detail::save_as_target(chosen));
    try {
        project.save(target);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        LOG.log_exc(core::log::Level::Error, "Failed to save project as: {}", native(target));
        _show_error(QStringLiteral("Save As error"), failure_text(failure));
        return false;
    }
    _undo->mark_saved();
    _update_app_state();
    LOG.info("Project saved as: {}", native(target));
    core::start_preferences::remember_last_project(target);
    return true;
}

// Collects the catalogue records of the types the patch uses, so the file carries its own
// definitions. The section is replaced as a whole, and a type the catalogue does not know is left
// out.
void ServerQmlWorkspace::_embed_fixture_library() {
    const core::fixture_catalog::FixtureCatalog catalog = core::fixture_catalog::build_fixture_catalog();
    JsonArray library;
    const Json patch = project.get_section("patch");
    const Json* fixtures = patch.find("fixtures");
    if (fixtures != nullptr && fixtures->is_array()) {
        for (const Json& row : fixtures->as_array()) {
            const Json* type_id = row.find("fixture_type_id");
            if (type_id == nullptr || type_id->is_null()) continue;
            // An id that is not a string is looked up by its JSON text, so the number 42 becomes
            // "42".
            const std::string id = type_id->is_string() ? type_id->as_string() : core::dump_json(*type_id);
            if (id.empty()) continue;
            if (const auto record = catalog.find(id)) library.push_back(*record);
        }
    }
    project.set_section("fixture_library", Json(std::move(library)));
}

void ServerQmlWorkspace::_reload_fixture_catalogs() {
    dmx_engine->reload_catalog();
    // The panel may not exist, while the engine's catalogue is reloaded in any case.
    if (home->fixture_info_panel != nullptr) home->fixture_info_panel->reload_fixture_catalog();
}

QString ServerQmlWorkspace::_suggest_default_path() const {
    return QDir(QDir::homePath()).filePath(QStringLiteral("project.spw"));
}

void ServerQmlWorkspace::importSessionFixtureToLibrary(const QString& fixture_type_id) {
    const std::string id = fixture_type_id.toStdString();
    // On failure only the alert is shown: no catalogue is reloaded and the interface is not
    // synced.
    if (!core::fixture_catalog::save_session_fixture_to_library(id)) {
        _runtime_bridge->show_alert(
            QStringLiteral("Import failed"),
            QStringLiteral("No embedded definition found for '") + fixture_type_id + QStringLiteral("'."),
            QStringLiteral("warning"));
        return;
    }
    // The catalogues reload before the sync, so the interface is filled from definitions that
    // include the imported type.
    _reload_fixture_catalogs();
    _sync_ui_from_project();
    _show_info(
        QStringLiteral("Fixture imported"),
        QStringLiteral("'") + fixture_type_id + QStringLiteral("' has been added to your fixture library."));
}

}  // namespace spotwright::workspace
