// The feeds' picture frames: the pane they are laid out on, the frames as the transforms read them
// and their announcement, and what is said of a camera whose pictures no longer fit a feed's mesh.
#include <cmath>
#include <cstdio>

#include "core/log/log.h"
#include "tracking/canvas/model.h"

namespace spotwright::tracking::canvas {

namespace {

core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.home.canvas.model");
    return instance;
}

// The aspects people name by their sides, the wider ones first.
struct NamedAspect {
    int w;
    int h;
};
constexpr NamedAspect NAMED_ASPECTS[] = {{21, 9}, {2, 1}, {16, 9}, {16, 10}, {5, 3}, {3, 2}, {4, 3},
                                         {5, 4},  {1, 1}, {4, 5},  {3, 4},   {2, 3}, {9, 16}};
// How near an aspect must be to a named one to be called by its name: a picture a few pixels off
// (1366 x 768) still reads as 16:9.
constexpr double NAMED_ASPECT_TOLERANCE = 0.005;

}  // namespace

QString aspect_text(double aspect) {
    for (const NamedAspect& named : NAMED_ASPECTS) {
        const double value = static_cast<double>(named.w) / named.h;
        if (std::fabs(aspect - value) <= NAMED_ASPECT_TOLERANCE * value)
            return QStringLiteral("%1:%2").arg(named.w).arg(named.h);
    }
    return QStringLiteral("%1:1").arg(aspect, 0, 'f', 2);
}

QString picture_mismatch_text(double kept_aspect, double picture_aspect) {
    return QStringLiteral(
               "The camera's picture is %1, not the %2 this zone was calibrated on: the zone keeps "
               "the %2 frame of its mesh. Clear the mesh and calibrate the zone again.")
        .arg(aspect_text(picture_aspect), aspect_text(kept_aspect));
}

ViewportSize HomeCanvasModel::layout_viewport() const {
    if (_viewport_known) {
        // The pane's sides are each rounded to a whole pixel: half a pixel either way.
        const auto [w, h] = _viewport_size;
        const double off = std::fabs(w - h * _canvas_aspect);
        if (off > 0.5 * (1.0 + _canvas_aspect) + 1e-9) return _viewport_size;
    }
    const int width = std::max(1, static_cast<int>(std::lround(CANVAS_PANE_HEIGHT * _canvas_aspect)));
    return {width, CANVAS_PANE_HEIGHT};
}

std::vector<HomeCanvasModel::FrameKey> HomeCanvasModel::_frame_keys() const {
    const ViewportSize viewport = layout_viewport();
    const double pane_aspect = static_cast<double>(viewport.first) / viewport.second;
    std::vector<FrameKey> keys;
    keys.reserve(_feeds.size());
    for (const auto& item : _feeds) {
        // A turned feed's points depend on the pane's shape as well; an upright one's do not.
        keys.push_back({item->zone_id, item->rendered_rect_frac(viewport), item->rotation_deg,
                        item->rotation_deg == 0.0 ? 0.0 : pane_aspect});
    }
    return keys;
}

void HomeCanvasModel::_announce_frames(const std::vector<FrameKey>& before, bool changed, bool view_told) {
    if (!changed && _frame_keys() == before) return;
    if (!view_told) emit canvas_view_changed();
    emit feed_frames_changed();
}

void HomeCanvasModel::_note_mismatch(HomeFeedItem& item, std::optional<double> picture_aspect,
                                     bool mismatched) {
    const std::optional<double> was = item.mismatched_picture_aspect();
    const std::optional<double> now = mismatched ? picture_aspect : std::nullopt;
    if (was == now) return;
    item.set_mismatched_picture_aspect(now);
    const std::string zone = item.zone_id.toStdString();
    const std::string name = item.name.toStdString();
    if (!now) {
        const bool same = picture_aspect && item.source_aspect() &&
                          std::fabs(*picture_aspect - *item.source_aspect()) <= SOURCE_ASPECT_TOLERANCE;
        if (same) {
            logger().info("Zone '{}' ({}): the camera's picture fits the zone's frame again", name, zone);
        } else if (picture_aspect) {
            logger().info("Zone '{}' ({}): its mesh is empty, so its frame takes the camera's {} picture",
                          name, zone, aspect_text(*picture_aspect).toStdString());
        }
        return;
    }
    const double kept = item.source_aspect().value_or(*now);
    char key[64];
    std::snprintf(key, sizeof key, "%.4f", *now);
    logger().log_once(
        core::log::Level::Warning, "picture_mismatch\x1f" + zone + "\x1f" + key,
        "Zone '" + name + "' (" + zone + "): " + picture_mismatch_text(kept, *now).toStdString());
}

}  // namespace spotwright::tracking::canvas
