// A home page on a real DMX engine (no transports, show mode on): the engine's catalog and patch, the
// page's engine link and the ownership the page publishes handed to the engine, as the workspace
// wires them.
#pragma once

#include "dmx/engine/dmx_engine.h"
#include "home_test_support.h"

namespace spotwright::test::home {

// The real link, with every hand-off call also written to the rig's call log.
class RecordingEngineLink : public DmxEngineLink {
public:
    RecordingEngineLink(dmx::engine::DmxEngine& engine, CallLog log)
        : DmxEngineLink(engine), _log(std::move(log)) {}
    void cancel_fade(const std::string& fx_id) override {
        _log->push_back("cancel_fade " + fx_id);
        DmxEngineLink::cancel_fade(fx_id);
    }
    void release_fixture(const std::string& fx_id, double duration) override {
        _log->push_back("release_fixture " + fx_id + " " + num(duration));
        DmxEngineLink::release_fixture(fx_id, duration);
    }

private:
    CallLog _log;
};

struct EngineHome {
    // `catalog` maps type ids to fixture types; `patch` is the patch section given to both sides;
    // `allowed_attrs` are what show mode lets the trackers write.
    EngineHome(dmx::engine::FixtureCatalog catalog, const Json& patch, JsonArray allowed_attrs,
               std::shared_ptr<FakeHosts> hosts = std::make_shared<FakeHosts>())
        : engine(services_for(std::move(catalog), &engine_now)), rig(std::move(hosts)) {
        engine.set_patch(dmx::engine::PatchPlan::from_json(patch));
        engine.set_show_mode(dmx::engine::ShowModeInput::from_json(JsonObject{
            {"enabled", true}, {"mode", "standalone"}, {"allowed_attrs", std::move(allowed_attrs)}}));
        rig.page->set_dmx_engine(std::make_unique<RecordingEngineLink>(engine, rig.log));
        QObject::connect(rig.page.get(), &HomePage::fixture_ownership_changed,
                         [this](const OrderedMap<std::string, FixtureOwnership>& ownership) {
                             JsonObject record;
                             for (const auto& [fx, state] : ownership) record.set(fx, ownership_text(state));
                             rig.log->push_back("fixture_ownership_changed");
                             engine.set_fixture_ownership(
                                 dmx::engine::FixtureOwnershipInput::from_json(Json(std::move(record))));
                         });
        rig.p().patch() = patch;
    }
    static dmx::engine::DmxEngineServices services_for(dmx::engine::FixtureCatalog catalog,
                                                       const double* now) {
        dmx::engine::DmxEngineServices services;
        services.monotonic_clock = [now] { return *now; };
        services.load_catalog = [catalog = std::move(catalog)] { return catalog; };
        return services;
    }

    double engine_now = 50.0;  // the engine's hand-moved clock (seconds)
    dmx::engine::DmxEngine engine;
    HomeRig rig;
};

}  // namespace spotwright::test::home
