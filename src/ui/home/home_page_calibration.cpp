// The calibration runtime's writer of pan and tilt into the fixture controls.
#include "ui/home/home_page.h"

namespace spotwright::ui::home {

void HomePage::_apply_fixture_values(const std::string& fx_id, int pan_val, int tilt_val) {
    FixtureControls& controls = _hub._selected_fixture_controls;
    ensure_attr_control(controls, fx_id, "pan").value = pan_val;
    ensure_attr_control(controls, fx_id, "tilt").value = tilt_val;
    if (fixture_info_panel->shown_fixture_id() == fx_id) {
        fixture_info_panel->update_attr_display("pan", pan_val);
        fixture_info_panel->update_attr_display("tilt", tilt_val);
    }
}

}  // namespace spotwright::ui::home
