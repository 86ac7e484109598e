// Publishing the tracking section: to the DMX engine and to the observers of tracking_changed.
#include "ui/home/home_page.h"

namespace spotwright::ui::home {

void HomePage::_commit_tracking_maps() {
    TrackingSection& tracking = _tracking_state._tracking;
    tracking.fixture_controls = _hub._selected_fixture_controls;
    tracking.mask_attenuation = _hub._mask_attenuation;
    // The record keeps the place of each key from its first write.
    if (tracking.record.is_object() && !tracking.record.contains("mask_attenuation")) {
        tracking.record.as_object().set("mask_attenuation", core::Json::object());
    }
}

void HomePage::_emit_tracking() {
    TrackingSection& tracking = _tracking_state._tracking;
    if (_hub._dmx_engine) {
        _hub._dmx_engine->set_fixture_controls(tracking.fixture_controls);
        _hub._dmx_engine->set_mask_attenuation(tracking.mask_attenuation);
    }
    emit tracking_changed(tracking);
}

}  // namespace spotwright::ui::home
