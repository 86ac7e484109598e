#include "video/canvas_composite.h"

#include <QPainter>
#include <algorithm>

namespace spotwright::video {
namespace {

const QColor BACKDROP(QString::fromLatin1(COMPOSITE_BACKDROP));

// Cleans the painter up however the painting ends.
struct PainterGuard {
    QPainter& painter;
    ~PainterGuard() {
        if (painter.isActive()) painter.end();
    }
};

}  // namespace

FramePlacement place_cropped_frame(int fw, int fh, const QRectF& tile, double crop_left, double crop_top,
                                   double crop_right, double crop_bottom) {
    const double crop_w = std::max(0.01, 1.0 - crop_left - crop_right);
    const double crop_h = std::max(0.01, 1.0 - crop_top - crop_bottom);
    FramePlacement placement;
    placement.src = QRectF(crop_left * fw, crop_top * fh, crop_w * fw, crop_h * fh);

    const double full_aspect = static_cast<double>(fw) / static_cast<double>(fh);
    double full_w = tile.width();
    double full_h = full_w / full_aspect;
    if (full_h > tile.height()) {
        full_h = tile.height();
        full_w = full_h * full_aspect;
    }
    const double full_x = tile.x() + (tile.width() - full_w) * 0.5;
    const double full_y = tile.y() + (tile.height() - full_h) * 0.5;
    placement.full = QRectF(full_x, full_y, full_w, full_h);
    placement.dst =
        QRectF(full_x + crop_left * full_w, full_y + crop_top * full_h, crop_w * full_w, crop_h * full_h);
    return placement;
}

QImage flipped_frame(const QImage& frame, bool flip_h, bool flip_v) {
    if (!flip_h && !flip_v) return frame;
    return frame.mirrored(flip_h, flip_v);
}

void draw_placed_frame(QPainter& painter, const QImage& frame, const FramePlacement& placement) {
    const QRectF& src = placement.src;
    const QRectF& dst = placement.dst;
    const QRectF inside = src.intersected(QRectF(frame.rect()));
    if (inside.width() <= 0.0 || inside.height() <= 0.0) return;
    const double sx = dst.width() / src.width();
    const double sy = dst.height() / src.height();
    const QRectF target(dst.x() + (inside.x() - src.x()) * sx, dst.y() + (inside.y() - src.y()) * sy,
                        inside.width() * sx, inside.height() * sy);
    painter.drawImage(target, frame, inside);
}

QImage composite_feed_views(int out_w, int out_h, const std::vector<CompositeFeed>& feeds,
                            const std::map<QString, QImage>& frames) {
    if (out_w <= 0 || out_h <= 0) return {};
    QImage canvas(out_w, out_h, QImage::Format_RGB32);
    canvas.fill(BACKDROP);

    // Stable: equal z orders keep their list order.
    std::vector<const CompositeFeed*> order;
    order.reserve(feeds.size());
    for (const auto& feed : feeds) order.push_back(&feed);
    std::stable_sort(order.begin(), order.end(),
                     [](const CompositeFeed* a, const CompositeFeed* b) { return a->z_order < b->z_order; });

    QPainter painter(&canvas);
    PainterGuard guard{painter};
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const CompositeFeed* feed : order) {
        const auto found = frames.find(feed->zone_id);
        if (found == frames.end() || found->second.isNull()) continue;
        const QImage frame = flipped_frame(found->second, feed->flip_h, feed->flip_v);
        const int fw = frame.width();
        const int fh = frame.height();
        if (fw <= 0 || fh <= 0) continue;
        const QRectF tile(feed->x * out_w, feed->y * out_h, feed->w * out_w, feed->h * out_h);
        if (tile.width() <= 0.0 || tile.height() <= 0.0) continue;
        const FramePlacement placement = place_cropped_frame(fw, fh, tile, feed->crop_left, feed->crop_top,
                                                             feed->crop_right, feed->crop_bottom);
        if (feed->rotation_deg != 0.0) {
            const QPointF centre = tile.center();
            painter.save();
            painter.translate(centre);
            painter.rotate(feed->rotation_deg);
            painter.translate(-centre);
            draw_placed_frame(painter, frame, placement);
            painter.restore();
        } else {
            draw_placed_frame(painter, frame, placement);
        }
    }
    painter.end();
    return canvas;
}

}  // namespace spotwright::video
