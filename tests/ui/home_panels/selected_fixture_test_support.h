// Test support for the selected-fixture panel: a small fixture catalog, patch rows, a peer that
// reads the bridge's XY state, and a host factory that puts the real panel host on a home page
// whose other hosts are fakes. Free of gtest, so the benchmark uses it too.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>
#include <utility>

#include "../../support/home_test_support.h"
#include "core/fixtures/fixture_catalog.h"
#include "core/json.h"
#include "ui/qml_shell/bridge/home_panels/home_selected_fixture_bridge.h"
#include "ui/qml_shell/models/home_selected_fixture_model.h"
#include "ui/qml_shell/pages/home_selected_fixture_host.h"

namespace spotwright::ui::qml_shell {

class SelectedFixtureBridgeTestPeer {
public:
    explicit SelectedFixtureBridgeTestPeer(SelectedFixtureBridge& bridge) : _bridge(bridge) {}
    // The carried fraction under a remainder key; none when the key holds nothing.
    std::optional<double> pending(const std::string& key) const {
        const auto it = _bridge._xy_pending.find(key);
        if (it == _bridge._xy_pending.end()) return std::nullopt;
        return it->second;
    }
    std::size_t pending_count() const { return _bridge._xy_pending.size(); }
    double coarse_sensitivity() const { return _bridge._xy_coarse_sensitivity; }
    double fine_sensitivity() const { return _bridge._xy_fine_sensitivity; }
    bool syncing() const { return _bridge._syncing; }

private:
    SelectedFixtureBridge& _bridge;
};

}  // namespace spotwright::ui::qml_shell

namespace spotwright::test::selected_fixture {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using core::fixture_catalog::FixtureCatalog;
using ui::qml_shell::FixtureCatalogProvider;

// "spot": mode "Default" with 16-bit pan and tilt, 8-bit intensity (default 255), zoom (8-bit)
// and gobo1 (extra); mode "Narrow" with 8-bit pan and tilt only.
inline Json spot_type() {
    return core::parse_json(R"({"fixture_type_id": "spot", "modes": [
        {"name": "Default", "attributes": [
            {"attr": "pan", "coarse": 1, "fine": 2, "default": 128},
            {"attr": "tilt", "coarse": 3, "fine": 4, "default": 128},
            {"attr": "intensity", "coarse": 5, "fine": null, "default": 255},
            {"attr": "zoom", "coarse": 6, "fine": null, "default": null},
            {"attr": "gobo1", "coarse": 7, "fine": null, "default": 0}]},
        {"name": "Narrow", "attributes": [
            {"attr": "pan", "coarse": 1, "fine": null, "default": 100},
            {"attr": "tilt", "coarse": 2, "fine": null, "default": 100}]}]})");
}

// A type with one mode holding `attributes` (a JSON list text), named "Default".
inline Json one_mode_type(const std::string& type_id, const std::string& attributes) {
    return core::parse_json(R"({"fixture_type_id": ")" + type_id +
                            R"(", "modes": [{"name": "Default", "attributes": )" + attributes + "}]}");
}

inline FixtureCatalog catalog_of(std::initializer_list<Json> types) {
    FixtureCatalog catalog;
    for (const Json& type : types)
        catalog.set(type.at("fixture_type_id").as_string(), std::make_shared<Json>(type));
    return catalog;
}

// A provider that hands out whatever `*catalog` holds at the time of the call.
inline FixtureCatalogProvider provider_of(std::shared_ptr<FixtureCatalog> catalog) {
    return [catalog] { return *catalog; };
}

inline Json patch_row(const std::string& fx_id, const std::string& type_id = "spot",
                      const std::string& mode_name = "Default", const std::string& name = "") {
    JsonObject row{{"fixture_id", fx_id}, {"fixture_type_id", type_id}, {"mode_name", mode_name}};
    if (!name.empty()) row.set("name", name);
    return Json(std::move(row));
}

// The hosts of a home page: fakes, apart from the real selected-fixture host over `provider`.
class RealFixtureInfoHosts : public test::home::FakeHosts {
public:
    explicit RealFixtureInfoHosts(FixtureCatalogProvider provider) : _provider(std::move(provider)) {}
    tracking::HomeSelectedFixtureLink* make_fixture_info_panel(QObject* parent) override {
        made.emplace_back("fixture_info");
        real_fixture_info = ui::qml_shell::make_selected_fixture_host(parent, _provider);
        return real_fixture_info;
    }
    QPointer<ui::qml_shell::QmlHomeSelectedFixtureHost> real_fixture_info;

private:
    FixtureCatalogProvider _provider;
};

}  // namespace spotwright::test::selected_fixture
