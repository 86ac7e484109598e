// The masks bridge: the pixel geometry, the mask view list and mask edit, the selection and hit
// tests, and the drags that move, resize and rotate a mask.
#include "ui/qml_shell/bridge/canvas/home_canvas_masks_bridge.h"

#include <cmath>
#include <numbers>

#include "core/intensity_masks.h"
#include "core/loose_values.h"
#include "tracking/canvas/model.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace {

using core::Json;

// Multiplying by this turns degrees into radians; the rotation drag divides by it to get from
// std::atan2's radians back to degrees.
constexpr double DEG = std::numbers::pi / 180.0;
// Smallest mask width and height a corner drag leaves, in canvas fractions.
constexpr double MIN_MASK_SIZE = 0.02;
// Rotation drags snap to these angles within SNAP_DEG.
constexpr double SNAP_ANGLES[] = {0, 45, 90, 135, 180, 225, 270, 315};
// The limit is inclusive: 40 through 50 all snap to 45. The angles lie 45 apart, so no rotation is
// within reach of two of them.
constexpr double SNAP_DEG = 5.0;

// A mask's centre, half sizes and turn in canvas pixels.
struct PixelFrame {
    double cx, cy, hw, hh, cos_r, sin_r;
    // Turns a point given in the mask's own frame, with its origin at the centre and y pointing
    // down, and moves it onto the canvas. At a rotation of 90, cos_r is 0 and sin_r is 1, so the
    // local point (10, 0) lands 10 pixels below the centre: a clockwise turn on screen.
    QPointF to_world(double lx, double ly) const {
        return {(cx + lx * cos_r) - ly * sin_r, (cy + lx * sin_r) + ly * cos_r};
    }
};

// Fractions are scaled to pixels before any turning, because a turn applied to fractions would
// skew the mask wherever the viewport isn't square. In a 1000 by 500 viewport a mask of 0.15 by
// 0.1 gets half sizes of 75 and 25 pixels.
PixelFrame pixel_frame(const MaskView& m, std::pair<int, int> viewport) {
    const auto [vw, vh] = viewport;
    const double rad = m.rotation * DEG;
    return {m.cx * vw, m.cy * vh, (m.width * vw) / 2.0, (m.height * vh) / 2.0, std::cos(rad), std::sin(rad)};
}

// The fallback stands in for a missing key only; a value that is present goes through
// core::to_float, whatever its type.
double number_or(const Json& record, const char* key, double fallback) {
    const Json* value = record.find(key);
    return value ? core::to_float(*value) : fallback;
}

// The snapped rotation for an unsnapped one, in 0..360.
double snap_rotation(double new_rot) {
    // std::fmod keeps the sign of its input, so a negative turn needs the extra 360: -30 stays -30
    // here and becomes 330 on the next line.
    double r = std::fmod(new_rot, 360.0);
    if (r < 0) r += 360.0;
    for (const double sa : SNAP_ANGLES) {
        const double diff = std::abs(r - sa);
        // The second test catches the wrap at the top of the circle. For 357 the difference to 0
        // is 357, at least 355, so it snaps to 0; no other snap angle can be that far from a value
        // below 360.
        if (diff <= SNAP_DEG || diff >= 360.0 - SNAP_DEG) return sa;
    }
    return r;
}

}  // namespace

// The position and size go out as canvas fractions and the rotation in degrees, with no pixel
// scaling applied.
QVariantMap MaskView::to_variant_map() const {
    return {{QStringLiteral("idx"), idx},
            {QStringLiteral("name"), name},
            {QStringLiteral("cx"), cx},
            {QStringLiteral("cy"), cy},
            {QStringLiteral("width"), width},
            {QStringLiteral("height"), height},
            {QStringLiteral("rotation"), rotation},
            {QStringLiteral("feather"), feather},
            {QStringLiteral("rotHandleBelow"), rotHandleBelow},
            {QStringLiteral("selected"), selected}};
}

HomeCanvasMasksBridge::HomeCanvasMasksBridge(tracking::canvas::HomeCanvasModel* canvas,
                                             HomeCanvasBridge* host)
    : QObject(host), _canvas(canvas), _host(host) {}

// Each mask passes through its record form, so both ways of spelling a mask share the one
// conversion in _apply_masks.
void HomeCanvasMasksBridge::set_intensity_masks(const std::vector<core::IntensityMask>& masks) {
    std::vector<Json> records;
    records.reserve(masks.size());
    for (const core::IntensityMask& m : masks) records.push_back(m.to_dict());
    _apply_masks(records);
}

// Does not emit the model's mask_selected, unlike maskSelectAt. An index that fits no view yet can
// take effect later, since _apply_masks compares it again with each new list.
void HomeCanvasMasksBridge::select_mask(int idx) {
    _masks.mask_selected = idx;
    _rebuild_mask_view();
}

void HomeCanvasMasksBridge::shutdown() {
    _masks.masks.clear();
    _masks.mask_edit_active = false;
}

QVariant HomeCanvasMasksBridge::masks() const {
    QVariantList out;
    out.reserve(static_cast<qsizetype>(_masks.masks.size()));
    for (const MaskView& m : _masks.masks) out.push_back(m.to_variant_map());
    return QVariant(std::move(out));
}

// --- geometry ---------------------------------------------------------------------------------------

std::vector<QPointF> HomeCanvasMasksBridge::_mask_corners_px(const MaskView& m) const {
    // The order follows the outline in the mask's own frame. _hit_test_mask_handle pairs these
    // positions with its NAMES table, so both must change together.
    const PixelFrame f = pixel_frame(m, _canvas->viewport_size());
    return {f.to_world(-f.hw, -f.hh), f.to_world(f.hw, -f.hh), f.to_world(f.hw, f.hh),
            f.to_world(-f.hw, f.hh)};
}

// Compares the two places the knob could take, each MASK_ROT_STEM_PX beyond its side and turned
// with the mask. In a 1000 by 500 viewport an upright mask centred at (500, 50) with a half height
// of 25 would have its knob at y = -3 above or y = 103 below, so it goes below.
bool rotation_handle_below(const MaskView& m, std::pair<int, int> viewport) {
    const PixelFrame f = pixel_frame(m, viewport);
    const QPointF top = f.to_world(0.0, -(f.hh + MASK_ROT_STEM_PX));
    const QPointF bottom = f.to_world(0.0, f.hh + MASK_ROT_STEM_PX);
    const double pad = MASK_ROT_HANDLE_HIT_PX + 2.0;
    // The smallest distance to the four viewport edges, less the pad; it is negative for a knob
    // too near an edge or outside. In the example above it gives -27 for the top and 79 for the
    // bottom.
    const auto clearance = [&](const QPointF& p) {
        return std::min(
            {p.x() - pad, (viewport.first - pad) - p.x(), p.y() - pad, (viewport.second - pad) - p.y()});
    };
    // On a tie the knob stays on top, as for an upright mask in the middle of the canvas.
    return clearance(bottom) > clearance(top);
}

bool HomeCanvasMasksBridge::_rotation_handle_below(const MaskView& m) const {
    return rotation_handle_below(m, _canvas->viewport_size());
}

// Works the side out anew instead of reading m.rotHandleBelow, so the hit test follows the
// viewport as it is now.
QPointF HomeCanvasMasksBridge::_rotation_handle_px(const MaskView& m) const {
    const PixelFrame f = pixel_frame(m, _canvas->viewport_size());
    const double stem = f.hh + MASK_ROT_STEM_PX;
    return _rotation_handle_below(m) ? f.to_world(0.0, stem) : f.to_world(0.0, -stem);
}

// --- the view list --------------------------------------------------------------------------------------

void HomeCanvasMasksBridge::_apply_masks(const std::vector<Json>& masks) {
    // Each drag step emits masks_changed, and a list handed back in answer must not overwrite the
    // view being dragged. A list that arrives meanwhile is dropped, not kept for later.
    if (_masks.mask_drag_active) return;
    std::vector<MaskView> next;
    for (std::size_t i = 0; i < masks.size(); ++i) {
        const Json& entry = masks[i];
        if (!entry.is_object()) continue;
        MaskView view;
        view.idx = static_cast<int>(i);
        // A mask without a name is numbered from 1, so the first entry reads "Mask 1".
        const Json* name = entry.find("name");
        view.name =
            name ? QString::fromStdString(core::display_text(*name)) : QStringLiteral("Mask %1").arg(i + 1);
        view.cx = number_or(entry, "cx", core::intensity_masks::DEFAULT_CX);
        view.cy = number_or(entry, "cy", core::intensity_masks::DEFAULT_CY);
        view.width = number_or(entry, "width", core::intensity_masks::DEFAULT_WIDTH);
        view.height = number_or(entry, "height", core::intensity_masks::DEFAULT_HEIGHT);
        view.rotation = number_or(entry, "rotation", core::intensity_masks::DEFAULT_ROTATION);
        view.feather = number_or(entry, "feather", core::intensity_masks::DEFAULT_FEATHER);
        // The selection carries over to the new list by index, not by name: if the list was
        // reordered, another mask is now the selected one.
        view.selected = view.idx == _masks.mask_selected;
        next.push_back(std::move(view));
    }
    _masks.masks = std::move(next);
    // The flags are worked out on the stored list, so this follows the move and precedes the
    // signal that makes QML read the list again.
    _refresh_mask_handle_side_flags();
    emit _masksChanged();
}

// Brings the existing views in line with mask_selected, which the caller sets first. The geometry
// is not converted again.
void HomeCanvasMasksBridge::_rebuild_mask_view() {
    for (MaskView& m : _masks.masks) m.selected = m.idx == _masks.mask_selected;
    _refresh_mask_handle_side_flags();
    emit _masksChanged();
}

// The side depends on a mask's geometry and on the viewport, so every path here that changes the
// geometry calls this before it signals.
void HomeCanvasMasksBridge::_refresh_mask_handle_side_flags() {
    for (MaskView& m : _masks.masks) m.rotHandleBelow = _rotation_handle_below(m);
}

// Builds each mask through from_dict with the keys that _apply_masks reads. idx, selected and
// rotHandleBelow are left out, being state of the view alone.
std::vector<core::IntensityMask> HomeCanvasMasksBridge::_masks_as_dataclasses() const {
    std::vector<core::IntensityMask> out;
    out.reserve(_masks.masks.size());
    for (const MaskView& m : _masks.masks) {
        out.push_back(core::IntensityMask::from_dict(Json(core::JsonObject{{"name", m.name.toStdString()},
                                                                           {"cx", m.cx},
                                                                           {"cy", m.cy},
                                                                           {"width", m.width},
                                                                           {"height", m.height},
                                                                           {"rotation", m.rotation},
                                                                           {"feather", m.feather}})));
    }
    return out;
}

void HomeCanvasMasksBridge::set_mask_edit(bool active) {
    if (active == _masks.mask_edit_active) return;
    _masks.mask_edit_active = active;
    // A drag cut short here sends no masks_changed of its own, and the view stays where the last
    // step put it. Clearing mask_drag_active also lets _apply_masks take new lists again.
    if (!active) {
        _masks.mask_selected = -1;
        _masks.mask_drag_active = false;
        _masks.mask_drag_idx = -1;
        _masks.mask_drag_handle.clear();
        _masks.mask_drag_start = QPointF(0.0, 0.0);
        _masks.mask_drag_orig.reset();
        _rebuild_mask_view();
    }
    emit _maskEditActiveChanged();
    // Comes last, so the canvas bridge settles its mode with the new edit flag and cleared
    // selection in place.
    _host->_settle_interaction_mode();
}

// --- selection and hit tests ------------------------------------------------------------------------------

int HomeCanvasMasksBridge::_hit_test_mask(double nx, double ny) const {
    const auto [w, h] = _canvas->viewport_size();
    // Runs from the end of the list, so where masks overlap the later one is hit.
    for (int i = static_cast<int>(_masks.masks.size()) - 1; i >= 0; --i) {
        if (core::intensity_masks::point_in_quad(nx * w, ny * h,
                                                 _mask_corners_px(_masks.masks[static_cast<std::size_t>(i)])))
            return i;
    }
    return -1;
}

// The first corner within reach wins, in the order tl, tr, br, bl, which matters on a mask so
// small that the hit circles overlap. Squared distances avoid a root: 10 and 9 pixels off give
// 181, inside 14 squared, 196.
QString HomeCanvasMasksBridge::_hit_test_mask_handle(int idx, double nx, double ny) const {
    if (idx < 0 || idx >= static_cast<int>(_masks.masks.size())) return {};
    const auto [w, h] = _canvas->viewport_size();
    static const char* const NAMES[] = {"tl", "tr", "br", "bl"};
    const std::vector<QPointF> corners = _mask_corners_px(_masks.masks[static_cast<std::size_t>(idx)]);
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const double dx = nx * w - corners[i].x();
        const double dy = ny * h - corners[i].y();
        if (dx * dx + dy * dy <= MASK_HANDLE_HIT_PX * MASK_HANDLE_HIT_PX)
            return QString::fromLatin1(NAMES[i]);
    }
    return {};
}

bool HomeCanvasMasksBridge::_hit_test_rotation_handle(int idx, double nx, double ny) const {
    if (idx < 0 || idx >= static_cast<int>(_masks.masks.size())) return false;
    const auto [w, h] = _canvas->viewport_size();
    const QPointF handle = _rotation_handle_px(_masks.masks[static_cast<std::size_t>(idx)]);
    const double dx = nx * w - handle.x();
    const double dy = ny * h - handle.y();
    return dx * dx + dy * dy <= MASK_ROT_HANDLE_HIT_PX * MASK_ROT_HANDLE_HIT_PX;
}

QString HomeCanvasMasksBridge::maskHitAt(double nx, double ny) {
    return guarded(QString(), [&]() -> QString {
        if (!_masks.mask_edit_active) return {};
        const double cx = HomeCanvasBridge::_clamp(nx);
        const double cy = HomeCanvasBridge::_clamp(ny);
        const auto part = [](int idx, const QString& what) {
            return QString::number(idx) + QLatin1Char(':') + what;
        };
        const int selected = _masks.mask_selected;
        // The selected mask's handles come before any body, because the knob sits outside the mask
        // and the corner circles reach beyond it, possibly over another mask. The range check is
        // needed since select_mask keeps an index beyond the list.
        if (selected >= 0 && selected < static_cast<int>(_masks.masks.size())) {
            if (_hit_test_rotation_handle(selected, cx, cy)) return part(selected, QStringLiteral("rot"));
            if (const QString corner = _hit_test_mask_handle(selected, cx, cy); !corner.isEmpty())
                return part(selected, corner);
        }
        // A mask that isn't selected must be hit inside its body first, so its knob can't be
        // grabbed until it is selected.
        const int hit = _hit_test_mask(cx, cy);
        if (hit < 0) return {};
        if (_hit_test_rotation_handle(hit, cx, cy)) return part(hit, QStringLiteral("rot"));
        if (const QString corner = _hit_test_mask_handle(hit, cx, cy); !corner.isEmpty())
            return part(hit, corner);
        return part(hit, QStringLiteral("body"));
    });
}

// Any negative index clears the selection, silently if there was none; an index beyond the list
// changes nothing.
void HomeCanvasMasksBridge::maskSelectAt(int idx) {
    guarded([&] {
        if (idx < 0) {
            if (_masks.mask_selected == -1) return;
            _masks.mask_selected = -1;
        } else if (idx < static_cast<int>(_masks.masks.size())) {
            _masks.mask_selected = idx;
        } else {
            return;
        }
        // The views are updated before the model's signal goes out, so its listeners find the new
        // selection in the list.
        _rebuild_mask_view();
        emit _canvas->mask_selected(_masks.mask_selected);
    });
}

// --- drags ------------------------------------------------------------------------------------------------

void HomeCanvasMasksBridge::maskBeginDrag(int idx, const QString& handle, double nx, double ny) {
    guarded([&] {
        if (idx < 0 || idx >= static_cast<int>(_masks.masks.size())) return;
        _masks.mask_drag_active = true;
        _masks.mask_drag_idx = idx;
        _masks.mask_drag_handle = handle;
        _masks.mask_drag_start = QPointF(HomeCanvasBridge::_clamp(nx), HomeCanvasBridge::_clamp(ny));
        // Every later step is worked out from this copy and the total pointer travel, not from the
        // step before, so clamping and snapping don't add up over a drag.
        _masks.mask_drag_orig = _masks.masks[static_cast<std::size_t>(idx)];
        // The drag state is complete by now; only a change of selection has anything to announce.
        if (_masks.mask_selected == idx) return;
        _masks.mask_selected = idx;
        _rebuild_mask_view();
        emit _canvas->mask_selected(idx);
    });
}

void HomeCanvasMasksBridge::maskUpdateDrag(double nx, double ny) {
    guarded([&] {
        if (!_masks.mask_drag_active || _masks.mask_drag_idx < 0) return;
        const double px = HomeCanvasBridge::_clamp(nx);
        const double py = HomeCanvasBridge::_clamp(ny);
        const int idx = _masks.mask_drag_idx;
        // shutdown can empty the list in the middle of a drag, so the index is checked again at
        // each step.
        if (idx >= static_cast<int>(_masks.masks.size()) || !_masks.mask_drag_orig) return;
        MaskView& m = _masks.masks[static_cast<std::size_t>(idx)];
        const MaskView& orig = *_masks.mask_drag_orig;
        const QPointF start = _masks.mask_drag_start;
        const QString& handle = _masks.mask_drag_handle;
        const auto [vw, vh] = _canvas->viewport_size();
        const double cx_px = orig.cx * vw;
        const double cy_px = orig.cy * vh;
        if (handle == QLatin1String("body")) {
            // Only the centre is held within the canvas; the mask itself may hang over the edge.
            // From a centre of 0.9, a pointer travel of 0.2 gives 1.1 and is held at 1.0.
            m.cx = std::max(0.0, std::min(1.0, orig.cx + (px - start.x())));
            m.cy = std::max(0.0, std::min(1.0, orig.cy + (py - start.y())));
        } else if (handle == QLatin1String("tl") || handle == QLatin1String("tr") ||
                   handle == QLatin1String("br") || handle == QLatin1String("bl")) {
            const double mouse_wx = px * vw - cx_px;
            const double mouse_wy = py * vh - cy_px;
            // Turning the pointer back by the mask's rotation gives its offset along the mask's
            // own sides. At a rotation of 90, a pointer 50 pixels below the centre becomes local
            // (50, 0), which is 50 pixels along the width.
            const double rad = -orig.rotation * DEG;
            const double local_px = mouse_wx * std::cos(rad) - mouse_wy * std::sin(rad);
            const double local_py = mouse_wx * std::sin(rad) + mouse_wy * std::cos(rad);
            const bool right = handle == QLatin1String("tr") || handle == QLatin1String("br");
            const bool bottom = handle == QLatin1String("br") || handle == QLatin1String("bl");
            // The centre stays put and the opposite side moves too, hence the factor 2: 120 pixels
            // from the centre on a 1000 pixel wide canvas give a width of 0.24. A corner dragged
            // past the centre gives a negative size, which ends at MIN_MASK_SIZE.
            m.width = std::max(MIN_MASK_SIZE, 2.0 * (right ? local_px : -local_px) / vw);
            m.height = std::max(MIN_MASK_SIZE, 2.0 * (bottom ? local_py : -local_py) / vh);
        } else if (handle == QLatin1String("rot")) {
            const double angle = std::atan2(py * vh - cy_px, px * vw - cx_px) / DEG;
            // Only the angle travelled since the press counts, so the mask doesn't jump when the
            // knob is gripped off its centre, and a knob below the mask works the same way.
            const double start_angle = std::atan2(start.y() * vh - cy_px, start.x() * vw - cx_px) / DEG;
            // Starting from the unsnapped original lets a drag leave a snap again: from 40, a turn
            // of 3 gives 43 and snaps to 45, while a turn of 12 gives 52 and stays.
            m.rotation = snap_rotation(orig.rotation + (angle - start_angle));
        }
        _refresh_mask_handle_side_flags();
        emit _masksChanged();
        emit _canvas->masks_changed(_masks_as_dataclasses());
    });
}

void HomeCanvasMasksBridge::maskEndDrag() {
    guarded([&] {
        if (!_masks.mask_drag_active) return;
        // Cleared before the signal, so a list the model hands back in answer is accepted by
        // _apply_masks. This last report repeats the final geometry with the drag already over.
        _masks.mask_drag_active = false;
        emit _canvas->masks_changed(_masks_as_dataclasses());
        _masks.mask_drag_idx = -1;
        _masks.mask_drag_handle.clear();
        _masks.mask_drag_start = QPointF(0.0, 0.0);
        _masks.mask_drag_orig.reset();
    });
}

}  // namespace spotwright::ui::qml_shell
