// The remote tracker server's entry points (moves and rises from client programs, received on the
// GUI thread) and the tracker names it reads from its own threads.
#include <cmath>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_page.h"
#include "tracking/home_records.h"

namespace spotwright::tracking {

namespace {

core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.home.page");
    return instance;
}

// A number as the log lines write it (0.5, nan, inf).
std::string number_text(double value) {
    return core::display_text(core::Json(value));
}

}  // namespace

QStringList HomePage::tracker_names() const {
    return _roster->names();
}

bool HomePage::apply_remote_tracker_move(const QString& tracker_name, double nx, double ny,
                                         std::pair<QString, QPointF>* moved) {
    const QString name = core::trimmed_text(tracker_name);
    if (name.isEmpty() || !tracker_names().contains(name)) return false;
    // A NaN would survive the clamp as 1.0 and send the lights to the canvas edge.
    if (!std::isfinite(nx) || !std::isfinite(ny)) {
        logger().debug("Cannot parse remote tracker position ({}, {})", number_text(nx), number_text(ny));
        return false;
    }
    const double x = std::max(0.0, std::min(1.0, nx));
    const double y = std::max(0.0, std::min(1.0, ny));
    _canvas_surface->set_tracker_position(name, x, y);
    _drive->move(name, x, y);
    if (moved != nullptr) *moved = {name, QPointF(x, y)};
    return true;
}

void HomePage::apply_remote_tracker_rise(const QString& tracker_name, double delta_dmx) {
    const QString name = core::trimmed_text(tracker_name);
    if (name.isEmpty() || !tracker_names().contains(name)) return;
    const std::optional<std::int64_t> delta = core::loose_int(delta_dmx);
    if (!delta) {
        logger().debug("Cannot parse tracker rise delta {}", number_text(delta_dmx));
        return;
    }
    _drive->change_rise(name, *delta);
}

void HomePage::set_remote_locks(const std::vector<RemoteTrackerLock>& locks) {
    if (_home_canvas_bridge) _home_canvas_bridge->set_remote_locks(locks);
}

}  // namespace spotwright::tracking
