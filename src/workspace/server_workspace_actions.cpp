// The main window and the commands it calls: engine and window, title, navigation, the secondary
// windows, the folders, the dialog helpers and the settings close.
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <filesystem>
#include <stdexcept>

#include "core/app_paths.h"
#include "core/log/log.h"
#include "core/log_config.h"
#include "core/product_identity.h"
#include "core/update/update_manager.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/pages/about_host.h"
#include "ui/qml_shell/pages/fixture_builder_host.h"
#include "ui/qml_shell/pages/intensity_masks_host.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/update_center_host.h"
#include "workspace/server_workspace.h"

namespace spotwright::workspace {

using ui::qml_shell::context_object;
using ui::qml_shell::ExternalMappingsBridge;

namespace {

// Creates the QML engine, hands the page its context objects, and carries out the commands that
// come back from it. Most commands forward to a bridge or a page host. The main window is not
// stored: window() looks it up among the engine's root objects, so the code that needs it copes
// with null. Questions to the user do not block. The rest of such a command travels in a callback,
// and the asking method returns before the answer.
auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

// Creates the folder and its missing parents first, so there is something to open on a first run.
// An existing folder is left as it is. A creation failure throws std::filesystem::filesystem_error
// to the caller.
void open_folder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

// Merges by name: a known name keeps its place and takes the new value, a new one goes to the end.
// With a=1, b=2 in `into` and b=3, c=4 in `from`, the result is a=1, b=3, c=4.
void append(ContextProperties& into, const ContextProperties& from) {
    for (const auto& [name, value] : from) {
        auto it =
            std::find_if(into.begin(), into.end(), [&](const auto& entry) { return entry.first == name; });
        if (it != into.end()) {
            it->second = value;
        } else {
            into.emplace_back(name, value);
        }
    }
}

}  // namespace

// The order matters: the context properties must be set before the page loads, or its first
// bindings would not find them, and the title needs the root window that loading creates. Throws
// when the page does not load. The returned pointer stays owned by _engine.
QmlAppEngine* ServerQmlWorkspace::build_engine() {
    _engine = std::make_unique<QmlAppEngine>();
    _publish_context_properties();
    if (!_engine->load_page(QString::fromLatin1(MAIN_WINDOW_PAGE)))
        throw std::runtime_error("Failed to load ServerWindow.qml");
    _update_window_title();
    _schedule_release_runtime_boot();
    // Any focus change may alter the answer of toolWindowFocused(), so each one raises the
    // notification. UniqueConnection keeps a second build_engine() from connecting it twice.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this,
            &ServerQmlWorkspace::toolWindowFocusedChanged, Qt::UniqueConnection);
    return _engine.get();
}

// True only for a tool window that belongs to the main window. It is false when no window of the
// application has the focus, when the main window does not exist, and when the main window itself
// is focused.
bool ServerQmlWorkspace::toolWindowFocused() const {
    const QWindow* focus = QGuiApplication::focusWindow();
    const QWindow* main_window = window();
    // The window types share bits, so the type is masked out and compared whole. A plain bit test
    // for Qt::Tool would also match an ordinary dialog.
    return focus && main_window && focus != main_window &&
           (focus->flags() & Qt::WindowType_Mask) == Qt::Tool && focus->transientParent() == main_window;
}

// Null before the engine exists, while no page is loaded, or when the first root object is not a
// window. Later root objects are not looked at.
QWindow* ServerQmlWorkspace::window() const {
    if (!_engine) return nullptr;
    const QList<QObject*> roots = _engine->engine()->rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QWindow*>(roots.constFirst());
}

void ServerQmlWorkspace::raise_and_activate() {
    QWindow* main_window = window();
    if (main_window == nullptr) return;
    LOG.info("Bringing the main window to the front");
    // A hidden window must be shown before it can be raised. requestActivate() is only a request,
    // which the window system may decline.
    main_window->show();
    main_window->raise();
    main_window->requestActivate();
}

void ServerQmlWorkspace::_publish_context_properties() {
    if (!_engine) return;
    _engine->set_context_properties(context_properties());
}

// Collects the workspace's own objects, then the home page's, then those of the shell and the
// fixture builder. The last two go through append(), so a name they share with an earlier entry
// replaces its value instead of adding a second entry.
ContextProperties ServerQmlWorkspace::context_properties() const {
    ContextProperties props{
        {QStringLiteral("serverWorkspaceBridge"), context_object(_workspace_bridge)},
        {QStringLiteral("serverWorkspaceActions"), context_object(const_cast<ServerQmlWorkspace*>(this))},
        {QStringLiteral("serverRuntimeBridge"), context_object(_runtime_bridge)},
    };
    // The home page's six objects, in its order.
    for (const auto& [name, object] : home->qml_context_properties())
        props.emplace_back(name, context_object(object));
    append(props, shell->context_properties());
    append(props, fixture_builder->context_properties());
    return props;
}

// Builds the public name, then the file name, then a star for unsaved changes, for example "<name>
// - tour.spw *". A project without a path shows no file name. Does nothing while there is no
// window, so it may be called early.
void ServerQmlWorkspace::_update_window_title() {
    QWindow* main_window = window();
    if (main_window == nullptr) return;
    QString title = QString::fromLatin1(core::product_identity::APP_PUBLIC_NAME);
    if (project.path())
        title += QStringLiteral(" - ") + QString::fromStdString(project.path()->filename().string());
    if (project.dirty()) title += QStringLiteral(" *");
    if (main_window->title() != title) main_window->setTitle(title);
}

// Copies the project's name, its dirty flag and the show mode to the shell, then renews the title,
// so callers need no separate title update.
void ServerQmlWorkspace::_update_app_state() {
    ui::qml_shell::AppStateBridge* app_state = shell->app_state_bridge();
    app_state->set_project_name(project.path() ? QString::fromStdString(project.path()->filename().string())
                                               : QString());
    app_state->set_project_dirty(project.dirty());
    const core::Json* enabled = _show_mode_cfg.find("enabled");
    QString mode;
    // The mode stays empty unless "enabled" is a real boolean true. With enabled true and mode
    // "merge" the shell gets "merge"; with enabled true and no string mode it gets "standalone".
    if (enabled != nullptr && enabled->is_bool() && enabled->as_bool()) {
        const core::Json* stored = _show_mode_cfg.find("mode");
        mode = stored != nullptr && stored->is_string() ? QString::fromStdString(stored->as_string())
                                                        : QStringLiteral("standalone");
    }
    app_state->set_show_mode(mode);
    _update_window_title();
}

void ServerQmlWorkspace::_schedule_release_runtime_boot() {
    if (!_release_config.automatic_update_checks || !_release_config.updates_configured()) return;
    // The update manager is the timer's context object, so the pending check is dropped if the
    // manager is destroyed before the delay ends.
    QTimer::singleShot(STARTUP_UPDATE_CHECK_DELAY_MS, _update_manager, &core::UpdateManager::startupCheck);
}

void ServerQmlWorkspace::_go_home() {
    _workspace_bridge->goHome();
}
void ServerQmlWorkspace::goHome() {
    _go_home();
}

void ServerQmlWorkspace::openNetwork() {
    _workspace_bridge->openSetup(QStringLiteral("network"));
}
void ServerQmlWorkspace::openPatch() {
    _workspace_bridge->openSetup(QStringLiteral("patch"));
}
void ServerQmlWorkspace::openVideoFeed() {
    _workspace_bridge->openSetup(QStringLiteral("video"));
}
void ServerQmlWorkspace::openRemoteSettings() {
    _workspace_bridge->openSetup(QStringLiteral("remote"));
}
void ServerQmlWorkspace::openMidiRemotes() {
    _workspace_bridge->openSetup(QStringLiteral("midi"));
}
void ServerQmlWorkspace::openDmxRemotes() {
    _workspace_bridge->openSetup(QStringLiteral("dmx"));
}
void ServerQmlWorkspace::openFixtureBuilder() {
    _workspace_bridge->openFixtureBuilder();
}

void ServerQmlWorkspace::openCalibration() {
    home->show_calibration_dialog();
}

void ServerQmlWorkspace::editCanvasLayout() {
    // Home is brought up first, so the layout edit begins on the page it belongs to.
    _workspace_bridge->goHome();
    home->enter_layout_edit();
}

void ServerQmlWorkspace::openIntensityMasks() {
    // `masks` points into this section, so the section is kept in a local until the list has been
    // read.
    const core::Json section = project.get_section("intensity_masks");
    const core::Json* masks = section.find("masks");
    std::vector<core::IntensityMask> list = core::masks_from_json(masks != nullptr ? *masks : core::Json());
    // The backup is copied before the list is moved into the dialog, and so holds the masks as
    // they were on opening.
    _masks_backup = list;
    _masks_dlg_qml->set_masks(std::move(list));
    _masks_dlg_qml->show();
    _masks_dlg_qml->raise_();
    _masks_dlg_qml->activateWindow();
}

void ServerQmlWorkspace::openFixtureFolder() {
    open_folder(core::app_paths::get_user_fixtures_dir());
}

void ServerQmlWorkspace::openLogFolder() {
    std::filesystem::path folder;
    try {
        folder = core::log_config::get_log_dir();
    } catch (const std::runtime_error&) {
        _show_info(QStringLiteral("No Logs"), QStringLiteral("Logging has not been initialised."));
        return;
    }
    // Outside the try on purpose: a filesystem_error is also a runtime_error, and a folder that
    // cannot be created would otherwise be reported as logging not initialised.
    open_folder(folder);
}

void ServerQmlWorkspace::showAbout() {
    _about_qml->show_about();
}
void ServerQmlWorkspace::showUpdateCenter() {
    _update_center_qml->show_center();
}

void ServerQmlWorkspace::checkForUpdates() {
    _update_center_qml->show_center();
    _update_manager->manualCheck();
}

bool ServerQmlWorkspace::canEditCanvasLayout() const {
    try {
        return home->has_renderable_feeds();
    } catch (...) {
        // Any failure while asking the home page counts as "no", so the caller gets a plain answer
        // and no exception.
        return false;
    }
}

void ServerQmlWorkspace::_show_error(const QString& title, const QString& body) {
    _runtime_bridge->show_alert(title, body, QStringLiteral("danger"));
}

void ServerQmlWorkspace::_show_info(const QString& title, const QString& body) {
    _runtime_bridge->show_alert(title, body, QStringLiteral("info"));
}

// Returns true when on_continue has already run, and false when the question has been put. False
// is therefore not a refusal: on_continue may still run later. The callbacks hold their own copies
// of it, because the parameter is gone by the time the user answers.
bool ServerQmlWorkspace::_confirm_discard_if_dirty(std::function<void()> on_continue) {
    if (!project.dirty()) {
        on_continue();
        return true;
    }
    _runtime_bridge->request_choice(
        QStringLiteral("Unsaved Changes"),
        QStringLiteral("You have unsaved changes. Do you want to save them before continuing?"),
        QStringLiteral("Save"), QStringLiteral("Discard"),
        // Discard loses the work: the one answer drawn red.
        {.severity = QStringLiteral("danger"),
         .on_accept =
             [this, on_continue] {
                 // A save that returns false stops here, so the command does not go on to replace
                 // unsaved work.
                 if (_sync->save()) on_continue();
             },
         .on_alternate = on_continue});
    return false;
}

// A bridge that does not exist counts as having no conflicts. The order is fixed, and the
// question's text uses it.
QStringList ServerQmlWorkspace::_settings_conflict_pages() const {
    QStringList pages;
    if (shell->network_bridge() && shell->network_bridge()->hasConflicts())
        pages << QStringLiteral("Network");
    if (shell->patch_bridge() && shell->patch_bridge()->hasConflicts()) pages << QStringLiteral("Patch");
    return pages;
}

void ServerQmlWorkspace::requestSettingsClose() {
    const QStringList pages = _settings_conflict_pages();
    if (pages.isEmpty()) {
        _close_settings();
        return;
    }
    // The verb follows the count: "Patch has conflicts" for one page, "Network and Patch have
    // conflicts" for two.
    const QString body = pages.join(QStringLiteral(" and ")) +
                         (pages.size() == 1 ? QStringLiteral(" has") : QStringLiteral(" have")) +
                         QStringLiteral(
                             " conflicts that were not saved.\n\n"
                             "Discard changes and close anyway, or stay to resolve them.");
    _runtime_bridge->request_confirm(QStringLiteral("Unresolved Conflicts"), body,
                                     // It drops the pages' edits: drawn red.
                                     {.confirm_label = QStringLiteral("Discard and Close"),
                                      .severity = QStringLiteral("danger"),
                                      .on_accept = [this] { _close_settings(); }});
}

// Saves pages before leaving them, and goes home last. Reached directly when no page has
// conflicts, otherwise only after the user confirms.
void ServerQmlWorkspace::_close_settings() {
    _save_clean_settings_pages();
    try {
        if (ExternalMappingsBridge* ext = shell->ext_bridge()) ext->prepare_close();
    } catch (...) {
        // A failure here is only logged at debug level, so it cannot keep the settings from
        // closing.
        LOG.log_caught(core::log::Level::Debug, "ExternalMappings prepare_close failed");
    }
    _go_home();
}

}  // namespace spotwright::workspace
