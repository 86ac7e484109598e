// Pointer press, move and release: tracker drags with their 33 ms throttle, mask rotation, corner
// and body drags, hover states and the mask edit cursors.
#include <QMouseEvent>
#include <QTimer>
#include <cmath>
#include <numbers>

#include "ui_widgets/canvas_overlay.h"

namespace spotwright::ui_widgets {

namespace {

// A fraction of the widget's width or height. It is the floor for a corner dragged to or past the
// mask's centre, where the computed extent would be zero or negative.
constexpr double MIN_MASK_EXTENT = 0.02;
constexpr double SNAP_STEP = 45.0;
constexpr double SNAP_WINDOW = 5.0;
constexpr double FULL_TURN = 360.0;

double degrees(double rad) {
    return rad * 180.0 / std::numbers::pi;
}

// The rotation wrapped into 0..360 and snapped to a multiple of 45 within 5 degrees (355 and up
// snap to 0).
double snapped_rotation(double rotation) {
    double wrapped = std::fmod(rotation, FULL_TURN);
    if (wrapped < 0) wrapped += FULL_TURN;
    // For example 47 gives 45, 51 stays 51 (6 away), and -50 wraps to 310 and snaps to 315. The
    // second test catches the far side of zero: 357 differs from 0 by 357, so the first pass
    // already returns 0.
    for (double sa = 0.0; sa < FULL_TURN; sa += SNAP_STEP) {
        const double diff = std::fabs(wrapped - sa);
        if (diff <= SNAP_WINDOW || diff >= FULL_TURN - SNAP_WINDOW) return sa;
    }
    return wrapped;
}

// Corners count clockwise from the top left, so 0 and 2 share one diagonal. The mask's rotation is
// not taken into account.
Qt::CursorShape corner_cursor(int corner) {
    return corner == 0 || corner == 2 ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
}

}  // namespace

void CanvasOverlay::mousePressEvent(QMouseEvent* event) {
    if (_runtime_suspended) return;
    if (!_trackers_live && !_mask_edit) return;
    const QPointF p = event->position();

    // Mask editing takes the whole press, so no tracker reacts while it is on. The handles of the
    // selected mask are tested before the bodies, otherwise a handle lying over a mask would start
    // a body drag.
    if (_mask_edit) {
        if (event->button() != Qt::LeftButton) return;
        const core::IntensityMask* selected = _mask_at(_mask_selected_idx);
        if (selected && _hit_test_rotation_handle(p, _mask_selected_idx)) {
            _mask_rotate_drag = true;
            _mask_drag_start = _to_norm(p.x(), p.y());
            // A copy of the mask as it was at the press. Each move is computed from this copy and
            // the start point, not from the previous move, so clamping and snapping errors do not
            // add up.
            _mask_drag_orig = *selected;
            return;
        }
        if (selected) {
            const int corner = _hit_test_mask_handle(p, _mask_selected_idx);
            if (corner >= 0) {
                _mask_handle_drag = corner;
                _mask_drag_start = _to_norm(p.x(), p.y());
                _mask_drag_orig = *selected;
                return;
            }
        }
        const int hit = _hit_test_mask(p);
        if (hit >= 0) {
            _mask_selected_idx = hit;
            _mask_drag_idx = hit;
            _mask_drag_start = _to_norm(p.x(), p.y());
            _mask_drag_orig = *_mask_at(hit);
            // Emitted once the selection and drag state are complete, so a directly connected slot
            // finds them consistent.
            emit mask_selected(hit);
            update();
            return;
        }
        _mask_selected_idx = -1;
        emit mask_selected(-1);
        update();
        return;
    }

    // In free move the tracker follows the pointer without a button, so a press must not start a
    // second drag.
    if (!_free_move_tracker.isEmpty()) return;
    if (event->button() == Qt::LeftButton) {
        const QString hit = _hit_test_tracker(p);
        if (!hit.isEmpty()) _tracker_drag = hit;
    } else if (event->button() == Qt::MiddleButton) {
        const QString hit = _hit_test_tracker(p);
        if (!hit.isEmpty()) emit tracker_rise_reset(hit);
    }
}

void CanvasOverlay::mouseReleaseEvent(QMouseEvent* /*event*/) {
    if (_runtime_suspended) return;
    // Moves that arrived while the throttle timer was running were stored but not announced.
    // Without this last emit, listeners would be left with an older position than the one on
    // screen.
    if (!_tracker_drag.isEmpty() && _drag_dirty) {
        const auto it = _tracker_pos.constFind(_tracker_drag);
        if (it != _tracker_pos.cend()) emit tracker_moved(_tracker_drag, it->x(), it->y());
        _drag_dirty = false;
    }
    _drag_timer->stop();
    _tracker_drag.clear();
    // Read before the drag state is cleared, because the cursor is reset only if a mask drag was
    // in progress.
    const bool mask_drag = _mask_drag_idx >= 0 || _mask_handle_drag >= 0 || _mask_rotate_drag;
    _clear_mask_drag();
    if (mask_drag && _mask_edit) setCursor(Qt::ArrowCursor);
}

void CanvasOverlay::mouseMoveEvent(QMouseEvent* event) {
    if (_runtime_suspended) return;
    if (!_trackers_live && !_mask_edit) return;
    const QPointF p = event->position();
    const QPointF norm = _to_norm(p.x(), p.y());

    if (_mask_edit) {
        if (_mask_handle_drag >= 0 && _mask_drag_orig && _mask_drag_start) {
            _corner_drag_step(p);
        } else if (_mask_rotate_drag && _mask_drag_orig && _mask_selected_idx >= 0) {
            _rotation_drag_step(norm);
        } else if (_mask_drag_idx >= 0 && _mask_drag_orig && _mask_drag_start) {
            _body_drag_step(norm);
        } else {
            _mask_hover(p);
        }
        return;
    }

    if (!_free_move_tracker.isEmpty()) {
        _tracker_pos.insert(_free_move_tracker, norm);
        update();
    } else if (!_tracker_drag.isEmpty()) {
        _tracker_drag_step(norm);
    } else {
        const QString old = _tracker_hover;
        _tracker_hover = _hit_test_tracker(p);
        if (_tracker_hover != old) update();
    }
}

// Resizes about the fixed centre: the opposite corner moves too, hence the factor 2. On a widget
// 1000 px wide with an unrotated mask at cx 0.5, dragging corner 2 to x = 700 gives local_px 200
// and a width of 0.4.
void CanvasOverlay::_corner_drag_step(const QPointF& p) {
    core::IntensityMask* m = _mask_at(_mask_selected_idx);
    const QRect r = rect();
    // The extents are divided by the widget's size; a widget without area has none to give.
    if (!m || r.width() <= 0 || r.height() <= 0) return;
    const core::IntensityMask& orig = *_mask_drag_orig;
    const double w = r.width();
    const double h = r.height();
    const double mouse_wx = p.x() - (r.x() + orig.cx * w);
    const double mouse_wy = p.y() - (r.y() + orig.cy * h);
    // The pointer in the mask's own frame, the turn undone.
    const double rad = -orig.rotation * std::numbers::pi / 180.0;
    const double local_px = mouse_wx * std::cos(rad) - mouse_wy * std::sin(rad);
    const double local_py = mouse_wx * std::sin(rad) + mouse_wy * std::cos(rad);
    const int k = _mask_handle_drag;
    // Makes the distance positive on the grabbed corner's own side: right for 1 and 2, down for 2
    // and 3.
    const double sign_x = k == 1 || k == 2 ? 1.0 : -1.0;
    const double sign_y = k == 2 || k == 3 ? 1.0 : -1.0;
    m->width = std::max(MIN_MASK_EXTENT, sign_x * local_px * 2.0 / w);
    m->height = std::max(MIN_MASK_EXTENT, sign_y * local_py * 2.0 / h);
    setCursor(corner_cursor(k));
    emit masks_changed(get_masks());
    update();
}

// Adds the angle swept since the press to the original rotation, so grabbing the knob off its
// centre causes no jump. With an original rotation of 10, a start angle of -80 and a current angle
// of -44, the sum is 46 and snaps to 45. When atan2 crosses from 180 to -180, the wrap in
// snapped_rotation absorbs the extra 360.
void CanvasOverlay::_rotation_drag_step(const QPointF& norm) {
    core::IntensityMask* m = _mask_at(_mask_selected_idx);
    if (!m || !_mask_drag_start) return;
    const core::IntensityMask& orig = *_mask_drag_orig;
    // Both angles in widget pixels, so the knob stays under the pointer on a widget of any shape.
    const QRect r = rect();
    const double w = r.width();
    const double h = r.height();
    const double angle = degrees(std::atan2((norm.y() - m->cy) * h, (norm.x() - m->cx) * w));
    const double start_angle =
        degrees(std::atan2((_mask_drag_start->y() - orig.cy) * h, (_mask_drag_start->x() - orig.cx) * w));
    m->rotation = snapped_rotation(orig.rotation + (angle - start_angle));
    setCursor(Qt::CrossCursor);
    emit masks_changed(get_masks());
    update();
}

// Keeps the offset between pointer and centre: cx 0.4 grabbed at 0.5 and dragged to 0.7 becomes
// 0.6. The clamp applies to the centre alone, so part of the mask may hang over the widget's edge.
void CanvasOverlay::_body_drag_step(const QPointF& norm) {
    core::IntensityMask* m = _mask_at(_mask_drag_idx);
    if (!m) return;
    const core::IntensityMask& orig = *_mask_drag_orig;
    m->cx = _clamp_unit(orig.cx + (norm.x() - _mask_drag_start->x()));
    m->cy = _clamp_unit(orig.cy + (norm.y() - _mask_drag_start->y()));
    setCursor(Qt::ClosedHandCursor);
    emit masks_changed(get_masks());
    update();
}

void CanvasOverlay::_mask_hover(const QPointF& p) {
    const int old = _mask_hover_idx;
    _mask_hover_idx = _hit_test_mask(p);
    if (_mask_hover_idx != old) update();
    // The cursor tells what a press here would start: the knob, then the corners, then a body.
    if (_mask_selected_idx >= 0 && _hit_test_rotation_handle(p, _mask_selected_idx)) {
        setCursor(Qt::CrossCursor);
        return;
    }
    if (_mask_selected_idx >= 0) {
        const int corner = _hit_test_mask_handle(p, _mask_selected_idx);
        if (corner >= 0) {
            setCursor(corner_cursor(corner));
            return;
        }
    }
    setCursor(_mask_hover_idx >= 0 ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// The first move is announced at once and starts the timer; later moves only update the picture
// and leave _drag_dirty set while it runs. With moves at 0, 10 and 20 ms and a release at 25 ms,
// the first is sent here and the last by mouseReleaseEvent.
void CanvasOverlay::_tracker_drag_step(const QPointF& norm) {
    _tracker_pos.insert(_tracker_drag, norm);
    _drag_dirty = true;
    if (!_drag_timer->isActive()) {
        emit tracker_moved(_tracker_drag, norm.x(), norm.y());
        _drag_dirty = false;
        _drag_timer->start();
    }
    update();
}

}  // namespace spotwright::ui_widgets
