// The main QML engine of the server and the keyed table of objects the QML can fetch by key.
// GUI thread only.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

class QQmlApplicationEngine;

namespace spotwright::ui::qml_shell {

// Objects stored by key. The table does not own them, and handing one to the QML keeps it out of the
// QML engine's ownership.
class BridgeRegistry : public QObject {
    Q_OBJECT
public:
    explicit BridgeRegistry(QObject* parent = nullptr);

    // Stores `obj` under `key`, replacing what was stored there (`register` is a C++ keyword).
    void register_(const QString& key, QObject* obj);

public slots:
    // The object stored under `key`; null, with a warning, when there is none.
    QObject* objectFor(const QString& key);

private:
    QHash<QString, QPointer<QObject>> _bridges;
};

// Context properties in publishing order. A QObject value is published as that object (a null
// pointer as null), any other value as itself.
using ContextProperties = std::vector<std::pair<QString, QVariant>>;

// Wraps an object pointer for ContextProperties.
inline QVariant context_object(QObject* obj) {
    return QVariant::fromValue(obj);
}

// The absolute pages folder, assets/qml/spotwright/pages beside the executable.
QString pages_dir();

class QmlAppEngine {
public:
    // Creates the registry and the engine, prepares the engine like every engine of the program and
    // publishes "registry" and "uiTypography". Loads nothing.
    QmlAppEngine();
    ~QmlAppEngine();
    QmlAppEngine(const QmlAppEngine&) = delete;
    QmlAppEngine& operator=(const QmlAppEngine&) = delete;

    // Publishes every entry on the root context, in order; a name published before is replaced and
    // the bindings that read it follow the new value.
    void set_context_properties(const ContextProperties& props);
    // load_path of the file in pages_dir().
    bool load_page(const QString& qml_filename);
    // Loads one QML file as a root; true when the engine holds a root object afterwards. The QML
    // engine reports compile and creation errors on Qt's message output.
    bool load_path(const QString& qml_path);
    void register_(const QString& key, QObject* obj);

    QQmlApplicationEngine* engine() const { return _engine.get(); }
    BridgeRegistry* registry() const { return _registry.get(); }

private:
    // Declared first, destroyed last: the engine's bindings may still read the registry while it winds down.
    std::unique_ptr<BridgeRegistry> _registry;
    std::unique_ptr<QQmlApplicationEngine> _engine;
};

}  // namespace spotwright::ui::qml_shell
