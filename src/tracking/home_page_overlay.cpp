// The sync of trackers and sensitivities to the canvas overlay and the XY pad.
#include <QVariantMap>
#include <algorithm>
#include <climits>

#include "tracking/home_page.h"

namespace spotwright::tracking {

void HomePage::_sync_overlay_tracker_position(const QString& name, double nx, double ny) {
    _canvas_surface->set_tracker_position(name, nx, ny);
}

void HomePage::_sync_overlay_rise_sensitivity(std::int64_t notch) {
    // The stored notch is 64-bit and the canvas takes an int, so a value outside the int range is
    // held at the nearest limit: 3000000000 goes out as 2147483647, where a bare cast would not
    // keep the value.
    _canvas_surface->set_rise_sensitivity(
        static_cast<int>(std::clamp<std::int64_t>(notch, INT_MIN, INT_MAX)));
}

void HomePage::_sync_rise_sensitivity() {
    _sync_overlay_rise_sensitivity(tracking_settings->settings().global.rise_sensitivity);
}

void HomePage::_sync_xy_sensitivity() {
    // Coarse and fine are both taken from this one copy of the settings, so the pad gets a
    // matching pair.
    const GlobalSettings gs = tracking_settings->settings().global;
    fixture_info_panel->set_xy_sensitivity(gs.trackpad_xy_coarse_sensitivity,
                                           gs.trackpad_xy_fine_sensitivity);
}

}  // namespace spotwright::tracking
