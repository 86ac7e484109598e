// The paint pass and its two upper layers: the intensity masks and the tracker crosshairs. All in
// floating-point widget pixels; nothing is cached between passes.
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "ui_widgets/canvas_overlay.h"

namespace spotwright::ui_widgets {

namespace {

const QColor VEIL(0, 0, 0, 130);

// Trackers.
const QColor TRACKER_SHADOW(0, 0, 0, 160);
const QColor RISE_TEXT(255, 200, 80, 230);
constexpr int FREE_MOVE_RING_R = CROSS_ARM + 9;
constexpr double CENTRE_GAP = 4.0;
constexpr double LABEL_W = 120.0;

// Masks.
const QColor MASK_RED(220, 38, 38);
const QColor MASK_BORDER(220, 38, 38, 180);
const QColor MASK_BORDER_SELECTED(255, 255, 255, 200);
const QColor HANDLE_PEN(255, 255, 255, 220);
const QColor KNOB_FILL(255, 255, 255, 240);
const QColor CORNER_FILL(220, 38, 38, 220);
const QColor LABEL_SHADOW(0, 0, 0, 180);
const QColor LABEL_TEXT(255, 255, 255, 220);
constexpr int FILL_ALPHA = 195;
constexpr int HOVER_ALPHA_GAIN = 70;
constexpr double KNOB_R = 6.0;

// The mask's fill in an image of its own size, one image pixel per widget pixel: the alpha is
// fill_alpha times a horizontal and a vertical ramp, each rising linearly from 0 at the edge to 1
// at the feather's length inside it. A size too large for an image gives a null image.
QImage feathered_fill(double hw_w, double hh_w, double feather_px_x, double feather_px_y,
                      const QColor& solid) {
    const int pw = std::max(1, static_cast<int>(hw_w * 2 + 0.5));
    const int ph = std::max(1, static_cast<int>(hh_w * 2 + 0.5));
    QImage img(pw, ph, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return img;
    img.fill(Qt::transparent);

    const double fx = std::min(0.5, feather_px_x / (hw_w * 2));
    const double fy = std::min(0.5, feather_px_y / (hh_w * 2));
    const QColor opaque(255, 255, 255, 255);
    const QColor clear(255, 255, 255, 0);
    const QRectF all(0, 0, pw, ph);

    QPainter ip(&img);
    ip.setRenderHint(QPainter::Antialiasing);
    ip.setPen(Qt::NoPen);

    QLinearGradient h_grad(0, 0, pw, 0);
    h_grad.setColorAt(0, clear);
    h_grad.setColorAt(fx, opaque);
    h_grad.setColorAt(1.0 - fx, opaque);
    h_grad.setColorAt(1, clear);
    ip.setBrush(h_grad);
    ip.drawRect(all);

    // Multiplies the horizontal ramp by the vertical one.
    ip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient v_grad(0, 0, 0, ph);
    v_grad.setColorAt(0, clear);
    v_grad.setColorAt(fy, opaque);
    v_grad.setColorAt(1.0 - fy, opaque);
    v_grad.setColorAt(1, clear);
    ip.setBrush(v_grad);
    ip.drawRect(all);

    // Takes the mask colour, keeping the ramp product as coverage.
    ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
    ip.setBrush(solid);
    ip.drawRect(all);
    return img;
}

}  // namespace

void CanvasOverlay::paintEvent(QPaintEvent* /*event*/) {
    if (_runtime_suspended) return;
    const QStringList visible_trackers = _visible_tracker_names();
    const bool has_trackers = !visible_trackers.isEmpty();
    const bool has_masks = !_masks.empty() && _mask_edit;
    const bool has_deco = _feed_deco_enabled && !_feed_deco.empty() &&
                          (_feed_deco_editing || _feed_deco_multi || _feed_deco_calib);
    if (!has_trackers && !has_masks && !has_deco) return;

    // Ended by its scope, also when a layer throws.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (has_deco) _paint_feed_decorations(p);
    // Mask editing darkens the canvas even before the first mask exists.
    if (_mask_edit) p.fillRect(rect(), VEIL);
    if (has_masks) _paint_masks(p);
    if (has_trackers) _paint_trackers(p, visible_trackers);
}

void CanvasOverlay::_paint_trackers(QPainter& p, const QStringList& visible_trackers) {
    QFont font;
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    const QFontMetrics metrics(font);

    for (const QString& name : visible_trackers) {
        const QPointF at = _tracker_pos.value(name, QPointF(0.5, 0.5));
        const QPointF c = _to_widget(at.x(), at.y());
        const Rgb rgb = _tracker_colors.value(name, Rgb{255, 255, 255});
        const bool is_active = name == _tracker_hover || name == _tracker_drag || name == _free_move_tracker;
        const QColor color(rgb[0], rgb[1], rgb[2], is_active ? 255 : 220);
        const double arm = CROSS_ARM + (is_active ? 3 : 0);
        const double thick = CROSS_THICK + (is_active ? 1.0 : 0.0);
        const double x = c.x();
        const double y = c.y();

        // The shadow runs through the centre, one pixel right and down.
        p.setPen(QPen(TRACKER_SHADOW, thick + 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QLineF(x - arm + 1, y + 1, x + arm + 1, y + 1));
        p.drawLine(QLineF(x + 1, y - arm + 1, x + 1, y + arm + 1));

        p.setPen(QPen(color, thick, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QLineF(x - arm, y, x - CENTRE_GAP, y));
        p.drawLine(QLineF(x + CENTRE_GAP, y, x + arm, y));
        p.drawLine(QLineF(x, y - arm, x, y - CENTRE_GAP));
        p.drawLine(QLineF(x, y + CENTRE_GAP, x, y + arm));

        p.setPen(QPen(color, 1.0));
        p.setBrush(color);
        p.drawEllipse(c, 3.0, 3.0);

        if (name == _free_move_tracker) {
            QPen ring(QColor(rgb[0], rgb[1], rgb[2], 210), 1.5, Qt::CustomDashLine);
            ring.setDashPattern({4.0, 4.0});
            ring.setDashOffset(_free_move_anim_offset);
            p.setPen(ring);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, FREE_MOVE_RING_R, FREE_MOVE_RING_R);
        }

        const QRectF text_rect(x - LABEL_W / 2, y + arm + 4, LABEL_W, 16);
        const QString display_name =
            metrics.elidedText(name, Qt::ElideRight, static_cast<int>(text_rect.width()));
        const int align = display_name == name ? Qt::AlignCenter : Qt::AlignLeft;
        p.setPen(TRACKER_SHADOW);
        p.drawText(text_rect.translated(1, 1), align, display_name);
        p.setPen(color);
        p.drawText(text_rect, align, display_name);

        const std::int64_t h_off = _tracker_rise.value(name, 0);
        if (h_off == 0) continue;
        const QString rise_text = QString(h_off > 0 ? u'\u25B2' : u'\u25BC') + QStringLiteral("Rise");
        const QRectF h_rect(x + arm + 4, y - 8, 48, 16);
        p.setPen(TRACKER_SHADOW);
        p.drawText(h_rect.translated(1, 1), Qt::AlignLeft, rise_text);
        p.setPen(RISE_TEXT);
        p.drawText(h_rect, Qt::AlignLeft, rise_text);
    }
}

void CanvasOverlay::_paint_masks(QPainter& p) {
    const QRectF r = rect();
    QFont label_font;
    label_font.setPixelSize(9);
    label_font.setBold(true);

    for (std::size_t i = 0; i < _masks.size(); ++i) {
        const core::IntensityMask& m = *_masks[i];
        const double cx_w = r.x() + m.cx * r.width();
        const double cy_w = r.y() + m.cy * r.height();
        const double hw_w = m.width / 2.0 * r.width();
        const double hh_w = m.height / 2.0 * r.height();
        // Under 2 px wide or high (or not a number): not drawn at all, not even its label.
        if (!(hw_w >= 1.0) || !(hh_w >= 1.0)) continue;

        const bool is_selected = static_cast<int>(i) == _mask_selected_idx;
        const bool is_hover = static_cast<int>(i) == _mask_hover_idx;
        const int fill_alpha = is_hover ? std::min(255, FILL_ALPHA + HOVER_ALPHA_GAIN) : FILL_ALPHA;
        const double feather = std::max(0.0, std::min(1.0, m.feather));
        const double feather_px_x = feather * hw_w;
        const double feather_px_y = feather * hh_w;
        const QColor solid_color(MASK_RED.red(), MASK_RED.green(), MASK_RED.blue(), fill_alpha);
        const QRectF local(-hw_w, -hh_w, hw_w * 2, hh_w * 2);

        p.save();
        p.translate(cx_w, cy_w);
        p.rotate(m.rotation);

        if (feather > 0 && feather_px_x > 0.5 && feather_px_y > 0.5) {
            const QImage fill = feathered_fill(hw_w, hh_w, feather_px_x, feather_px_y, solid_color);
            // Drawn at its own (rounded) size, turning with the mask.
            if (!fill.isNull()) p.drawImage(QPointF(-hw_w, -hh_w), fill);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(solid_color);
            p.drawRect(local);
        }

        p.setPen(is_selected ? QPen(MASK_BORDER_SELECTED, 2.0, Qt::DashLine) : QPen(MASK_BORDER, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(local);

        if (is_selected) {
            const RotationHandle knob = _rotation_handle_info(m);
            p.setPen(QPen(HANDLE_PEN, 1.5));
            p.drawLine(knob.stem_start, knob.knob_local);
            p.setBrush(KNOB_FILL);
            p.drawEllipse(knob.knob_local, KNOB_R, KNOB_R);
            // The glyph's gap faces the mask's right-hand side and turns with it.
            p.setPen(QPen(MASK_RED, 2.0));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(knob.knob_local.x() - 3, knob.knob_local.y() - 3, 6, 6), 480, 4800);
        }
        p.restore();

        if (is_selected) {
            p.setPen(QPen(HANDLE_PEN, 1.5));
            p.setBrush(CORNER_FILL);
            for (const QPointF& corner : _mask_corners_widget(m))
                p.drawEllipse(corner, MASK_HANDLE_R, MASK_HANDLE_R);
        }

        // Upright at the centre, numbered by list position.
        p.setFont(label_font);
        const QPointF label_pt = _to_widget(m.cx, m.cy);
        const QRectF text_rect(label_pt.x() - 40, label_pt.y() - 7, 80, 14);
        const QString label = QStringLiteral("Mask %1").arg(i + 1);
        p.setPen(LABEL_SHADOW);
        p.drawText(text_rect.translated(1, 1), Qt::AlignCenter, label);
        p.setPen(LABEL_TEXT);
        p.drawText(text_rect, Qt::AlignCenter, label);
    }
}

}  // namespace spotwright::ui_widgets
