/*
 * Keeps one QML engine together with a table of objects that QML fetches by key. The constructor
 * publishes the table and the typography object before any page can load; a caller then registers
 * its objects, sets further context properties and loads a page. Objects come back to QML through
 * objectFor, which marks them as C++ owned each time. load_page only builds a path and leaves the
 * checks and the load to load_path.
 */
#include "ui/qml_shell/engine.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

#include "core/log/log.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.engine");

}  // namespace

BridgeRegistry::BridgeRegistry(QObject* parent) : QObject(parent) {}

void BridgeRegistry::register_(const QString& key, QObject* obj) {
    _bridges.insert(key, obj);
    LOG.debug("BridgeRegistry: registered '{}' -> {}", key.toStdString(),
              obj ? obj->metaObject()->className() : "null");
}

QObject* BridgeRegistry::objectFor(const QString& key) {
    const auto it = _bridges.constFind(key);
    if (it == _bridges.constEnd()) {
        LOG.warning("BridgeRegistry: no bridge for key '{}'", key.toStdString());
        return nullptr;
    }
    // An object deleted since it was registered reads as null here: its key is still present, so
    // null goes back without the warning above.
    QObject* obj = it->data();
    // An object returned from a slot without a Qt parent would otherwise become the QML engine's to
    // collect; the table's objects belong to their owners.
    if (obj) QQmlEngine::setObjectOwnership(obj, QQmlEngine::CppOwnership);
    return obj;
}

QString pages_dir() {
    return QDir(registry::assets_qml_dir()).absoluteFilePath(QStringLiteral("spotwright/pages"));
}

QmlAppEngine::QmlAppEngine()
    : _registry(std::make_unique<BridgeRegistry>()), _engine(std::make_unique<QQmlApplicationEngine>()) {
    registry::configure_engine(*_engine);
    QQmlContext* root = _engine->rootContext();
    root->setContextProperty(QStringLiteral("registry"), _registry.get());
    root->setContextProperty(QStringLiteral("uiTypography"), registry::typography_bridge());
}

// Defined here because the header only declares QQmlApplicationEngine, and unique_ptr needs the
// full type to delete it.
QmlAppEngine::~QmlAppEngine() = default;

void QmlAppEngine::set_context_properties(const ContextProperties& props) {
    QQmlContext* root = _engine->rootContext();
    for (const auto& [name, value] : props) {
        // Only a value stored as exactly QObject* takes this way, as context_object makes it; a
        // variant made from a derived pointer type goes to the other branch.
        if (value.metaType() == QMetaType::fromType<QObject*>()) {
            root->setContextProperty(name, value.value<QObject*>());
        } else {
            root->setContextProperty(name, value);
        }
    }
}

bool QmlAppEngine::load_page(const QString& qml_filename) {
    return load_path(QDir(pages_dir()).absoluteFilePath(qml_filename));
}

bool QmlAppEngine::load_path(const QString& qml_path) {
    if (!QFileInfo::exists(qml_path)) {
        LOG.error("QML root not found: {}", qml_path.toStdString());
        return false;
    }
    _engine->load(QUrl::fromLocalFile(qml_path));
    const auto roots = _engine->rootObjects();
    if (roots.isEmpty()) {
        LOG.error("QmlAppEngine: root failed to load (no root objects)");
        return false;
    }
    LOG.info("QmlAppEngine: root loaded from {} - {} root object(s)",
             QFileInfo(qml_path).fileName().toStdString(), roots.size());
    return true;
}

void QmlAppEngine::register_(const QString& key, QObject* obj) {
    _registry->register_(key, obj);
}

}  // namespace spotwright::ui::qml_shell
