/*
 * Turns what the panel's bridge holds into the JSON records and ids the home page reads. The
 * records are built or copied on each call, so changing a returned one leaves the bridge's own
 * data alone.
 */
#include "ui/qml_shell/pages/home_selected_fixture_host.h"

namespace spotwright::ui::qml_shell {

QmlHomeSelectedFixtureHost::QmlHomeSelectedFixtureHost(QObject* parent,
                                                       FixtureCatalogProvider catalog_provider)
    : tracking::HomeSelectedFixtureLink(parent),
      _bridge(new SelectedFixtureBridge(this, std::move(catalog_provider))) {
    connect(_bridge, &SelectedFixtureBridge::stateChanged, this, &QmlHomeSelectedFixtureHost::state_changed);
    connect(_bridge, &SelectedFixtureBridge::invertToggled, this,
            &QmlHomeSelectedFixtureHost::invert_toggled);
}

core::Json QmlHomeSelectedFixtureHost::_controls() const {
    core::JsonObject controls;
    // An attribute with cap 65535, say pan, becomes {"pan": {"max": 65535}}.
    for (const auto& [name, cap] : _bridge->attr_caps()) controls.set(name, core::JsonObject{{"max", cap}});
    return core::Json(std::move(controls));
}

std::string QmlHomeSelectedFixtureHost::shown_fixture_id() const {
    const core::Json* fixture = _fixture();
    // No fixture and an empty record both count as nothing shown and give an empty id.
    if (!fixture || fixture->as_object().empty()) return {};
    return record_text(*fixture, "fixture_id");
}

core::Json QmlHomeSelectedFixtureHost::shown_fixture() const {
    const core::Json* fixture = _fixture();
    // With no fixture shown the answer is a JSON null, not an empty object.
    return fixture ? *fixture : core::Json();
}

core::Json QmlHomeSelectedFixtureHost::catalog() const {
    core::JsonObject records;
    // A type without a record keeps its id with a null value, so readers must check the value and
    // not just the key.
    for (const auto& [type_id, record] : _catalog()) records.set(type_id, record ? *record : core::Json());
    return core::Json(std::move(records));
}

QmlHomeSelectedFixtureHost* make_selected_fixture_host(QObject* parent,
                                                       FixtureCatalogProvider catalog_provider) {
    return new QmlHomeSelectedFixtureHost(parent, std::move(catalog_provider));
}

}  // namespace spotwright::ui::qml_shell
