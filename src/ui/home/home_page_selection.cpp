// What the selected-fixture panel shows of the tracker drive's work.
#include <algorithm>

#include "core/py_convert.h"
#include "ui/home/home_page.h"

namespace spotwright::ui::home {

void HomePage::_refresh_visible_intensity_preview() {
    const std::string fx_id = fixture_info_panel->shown_fixture_id();
    if (fx_id.empty()) return;
    const auto* entry = _hub._selected_fixture_controls.find(fx_id);
    if (!entry || !*entry) return;
    const AttrControl* intensity = (*entry)->attrs.find("intensity");
    if (!intensity) return;
    const std::int64_t base_val = intensity->value.value_or(0);
    const double* stored = _hub._mask_attenuation.find(fx_id);
    const double att = std::max(0.0, std::min(1.0, stored ? *stored : 0.0));
    const auto shown = core::py_int(static_cast<double>(base_val) * (1.0 - att));
    fixture_info_panel->set_attr_visual_value("intensity", shown.value_or(0));
}

void HomePage::set_intensity_masks(std::vector<core::IntensityMask> masks) {
    _hub._intensity_masks = std::move(masks);
    _hub._mask_attenuation.clear();
    // Without the re-aim and publish, the engine would go on dimming by the masks it had last.
    const bool published = _snap_fixtures_to_trackers(true);
    _refresh_visible_intensity_preview();
    if (!published) {
        _commit_tracking_maps();
        _emit_tracking();
    }
}

}  // namespace spotwright::ui::home
