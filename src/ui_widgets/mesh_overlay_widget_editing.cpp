// Pointer editing: the hit test, and the press, move and release rules of mesh edit and calibrating.
// The handlers never hand their events on to the base widget.
#include <QMouseEvent>

#include "ui_widgets/mesh_overlay_widget.h"

namespace spotwright::ui_widgets {

int MeshOverlayWidget::_hit_test(const QPointF& pos) const {
    int best = -1;
    double best_d2 = HIT_RADIUS * HIT_RADIUS;
    for (int i = 0; i < _points.size(); ++i) {
        const QPointF at = _to_widget(_points[i].x(), _points[i].y());
        const double dx = pos.x() - at.x();
        const double dy = pos.y() - at.y();
        const double d2 = dx * dx + dy * dy;
        if (d2 <= best_d2) {
            best = i;
            best_d2 = d2;
        }
    }
    return best;
}

void MeshOverlayWidget::_delete_point(int idx) {
    _points.removeAt(idx);
    QSet<int> renumbered;
    for (const int c : std::as_const(_calibrated)) {
        if (c < idx) {
            renumbered.insert(c);
        } else if (c > idx) {
            renumbered.insert(c - 1);
        }
    }
    _calibrated = renumbered;
    if (_selected_idx == idx) {
        _selected_idx = -1;
    } else if (_selected_idx > idx) {
        --_selected_idx;
    }
    _drag_idx = -1;
    _hover_idx = -1;
}

void MeshOverlayWidget::mousePressEvent(QMouseEvent* event) {
    if (!_mesh_edit && !_calibrating) return;
    const QPointF pos = event->position();

    if (_mesh_edit && event->button() == Qt::RightButton) {
        const int hit = _hit_test(pos);
        if (hit < 0) return;
        _delete_point(hit);
        emit mesh_changed(_points);
        update();
        return;
    }
    if (event->button() != Qt::LeftButton) return;

    const int hit = _hit_test(pos);
    if (_calibrating) {
        if (hit >= 0) {
            _selected_idx = hit;
            update();
            emit point_selected(hit);
        }
        return;
    }
    if (hit >= 0) {
        // The point follows from the first move on.
        _drag_idx = hit;
        return;
    }
    if (_points.size() < MAX_POINTS) {
        _points.append(_to_norm(pos.x(), pos.y()));
        emit mesh_changed(_points);
        update();
    }
}

void MeshOverlayWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!_mesh_edit && !_calibrating) return;
    const QPointF pos = event->position();

    if (_mesh_edit && _drag_idx >= 0) {
        // set_points may have shortened the list under a drag; the release ends it.
        if (_drag_idx >= _points.size()) return;
        _points[_drag_idx] = _to_norm(pos.x(), pos.y());
        emit mesh_changed(_points);
        update();
        return;
    }
    if (_mesh_edit) {
        const int before = _hover_idx;
        _hover_idx = _hit_test(pos);
        if (_hover_idx != before) update();
    }
}

void MeshOverlayWidget::mouseReleaseEvent(QMouseEvent* /*event*/) {
    _drag_idx = -1;
}

}  // namespace spotwright::ui_widgets
