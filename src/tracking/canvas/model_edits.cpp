// Feed geometry edits, drag snapshots with revert, point conversions by zone id and the feed views.
#include <cmath>

#include "core/json_qvariant.h"
#include "tracking/canvas/model.h"

namespace spotwright::tracking::canvas {

// Stores a new canvas rectangle for one feed and then tells the listeners. An unknown zone id
// returns before the edit is marked, so it changes nothing and emits nothing. The signals come
// after the write, so a slot that reads the item already sees the new rectangle.
void HomeCanvasModel::apply_feed_rect(const QString& zone_id, const QRectF& rect) {
    HomeFeedItem* item = get_feed_item(zone_id);
    if (item == nullptr) return;
    // Must be taken before the setter runs: _announce_frames needs the keys as they stood before
    // the edit, and a later call would give it the state after it.
    const std::vector<FrameKey> before = _frame_keys();
    _mark_operator_edit(zone_id);
    item->set_canvas_rect_frac(rect);
    emit canvas_view_changed();
    emit feed_geometry_changed(zone_id);
    _announce_frames(before, false, true);
}

// The angle is stored as given, without wrapping, so 450 stays 450 and is also exported as 450.
// The point conversions take its sine and cosine, where it acts like 90.
void HomeCanvasModel::apply_feed_rotation(const QString& zone_id, double deg) {
    HomeFeedItem* item = get_feed_item(zone_id);
    if (item == nullptr) return;
    const std::vector<FrameKey> before = _frame_keys();
    _mark_operator_edit(zone_id);
    item->rotation_deg = deg;
    emit canvas_view_changed();
    emit feed_geometry_changed(zone_id);
    _announce_frames(before, false, true);
}

// Replaces the whole crop record instead of merging sides: a side absent from the new crop reads
// as 0.0 afterwards, even if the old crop had set it. The canvas rectangle and the rotation stay
// as they are.
void HomeCanvasModel::apply_feed_crop(const QString& zone_id, const CropMap& crop) {
    HomeFeedItem* item = get_feed_item(zone_id);
    if (item == nullptr) return;
    _mark_operator_edit(zone_id);
    item->crop = crop;
    emit canvas_view_changed();
    emit feed_geometry_changed(zone_id);
}

void HomeCanvasModel::set_feed_flip(const QString& zone_id, bool flip_h, bool flip_v) {
    HomeFeedItem* item = get_feed_item(zone_id);
    if (item == nullptr) return;
    item->flip_h = flip_h;
    item->flip_v = flip_v;
    emit feed_flip_changed(zone_id, flip_h, flip_v);
}

// Entries follow the order of _feeds, and feeds whose source is not ready are included, unlike in
// export_feed_views. The rectangle is the full one, with the crop carried beside it and not
// applied to it.
CanvasTransforms HomeCanvasModel::get_canvas_transforms() const {
    CanvasTransforms transforms;
    for (const auto& item : _feeds) {
        const QRectF r = item->canvas_rect_frac();
        transforms.emplace_back(item->zone_id,
                                CanvasTransform{r.x(), r.y(), r.width(), r.height(), item->crop,
                                                item->rotation_deg, item->z_order});
    }
    return transforms;
}

// Each call replaces the previous snapshot as a whole, so a feed added later has no record until
// the next call. Only rectangle, crop and rotation are recorded; flips and z order are therefore
// not touched by a revert.
void HomeCanvasModel::take_pre_drag_snapshot() {
    std::vector<std::pair<QString, GeometrySnapshot>> snapshot;
    for (const auto& item : _feeds) {
        snapshot.emplace_back(item->zone_id,
                              GeometrySnapshot{item->canvas_rect_frac(), item->crop, item->rotation_deg});
    }
    _pre_drag_snapshot = std::move(snapshot);
}

// Restores one feed from the last snapshot and leaves the others alone. It does nothing when the
// zone has no record or when its item no longer exists.
void HomeCanvasModel::revert_last_transform(const QString& zone_id) {
    // Points into _pre_drag_snapshot, which a new snapshot replaces. All reads through it are done
    // before the first signal is emitted, so a slot may take a new snapshot.
    const GeometrySnapshot* record = nullptr;
    for (const auto& [id, snapshot] : _pre_drag_snapshot) {
        if (id == zone_id) record = &snapshot;
    }
    if (record == nullptr) return;
    HomeFeedItem* item = get_feed_item(zone_id);
    if (item == nullptr) return;
    // The record stays, so a second revert restores the same geometry again.
    const std::vector<FrameKey> before = _frame_keys();
    item->set_canvas_rect_frac(record->rect);
    item->crop = record->crop;
    item->rotation_deg = record->rotation_deg;
    emit canvas_view_changed();
    emit feed_layout_changed();
    _announce_frames(before, false, true);
}

// For a known zone the result is clamped to 0..1 by the item. For an unknown zone the input comes
// back unchanged and unclamped, so the caller can't tell that case from the result.
QPointF HomeCanvasModel::canvas_to_feed_local(const QString& zone_id, double cnx, double cny) const {
    const HomeFeedItem* item = get_feed_item(zone_id);
    if (item == nullptr) return {cnx, cny};
    return item->canvas_to_feed_local(cnx, cny, _transform_viewport());
}

QPointF HomeCanvasModel::feed_local_to_canvas(const QString& zone_id, double flx, double fly) const {
    const HomeFeedItem* item = get_feed_item(zone_id);
    if (item == nullptr) return {flx, fly};
    return item->feed_local_to_canvas(flx, fly, _transform_viewport());
}

QPointF HomeCanvasModel::feed_local_to_canvas_with_crop(const QString& zone_id, double flx, double fly,
                                                        const CropMap* crop_override) const {
    const HomeFeedItem* item = get_feed_item(zone_id);
    if (item == nullptr) return {flx, fly};
    return item->feed_local_to_canvas(flx, fly, _transform_viewport(), crop_override);
}

// Follows _feed_order and skips ids without an item or without a ready source, so the result can
// be shorter than _feed_order and its indexes must not be used on that list.
std::vector<FeedView> HomeCanvasModel::export_feed_views() const {
    std::vector<FeedView> views;
    for (const QString& zone_id : _feed_order) {
        const HomeFeedItem* item = get_feed_item(zone_id);
        if (item == nullptr || !item->source_ready) continue;
        // The braces fill the FeedPlacement base of the view; the crop fields are set afterwards.
        // While the highlight is suppressed no view is marked selected, though _selected_zone_id
        // keeps its value.
        FeedView view{
            feed_placement(zone_id, *item, zone_id == _selected_zone_id && !_selection_highlight_suppressed)};
        view.crop_left = item->crop.value("left");
        view.crop_top = item->crop.value("top");
        view.crop_right = item->crop.value("right");
        view.crop_bottom = item->crop.value("bottom");
        views.push_back(std::move(view));
    }
    return views;
}

// Gives both the full rectangle and the visible one, so a reader can place the frame without
// working out the crop itself.
FeedPlacement feed_placement(const QString& zone_id, const HomeFeedItem& item, bool selected) {
    const QRectF r = item.canvas_rect_frac();
    const QRectF v = item.visible_rect_frac();
    return {.zone_id = zone_id,
            .name = item.name,
            .x = r.x(),
            .y = r.y(),
            .w = r.width(),
            .h = r.height(),
            .visible_x = v.x(),
            .visible_y = v.y(),
            .visible_w = v.width(),
            .visible_h = v.height(),
            .selected = selected,
            .z_order = item.z_order,
            .has_crop = item.has_crop(),
            .rotation_deg = item.rotation_deg,
            .flip_h = item.flip_h,
            .flip_v = item.flip_v};
}

namespace {

// NaN is unequal to itself, so with a plain == a record holding a NaN would differ from its own
// copy on every comparison.
bool same_double(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

// Compares exactly, with no tolerance, every field that feed_placement fills. A field added there
// has to be added here too, or a change in it alone goes unnoticed.
bool same_placement(const FeedPlacement& a, const FeedPlacement& b) {
    return a.zone_id == b.zone_id && a.name == b.name && same_double(a.x, b.x) && same_double(a.y, b.y) &&
           same_double(a.w, b.w) && same_double(a.h, b.h) && same_double(a.visible_x, b.visible_x) &&
           same_double(a.visible_y, b.visible_y) && same_double(a.visible_w, b.visible_w) &&
           same_double(a.visible_h, b.visible_h) && a.selected == b.selected && a.z_order == b.z_order &&
           a.has_crop == b.has_crop && same_double(a.rotation_deg, b.rotation_deg) && a.flip_h == b.flip_h &&
           a.flip_v == b.flip_v;
}

// same_placement sees only the base part of the two views, so the crop sides need their own
// comparison.
bool same_feed_view(const FeedView& a, const FeedView& b) {
    return same_placement(a, b) && same_double(a.crop_left, b.crop_left) &&
           same_double(a.crop_top, b.crop_top) && same_double(a.crop_right, b.crop_right) &&
           same_double(a.crop_bottom, b.crop_bottom);
}

// Returns an object and not a finished Json value so that FeedView::to_json can add its crop keys
// to the same record.
core::JsonObject FeedPlacement::to_json_object() const {
    return core::JsonObject{
        {"zone_id", zone_id.toStdString()},
        {"name", name.toStdString()},
        {"x", x},
        {"y", y},
        {"w", w},
        {"h", h},
        {"visible_x", visible_x},
        {"visible_y", visible_y},
        {"visible_w", visible_w},
        {"visible_h", visible_h},
        {"selected", selected},
        {"z_order", static_cast<qlonglong>(z_order)},
        {"has_crop", has_crop},
        {"rotation_deg", rotation_deg},
        {"flip_h", flip_h},
        {"flip_v", flip_v},
    };
}

// The crop sides are written as four flat keys beside the placement, where
// CanvasTransform::to_json nests them under "crop".
core::Json FeedView::to_json() const {
    core::JsonObject out = to_json_object();
    out.set("crop_left", crop_left);
    out.set("crop_top", crop_top);
    out.set("crop_right", crop_right);
    out.set("crop_bottom", crop_bottom);
    return out;
}

QVariantMap FeedView::to_variant_map() const {
    // The same record as to_json, for the QML side.
    return core::json_to_qvariant(to_json()).toMap();
}

// The nested crop holds just the sides that were set, so a default-constructed crop gives an empty
// record, not four zeros.
core::Json CanvasTransform::to_json() const {
    return core::JsonObject{{"x", x},
                            {"y", y},
                            {"w", w},
                            {"h", h},
                            {"crop", crop.to_json()},
                            {"rotation_deg", rotation_deg},
                            {"z_order", z_order}};
}

}  // namespace spotwright::tracking::canvas
