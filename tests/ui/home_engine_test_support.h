// A home page on a real DMX engine (no transports, show mode on): the engine's catalog and patch, the
// page's engine link and the ownership the page publishes handed to the engine, as the workspace
// wires them.
#pragma once

#include "dmx/engine/dmx_engine.h"
#include "home_test_support.h"

namespace spotwright::test::home {

struct EngineHome {
    // `catalog` maps type ids to fixture types; `patch` is the patch section given to both sides;
    // `allowed_attrs` are what show mode lets the trackers write.
    EngineHome(dmx::engine::FixtureCatalog catalog, const Json& patch, JsonArray allowed_attrs)
        : engine(services_for(std::move(catalog))) {
        engine.set_patch(patch);
        engine.set_show_mode(JsonObject{
            {"enabled", true}, {"mode", "standalone"}, {"allowed_attrs", std::move(allowed_attrs)}});
        rig.page->set_dmx_engine(std::make_unique<DmxEngineLink>(engine));
        QObject::connect(rig.page.get(), &HomePage::fixture_ownership_changed,
                         [this](const OrderedMap<std::string, FixtureOwnership>& ownership) {
                             JsonObject record;
                             for (const auto& [fx, state] : ownership) record.set(fx, ownership_text(state));
                             engine.set_fixture_ownership(Json(std::move(record)));
                         });
        rig.p().patch() = patch;
    }
    static dmx::engine::DmxEngineServices services_for(dmx::engine::FixtureCatalog catalog) {
        dmx::engine::DmxEngineServices services;
        services.load_catalog = [catalog = std::move(catalog)] { return catalog; };
        return services;
    }

    dmx::engine::DmxEngine engine;
    HomeRig rig;
};

}  // namespace spotwright::test::home
