// The canvas overlay: a transparent widget laid over a widget-based canvas of camera feeds. It holds
// and draws the trackers, the intensity masks and the zones' chrome in canvas-normalised
// coordinates (fractions 0..1 of its own width and height, (0, 0) at the top-left corner) and turns
// mouse, wheel and key input into six signals. Its owner pushes state in through the setters; no
// setter emits a signal except the mask list operations, so an owner may answer a tracker signal
// with a setter without a loop. Setters validate nothing, raise nothing and repaint through the
// deferred update. GUI thread only; nothing is locked.
//
// The running program builds its home canvas in QML and never creates this widget.
#pragma once

#include <QColor>
#include <QMap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/intensity_masks.h"
#include "tracking/canvas/canvas_overlay_constants.h"

class QContextMenuEvent;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;
class QPainter;
class QTimer;
class QWheelEvent;

namespace spotwright::ui_widgets {

// The sizes and the tracker palette the QML home canvas draws with.
using tracking::canvas::CROSS_ARM;
using tracking::canvas::CROSS_HIT;
using tracking::canvas::CROSS_THICK;
using tracking::canvas::MASK_HANDLE_HIT;
using tracking::canvas::MASK_HANDLE_R;
using tracking::canvas::Rgb;
using tracking::canvas::ROTATION_STEM_LEN;
using tracking::canvas::TRACKER_PALETTE;

// The masks are shared records: the overlay keeps the pointers it is given, its drags write through
// them, and every list it hands out holds the same pointers.
using MaskList = std::vector<std::shared_ptr<core::IntensityMask>>;

// One zone's chrome, as the owner pushes it with set_feed_decorations.
struct FeedDecoration {
    QString zone_id{};                  // compared with the hovered zone id
    QString name{};                     // label drawn on the zone
    std::optional<QRectF> rect_frac{};  // the zone's full rectangle in canvas fractions; not drawn without it
    bool selected = false;              // the selected zone
    bool has_crop = false;              // only part of the zone is shown; the rest is shaded
    std::optional<QRectF> visible_rect_frac{};  // the shown part when has_crop; rect_frac when absent
    double rotation_deg = 0.0;                  // turn of the zone about its centre, clockwise on screen
    int z_order = 0;  // the caller's stacking order; the records are drawn in list order
};

// The knob of a mask's rotation handle: the stem start and the knob centre in mask-local pixels
// (origin at the mask centre, axes turned with the mask, y toward its bottom side), and the knob
// centre in widget pixels.
struct RotationHandle {
    QPointF stem_start;
    QPointF knob_local;
    QPointF knob_widget;
};

class CanvasOverlayTestPeer;

class CanvasOverlay : public QWidget {
    Q_OBJECT

signals:
    // A tracker has a new position (canvas-normalised).
    void tracker_moved(const QString& name, double x, double y);
    // The operator asks for a tracker's rise to change by delta_dmx DMX steps.
    void tracker_rise_changed(const QString& name, int delta_dmx);
    // The operator asks for a tracker's rise to be reset.
    void tracker_rise_reset(const QString& name);
    // The mask list or a mask's geometry changed: a new list of the overlay's own records.
    void masks_changed(const spotwright::ui_widgets::MaskList& masks);
    // A press selected a mask (its index) or cleared the selection (-1).
    void mask_selected(int idx);
    // Mask edit mode was set (on every call, also without a change).
    void mask_edit_changed(bool active);

public:
    // Transparent for mouse events, translucent, tracking the mouse; both 33 ms timers stopped.
    explicit CanvasOverlay(QWidget* parent = nullptr);
    ~CanvasOverlay() override;

    // Calibration shows the zone chrome and stops the trackers from taking the mouse.
    void set_calibration_active(bool active);
    // While on, every mouse event passes through; no repaint.
    void set_mesh_edit_passthrough(bool active);
    // Keeps the records, the hovered zone id and the layout-editing flag and notes whether there is
    // more than one record. The selection drawn is each record's `selected`; selected_zone_id is
    // accepted and not stored.
    void set_feed_decorations(std::vector<FeedDecoration> feeds, const QString& selected_zone_id = {},
                              const QString& hover_zone_id = {}, bool editing = false);
    void set_feed_decorations_enabled(bool enabled);
    void set_layout_chrome_suppressed(bool suppressed);
    // Suspending turns mouse tracking off, lets every mouse event through, stops both timers, drops
    // a position not yet sent and ends every tracker drag, hover, free move and mask drag; resuming
    // turns tracking on and recomputes the pass-through. The setters keep storing while suspended.
    void set_runtime_suspended(bool active);
    // Switches tracker input; a drag, hover or free move under way stays recorded.
    void set_trackers_live(bool active);
    // Replaces the tracker list. A known name keeps its position, colour and visibility; a new name
    // starts at (0.5, 0.5), visible, with the palette entry of its place in the list modulo 12. A
    // drag, hover or free move of a tracker that is gone or hidden ends; the rises stay.
    void set_trackers(const QStringList& names);
    // Names that are not listed are ignored by the three setters below.
    void set_tracker_color(const QString& name, const Rgb& rgb);
    QMap<QString, Rgb> get_tracker_colors() const { return _tracker_colors; }
    // Hiding ends the tracker's drag, hover and free move; an unchanged state does nothing.
    void set_tracker_visibility(const QString& name, bool visible);
    // Listed names take the map's value, or keep theirs; other names in the map are ignored.
    void set_tracker_visibility_map(const QMap<QString, bool>& visibility);
    QMap<QString, bool> get_tracker_visibility() const { return _tracker_visible; }
    // Each coordinate limited to at most 1.0, then to at least 0.0 (NaN gives 1.0); emits nothing.
    void set_tracker_position(const QString& name, double nx, double ny);
    QMap<QString, QPointF> get_tracker_positions() const { return _tracker_pos; }
    // Truncated toward zero and at least 1; a value that is not finite changes nothing.
    void set_rise_sensitivity(double dmx_per_notch);
    // A value that truncates to 0 removes the name's rise; any name is accepted; a value that is not
    // finite changes nothing.
    void set_tracker_rise(const QString& name, double value);
    // Emits tracker_rise_reset for the free-move tracker, else the dragged one, else the hovered one.
    void reset_active_tracker_rise();
    // Keeps the given records (null pointers are skipped); clears the selection and any mask drag.
    void set_masks(const MaskList& masks);
    MaskList get_masks() const { return _masks; }
    // Leaving clears the selection and any mask drag; emits mask_edit_changed on every call.
    void set_mask_edit(bool active);
    // Stores any index, without a range check; emits nothing.
    void select_mask(int idx);
    void set_mask_selected_index(int idx) { select_mask(idx); }
    // Appends and selects the mask and emits masks_changed; a null pointer does nothing.
    void add_mask(std::shared_ptr<core::IntensityMask> mask);
    // Removes the mask at a valid index and emits masks_changed; the selection, drag and hover indices
    // keep naming the same masks, a drag of the removed mask ends, and a selection at or past the end
    // moves to the new last mask. Any other index does nothing.
    void remove_mask(int idx);

private:
    QStringList _visible_tracker_names() const;
    QPointF _to_widget(double nx, double ny) const;
    // Widget pixels to canvas fractions, each limited to 0.0..1.0; a zero extent divides by 1.
    QPointF _to_norm(double px, double py) const;
    void _update_passthrough();
    // The nearest visible tracker within CROSS_HIT of pos, the later one on a tie; empty for none.
    QString _hit_test_tracker(const QPointF& pos) const;
    void _enter_free_move(const QString& name);
    void _exit_free_move();
    void _tick_free_move_anim();
    void _tick_drag_emit();
    // Corners 0..3: top-left, top-right, bottom-right, bottom-left of the unturned mask.
    std::array<QPointF, 4> _mask_corners_widget(const core::IntensityMask& m) const;
    // The topmost (last) mask containing pos; -1 for none.
    int _hit_test_mask(const QPointF& pos) const;
    // The first corner of that mask within MASK_HANDLE_HIT of pos; -1 for none or a bad index.
    int _hit_test_mask_handle(const QPointF& pos, int mask_idx) const;
    // The knob on the side (top first) whose centre keeps more room from the widget's edges.
    RotationHandle _rotation_handle_info(const core::IntensityMask& m) const;
    QPointF _rotation_handle_widget(const core::IntensityMask& m) const;
    bool _hit_test_rotation_handle(const QPointF& pos, int mask_idx) const;

protected:
    // Bottom to top: the zone chrome, the veil of mask editing, the masks, the trackers. Opens no
    // painter when there is nothing to draw, and draws nothing while the runtime is suspended.
    void paintEvent(QPaintEvent* event) override;

public:
    // Zone chrome colours and sizes (widget pixels).
    static inline const QColor BORDER_NORMAL = QColor(51, 65, 85);
    static inline const QColor BORDER_SELECTED = QColor(6, 182, 212);
    static inline const QColor BORDER_HOVER = QColor(100, 116, 139);
    static constexpr int HANDLE_R = 7;
    static constexpr int ROT_STEM = 28;
    static constexpr int ROT_HANDLE_R = 7;

private:
    // The layers share the pass's painter without saving it between them: each sets its own pen,
    // brush and font. The zone chrome leaves the painter as it found it; the masks and the trackers
    // leave their last pen, brush and font set.
    void _paint_feed_decorations(QPainter& p);
    void _paint_trackers(QPainter& p, const QStringList& visible_trackers);
    void _paint_masks(QPainter& p);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class CanvasOverlayTestPeer;

    // Limited to at most 1.0, then to at least 0.0, so NaN gives 1.0.
    static double _clamp_unit(double v);
    // The mask at idx, or null for an index outside the list.
    core::IntensityMask* _mask_at(int idx) const;
    // The first of the free-move, dragged and hovered trackers that is not empty.
    QString _active_tracker() const;
    // Ends every mask drag: no dragged mask, corner or rotation, no press point or press-time copy.
    void _clear_mask_drag();
    void _corner_drag_step(const QPointF& p);
    void _rotation_drag_step(const QPointF& norm);
    void _body_drag_step(const QPointF& norm);
    void _mask_hover(const QPointF& p);
    void _tracker_drag_step(const QPointF& norm);

    // Trackers.
    bool _trackers_live = false;
    QStringList _tracker_names;
    QMap<QString, QPointF> _tracker_pos;  // canvas-normalised
    QMap<QString, Rgb> _tracker_colors;
    QMap<QString, bool> _tracker_visible;  // a name without an entry counts as visible
    QString _tracker_drag;
    QString _tracker_hover;
    QString _free_move_tracker;
    QMap<QString, std::int64_t> _tracker_rise;  // DMX steps, never 0
    int _rise_sensitivity = 200;                // DMX steps per wheel notch, at least 1
    int _wheel_accum = 0;                       // angle-delta units not yet turned into notches
    QString _wheel_accum_tracker;
    double _free_move_anim_offset = 0.0;  // dash offset of the free-move ring, 0 <= offset < 24

    // Timers and drag throttle (children of the widget).
    QTimer* _free_move_timer = nullptr;
    QTimer* _drag_timer = nullptr;
    bool _drag_dirty = false;  // a dragged position is stored and not yet sent

    // Masks. An index outside the list counts as no mask.
    MaskList _masks;
    bool _mask_edit = false;
    int _mask_selected_idx = -1;
    int _mask_drag_idx = -1;
    int _mask_hover_idx = -1;
    int _mask_handle_drag = -1;
    bool _mask_rotate_drag = false;
    std::optional<QPointF> _mask_drag_start;             // canvas-normalised press point
    std::optional<core::IntensityMask> _mask_drag_orig;  // the dragged mask as it was at the press

    // Zone chrome and display modes.
    std::vector<FeedDecoration> _feed_deco;
    QString _feed_deco_hover;
    bool _feed_deco_editing = false;
    bool _feed_deco_multi = false;
    bool _feed_deco_calib = false;
    bool _feed_deco_enabled = true;
    bool _layout_chrome_suppressed = false;
    bool _mesh_edit_passthrough = false;
    bool _runtime_suspended = false;
};

}  // namespace spotwright::ui_widgets
