/*
 * Creates the builder's bridge as a Qt child, relays its two signals and publishes it to the
 * engine.
 */
#include "ui/qml_shell/pages/fixture_builder_host.h"

#include "ui/qml_shell/bridge/settings/fixture_builder_bridge.h"

namespace spotwright::ui::qml_shell {

QmlFixtureBuilderHost::QmlFixtureBuilderHost(QObject* parent)
    : QObject(parent), _bridge(new FixtureBuilderBridge(this)) {
    connect(_bridge, &FixtureBuilderBridge::librarySaved, this, &QmlFixtureBuilderHost::librarySaved);
    connect(_bridge, &FixtureBuilderBridge::cancelled, this, &QmlFixtureBuilderHost::cancelled);
}

ContextProperties QmlFixtureBuilderHost::context_properties() const {
    return {{QStringLiteral("fixtureBridge"), context_object(_bridge)}};
}

void QmlFixtureBuilderHost::reset() {
    _bridge->clearFixture();
    // Runs after the clear, so the library state is refreshed with the builder already empty.
    _bridge->refresh_library_state();
}

}  // namespace spotwright::ui::qml_shell
