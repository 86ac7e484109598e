// The canvas overlay's test peer (its internal state, its hit tests and its two timer ticks, which
// the tests call instead of waiting on the clock) and senders of mouse, wheel, menu and key events.
#pragma once

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <memory>

#include "ui_widgets/canvas_overlay.h"

namespace spotwright::ui_widgets {

class CanvasOverlayTestPeer {
public:
    explicit CanvasOverlayTestPeer(CanvasOverlay& overlay) : o(overlay) {}

    void tick_drag() { o._tick_drag_emit(); }
    void tick_free_move() { o._tick_free_move_anim(); }
    const QTimer& drag_timer() const { return *o._drag_timer; }
    const QTimer& free_move_timer() const { return *o._free_move_timer; }
    bool drag_dirty() const { return o._drag_dirty; }

    QString tracker_drag() const { return o._tracker_drag; }
    QString tracker_hover() const { return o._tracker_hover; }
    QString free_move_tracker() const { return o._free_move_tracker; }
    QStringList tracker_names() const { return o._tracker_names; }
    QStringList visible_tracker_names() const { return o._visible_tracker_names(); }
    QMap<QString, std::int64_t> tracker_rise() const { return o._tracker_rise; }
    int rise_sensitivity() const { return o._rise_sensitivity; }
    int wheel_accum() const { return o._wheel_accum; }
    QString wheel_accum_tracker() const { return o._wheel_accum_tracker; }
    double anim_offset() const { return o._free_move_anim_offset; }

    int selected() const { return o._mask_selected_idx; }
    int drag_idx() const { return o._mask_drag_idx; }
    int hover_idx() const { return o._mask_hover_idx; }
    int handle_drag() const { return o._mask_handle_drag; }
    bool rotate_drag() const { return o._mask_rotate_drag; }
    const std::optional<QPointF>& drag_start() const { return o._mask_drag_start; }
    const std::optional<core::IntensityMask>& drag_orig() const { return o._mask_drag_orig; }
    // Moves the press point of the drag under way, as if the press had landed there.
    void set_drag_start(const QPointF& norm) { o._mask_drag_start = norm; }

    // Pointer states set directly, for pictures of them.
    void set_tracker_hover(const QString& name) { o._tracker_hover = name; }
    void set_tracker_drag(const QString& name) { o._tracker_drag = name; }
    void enter_free_move(const QString& name) { o._enter_free_move(name); }
    void set_mask_hover(int idx) { o._mask_hover_idx = idx; }
    // The zone chrome layer alone, on any painter.
    void paint_feed_decorations(QPainter& p) { o._paint_feed_decorations(p); }

    bool suspended() const { return o._runtime_suspended; }
    bool feed_multi() const { return o._feed_deco_multi; }
    const std::vector<FeedDecoration>& feed_deco() const { return o._feed_deco; }

    QPointF to_widget(double nx, double ny) const { return o._to_widget(nx, ny); }
    QPointF to_norm(double px, double py) const { return o._to_norm(px, py); }
    QString hit_tracker(const QPointF& pos) const { return o._hit_test_tracker(pos); }
    std::array<QPointF, 4> corners(const core::IntensityMask& m) const { return o._mask_corners_widget(m); }
    int hit_mask(const QPointF& pos) const { return o._hit_test_mask(pos); }
    int hit_handle(const QPointF& pos, int idx) const { return o._hit_test_mask_handle(pos, idx); }
    RotationHandle knob(const core::IntensityMask& m) const { return o._rotation_handle_info(m); }
    bool hit_knob(const QPointF& pos, int idx) const { return o._hit_test_rotation_handle(pos, idx); }

private:
    CanvasOverlay& o;
};

}  // namespace spotwright::ui_widgets

namespace spotwright::test::overlay {

using core::IntensityMask;
using ui_widgets::CanvasOverlay;
using ui_widgets::CanvasOverlayTestPeer;
using ui_widgets::MaskList;

inline std::shared_ptr<IntensityMask> mask(double cx, double cy, double width, double height,
                                           double rotation = 0.0) {
    auto m = std::make_shared<IntensityMask>();
    m->cx = cx;
    m->cy = cy;
    m->width = width;
    m->height = height;
    m->rotation = rotation;
    return m;
}

// A pointer move (fractional positions allowed) with the given buttons held, delivered at once.
inline void move_to(QWidget& w, const QPointF& pos, Qt::MouseButtons buttons = Qt::NoButton) {
    QMouseEvent ev(QEvent::MouseMove, pos, w.mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &ev);
}

// Returns whether the widget accepted the event (false: handed to the base handler).
inline bool wheel(QWidget& w, const QPointF& pos, int dy, int dx = 0) {
    QWheelEvent ev(pos, w.mapToGlobal(pos), QPoint(), QPoint(dx, dy), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&w, &ev);
    return ev.isAccepted();
}

inline void context_menu(QWidget& w, const QPoint& pos) {
    QContextMenuEvent ev(QContextMenuEvent::Mouse, pos, w.mapToGlobal(pos));
    QCoreApplication::sendEvent(&w, &ev);
}

inline bool key(QWidget& w, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent ev(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&w, &ev);
    return ev.isAccepted();
}

inline void leave(QWidget& w) {
    QEvent ev(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &ev);
}

}  // namespace spotwright::test::overlay
