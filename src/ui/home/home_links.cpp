#include "ui/home/home_links.h"

#include "dmx/engine/dmx_engine.h"

namespace spotwright::ui::home {

DmxEngineLink::DmxEngineLink(dmx::engine::DmxEngine& engine) : _engine(engine) {}

DmxEngineLink::~DmxEngineLink() = default;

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
    // A tracker move or smoothing tick changes only values: while the engine still holds what this
    // link last handed over, only the attribute values that changed go over, by index. Anything else
    // (other fixtures or attributes, controls handed over by someone else) hands the whole record over.
    if (_controls_generation != 0 && _controls_generation == _engine.fixture_controls_generation() &&
        _controls_shape.values_if_same(controls, _new_values) &&
        _new_values.size() == _handed_values.size()) {
        _changed_values.clear();
        for (std::size_t i = 0; i < _new_values.size(); ++i) {
            if (_new_values[i] != _handed_values[i])
                _changed_values.push_back({static_cast<std::uint32_t>(i), _new_values[i]});
        }
        if (_changed_values.empty()) return;  // the engine reads nothing else of the record
        if (const auto generation =
                _engine.set_fixture_control_values(_controls_generation, _changed_values)) {
            _controls_generation = generation;
            _handed_values.swap(_new_values);
            return;
        }
    }
    write_fixture_controls(_controls_record, controls);
    _engine.set_fixture_controls(_controls_record);
    _controls_generation = _engine.fixture_controls_generation();
    _controls_shape.take(controls);
    if (!_controls_shape.values_if_same(controls, _handed_values)) _controls_generation = 0;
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
