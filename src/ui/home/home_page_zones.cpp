// The canvas's feed selection reaches the calibration target.
#include "ui/home/home_page.h"

namespace spotwright::ui::home {

// The empty id too: the controller then saves the last calibration zone and unwires.
void HomePage::_on_canvas_feed_selected(const QString& zone_id) {
    _calibration._canvas_ctrl->select_feed(zone_id);
}

}  // namespace spotwright::ui::home
