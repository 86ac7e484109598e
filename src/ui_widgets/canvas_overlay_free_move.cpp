// Free move, the two timer ticks, the rise wheel, the context menu, keys and leaving the widget.
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "ui_widgets/canvas_overlay.h"

namespace spotwright::ui_widgets {

namespace {
// Dash units per tick: 60 ticks, about two seconds at 33 ms, run through one ANIM_PERIOD.
constexpr double ANIM_STEP = 0.4;
// Three periods of the free-move ring's dash pattern (4 on, 4 off), so the ring moves on evenly.
constexpr double ANIM_PERIOD = 24.0;
// Qt reports wheel rotation in eighths of a degree, so a usual 15-degree notch is 120.
constexpr int WHEEL_NOTCH = 120;
}  // namespace

QString CanvasOverlay::_active_tracker() const {
    if (!_free_move_tracker.isEmpty()) return _free_move_tracker;
    if (!_tracker_drag.isEmpty()) return _tracker_drag;
    return _tracker_hover;
}

void CanvasOverlay::reset_active_tracker_rise() {
    const QString active = _active_tracker();
    // Only asks: the stored rise, and the mark drawn for it, stay until the owner calls
    // set_tracker_rise.
    if (!active.isEmpty()) emit tracker_rise_reset(active);
}

// The name must not be empty: _exit_free_move returns early on an empty one, which would leave the
// timer running and the keyboard grabbed.
void CanvasOverlay::_enter_free_move(const QString& name) {
    _free_move_tracker = name;
    _free_move_anim_offset = 0.0;
    _free_move_timer->start();
    // Lets Escape reach keyPressEvent even when another widget has the focus.
    grabKeyboard();
    setCursor(Qt::SizeAllCursor);
    update();
}

void CanvasOverlay::_exit_free_move() {
    if (_free_move_tracker.isEmpty()) return;
    _free_move_tracker.clear();
    _free_move_timer->stop();
    releaseKeyboard();
    setCursor(Qt::ArrowCursor);
    update();
}

void CanvasOverlay::_tick_free_move_anim() {
    _free_move_anim_offset = std::fmod(_free_move_anim_offset + ANIM_STEP, ANIM_PERIOD);
    // Sends the stored position on every tick, also when it has not changed.
    if (!_free_move_tracker.isEmpty()) {
        const auto it = _tracker_pos.constFind(_free_move_tracker);
        if (it != _tracker_pos.cend()) emit tracker_moved(_free_move_tracker, it->x(), it->y());
    }
    update();
}

void CanvasOverlay::_tick_drag_emit() {
    // Moves between two ticks collapse into one signal carrying the latest position; a drag held
    // still sends nothing.
    if (_drag_dirty && !_tracker_drag.isEmpty()) {
        const auto it = _tracker_pos.constFind(_tracker_drag);
        if (it != _tracker_pos.cend()) emit tracker_moved(_tracker_drag, it->x(), it->y());
        _drag_dirty = false;
    } else if (_tracker_drag.isEmpty()) {
        // The drag ended without a release (its tracker was dropped or hidden): nothing pending is sent.
        _drag_timer->stop();
    }
}

void CanvasOverlay::wheelEvent(QWheelEvent* event) {
    if (_runtime_suspended || !_trackers_live) {
        QWidget::wheelEvent(event);
        return;
    }
    const QString hit = _hit_test_tracker(event->position());
    if (hit.isEmpty()) {
        QWidget::wheelEvent(event);
        return;
    }
    // Rotation left over from one tracker must not count toward another's notch.
    if (hit != _wheel_accum_tracker) {
        _wheel_accum = 0;
        _wheel_accum_tracker = hit;
    }
    // The collected rotation stays below one notch, so the sum fits; the product may not fit an int.
    const std::int64_t total = std::int64_t{_wheel_accum} + event->angleDelta().y();
    // Division truncates toward zero, so the remainder keeps its sign: 90 held plus 60 gives one
    // notch and keeps 30, while -50 gives none and stays -50.
    const std::int64_t notches = total / WHEEL_NOTCH;
    _wheel_accum = static_cast<int>(total - notches * WHEEL_NOTCH);
    if (notches != 0) {
        const std::int64_t delta = std::clamp<std::int64_t>(notches * _rise_sensitivity, INT_MIN, INT_MAX);
        emit tracker_rise_changed(hit, static_cast<int>(delta));
    }
    // Taken even below a full notch, so the parent does not act on the same rotation.
    event->accept();
}

void CanvasOverlay::contextMenuEvent(QContextMenuEvent* event) {
    if (_runtime_suspended || !_trackers_live) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // Tested before the hit test, so a request anywhere, even over another tracker, ends free move
    // and does not switch it.
    if (!_free_move_tracker.isEmpty()) {
        _exit_free_move();
        event->accept();
        return;
    }
    const QString hit = _hit_test_tracker(QPointF(event->pos()));
    if (!hit.isEmpty()) {
        _enter_free_move(hit);
        event->accept();
    }
}

void CanvasOverlay::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!_runtime_suspended) _exit_free_move();
}

void CanvasOverlay::keyPressEvent(QKeyEvent* event) {
    if (_runtime_suspended) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Without a free move, Escape goes on to the base class.
    if (event->key() == Qt::Key_Escape && !_free_move_tracker.isEmpty()) {
        _exit_free_move();
        event->accept();
        return;
    }
    const QString active = _active_tracker();
    // Further modifiers do not matter: Ctrl+Shift+R resets too.
    if (event->key() == Qt::Key_R && event->modifiers().testFlag(Qt::ShiftModifier) && !active.isEmpty()) {
        emit tracker_rise_reset(active);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace spotwright::ui_widgets
