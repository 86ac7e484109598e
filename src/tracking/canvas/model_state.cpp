// The canvas model's feeds, selection, mode flags, stacking order and hooks.
#include <algorithm>
#include <limits>

#include "tracking/canvas/model.h"

namespace spotwright::tracking::canvas {

HomeCanvasModel::HomeCanvasModel(QObject* parent) : QObject(parent) {}

HomeCanvasModel::~HomeCanvasModel() = default;

// The item belongs to _feeds, and the pointer holds until that feed is removed or the feeds are
// cleared. Adding feeds does not move it, since the list holds owning pointers and not the items
// themselves.
HomeFeedItem* HomeCanvasModel::get_feed_item(const QString& zone_id) const {
    for (const auto& item : _feeds) {
        if (item->zone_id == zone_id) return item.get();
    }
    return nullptr;
}

// Null with no selection, and also when the selected id has no item, as after shutdown(), which
// leaves the id set.
HomeFeedItem* HomeCanvasModel::active_feed_item() const {
    if (_selected_zone_id.isEmpty()) return nullptr;
    return get_feed_item(_selected_zone_id);
}

// Runs from the bottom of the stack to the top, leaving out feeds whose source is not ready.
QStringList HomeCanvasModel::_renderable_feed_ids() const {
    QStringList ids;
    for (const QString& zone_id : _feed_order) {
        const HomeFeedItem* item = get_feed_item(zone_id);
        if (item != nullptr && item->source_ready) ids.append(zone_id);
    }
    return ids;
}

void HomeCanvasModel::select_feed(const QString& zone_id) {
    if (zone_id == _selected_zone_id) {
        // Selecting the same feed again brings back a suppressed highlight but does not repeat
        // feed_selected.
        _selection_highlight_suppressed = false;
        emit canvas_view_changed();
        return;
    }
    HomeFeedItem* item = get_feed_item(zone_id);
    // Only feeds whose video source is ready can be selected.
    if (item == nullptr || !item->source_ready) return;
    const QString old_id = _selected_zone_id;
    // The id and both items' marks are changed before any signal, so a slot that reads the model
    // sees one finished selection.
    _selected_zone_id = zone_id;
    _selection_highlight_suppressed = false;
    if (HomeFeedItem* old_item = get_feed_item(old_id)) old_item->set_selected(false);
    item->set_selected(true);
    emit feed_selected(zone_id);
    emit canvas_view_changed();
}

void HomeCanvasModel::deselect_all() {
    if (_selected_zone_id.isEmpty()) return;
    const QString old_id = _selected_zone_id;
    _selected_zone_id.clear();
    _selection_highlight_suppressed = false;
    if (HomeFeedItem* old_item = get_feed_item(old_id)) old_item->set_selected(false);
    emit canvas_view_changed();
    // An empty id tells listeners that nothing is selected, as in set_zones().
    emit feed_selected(QString());
}

void HomeCanvasModel::set_selection_highlight_suppressed(bool suppressed) {
    if (suppressed == _selection_highlight_suppressed) return;
    _selection_highlight_suppressed = suppressed;
    emit canvas_view_changed();
}

void HomeCanvasModel::set_calibration_mode(bool active) {
    _calibration_active = active;
    emit canvas_view_changed();
}

void HomeCanvasModel::set_mesh_edit_active(bool active) {
    _mesh_edit_active = active;
    emit canvas_view_changed();
}

void HomeCanvasModel::set_layout_editing(bool active) {
    // Layout editing cannot be switched on while no feed is shown.
    if (active && _renderable_feed_ids().isEmpty()) active = false;
    _layout_editing = active;
    emit canvas_view_changed();
}

// Moves a feed to the top or bottom of the stack and puts the layout in "custom". Any other mode
// leaves the order alone but still counts as an operator's edit.
void HomeCanvasModel::apply_feed_z_order(const QString& zone_id, const QString& mode) {
    if (_feeds.empty()) return;
    HomeFeedItem* item = get_feed_item(zone_id);
    if (item == nullptr) return;
    const QStringList order_before = _feed_order;
    _mark_operator_edit(zone_id);
    // Renumbered first, which keeps the order, so that stacking numbers loaded at the ends of the
    // 64-bit range cannot overflow below; the feed still ends up above (or below) every other one.
    _normalize_z_orders();
    if (mode == QLatin1String("front")) {
        std::int64_t top = std::numeric_limits<std::int64_t>::min();
        for (const auto& feed : _feeds) top = std::max(top, feed->z_order);
        // With A, B, C at 0, 1, 2, sending A to the front gives it 3, and the second renumbering
        // makes B, C, A 0, 1, 2. Sending C to the back gives it -1 in the same way.
        item->z_order = top + 1;
    } else if (mode == QLatin1String("back")) {
        std::int64_t bottom = std::numeric_limits<std::int64_t>::max();
        for (const auto& feed : _feeds) bottom = std::min(bottom, feed->z_order);
        item->z_order = bottom - 1;
    }
    _normalize_z_orders();
    emit canvas_view_changed();
    // Another feed on top is another feed under a tracker that stands where they overlap.
    if (_feed_order != order_before) emit feed_frames_changed();
}

// Numbers the feeds from 0 without gaps and rebuilds _feed_order to match, bottom first. Equal
// numbers keep their order in _feeds: 5, 5, -2 become 1, 2, 0.
void HomeCanvasModel::_normalize_z_orders() {
    std::vector<HomeFeedItem*> sorted;
    for (const auto& feed : _feeds) sorted.push_back(feed.get());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const HomeFeedItem* a, const HomeFeedItem* b) { return a->z_order < b->z_order; });
    _feed_order.clear();
    std::int64_t next = 0;
    for (HomeFeedItem* feed : sorted) {
        feed->z_order = next++;
        _feed_order.append(feed->zone_id);
    }
}

void HomeCanvasModel::set_transform_validator(TransformValidator validator) {
    _transform_validator = std::move(validator);
}

bool HomeCanvasModel::run_transform_validator(const QString& zone_id, const QString& action) const {
    // Without a validator each action is allowed.
    if (!_transform_validator) return true;
    return _transform_validator(zone_id, action);
}

// Drops the feeds and their order without a signal; every item pointer handed out before is
// invalid afterwards.
void HomeCanvasModel::shutdown() {
    _feeds.clear();
    _feed_order.clear();
}

void HomeCanvasModel::set_feed_config(const QString&, const core::Json&) {}
void HomeCanvasModel::cancel_layout_edit_input_state() {}
void HomeCanvasModel::set_qml_feed_decorations_active(bool) {}
void HomeCanvasModel::set_qml_layout_edit_active(bool) {}
void HomeCanvasModel::set_qml_position_interaction_active(bool) {}

void HomeCanvasModel::_mark_operator_edit(const QString& zone_id) {
    // Set directly: the other feeds' pending snaps stay and nothing is laid out again.
    _layout_mode = QStringLiteral("custom");
    // A snap still pending would resize the rectangle the operator has just set when the next
    // aspect report comes in.
    _pending_custom_aspect_snap.erase(zone_id);
}

// The caller must rebuild _feed_order and settle the selection, as set_zones() does. The id must
// not be a reference into the item itself: it is read again after the item is destroyed, which is
// why set_zones() copies the ids first.
void HomeCanvasModel::_remove_feed(const QString& zone_id) {
    _feeds.erase(std::remove_if(_feeds.begin(), _feeds.end(),
                                [&](const auto& item) { return item->zone_id == zone_id; }),
                 _feeds.end());
    _pending_custom_aspect_snap.erase(zone_id);
}

// --- hit testing -----------------------------------------------------------------------------------

std::optional<QString> HomeCanvasModel::feed_at_point(double cnx, double cny) const {
    const std::optional<ViewportSize> viewport = _transform_viewport();
    // Walks the order backwards, so where feeds overlap the topmost one is returned.
    for (auto it = _feed_order.crbegin(); it != _feed_order.crend(); ++it) {
        const HomeFeedItem* item = get_feed_item(*it);
        if (item != nullptr && item->contains_canvas_point(cnx, cny, viewport)) return item->zone_id;
    }
    return std::nullopt;
}

// Measures to the centres of the canvas rectangles in canvas fractions, not pixels. From (0.5,
// 0.5), a centre at (0.25, 0.5) scores 0.0625 and one at (0.5, 0.7) scores 0.04, so the second
// wins.
std::optional<QString> HomeCanvasModel::nearest_feed(double cnx, double cny) const {
    if (_feeds.empty()) return std::nullopt;
    QString best_id;
    double best_d2 = std::numeric_limits<double>::infinity();
    for (const auto& item : _feeds) {
        const QRectF r = item->canvas_rect_frac();
        const double cx = r.x() + r.width() / 2;
        const double cy = r.y() + r.height() / 2;
        const double d2 = (cnx - cx) * (cnx - cx) + (cny - cy) * (cny - cy);
        // On a tie the feed earlier in _feeds stays. With a NaN coordinate no comparison holds,
        // the id stays empty and nothing is returned.
        if (d2 < best_d2) {
            best_d2 = d2;
            best_id = item->zone_id;
        }
    }
    if (best_id.isEmpty()) return std::nullopt;
    return best_id;
}

}  // namespace spotwright::tracking::canvas
