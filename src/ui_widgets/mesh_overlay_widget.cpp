// State, modes, the mouse pass-through rule and the mapping between widget pixels and points.
#include "ui_widgets/mesh_overlay_widget.h"

#include <algorithm>

namespace spotwright::ui_widgets {

MeshOverlayWidget::MeshOverlayWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Hover in mesh edit needs moves without a pressed button.
    setMouseTracking(true);
    // Both modes start off, so this makes the new widget transparent for the mouse.
    _update_passthrough();
}

void MeshOverlayWidget::set_mesh_edit(bool active) {
    _mesh_edit = active;
    if (active) {
        _calibrating = false;
        _selected_idx = -1;
    }
    // The indices are reset when leaving the mode too, so a drag cut short cannot resume when mesh
    // edit is entered again.
    _drag_idx = -1;
    _hover_idx = -1;
    _update_passthrough();
    update();
}

void MeshOverlayWidget::set_calibrating(bool active) {
    _calibrating = active;
    if (active) {
        _mesh_edit = false;
        _hover_idx = -1;
        _drag_idx = -1;
    }
    _update_passthrough();
    update();
}

void MeshOverlayWidget::set_preview(bool active) {
    _preview = active;
    update();
}

void MeshOverlayWidget::set_calibrated_points(const QSet<int>& indices) {
    // The indices are positions in _points, and set_points() clears them, so a new list has to be
    // set before its calibrated points. The same order applies to the selected index.
    _calibrated = indices;
    update();
}

void MeshOverlayWidget::set_selected_index(int idx) {
    _selected_idx = idx;
    update();
}

void MeshOverlayWidget::set_points(const QList<QPointF>& pts) {
    _points = pts;
    _selected_idx = -1;
    _calibrated.clear();
    update();
}

void MeshOverlayWidget::clear_points() {
    _points.clear();
    _drag_idx = -1;
    _hover_idx = -1;
    _selected_idx = -1;
    _calibrated.clear();
    // Emitted after all indices are reset, so a directly connected slot that queries the widget
    // finds no points and no selection.
    emit mesh_changed(_points);
    update();
}

void MeshOverlayWidget::set_qml_controlled(bool active) {
    _qml_controlled = active;
    if (active) {
        _drag_idx = -1;
        _hover_idx = -1;
    }
    _update_passthrough();
    update();
}

void MeshOverlayWidget::set_content_rect(const QRect& rect) {
    // An unchanged rectangle costs no repaint, so callers may repeat it freely.
    if (_content_rect && *_content_rect == rect) return;
    _content_rect = rect;
    update();
}

QRect MeshOverlayWidget::_effective_content_rect() const {
    // An empty rectangle is stored but fails isValid(), which makes the widget's own rectangle
    // apply.
    if (_content_rect && _content_rect->isValid()) return *_content_rect;
    return rect();
}

void MeshOverlayWidget::_update_passthrough() {
    // Preview is absent on purpose from this rule, so set_preview() need not call here, while a
    // change to any of these three flags must.
    const bool interactive = (_mesh_edit || _calibrating) && !_qml_controlled;
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
}

QPointF MeshOverlayWidget::_to_widget(double nx, double ny) const {
    const QRect r = _effective_content_rect();
    // With a picture at (100, 50) sized 800x400, the point (0.5, 0.25) lands on pixel (500, 150).
    return {r.x() + nx * r.width(), r.y() + ny * r.height()};
}

QPointF MeshOverlayWidget::_to_norm(double px, double py) const {
    const QRect r = _effective_content_rect();
    const double w = std::max(r.width(), 1);
    const double h = std::max(r.height(), 1);
    // At most 1 first, then at least 0, so NaN lands on 1.
    const auto clamp_unit = [](double v) { return std::max(0.0, std::min(1.0, v)); };
    // The inverse of _to_widget() inside the picture. With a picture at x = 100 and 800 wide,
    // pixel 500 gives 0.5, while pixel 980 gives 1.1 and is limited to 1.
    return {clamp_unit((px - r.x()) / w), clamp_unit((py - r.y()) / h)};
}

}  // namespace spotwright::ui_widgets
