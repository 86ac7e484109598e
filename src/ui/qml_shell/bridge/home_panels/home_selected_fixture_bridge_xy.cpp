// The selected-fixture bridge's XY pad: pad deltas to pan and tilt steps, with the fractions of a
// step carried over between movements, and the coarse/fine switch remembered per fixture.
#include <algorithm>
#include <cmath>

#include "core/loose_values.h"
#include "ui/qml_shell/bridge/home_panels/home_selected_fixture_bridge.h"
#include "ui/qml_shell/bridge/slot_guard.h"
#include "ui/qml_shell/models/home_selected_fixture_model.h"

namespace spotwright::ui::qml_shell {

namespace {

// Steps per unit of (scaled) delta.
constexpr double COARSE_STEPS = 255.0;
constexpr double FINE_8BIT_STEPS = 32.0;
constexpr double FINE_16BIT_STEPS = 256.0;
// Far beyond any range, small enough to convert exactly: a huge step is limited to this first.
constexpr double STEP_LIMIT = 1e12;

std::int64_t to_step(double whole) {
    return static_cast<std::int64_t>(std::max(-STEP_LIMIT, std::min(STEP_LIMIT, whole)));
}

std::int64_t limit(std::int64_t value, std::int64_t hi) {
    return std::max<std::int64_t>(0, std::min(hi, value));
}

}  // namespace

void SelectedFixtureBridge::set_xy_sensitivity(double coarse, double fine) {
    _xy_coarse_sensitivity = std::max(0.1, coarse);
    _xy_fine_sensitivity = std::max(0.1, fine);
}

void SelectedFixtureBridge::setXyModeCoarse(bool coarse) {
    guarded([&] {
        const std::string mode = coarse ? "coarse" : "fine";
        if (mode == _xy_mode) return;
        _xy_mode = mode;
        _xy_pending.clear();
        const std::string fx_id = _fixture_key().value_or(std::string());
        if (!fx_id.empty()) {
            auto& entry = _state_map[fx_id];
            if (!entry) entry = std::make_shared<tracking::FixtureControl>();
            entry->xy_mode = mode;
        }
        emit _xyModeChanged();
        emit stateChanged(state_map());
    });
}

void SelectedFixtureBridge::onXYDelta(double dx, double dy) {
    guarded([&] {
        if (!std::isfinite(dx) || !std::isfinite(dy)) return;
        const std::optional<SelectedFixtureAttrRow> pan = _std_model->get_row("pan");
        const std::optional<SelectedFixtureAttrRow> tilt = _std_model->get_row("tilt");
        if (!pan || !tilt) return;
        if (pan->invert) dx = -dx;
        if (tilt->invert) dy = -dy;
        const bool pan_changed = _apply_fine_delta("pan", dx);
        const bool tilt_changed = _apply_fine_delta("tilt", dy);
        if (pan_changed || tilt_changed) emit stateChanged(state_map());
    });
}

bool SelectedFixtureBridge::_apply_fine_delta(const std::string& attr, double delta) {
    const bool coarse_mode = _xy_mode == "coarse";
    const double d = delta * (coarse_mode ? _xy_coarse_sensitivity : _xy_fine_sensitivity);
    // An infinite sensitivity cannot give a step count.
    if (!std::isfinite(d)) return false;
    if (_held_by_console(attr)) return false;
    std::optional<SelectedFixtureAttrRow> row = _std_model->get_row(attr);
    if (!row) row = _extra_model->get_row(attr);
    if (!row) return false;
    const std::int64_t max_val = row->to_val;
    const std::int64_t current = row->value;
    std::int64_t new_value = current;

    // Adds the scaled delta to the key's carried fraction; returns the whole steps and keeps the rest.
    const auto carry = [this](const std::string& key, double add) {
        double& pending = _xy_pending[key];
        const double sum = pending + add;
        const double whole = std::trunc(sum);
        pending = sum - whole;
        return to_step(whole);
    };

    if (row->has_fine && max_val > 255) {
        if (coarse_mode) {
            const std::int64_t step = carry(attr + "_xy_coarse", d * COARSE_STEPS);
            if (step == 0) return false;
            const std::int64_t coarse_byte = limit((current >> 8) + step, 255);
            new_value = coarse_byte * 256 + (current & 255);
        } else {
            const std::int64_t step = to_step(core::round_half_even(d * FINE_16BIT_STEPS));
            if (step == 0) return false;
            new_value = limit(current + step, max_val);
        }
    } else {
        const std::int64_t step = carry(attr + "_xy", d * (coarse_mode ? COARSE_STEPS : FINE_8BIT_STEPS));
        if (step == 0) return false;
        new_value = limit(current + step, max_val);
    }
    if (new_value == current) return false;
    {
        const SyncGuard guard(_syncing);
        _set_model_values(attr, new_value);
    }
    _store_attr_value(attr, new_value);
    return true;
}

}  // namespace spotwright::ui::qml_shell
