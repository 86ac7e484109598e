/*
 * Owns the long-lived parts of the server's main window: the network interface watcher, two
 * bridges for the QML, the video feed manager and the QML engine. The constructor creates all but
 * the engine, which build_engine() makes afterwards, publishing the bridges to it before the page
 * loads. raise_and_activate() does nothing until that page has a root window. shutdown() stops the
 * watcher and then the video side, and leaves the engine and the bridges in place.
 */
#include "ui/qml_shell/server_workspace.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QWindow>
#include <stdexcept>

#include "core/log.h"
#include "core/nic_watcher.h"
#include "core/product_identity.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/engine.h"
#include "video/feed_manager.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.server_workspace");

// Runs one shutdown step and logs whatever it throws, so that a failure does not keep the later
// steps from running.
template <typename Step>
void guarded_step(const char* failure_message, Step&& step) {
    try {
        step();
    } catch (...) {
        LOG.log_exc(core::log::Level::Debug, "{}", failure_message);
    }
}

}  // namespace

ServerQmlWorkspace::ServerQmlWorkspace(QApplication* app, QObject* parent) : QObject(parent), _app(app) {
    _nic_watcher = new core::NicWatcher(this);
    _workspace_bridge = new ServerWorkspaceBridge(QString::fromLatin1(VIEW_HOME),
                                                  QString::fromLatin1(DEFAULT_SETUP_PAGE), this);
    // No flag is known and no switch does anything until the DMX engine and show mode are wired in.
    const auto off = [] { return false; };
    const auto ignore = [](bool) {};
    _runtime_bridge = new ServerRuntimeBridge({.show_mode_getter = off,
                                               .release_getter = off,
                                               .dmx_in_getter = off,
                                               .dmx_out_getter = off,
                                               .on_show_mode_toggled = ignore,
                                               .on_release_toggled = ignore},
                                              this);
    // Started only after both bridges have been built.
    _nic_watcher->start();
    _feed_manager = new video::VideoFeedManager(this);
}

// Members are destroyed before the QObject base deletes its children, so the engine goes while the
// bridges its QML refers to still exist. shutdown() is not called from here.
ServerQmlWorkspace::~ServerQmlWorkspace() = default;

QmlAppEngine* ServerQmlWorkspace::build_engine() {
    // A second call replaces the engine, so a pointer returned earlier must no longer be used.
    _engine = std::make_unique<QmlAppEngine>();
    // Before the load, because the page's bindings are evaluated while it loads and would not find
    // the bridges otherwise.
    _publish_context_properties();
    // When this throws, the engine stays in the member without a usable page, which is why
    // raise_and_activate() also checks the root objects.
    if (!_engine->load_page(QString::fromLatin1(MAIN_WINDOW_PAGE)))
        throw std::runtime_error("Failed to load ServerWindow.qml");
    // constFirst() needs a list that is not empty, so this relies on a successful load having
    // created a root object.
    if (QObject* window = _engine->engine()->rootObjects().constFirst()) {
        window->setProperty("title", QString::fromLatin1(core::product_identity::APP_PUBLIC_NAME));
    }
    return _engine.get();
}

void ServerQmlWorkspace::_publish_context_properties() {
    if (!_engine) return;
    _engine->set_context_properties({
        {QStringLiteral("serverWorkspaceBridge"), context_object(_workspace_bridge)},
        {QStringLiteral("serverRuntimeBridge"), context_object(_runtime_bridge)},
    });
}

void ServerQmlWorkspace::showCrashRecovery() {
    const QString title = QStringLiteral("Crash Recovery");
    const QString confirm_label = QStringLiteral("Export Logs");
    LOG.info("Confirmation requested: {} - {}", title.toStdString(), confirm_label.toStdString());
    // Exporting the logs is the accept action once the log export is wired in; declining does nothing.
    _runtime_bridge->request_confirm(
        title,
        QStringLiteral("Spotwright did not shut down cleanly last time.\n\n"
                       "Would you like to export the log files to send to the developer?"),
        {.confirm_label = confirm_label, .severity = QStringLiteral("warning")});
}

void ServerQmlWorkspace::raise_and_activate() {
    if (!_engine || _engine->engine()->rootObjects().isEmpty()) return;
    // The cast gives null when the root object is not a window, and the call then ends quietly.
    auto* window = qobject_cast<QWindow*>(_engine->engine()->rootObjects().constFirst());
    if (!window) return;
    LOG.info("Bringing the main window to the front");
    // show() covers a hidden window, raise() one behind others, and requestActivate() asks for the
    // keyboard focus, which the platform may refuse.
    window->show();
    window->raise();
    window->requestActivate();
}

void ServerQmlWorkspace::shutdown() {
    // The watcher goes first, so no interface change arrives while the rest winds down.
    guarded_step("Error stopping NicWatcher", [this] {
        if (_nic_watcher) _nic_watcher->stop();
    });
    // Early, so the last detach and cancel calls of the video consumers meet a manager shutting down.
    guarded_step("Error preparing video feed manager shutdown", [this] {
        if (_feed_manager) _feed_manager->prepare_shutdown();
    });
    // Before the DMX engine closes.
    guarded_step("Error shutting down video feed manager", [this] {
        // In a guard of its own, so it runs even when the preparation above has thrown.
        if (_feed_manager) _feed_manager->shutdown_all();
    });
    // Logged even after a failed step, since each guard swallows its error; the failures
    // themselves appear at debug level.
    LOG.info("Server workspace shut down");
}

}  // namespace spotwright::ui::qml_shell
