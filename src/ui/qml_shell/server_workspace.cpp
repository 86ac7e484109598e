#include "ui/qml_shell/server_workspace.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>
#include <QWindow>
#include <stdexcept>

#include "core/log.h"
#include "core/nic_watcher.h"
#include "core/product_identity.h"
#include "ui/qml_shell/registry.h"
#include "video/feed_manager.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.server_workspace");
auto& ENGINE_LOG = core::log::get_logger("ui.qml_shell.engine");

QString pages_dir() {
    return QDir(registry::assets_qml_dir()).absoluteFilePath(QStringLiteral("spotwright/pages"));
}

// Loads one page into the engine; true when it produced a root object.
bool load_page(QQmlApplicationEngine& engine, const QString& path) {
    if (!QFileInfo::exists(path)) {
        ENGINE_LOG.error("QML root not found: {}", path.toStdString());
        return false;
    }
    engine.load(QUrl::fromLocalFile(path));
    const auto roots = engine.rootObjects();
    if (roots.isEmpty()) {
        ENGINE_LOG.error("QmlAppEngine: root failed to load (no root objects)");
        return false;
    }
    ENGINE_LOG.info("QmlAppEngine: root loaded from {} - {} root object(s)",
                    QFileInfo(path).fileName().toStdString(), roots.size());
    return true;
}

template <typename Step>
void guarded(const char* failure_message, Step&& step) {
    try {
        step();
    } catch (...) {
        LOG.log_exc(core::log::Level::Debug, "{}", failure_message);
    }
}

}  // namespace

ServerQmlWorkspace::ServerQmlWorkspace(QApplication* app, QObject* parent) : QObject(parent), _app(app) {
    _nic_watcher = new core::NicWatcher(this);
    _nic_watcher->start();
    _feed_manager = new video::VideoFeedManager(this);
}

ServerQmlWorkspace::~ServerQmlWorkspace() = default;

QQmlApplicationEngine* ServerQmlWorkspace::build_engine() {
    auto* engine = new QQmlApplicationEngine(this);
    _engine = engine;
    registry::configure_engine(*engine);
    engine->rootContext()->setContextProperty(QStringLiteral("uiTypography"), registry::typography_bridge());
    const QString page = QDir(pages_dir()).absoluteFilePath(QString::fromLatin1(MAIN_WINDOW_PAGE));
    if (!load_page(*engine, page)) throw std::runtime_error("Failed to load ServerWindow.qml");
    if (QObject* window = engine->rootObjects().constFirst()) {
        window->setProperty("title", QString::fromLatin1(core::product_identity::APP_PUBLIC_NAME));
    }
    return engine;
}

void ServerQmlWorkspace::_request_confirm(ConfirmRequest request) {
    LOG.info("Confirmation requested: {} - {}", request.title.toStdString(),
             request.confirm_label.toStdString());
    _pending_confirm = request;
    emit confirmRequested(request.title, request.body, request.confirm_label, request.severity);
}

void ServerQmlWorkspace::showCrashRecovery() {
    _request_confirm({QStringLiteral("Crash Recovery"),
                      QStringLiteral("Spotwright did not shut down cleanly last time.\n\n"
                                     "Would you like to export the log files to send to the developer?"),
                      QStringLiteral("Export Logs"), QStringLiteral("warning")});
}

void ServerQmlWorkspace::raise_and_activate() {
    if (!_engine || _engine->rootObjects().isEmpty()) return;
    auto* window = qobject_cast<QWindow*>(_engine->rootObjects().constFirst());
    if (!window) return;
    LOG.info("Bringing the main window to the front");
    window->show();
    window->raise();
    window->requestActivate();
}

void ServerQmlWorkspace::shutdown() {
    // The watcher goes first, so no interface change arrives while the rest winds down.
    guarded("Error stopping NicWatcher", [this] {
        if (_nic_watcher) _nic_watcher->stop();
    });
    // Early, so the last detach and cancel calls of the video consumers meet a manager shutting down.
    guarded("Error preparing video feed manager shutdown", [this] {
        if (_feed_manager) _feed_manager->prepare_shutdown();
    });
    // Before the DMX engine closes.
    guarded("Error shutting down video feed manager", [this] {
        if (_feed_manager) _feed_manager->shutdown_all();
    });
    LOG.info("Server workspace shut down");
}

}  // namespace spotwright::ui::qml_shell
