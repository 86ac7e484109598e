// What the selected-fixture panel shows of the tracker drive's work.
#include <algorithm>

#include "core/py_convert.h"
#include "ui/home/home_page.h"

namespace spotwright::ui::home {

// Shows the effect of the tracker drive on the fixture that is on display: the dimmed intensity,
// the calibration panel's pan and tilt, and the controls in the tracking section. Edits arrive
// through _on_fixture_controls_changed, which stores and publishes them before telling the panels.
// New masks go through the snap, which recomputes the attenuation this preview reads.
void HomePage::_refresh_visible_intensity_preview() {
    const std::string fx_id = fixture_info_panel->shown_fixture_id();
    if (fx_id.empty()) return;
    const auto* entry = _hub._selected_fixture_controls.find(fx_id);
    if (!entry || !*entry) return;
    const AttrControl* intensity = (*entry)->attrs.find("intensity");
    if (!intensity) return;
    const std::int64_t base_val = intensity->value.value_or(0);
    const double* stored = _hub._mask_attenuation.find(fx_id);
    // A fixture without an entry is not dimmed, and stray values are kept within 0 to 1. With a
    // base of 200 and an attenuation of 0.25, the panel shows 150.
    const double att = std::max(0.0, std::min(1.0, stored ? *stored : 0.0));
    const auto shown = core::py_int(static_cast<double>(base_val) * (1.0 - att));
    // Only the displayed number is dimmed. The control keeps its base value, so the attenuation is
    // not applied twice on the next refresh.
    fixture_info_panel->set_attr_visual_value("intensity", shown.value_or(0));
}

void HomePage::_on_fixture_controls_changed(const FixtureControls& state_map) {
    const std::string fx_id = fixture_info_panel->shown_fixture_id();
    if (!fx_id.empty()) {
        // Only the shown fixture's entry is taken over; other entries in state_map do not alter
        // the hub's controls.
        if (const auto* entry = state_map.find(fx_id)) _hub._selected_fixture_controls.set(fx_id, *entry);
    }
    _tracking_state._tracking.fixture_controls = _hub._selected_fixture_controls;
    _emit_tracking();
    _notify_calib_panel_values(state_map);
    tracking_settings->on_fixture_values_changed(state_map);
}

// A fixture or control missing from state_map is reported as 0, not as its last known value.
void HomePage::_notify_calib_panel_values(const FixtureControls& state_map) {
    const std::string fx_id = fixture_info_panel->shown_fixture_id();
    if (fx_id.empty()) return;
    std::int64_t pan = 0;
    std::int64_t tilt = 0;
    if (const auto* entry = state_map.find(fx_id); entry && *entry) {
        if (const AttrControl* control = (*entry)->attrs.find("pan")) pan = control->value.value_or(0);
        if (const AttrControl* control = (*entry)->attrs.find("tilt")) tilt = control->value.value_or(0);
    }
    calibration_panel->on_fixture_values_changed(pan, tilt);
}

void HomePage::_on_topology_layout_positions_changed(const core::Json& layout) {
    // Anything other than a filled object is stored as an empty one, so readers always find an
    // object under this key.
    _tracking_state._tracking.record.as_object().set(
        "topology_layout", layout.is_object() && !layout.as_object().empty() ? layout : core::Json::object());
    _emit_tracking();
}

void HomePage::set_intensity_masks(std::vector<core::IntensityMask> masks) {
    _hub._intensity_masks = std::move(masks);
    // These factors were computed from the old masks. The snap fills in new ones for the fixtures
    // it aims.
    _hub._mask_attenuation.clear();
    // Without the re-aim and publish, the engine would go on dimming by the masks it had last.
    const bool published = _snap_fixtures_to_trackers(true);
    // Repeated here because the snap can return early, before its own refresh, when nothing is
    // calibrated or assigned.
    _refresh_visible_intensity_preview();
    // The snap publishes by itself only when it wrote final values directly. In the other cases
    // the new masks are sent from here, which also avoids publishing twice.
    if (!published) {
        _commit_tracking_maps();
        _emit_tracking();
    }
}

}  // namespace spotwright::ui::home
