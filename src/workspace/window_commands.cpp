/*
 * Carries out the main window's commands by calling the parts it was given; its own state is those
 * references, the service functions and one backup of the intensity masks. Commands that replace
 * the open project hand a closure to ask_before_leaving, so the replacement may run before the
 * command returns or after the user has answered. Log and folder commands report through the
 * runtime bridge's alerts. Title and top bar are recomputed from the project on each call to
 * update_app_state or update_window_title, so callers must call one of them after the project's
 * path or dirty mark changes.
 */
#include "workspace/window_commands.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "core/app_paths.h"
#include "core/file_names.h"
#include "core/log/log.h"
#include "core/log/log_export.h"
#include "core/log_config.h"
#include "core/product_identity.h"
#include "core/update/update_manager.h"
#include "project_io/project.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/pages/about_host.h"
#include "ui/qml_shell/pages/intensity_masks_host.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/update_center_host.h"
#include "workspace/dmx_switches.h"
#include "workspace/workspace_logger.h"

namespace spotwright::workspace {

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

// A folder that is already there is left as it is; a missing one is made first, so that the file
// manager has something to open. Failure to create it throws std::filesystem::filesystem_error to
// the caller.
void open_folder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

}  // namespace

WindowCommands::WindowCommands(WindowCommandsParts parts, WindowCommandsServices services, QObject* parent)
    : QObject(parent), _parts(parts), _services(std::move(services)) {
    // Both outcomes of the masks window are connected once here and not on each opening, which
    // would stack up handlers and apply one result several times.
    connect(&_parts.masks, &ui::qml_shell::QmlIntensityMasksHost::rejected, this, [this] {
        // Empty until open_intensity_masks has run once. The backup is not cleared afterwards; the
        // next opening overwrites it.
        if (_masks_backup) _parts.home.canvas_surface()->set_intensity_masks(*_masks_backup);
    });
    connect(&_parts.masks, &ui::qml_shell::QmlIntensityMasksHost::accepted, this,
            [this] { _parts.sync.on_masks_accepted(_parts.masks.result_masks()); });
}

bool WindowCommands::file_new() {
    const Leave leave = leaves::new_project();
    // The closure takes its own copy of the source, because `leave` is a local and the closure may
    // run after this function has returned.
    return _services.ask_before_leaving(leave,
                                        [this, source = leave.source] { _parts.sync.new_project(source); });
}

bool WindowCommands::file_open() {
    const Leave leave = leaves::open();
    return _services.ask_before_leaving(
        leave, [this, source = leave.source] { _parts.sync.choose_and_open(source); });
}

bool WindowCommands::open_project_file(const std::filesystem::path& path) {
    const Leave leave = leaves::open();
    // `path` is captured by value for the same reason as the source: the caller's reference may be
    // gone by the time the question is answered.
    return _services.ask_before_leaving(
        leave, [this, path, source = leave.source] { _parts.sync.open(path, source); });
}

bool WindowCommands::open_handed_over_project(const std::filesystem::path& path) {
    // Only the file name goes into the question; the full path goes to the open itself.
    const Leave leave = leaves::second_start(core::file_names::shown_name(path.filename()));
    return _services.ask_before_leaving(
        leave, [this, path, source = leave.source] { _parts.sync.open(path, source); });
}

void WindowCommands::go_home() {
    _parts.workspace_bridge.goHome();
}

void WindowCommands::open_setup(const QString& page) {
    _parts.workspace_bridge.openSetup(page);
}

void WindowCommands::open_fixture_builder() {
    _parts.workspace_bridge.openFixtureBuilder();
}

void WindowCommands::open_calibration() {
    _parts.home.show_calibration_dialog();
}

void WindowCommands::edit_canvas_layout() {
    // The view is switched first, so that layout editing starts with the home view in front.
    _parts.workspace_bridge.goHome();
    _parts.home.enter_layout_edit();
}

bool WindowCommands::can_edit_canvas_layout() const {
    try {
        return _parts.home.has_renderable_feeds();
    } catch (...) {
        // An exception from the feed query counts as "no", so code that only wants to know whether
        // to enable the action never has to handle one.
        return false;
    }
}

void WindowCommands::open_intensity_masks() {
    const core::Json section = _parts.project.get_section("intensity_masks");
    const core::Json* masks = section.find("masks");
    // A section without "masks" yields a null pointer, so a default-constructed Json stands in for
    // it.
    std::vector<core::IntensityMask> list = core::masks_from_json(masks != nullptr ? *masks : core::Json());
    // Copied before the list is moved into the window below; after the move `list` no longer holds
    // the masks.
    _masks_backup = list;
    _parts.masks.set_masks(std::move(list));
    _parts.masks.show();
    _parts.masks.raise_();
    _parts.masks.activateWindow();
}

void WindowCommands::show_about() {
    _parts.about.show_about();
}

void WindowCommands::show_update_center() {
    _parts.update_center.show_center();
}

void WindowCommands::check_for_updates() {
    _parts.update_center.show_center();
    _parts.update_manager.manualCheck();
}

void WindowCommands::schedule_startup_update_check() {
    const core::release_config::ReleaseConfig& release = _services.release_config;
    if (!release.automatic_update_checks || !release.updates_configured()) return;
    // The update manager is the timer's context object, so the check is dropped if the manager is
    // destroyed during the delay. Each call starts another timer, so this is meant to be called
    // once per start.
    QTimer::singleShot(STARTUP_UPDATE_CHECK_DELAY_MS, &_parts.update_manager,
                       &core::UpdateManager::startupCheck);
}

void WindowCommands::raise_and_activate() {
    QWindow* main_window = _services.window();
    if (main_window == nullptr) return;
    LOG.info("Bringing the main window to the front");
    // Shown first, since a hidden window can be neither raised nor given the focus.
    main_window->show();
    main_window->raise();
    main_window->requestActivate();
}

void WindowCommands::open_fixture_folder() {
    open_folder(core::app_paths::get_user_fixtures_dir());
}

void WindowCommands::open_log_folder() {
    std::filesystem::path folder;
    try {
        folder = core::log_config::get_log_dir();
    } catch (const std::runtime_error&) {
        show_info(QStringLiteral("No Logs"), QStringLiteral("Logging has not been initialised."));
        return;
    }
    // Outside the try on purpose: filesystem_error is itself a std::runtime_error and would be
    // caught above and shown as logging not being initialised.
    open_folder(folder);
}

void WindowCommands::export_logs() {
    std::filesystem::path log_dir;
    try {
        log_dir = core::log_config::get_log_dir();
    } catch (const std::runtime_error&) {
        show_info(QStringLiteral("No Logs"), QStringLiteral("Logging has not been initialised."));
        return;
    }
    // A session whose data disk was full logged in the temporary folder: its log goes too.
    std::vector<std::filesystem::path> places = core::log_config::log_places();
    // Added only when log_places() does not name it already, so that no folder is searched twice.
    if (std::find(places.begin(), places.end(), log_dir) == places.end()) places.push_back(log_dir);
    // Listed before the dialog opens, so the user is not asked for a file name when there is
    // nothing to export.
    const std::vector<std::filesystem::path> files = core::list_session_logs(places);
    if (files.empty()) {
        show_info(QStringLiteral("No Logs"), QStringLiteral("No log files found."));
        return;
    }
    // Fixed-width fields from year down to second make exported archives sort by time, and keep
    // two exports in different seconds from proposing the same name.
    const QString proposed =
        QStringLiteral("spotwright_logs_%1.zip")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = _services.dialogs.get_save_file_name(QStringLiteral("Export Logs"), proposed,
                                                              QStringLiteral("ZIP Files (*.zip)"));
    // An empty path means the dialog was cancelled, which ends the export without an alert.
    if (path.isEmpty()) return;

    // A failed export says so, and never leaves a partial archive at the path.
    try {
        // Only LogExportError is turned into an alert; any other exception passes on to the
        // caller.
        core::write_log_archive(std::filesystem::path(path.toStdString()), files);
    } catch (const core::LogExportError& error) {
        LOG.error("Failed to export logs: {}", error.what());
        _parts.runtime_bridge.show_alert(QStringLiteral("Export error"), QString::fromStdString(error.what()),
                                         QStringLiteral("danger"));
        return;
    }
    show_info(QStringLiteral("Logs Exported"), QStringLiteral("Logs saved to:\n") + path);
}

void WindowCommands::update_window_title() {
    QWindow* main_window = _services.window();
    if (main_window == nullptr) return;
    const project_io::Project& project = _parts.project;
    QString title = QString::fromLatin1(core::product_identity::APP_PUBLIC_NAME);
    // A project never saved has no path and gets no dash: with changes, its title is the product
    // name followed by " *".
    if (project.path())
        title += QStringLiteral(" - ") + core::file_names::shown_name(project.path()->filename());
    if (project.dirty()) title += QStringLiteral(" *");
    // Compared first, so that repeated updates with nothing changed do not touch the native
    // window.
    if (main_window->title() != title) main_window->setTitle(title);
}

void WindowCommands::update_app_state() {
    const project_io::Project& project = _parts.project;
    ui::qml_shell::AppStateBridge* app_state = _parts.shell.app_state_bridge();
    // Without a path the name is set to an empty string and not skipped, otherwise the previous
    // project's name would stay in the top bar.
    app_state->set_project_name(project.path() ? core::file_names::shown_name(project.path()->filename())
                                               : QString());
    app_state->set_project_dirty(project.dirty());
    app_state->set_show_mode(_parts.dmx.live_mode_name());
    update_window_title();
}

void WindowCommands::show_info(const QString& title, const QString& body) {
    _parts.runtime_bridge.show_alert(title, body, QStringLiteral("info"));
}

}  // namespace spotwright::workspace
