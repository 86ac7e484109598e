// The zones' chrome, the bottom layer of the paint pass: border, crop shading, name label and, in
// layout editing, the corner handles and the rotation knob. Each zone is drawn in its own frame:
// origin at its centre, axes turned clockwise by its rotation, one unit per widget pixel.
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui_widgets/canvas_overlay.h"

namespace spotwright::ui_widgets {

namespace {

const QColor CROP_FILL(0, 0, 0, 140);
const QColor CROP_OUTLINE(255, 200, 50, 200);
const QColor LABEL_SHADOW(0, 0, 0, 160);
const QColor LABEL_TEXT(200, 200, 200, 200);
const QColor HANDLE_PEN(255, 255, 255, 200);
const QColor HOVER_HANDLE_FILL(100, 116, 139, 255);
const QColor GLYPH_PEN(255, 255, 255, 180);
constexpr double GLYPH_R = 4.0;

}  // namespace

void CanvasOverlay::_paint_feed_decorations(QPainter& p) {
    const int cw = width();
    const int ch = height();
    if (cw <= 0 || ch <= 0) return;
    const double margin = ROT_HANDLE_R + 2.0;

    QFont label_font;
    label_font.setPixelSize(10);
    label_font.setBold(true);

    for (const FeedDecoration& deco : _feed_deco) {
        if (!deco.rect_frac) continue;
        const QRectF& r = *deco.rect_frac;
        const QRectF vr = deco.visible_rect_frac.value_or(r);
        const bool hovered = deco.zone_id == _feed_deco_hover;

        const double fw = r.width() * cw;
        const double fh = r.height() * ch;
        const double half_w = fw / 2;
        const double half_h = fh / 2;
        const double cx_px = (r.x() + r.width() / 2) * cw;
        const double cy_px = (r.y() + r.height() / 2) * ch;
        const QRectF local_full(-half_w, -half_h, fw, fh);
        const QRectF local_vis((vr.x() - r.x()) * cw - half_w, (vr.y() - r.y()) * ch - half_h,
                               vr.width() * cw, vr.height() * ch);

        p.save();
        p.translate(cx_px, cy_px);
        p.rotate(deco.rotation_deg);

        if (deco.has_crop && _feed_deco_editing && !_layout_chrome_suppressed) {
            p.setPen(Qt::NoPen);
            p.setBrush(CROP_FILL);
            // Side strips run the zone's full height, top and bottom strips the visible width, so
            // they never overlap; a gap of 1 px or less gets none.
            if (local_vis.left() > local_full.left() + 1) {
                p.drawRect(QRectF(local_full.left(), local_full.top(), local_vis.left() - local_full.left(),
                                  local_full.height()));
            }
            if (local_vis.right() < local_full.right() - 1) {
                p.drawRect(QRectF(local_vis.right(), local_full.top(), local_full.right() - local_vis.right(),
                                  local_full.height()));
            }
            if (local_vis.top() > local_full.top() + 1) {
                p.drawRect(QRectF(local_vis.left(), local_full.top(), local_vis.width(),
                                  local_vis.top() - local_full.top()));
            }
            if (local_vis.bottom() < local_full.bottom() - 1) {
                p.drawRect(QRectF(local_vis.left(), local_vis.bottom(), local_vis.width(),
                                  local_full.bottom() - local_vis.bottom()));
            }
            p.setPen(QPen(CROP_OUTLINE, 1.0, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(local_vis);
        }

        const QColor border_color = deco.selected ? BORDER_SELECTED : hovered ? BORDER_HOVER : BORDER_NORMAL;
        const double pen_w = deco.selected ? 2.0 : hovered ? 1.5 : 1.0;
        p.setPen(QPen(border_color, pen_w));
        p.setBrush(Qt::NoBrush);
        p.drawRect(local_full);

        if (!deco.name.isEmpty()) {
            // A fixed box whatever the zone's size; a long name is cut at its edge, not elided.
            p.setFont(label_font);
            const QRectF label_rect(-half_w + 4, -half_h + 2, 200, 14);
            p.setPen(LABEL_SHADOW);
            p.drawText(label_rect.translated(1, 1), Qt::AlignLeft, deco.name);
            p.setPen(LABEL_TEXT);
            p.drawText(label_rect, Qt::AlignLeft, deco.name);
        }

        const bool show_handles =
            _feed_deco_editing && !_layout_chrome_suppressed && (deco.selected || hovered);
        if (show_handles) {
            p.setPen(QPen(HANDLE_PEN, 1.5));
            p.setBrush(deco.selected ? BORDER_SELECTED : HOVER_HANDLE_FILL);
            for (const QPointF& corner : {QPointF(-half_w, -half_h), QPointF(half_w, -half_h),
                                          QPointF(half_w, half_h), QPointF(-half_w, half_h)}) {
                p.drawEllipse(corner, HANDLE_R, HANDLE_R);
            }
        }

        if (show_handles && deco.selected) {
            const double dist = half_h + ROT_STEM;
            const double t_rad = deco.rotation_deg * std::numbers::pi / 180.0;
            const double sin_t = std::sin(t_rad);
            const double cos_t_v = std::cos(t_rad);
            // Clearance of a knob centre from the widget shrunk by the margin; negative outside it.
            const auto _rh_score = [cw, ch, margin](double wx, double wy) {
                return std::min({wx - margin, (cw - margin) - wx, wy - margin, (ch - margin) - wy});
            };
            const double top_score = _rh_score(cx_px + dist * sin_t, cy_px - dist * cos_t_v);
            const double bottom_score = _rh_score(cx_px - dist * sin_t, cy_px + dist * cos_t_v);
            // The zone's own top side wins a tie.
            const bool on_top = top_score >= bottom_score;
            const QPointF ss(0.0, on_top ? -half_h : half_h);
            const QPointF hp(0.0, on_top ? -(half_h + ROT_STEM) : half_h + ROT_STEM);

            p.setPen(QPen(HANDLE_PEN, 1.5));
            p.drawLine(ss, hp);
            p.setBrush(BORDER_SELECTED);
            p.drawEllipse(hp, ROT_HANDLE_R, ROT_HANDLE_R);
            p.setPen(QPen(GLYPH_PEN, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(hp.x() - GLYPH_R, hp.y() - GLYPH_R, GLYPH_R * 2, GLYPH_R * 2), 480, 4800);
        }
        p.restore();
    }
}

}  // namespace spotwright::ui_widgets
