// The beam calibration runtime's part of the tracker drive: the beam target of a fixture at a point
// and the writer of beam values into the fixture controls.
#include "core/log.h"
#include "core/py_convert.h"
#include "ui/home/canvas/value_conversion.h"
#include "ui/home/home_page.h"

namespace spotwright::ui::home {

namespace {

core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.home.home_calibration_runtime");
    return instance;
}

}  // namespace

bool HomePage::_set_beam_target(const std::string& fx_id, double nx, double ny) {
    const core::Json answer = tracking_settings->evaluate_beam_values(fx_id, nx, ny);
    BeamValues clean;
    if (answer.is_object()) {
        for (const auto& [attr, raw] : answer.as_object()) {
            const std::optional<std::int64_t> value = core::py_int(raw);
            if (!value) {
                logger().debug("Could not parse beam value {} for attr {}", canvas::printable_repr(raw),
                               attr);
                continue;
            }
            bool replaced = false;
            for (auto& entry : clean) {
                if (entry.first == attr) {
                    entry.second = *value;
                    replaced = true;
                }
            }
            if (!replaced) clean.emplace_back(attr, *value);
        }
    }
    auto& targets = _drive._target_beam_values;
    if (clean.empty()) {
        const bool had_target = targets.erase(fx_id);
        _drive._smoothed_beam_values.erase(fx_id);
        return had_target;
    }
    if (const BeamValues* stored = targets.find(fx_id); stored && same_beam_values(*stored, clean))
        return false;
    targets.set(fx_id, std::move(clean));
    return true;
}

bool HomePage::_apply_beam_values(const std::string& fx_id, const BeamValues& values) {
    if (values.empty()) return false;
    const std::string shown = fixture_info_panel->shown_fixture_id();
    FixtureControls& controls = _hub._selected_fixture_controls;
    auto& entry = controls[fx_id];
    if (!entry) entry = std::make_shared<FixtureControl>();
    bool changed = false;
    for (const auto& [attr, value] : values) {
        AttrControl& control = ensure_attr_control(controls, fx_id, attr);
        if (control.value.value_or(0) == value) continue;
        control.value = value;
        changed = true;
        if (fx_id == shown) fixture_info_panel->update_attr_display(attr, value);
    }
    return changed;
}

}  // namespace spotwright::ui::home
