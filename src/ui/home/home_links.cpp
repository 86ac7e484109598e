#include "ui/home/home_links.h"

#include "dmx/engine/dmx_engine.h"

namespace spotwright::ui::home {

bool DmxEngineLink::has_active_fade(const std::string& fx_id) const {
    return _engine.has_active_fade(fx_id);
}

core::JsonObject DmxEngineLink::get_logical_output(const std::string& fx_id) const {
    return _engine.get_logical_output(fx_id);
}

core::JsonObject DmxEngineLink::get_input_logical(const std::string& fx_id) const {
    return _engine.get_input_logical(fx_id);
}

void DmxEngineLink::set_fixture_controls(const FixtureControls& controls) {
    write_fixture_controls(_controls_record, controls);
    _engine.set_fixture_controls(_controls_record);
}

void DmxEngineLink::set_mask_attenuation(const MaskAttenuation& attenuation) {
    write_mask_attenuation(_attenuation_record, attenuation);
    _engine.set_mask_attenuation(_attenuation_record);
}

void DmxEngineLink::cancel_fade(const std::string& fx_id) {
    _engine.cancel_fade(fx_id);
}

void DmxEngineLink::release_fixture(const std::string& fx_id, double duration) {
    _engine.release_fixture(fx_id, duration);
}

}  // namespace spotwright::ui::home
