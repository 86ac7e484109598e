// The fixture type builder's host, a page of the main window: it owns the builder's one bridge for
// the program's whole life, offers it to the main engine as fixtureBridge, clears the builder on
// request and passes the builder's saved and cancelled signals on (direct signal-to-signal
// connections, so they arrive within the bridge's own emission). No engine, no window; GUI thread
// only. Catches nothing.
#pragma once

#include <QObject>

#include "ui/qml_shell/engine.h"

namespace spotwright::ui::qml_shell {

class FixtureBuilderBridge;

class QmlFixtureBuilderHost : public QObject {
    Q_OBJECT
public:
    explicit QmlFixtureBuilderHost(QObject* parent = nullptr);

    FixtureBuilderBridge* bridge() const { return _bridge; }
    // {fixtureBridge: the bridge}, a new map on every call.
    ContextProperties context_properties() const;
    // Returns the builder to its empty state.
    void reset();

signals:
    void librarySaved();
    void cancelled();

private:
    FixtureBuilderBridge* _bridge;
};

}  // namespace spotwright::ui::qml_shell
