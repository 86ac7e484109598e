/*
 * Keeps the newest frame next to the mirror and crop settings and combines them at paint time. The
 * setters and frame slots store their value and call update(), so several changes can share one
 * repaint. paint fills the backdrop, mirrors the frame, then places and draws the crop.
 */
#include "ui/qml_shell/bridge/canvas/video_tile.h"

#include <QPainter>

#include "video/canvas_composite.h"
#include "video/preview_item.h"

namespace spotwright::ui::qml_shell {

HomeVideoTile::HomeVideoTile(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setRenderTarget(QQuickPaintedItem::Image);
    // Opaque painting obliges paint to cover the whole item, which is why its backdrop fill comes
    // before every early return.
    setOpaquePainting(true);
}

void HomeVideoTile::setFlipH(bool value) {
    if (value == _flip_h) return;
    _flip_h = value;
    emit _flipChanged();
    update();
}

void HomeVideoTile::setFlipV(bool value) {
    if (value == _flip_v) return;
    _flip_v = value;
    emit _flipChanged();
    update();
}

void HomeVideoTile::setSourceCrop(const QRectF& crop) {
    if (crop == _source_crop) return;
    _source_crop = crop;
    emit _sourceCropChanged();
    update();
}

void HomeVideoTile::pushFrame(const QImage& image) {
    _frame = image;
    update();
}

void HomeVideoTile::clearFrame() {
    _frame = QImage();
    update();
}

void HomeVideoTile::paint(QPainter* painter) {
    const QRectF bounds(0.0, 0.0, width(), height());
    painter->fillRect(bounds, QColor(QLatin1String(video::BACKDROP_COLOR)));
    if (_frame.isNull() || bounds.width() <= 0 || bounds.height() <= 0) return;
    const QImage frame = video::flipped_frame(_frame, _flip_h, _flip_v);
    const int fw = frame.width();
    const int fh = frame.height();
    if (fw <= 0 || fh <= 0) return;
    // The crop is a rectangle on the frame as shown; one without area shows nothing.
    const QRectF& sc = _source_crop;
    if (sc.width() * fw <= 0 || sc.height() * fh <= 0) return;
    // The last four arguments are the shares cut from left, top, right and bottom: a crop with x
    // 0.25 and width 0.5 cuts 0.25 on the right.
    const video::FramePlacement placement = video::place_cropped_frame(
        fw, fh, bounds, sc.x(), sc.y(), 1.0 - sc.x() - sc.width(), 1.0 - sc.y() - sc.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    video::draw_placed_frame(*painter, frame, placement);
}

}  // namespace spotwright::ui::qml_shell
