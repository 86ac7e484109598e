// Canvas fractions and widget pixels, and what lies under a point: trackers, mask bodies, mask
// corners and the mask rotation knob. Distances are compared as squares; nothing is cached.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tracking/canvas/tracker_markers.h"
#include "ui_widgets/canvas_overlay.h"

namespace spotwright::ui_widgets {

namespace {

// A mask's frame on the widget: the extents are scaled to pixels, then turned about the centre by
// the mask's rotation (clockwise on screen), as a painter translated to the centre and rotated is.
struct MaskFrame {
    double cx_w;
    double cy_w;
    double cos_r;
    double sin_r;

    QPointF to_widget(double lx, double ly) const {
        return {cx_w + lx * cos_r - ly * sin_r, cy_w + lx * sin_r + ly * cos_r};
    }
};

MaskFrame mask_frame(const QRect& r, const core::IntensityMask& m) {
    const double rad = m.rotation * std::numbers::pi / 180.0;
    return {r.x() + m.cx * r.width(), r.y() + m.cy * r.height(), std::cos(rad), std::sin(rad)};
}

double squared_distance(const QPointF& a, const QPointF& b) {
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

}  // namespace

double CanvasOverlay::_clamp_unit(double v) {
    const double upper = v < 1.0 ? v : 1.0;
    return upper > 0.0 ? upper : 0.0;
}

QPointF CanvasOverlay::_to_widget(double nx, double ny) const {
    const QRect r = rect();
    return {r.x() + nx * r.width(), r.y() + ny * r.height()};
}

QPointF CanvasOverlay::_to_norm(double px, double py) const {
    const QRect r = rect();
    const double w = std::max(r.width(), 1);
    const double h = std::max(r.height(), 1);
    return {_clamp_unit((px - r.x()) / w), _clamp_unit((py - r.y()) / h)};
}

QString CanvasOverlay::_hit_test_tracker(const QPointF& pos) const {
    const QStringList names = _visible_tracker_names();
    std::vector<QPointF> centres;
    centres.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names) {
        const QPointF at = _tracker_pos.value(name, QPointF(0.5, 0.5));
        centres.push_back(_to_widget(at.x(), at.y()));
    }
    const int hit = tracking::canvas::nearest_within(centres, pos, CROSS_HIT);
    return hit < 0 ? QString() : names[hit];
}

std::array<QPointF, 4> CanvasOverlay::_mask_corners_widget(const core::IntensityMask& m) const {
    const QRect r = rect();
    const MaskFrame frame = mask_frame(r, m);
    const double hw_w = (m.width / 2.0) * r.width();
    const double hh_w = (m.height / 2.0) * r.height();
    return {frame.to_widget(-hw_w, -hh_w), frame.to_widget(hw_w, -hh_w), frame.to_widget(hw_w, hh_w),
            frame.to_widget(-hw_w, hh_w)};
}

int CanvasOverlay::_hit_test_mask(const QPointF& pos) const {
    for (int i = static_cast<int>(_masks.size()) - 1; i >= 0; --i) {
        if (core::intensity_masks::point_in_quad(
                pos.x(), pos.y(), _mask_corners_widget(*_masks[static_cast<std::size_t>(i)]))) {
            return i;
        }
    }
    return -1;
}

int CanvasOverlay::_hit_test_mask_handle(const QPointF& pos, int mask_idx) const {
    const core::IntensityMask* m = _mask_at(mask_idx);
    if (!m) return -1;
    const auto corners = _mask_corners_widget(*m);
    constexpr double reach2 = MASK_HANDLE_HIT * MASK_HANDLE_HIT;
    for (int i = 0; i < 4; ++i) {
        if (squared_distance(pos, corners[static_cast<std::size_t>(i)]) <= reach2) return i;
    }
    return -1;
}

RotationHandle CanvasOverlay::_rotation_handle_info(const core::IntensityMask& m) const {
    const QRect r = rect();
    const MaskFrame frame = mask_frame(r, m);
    const double hh_w = (m.height / 2.0) * r.height();
    constexpr double pad = MASK_HANDLE_R + 2.0;
    // Room left between the knob centre and the widget rectangle shrunk by pad on every side.
    const auto score = [&r](const QPointF& pt) {
        return std::min({pt.x() - (r.x() + pad), (r.x() + r.width() - pad) - pt.x(), pt.y() - (r.y() + pad),
                         (r.y() + r.height() - pad) - pt.y()});
    };
    const RotationHandle top{QPointF(0.0, -hh_w), QPointF(0.0, -(hh_w + ROTATION_STEM_LEN)),
                             frame.to_widget(0.0, -(hh_w + ROTATION_STEM_LEN))};
    const RotationHandle bottom{QPointF(0.0, hh_w), QPointF(0.0, hh_w + ROTATION_STEM_LEN),
                                frame.to_widget(0.0, hh_w + ROTATION_STEM_LEN)};
    // The top side wins a tie.
    return score(bottom.knob_widget) > score(top.knob_widget) ? bottom : top;
}

QPointF CanvasOverlay::_rotation_handle_widget(const core::IntensityMask& m) const {
    return _rotation_handle_info(m).knob_widget;
}

bool CanvasOverlay::_hit_test_rotation_handle(const QPointF& pos, int mask_idx) const {
    const core::IntensityMask* m = _mask_at(mask_idx);
    if (!m) return false;
    return squared_distance(pos, _rotation_handle_widget(*m)) <= MASK_HANDLE_HIT * MASK_HANDLE_HIT;
}

}  // namespace spotwright::ui_widgets
