// Layout modes, the viewport, the automatic layout, the intake of source aspects and the one-time
// aspect snap of new custom feeds.
#include <algorithm>
#include <cmath>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "tracking/canvas/layout_defaults.h"
#include "tracking/canvas/model.h"

namespace spotwright::tracking::canvas {

namespace {

core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.home.canvas.model");
    return instance;
}

// The height is raised to at least 1 before dividing, so a pane of no height gives a finite
// aspect; 1600 x 900 gives about 1.778.
double canvas_aspect_of(const ViewportSize& viewport) {
    return static_cast<double>(viewport.first) / std::max(1, viewport.second);
}

}  // namespace

// Anything but "custom", in any letter case, counts as "auto". Going to "custom" only stores the
// mode: the rectangles stay where the automatic layout last put them.
void HomeCanvasModel::set_layout_mode(const QString& mode) {
    const QString new_mode =
        mode.toLower() == QLatin1String("custom") ? QStringLiteral("custom") : QStringLiteral("auto");
    if (new_mode == _layout_mode) return;
    _layout_mode = new_mode;
    if (new_mode == QLatin1String("auto")) {
        // Snaps are pending in "custom" only, so marks left here would act on old feeds after a
        // later return to that mode.
        _pending_custom_aspect_snap.clear();
        // The keys must be read before the layout moves anything. The last argument below then
        // keeps the view signal from being sent twice; if no rectangle moved, neither signal goes
        // out.
        const std::vector<FrameKey> before = _frame_keys();
        if (_apply_auto_layout()) emit canvas_view_changed();
        _announce_frames(before, false, true);
    }
}

void HomeCanvasModel::set_viewport_size(int w, int h) {
    // Taken before the size is stored, because the frame keys are worked out from the current
    // pane.
    const std::vector<FrameKey> before = _frame_keys();
    const ViewportSize size{std::max(1, w), std::max(1, h)};
    if (!_viewport_known || size != _viewport_size)
        logger().debug("Canvas pane is {} x {} px", size.first, size.second);
    _viewport_size = size;
    _viewport_known = true;
    if (_layout_mode == QLatin1String("auto")) _apply_auto_layout();
    // In "custom" the rectangles stay, yet frames can still change with the pane's shape. A resize
    // within the rounding of the canvas aspect changes nothing: at 16:9, 1366 x 768 is about 0.67
    // off with 1.39 allowed, so layout_viewport() gives the same size as before.
    _announce_frames(before, false);
}

void HomeCanvasModel::set_canvas_aspect(double aspect) {
    // Written as !(aspect > 0) so that NaN is turned away too, since each comparison with it is
    // false.
    if (!(aspect > 0) || std::isinf(aspect) || aspect == _canvas_aspect) return;
    const std::vector<FrameKey> before = _frame_keys();
    _canvas_aspect = aspect;
    if (_layout_mode == QLatin1String("auto")) _apply_auto_layout();
    _announce_frames(before, false);
}

// A missing, NaN or out-of-range value clears the aspect kept before instead of leaving it in
// place.
void HomeCanvasModel::set_kept_canvas_aspect(std::optional<double> aspect) {
    // Only a shape a canvas pane can take (a file may hold anything).
    const bool usable = aspect && *aspect >= MIN_ASPECT && *aspect <= 1.0 / MIN_ASPECT;
    _kept_canvas_aspect = usable ? aspect : std::nullopt;
}

// Takes a reported picture aspect in one of two ways: a feed with mesh points refuses a differing
// picture and keeps its frame, otherwise the aspect is stored and the layout follows it. An
// unknown zone is ignored.
void HomeCanvasModel::set_feed_source_aspect(const QString& zone_id, std::optional<double> aspect) {
    HomeFeedItem* item = get_feed_item(zone_id);
    if (item == nullptr) return;
    const std::optional<double> kept = item->source_aspect();
    const bool picture = aspect && *aspect > 0 && !std::isinf(*aspect);
    // A mesh lies in the frame it was made on: pictures of another aspect (another camera) are told
    // and the frame stays, until the mesh is emptied.
    if (kept && picture && item->mesh().point_count() > 0 &&
        std::fabs(*kept - *aspect) > SOURCE_ASPECT_TOLERANCE) {
        _note_mismatch(*item, aspect, true);
        return;
    }
    // Must come before the new aspect is stored: the note compares the picture with the item's old
    // aspect to tell a picture that fits again from an emptied mesh.
    _note_mismatch(*item, aspect, false);
    // A change of 0.0001 or less is stored but moves no frame that anyone could see.
    const bool changed = item->set_source_aspect(aspect);
    bool view_told = false;
    if (_layout_mode == QLatin1String("auto")) {
        // One feed's aspect can shift the others, so all are laid out again. The result is not
        // needed, as a changed aspect sends both signals below anyway.
        if (changed) _apply_auto_layout();
    } else if (is_pending_aspect_snap(zone_id) && _snap_feed_rect_to_aspect(zone_id)) {
        // The snap is tried on every report while the feed is pending, changed aspect or not.
        _pending_custom_aspect_snap.erase(zone_id);
        emit canvas_view_changed();
        emit feed_layout_changed();
        view_told = true;
    }
    if (!changed && !view_told) return;
    if (!view_told) emit canvas_view_changed();
    emit feed_frames_changed();
}

// Lays out the renderable feeds in stacking order and returns whether a rectangle changed. It
// emits nothing; telling the view is left to the callers.
bool HomeCanvasModel::_apply_auto_layout() {
    const QStringList renderable_ids = _renderable_feed_ids();
    if (renderable_ids.isEmpty()) return false;
    const double canvas_ar = canvas_aspect_of(layout_viewport());
    std::vector<double> aspects;
    for (const QString& zone_id : renderable_ids) {
        // The item needs no null check, because _renderable_feed_ids() lists only ids that have
        // one.
        const std::optional<double> aspect = get_feed_item(zone_id)->source_aspect();
        // A feed without an aspect still gets an entry, so that aspects, rectangles and ids keep
        // the same index.
        aspects.push_back(aspect && *aspect > 0 ? *aspect : DEFAULT_ASPECT);
    }
    const std::vector<LayoutRect> rects = auto_layout_rects(aspects, canvas_ar);
    bool changed = false;
    const std::size_t count = std::min(rects.size(), static_cast<std::size_t>(renderable_ids.size()));
    for (std::size_t i = 0; i < count; ++i) {
        HomeFeedItem* item = get_feed_item(renderable_ids[static_cast<int>(i)]);
        const QRectF rect(rects[i].x, rects[i].y, rects[i].w, rects[i].h);
        if (rect != item->canvas_rect_frac()) {
            item->set_canvas_rect_frac(rect);
            changed = true;
        }
    }
    return changed;
}

// Each component may differ by up to eps, and a missing key counts as 0. set_zones() uses this to
// recognise a feed still at the new-feed rectangle.
bool HomeCanvasModel::_rect_matches(const QRectF& rect, const core::Json& expected, double eps) {
    auto component = [&](std::string_view key) {
        const core::Json* value = member(expected, key);
        return value == nullptr ? 0.0 : core::to_float(*value);
    };
    return std::fabs(rect.x() - component("x")) <= eps && std::fabs(rect.y() - component("y")) <= eps &&
           std::fabs(rect.width() - component("w")) <= eps &&
           std::fabs(rect.height() - component("h")) <= eps;
}

bool HomeCanvasModel::_snap_feed_rect_to_aspect(const QString& zone_id) {
    HomeFeedItem* item = get_feed_item(zone_id);
    if (item == nullptr) return false;
    const std::optional<double> source_aspect = item->source_aspect();
    if (!source_aspect || *source_aspect <= 0) return false;
    const QRectF rect = item->canvas_rect_frac();
    const double canvas_ar = canvas_aspect_of(layout_viewport());
    // Rectangles are fractions of the canvas, so the picture's aspect is divided by the canvas's:
    // 4:3 on a 16:9 canvas gives 0.75.
    const double norm_aspect = std::max(MIN_ASPECT, *source_aspect / std::max(MIN_ASPECT, canvas_ar));
    double target_w = rect.width();
    double target_h = target_w / norm_aspect;
    // Full width is tried first, and full height when that is too tall, so the rectangle never
    // grows. With 0.75, a 0.4 x 0.4 rectangle would need a height of 0.533, so it becomes 0.3 x
    // 0.4 and moves right by 0.05 to keep its centre.
    if (target_h > rect.height()) {
        target_h = rect.height();
        target_w = target_h * norm_aspect;
    }
    const QRectF new_rect(rect.x() + (rect.width() - target_w) * 0.5,
                          rect.y() + (rect.height() - target_h) * 0.5, target_w, target_h);
    if (new_rect == rect) return false;
    item->set_canvas_rect_frac(new_rect);
    return true;
}

}  // namespace spotwright::tracking::canvas
