// Painting: the veil of mesh edit, the web of mesh lines and every point as a disc with a ring and
// its number, coloured by its role.
#include <QPainter>

#include "tracking/canvas/mesh_edges.h"
#include "ui_widgets/mesh_overlay_widget.h"

namespace spotwright::ui_widgets {

namespace {

const QColor VEIL(0, 0, 0, 130);
const QColor HALO(255, 255, 255, 220);
const QColor DISC_PEN(0, 0, 0, 180);

struct PointColors {
    QColor fill;
    QColor ring;
};

}  // namespace

void MeshOverlayWidget::paintEvent(QPaintEvent* /*event*/) {
    if (_qml_controlled) return;
    const bool has_mesh = !_points.isEmpty();
    const bool mesh_visible = has_mesh && (_mesh_edit || _calibrating || _preview);
    if (!mesh_visible && !_mesh_edit) return;

    // Ended by its scope on every way out.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // Over the whole widget, not only the picture.
    if (_mesh_edit) p.fillRect(rect(), VEIL);
    if (!mesh_visible) return;

    QList<QPointF> widget_pts;
    widget_pts.reserve(_points.size());
    for (const QPointF& pt : std::as_const(_points)) widget_pts.append(_to_widget(pt.x(), pt.y()));

    if (_points.size() >= 2) {
        // Paired on the normalised points, so a wide picture can pair differently from the screen.
        const auto edges = tracking::canvas::compute_mesh_edges(
            std::span<const QPointF>(_points.constData(), static_cast<std::size_t>(_points.size())));
        const int alpha = (_mesh_edit || _calibrating) ? 255 : 150;
        p.setPen(QPen(QColor(34, 197, 94, alpha), 1.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        for (const auto& [i, j] : edges) p.drawLine(widget_pts[i], widget_pts[j]);
    }

    QFont font;
    font.setPixelSize(8);
    font.setBold(true);
    p.setFont(font);

    constexpr double R = POINT_RADIUS;
    for (int i = 0; i < widget_pts.size(); ++i) {
        const QPointF& wp = widget_pts[i];
        const bool selected = i == _selected_idx;
        const bool calibrated = _calibrated.contains(i);
        const bool hovered = _mesh_edit && i == _hover_idx;
        const PointColors colors = selected && calibrated ? PointColors{QColor("#3b82f6"), QColor("#93c5fd")}
                                   : selected             ? PointColors{QColor("#fb923c"), QColor("#fed7aa")}
                                   : calibrated           ? PointColors{QColor("#f59e0b"), QColor("#fde68a")}
                                   : hovered              ? PointColors{QColor("#f97316"), QColor("#fed7aa")}
                                                          : PointColors{QColor("#ef4444"), QColor("#fca5a5")};
        if (selected && _calibrating) {
            p.setPen(QPen(HALO, 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(wp, R + 5, R + 5);
        }
        p.setPen(QPen(colors.ring, 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(wp, R + 2, R + 2);
        p.setPen(QPen(DISC_PEN, 1.0));
        p.setBrush(colors.fill);
        p.drawEllipse(wp, R, R);
        p.setPen(QColor(Qt::white));
        p.drawText(QRectF(wp.x() - R, wp.y() - R, 2 * R, 2 * R), Qt::AlignCenter, QString::number(i + 1));
    }
}

}  // namespace spotwright::ui_widgets
