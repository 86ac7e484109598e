// Forwarding of tracker and mask updates to the canvas overlay runtime, and the tracker positions
// read back from it.
#include "core/json_qvariant.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "tracking/canvas/model.h"

namespace spotwright::tracking::canvas {

namespace {

core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.home.canvas.model");
    return instance;
}

}  // namespace

// Returns the first entry whose name matches exactly, case included, or nothing.
std::optional<QPointF> find_tracker_position(const TrackerPositions& positions, const QString& name) {
    for (const auto& [tracker, position] : positions) {
        if (tracker == name) return position;
    }
    return std::nullopt;
}

// With a null runtime the forwarding methods below do nothing. The model keeps no copy of what
// they forward, so a runtime set later is not given earlier values.
void HomeCanvasModel::set_overlay_runtime(OverlayRuntime* runtime) {
    _overlay_runtime = runtime;
}

// An empty provider is allowed; get_tracker_positions() then returns an empty list.
void HomeCanvasModel::set_tracker_positions_provider(TrackerPositionsProvider provider) {
    _tracker_positions_provider = std::move(provider);
}

// The one way to the runtime for the setters below. The call runs before this returns, so their
// lambdas may capture arguments by reference. Whatever it throws is logged under the name in
// `what` and goes no further, so callers are not told that an update failed.
template <typename Call>
void HomeCanvasModel::_notify_runtime(const char* what, Call&& call) {
    if (!_overlay_runtime) return;
    try {
        call(*_overlay_runtime);
    } catch (...) {
        logger().log_caught(core::log::Level::Warning, "runtime_sink raised for {}", what);
    }
}

void HomeCanvasModel::set_trackers(const QStringList& names) {
    _notify_runtime("set_trackers", [&](OverlayRuntime& r) { r.set_trackers(names); });
}

void HomeCanvasModel::set_trackers_live(bool active) {
    _notify_runtime("set_trackers_live", [&](OverlayRuntime& r) { r.set_trackers_live(active); });
}

void HomeCanvasModel::set_tracker_color(const QString& name, const Rgb& rgb) {
    _notify_runtime("set_tracker_color", [&](OverlayRuntime& r) { r.set_tracker_color(name, rgb); });
}

void HomeCanvasModel::set_tracker_visibility(const QString& name, bool visible) {
    _notify_runtime("set_tracker_visibility",
                    [&](OverlayRuntime& r) { r.set_tracker_visibility(name, visible); });
}

void HomeCanvasModel::set_tracker_visibility_map(const QVariantMap& visibility) {
    _notify_runtime("set_tracker_visibility_map", [&](OverlayRuntime& r) {
        // The map is converted inside the forwarded call, so no work is done without a runtime and
        // an exception from a conversion is caught like one from the runtime. The pairs come out
        // in the map's key order.
        std::vector<std::pair<QString, bool>> typed;
        typed.reserve(static_cast<std::size_t>(visibility.size()));
        for (auto it = visibility.cbegin(); it != visibility.cend(); ++it)
            typed.emplace_back(it.key(), core::truthy(core::qvariant_to_json(it.value())));
        r.set_tracker_visibility_map(typed);
    });
}

void HomeCanvasModel::set_tracker_position(const QString& name, double nx, double ny) {
    _notify_runtime("set_tracker_position", [&](OverlayRuntime& r) { r.set_tracker_position(name, nx, ny); });
}

void HomeCanvasModel::set_tracker_rise(const QString& name, int value) {
    _notify_runtime("set_tracker_rise", [&](OverlayRuntime& r) { r.set_tracker_rise(name, value); });
}

void HomeCanvasModel::set_rise_sensitivity(int dmx_per_notch) {
    _notify_runtime("set_rise_sensitivity",
                    [&](OverlayRuntime& r) { r.set_rise_sensitivity(dmx_per_notch); });
}

void HomeCanvasModel::set_intensity_masks(const std::vector<core::IntensityMask>& masks) {
    _notify_runtime("set_intensity_masks", [&](OverlayRuntime& r) { r.set_intensity_masks(masks); });
}

void HomeCanvasModel::set_mask_edit(bool active) {
    _notify_runtime("set_mask_edit", [&](OverlayRuntime& r) { r.set_mask_edit(active); });
}

void HomeCanvasModel::select_mask(int idx) {
    _notify_runtime("select_mask", [&](OverlayRuntime& r) { r.select_mask(idx); });
}

void HomeCanvasModel::reset_active_tracker_rise() {
    _notify_runtime("reset_active_tracker_rise", [](OverlayRuntime& r) { r.reset_active_tracker_rise(); });
}

// Asks the provider afresh on each call. No provider, a provider that throws and a result that is
// not an object all give an empty list, so a caller cannot tell these from having no trackers.
TrackerPositions HomeCanvasModel::get_tracker_positions() const {
    if (!_tracker_positions_provider) return {};
    core::Json raw;
    try {
        raw = _tracker_positions_provider();
    } catch (...) {
        logger().log_caught(core::log::Level::Debug, "tracker positions provider failed");
        return {};
    }
    if (!raw.is_object()) return {};
    TrackerPositions positions;
    for (const auto& [key, position] : raw.as_object()) {
        // Only lists of at least two entries are positions; anything else is dropped quietly.
        if (!position.is_array() || position.size() < 2) continue;
        double x = 0.0;
        double y = 0.0;
        // Both coordinates are read before anything is stored, so an entry whose second value
        // fails leaves no half-read position. Only that entry is skipped. Values past the second
        // are ignored: [0.2, 0.7, 5] gives (0.2, 0.7).
        try {
            x = core::to_float(position.at(0));
            y = core::to_float(position.at(1));
        } catch (const core::ConversionError&) {
            logger().debug("invalid tracker position for {}: {}", quoted_value(core::Json(key)),
                           quoted_value(position));
            continue;
        }
        const QString name = QString::fromStdString(key);
        // Names are compared after conversion to QString, where differing keys can become equal,
        // for instance when invalid UTF-8 bytes are replaced. The later position then wins but
        // keeps the earlier one's place in the list, so each name appears once and
        // find_tracker_position() has a single match to find.
        bool replaced = false;
        for (auto& entry : positions) {
            if (entry.first == name) {
                entry.second = QPointF(x, y);
                replaced = true;
            }
        }
        if (!replaced) positions.emplace_back(name, QPointF(x, y));
    }
    return positions;
}

}  // namespace spotwright::tracking::canvas
