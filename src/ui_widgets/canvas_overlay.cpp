// Construction, display modes, the mouse pass-through rule and the suspension of the runtime.
#include "ui_widgets/canvas_overlay.h"

#include <QTimer>

namespace spotwright::ui_widgets {

namespace {
constexpr int TICK_MS = 33;
}  // namespace

CanvasOverlay::CanvasOverlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setMouseTracking(true);

    _free_move_timer = new QTimer(this);
    _free_move_timer->setTimerType(Qt::PreciseTimer);
    _free_move_timer->setInterval(TICK_MS);
    connect(_free_move_timer, &QTimer::timeout, this, &CanvasOverlay::_tick_free_move_anim);

    _drag_timer = new QTimer(this);
    _drag_timer->setTimerType(Qt::PreciseTimer);
    _drag_timer->setInterval(TICK_MS);
    connect(_drag_timer, &QTimer::timeout, this, &CanvasOverlay::_tick_drag_emit);
}

CanvasOverlay::~CanvasOverlay() = default;

void CanvasOverlay::set_calibration_active(bool active) {
    _feed_deco_calib = active;
    _update_passthrough();
    update();
}

void CanvasOverlay::set_mesh_edit_passthrough(bool active) {
    _mesh_edit_passthrough = active;
    _update_passthrough();
}

void CanvasOverlay::set_feed_decorations(std::vector<FeedDecoration> feeds,
                                         const QString& /*selected_zone_id*/, const QString& hover_zone_id,
                                         bool editing) {
    _feed_deco = std::move(feeds);
    _feed_deco_hover = hover_zone_id;
    _feed_deco_editing = editing;
    _feed_deco_multi = _feed_deco.size() > 1;
    update();
}

void CanvasOverlay::set_feed_decorations_enabled(bool enabled) {
    _feed_deco_enabled = enabled;
    update();
}

void CanvasOverlay::set_layout_chrome_suppressed(bool suppressed) {
    _layout_chrome_suppressed = suppressed;
    update();
}

void CanvasOverlay::set_runtime_suspended(bool active) {
    if (active) {
        _runtime_suspended = true;
        setMouseTracking(false);
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        _exit_free_move();
        _free_move_timer->stop();
        _free_move_tracker.clear();
        // A position stored and not yet sent is dropped.
        _drag_timer->stop();
        _drag_dirty = false;
        _tracker_hover.clear();
        _tracker_drag.clear();
        // The release handler does nothing while suspended, so a mask drag would outlive it.
        _clear_mask_drag();
    } else {
        _runtime_suspended = false;
        setMouseTracking(true);
        _update_passthrough();
    }
    update();
}

void CanvasOverlay::_update_passthrough() {
    // A suspended overlay does nothing with the pointer, so it must not swallow clicks either.
    if (_runtime_suspended || _mesh_edit_passthrough) {
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        return;
    }
    const bool interactive =
        _mask_edit || (_trackers_live && !_visible_tracker_names().isEmpty() && !_feed_deco_calib);
    setAttribute(Qt::WA_TransparentForMouseEvents, !interactive);
}

}  // namespace spotwright::ui_widgets
