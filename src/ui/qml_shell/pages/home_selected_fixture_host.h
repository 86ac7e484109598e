// The host through which the home page owns and drives the selected-fixture panel: it makes the
// panel's bridge (its Qt child, published by the page as "selectedFixtureBridge"), passes the
// bridge's two signals on under its own names and forwards the page's calls one to one. It holds
// nothing besides the bridge and catches nothing. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.h"
#include "tracking/home_links.h"
#include "ui/qml_shell/bridge/home_panels/home_selected_fixture_bridge.h"

namespace spotwright::ui::qml_shell {

inline constexpr const char* SELECTED_FIXTURE_CONTEXT_NAME = "selectedFixtureBridge";

class QmlHomeSelectedFixtureHost : public tracking::HomeSelectedFixtureLink {
    Q_OBJECT
public:
    explicit QmlHomeSelectedFixtureHost(QObject* parent = nullptr,
                                        FixtureCatalogProvider catalog_provider = {});

    // The same object on every call; its Qt parent is the host.
    SelectedFixtureBridge* bridge() const override { return _bridge; }
    // The shown patch record, or null.
    const core::Json* _fixture() const { return _bridge->current_fixture(); }
    const core::fixture_catalog::FixtureCatalog& _catalog() const { return _bridge->catalog(); }
    // A new record attribute -> {"max": 255 or 65535} over the rows of both lists.
    core::Json _controls() const;

    void set_fixture(const core::Json& fixture) override { _bridge->load_fixture(fixture); }
    std::optional<std::int64_t> get_attr_value(const std::string& attr) const {
        return _bridge->get_attr_value(attr);
    }

    // The home page's link.
    std::string shown_fixture_id() const override;
    void update_attr_display(const std::string& attr, std::int64_t value) override {
        _bridge->update_attr_display(attr, value);
    }
    void set_attr_visual_value(const std::string& attr, std::int64_t value) override {
        _bridge->set_attr_visual_value(attr, value);
    }
    void set_xy_sensitivity(double coarse, double fine) override {
        _bridge->set_xy_sensitivity(coarse, fine);
    }
    core::Json shown_fixture() const override;
    core::Json controls() const override { return _controls(); }
    // A copy of every catalog record by type id.
    core::Json catalog() const override;
    void set_attr_value(const std::string& attr, std::int64_t value) override {
        _bridge->set_attr_value(attr, value);
    }
    void set_attr_values(const core::Json& values) override { _bridge->set_attr_values(values); }
    void reload_fixture_catalog() override { _bridge->reload_fixture_catalog(); }
    void set_state_map(const tracking::FixtureControls& state_map) override {
        _bridge->set_state_map(state_map);
    }
    tracking::FixtureControls state_map() const override { return _bridge->state_map(); }
    bool ensure_all_defaults(const core::Json& fixtures) override {
        return _bridge->ensure_all_defaults(fixtures);
    }
    void set_console_holds(const tracking::ConsoleHolds& holds) override {
        _bridge->set_console_holds(holds);
    }

private:
    SelectedFixtureBridge* _bridge;
};

// What the home page's host factory returns for its fixture_info_panel: a new host with `parent`
// as its Qt parent, over the fixture library's catalog unless a provider is given.
QmlHomeSelectedFixtureHost* make_selected_fixture_host(QObject* parent,
                                                       FixtureCatalogProvider catalog_provider = {});

}  // namespace spotwright::ui::qml_shell
