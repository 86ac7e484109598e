// Forwarding of tracker and mask updates to the canvas overlay runtime, and the tracker positions
// read back from it.
#include "core/log.h"
#include "core/loose_values.h"
#include "ui/home/canvas/model.h"

namespace spotwright::ui::home::canvas {

namespace {

core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.home.canvas.model");
    return instance;
}

}  // namespace

std::optional<QPointF> find_tracker_position(const TrackerPositions& positions, const QString& name) {
    for (const auto& [tracker, position] : positions) {
        if (tracker == name) return position;
    }
    return std::nullopt;
}

void HomeCanvasModel::set_runtime_sink(RuntimeSink sink) {
    _runtime_sink = std::move(sink);
}

void HomeCanvasModel::set_tracker_positions_provider(TrackerPositionsProvider provider) {
    _tracker_positions_provider = std::move(provider);
}

void HomeCanvasModel::_notify_sink(const QString& event_kind, const QVariantList& args) {
    if (!_runtime_sink) return;
    try {
        _runtime_sink(event_kind, args);
    } catch (...) {
        logger().log_exc(core::log::Level::Warning, "runtime_sink raised for {}", event_kind.toStdString());
    }
}

void HomeCanvasModel::set_trackers(const QStringList& names) {
    _notify_sink(QStringLiteral("set_trackers"), {names});
}

void HomeCanvasModel::set_trackers_live(bool active) {
    _notify_sink(QStringLiteral("set_trackers_live"), {active});
}

void HomeCanvasModel::set_tracker_color(const QString& name, const Rgb& rgb) {
    _notify_sink(QStringLiteral("set_tracker_color"), {name, QVariantList{rgb[0], rgb[1], rgb[2]}});
}

void HomeCanvasModel::set_tracker_visibility(const QString& name, bool visible) {
    _notify_sink(QStringLiteral("set_tracker_visibility"), {name, visible});
}

void HomeCanvasModel::set_tracker_visibility_map(const QVariantMap& visibility) {
    _notify_sink(QStringLiteral("set_tracker_visibility_map"), {visibility});
}

void HomeCanvasModel::set_tracker_position(const QString& name, double nx, double ny) {
    _notify_sink(QStringLiteral("set_tracker_position"), {name, nx, ny});
}

void HomeCanvasModel::set_tracker_rise(const QString& name, int value) {
    _notify_sink(QStringLiteral("set_tracker_rise"), {name, value});
}

void HomeCanvasModel::set_rise_sensitivity(int dmx_per_notch) {
    _notify_sink(QStringLiteral("set_rise_sensitivity"), {dmx_per_notch});
}

void HomeCanvasModel::set_intensity_masks(const std::vector<core::IntensityMask>& masks) {
    _notify_sink(QStringLiteral("set_intensity_masks"), {QVariant::fromValue(masks)});
}

void HomeCanvasModel::set_mask_edit(bool active) {
    _notify_sink(QStringLiteral("set_mask_edit"), {active});
}

void HomeCanvasModel::select_mask(int idx) {
    _notify_sink(QStringLiteral("select_mask"), {idx});
}

void HomeCanvasModel::reset_active_tracker_rise() {
    _notify_sink(QStringLiteral("reset_active_tracker_rise"));
}

TrackerPositions HomeCanvasModel::get_tracker_positions() const {
    if (!_tracker_positions_provider) return {};
    core::Json raw;
    try {
        raw = _tracker_positions_provider();
    } catch (...) {
        logger().log_exc(core::log::Level::Debug, "tracker positions provider failed");
        return {};
    }
    if (!raw.is_object()) return {};
    TrackerPositions positions;
    for (const auto& [key, position] : raw.as_object()) {
        // Only lists of at least two entries are positions; anything else is dropped quietly.
        if (!position.is_array() || position.size() < 2) continue;
        double x = 0.0;
        double y = 0.0;
        try {
            x = core::to_float(position.at(0));
            y = core::to_float(position.at(1));
        } catch (const core::ConversionError&) {
            logger().debug("invalid tracker position for {}: {}", quoted_value(core::Json(key)),
                           quoted_value(position));
            continue;
        }
        const QString name = QString::fromStdString(key);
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

}  // namespace spotwright::ui::home::canvas
