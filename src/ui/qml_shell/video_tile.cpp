/*
 * Keeps the latest frame and paints it centred at its own aspect ratio over a backdrop. The
 * setters store a value and request a repaint; flipping, cropping and scaling wait until paint().
 */
#include "ui/qml_shell/video_tile.h"

#include <QPainter>

#include "video/preview_item.h"

namespace spotwright::ui::qml_shell {

HomeVideoTile::HomeVideoTile(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setRenderTarget(QQuickPaintedItem::Image);
    // Opaque painting obliges paint() to cover the whole item, so the backdrop is filled before
    // any early return.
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
    // Mirrored before cropping, so the crop's fractions refer to the flipped picture.
    const QImage frame = _flip_h || _flip_v ? _frame.mirrored(_flip_h, _flip_v) : _frame;
    const int fw = frame.width();
    const int fh = frame.height();
    if (fw <= 0 || fh <= 0) return;
    const QRectF& sc = _source_crop;
    const QRectF src(sc.x() * fw, sc.y() * fh, sc.width() * fw, sc.height() * fh);
    if (src.width() <= 0 || src.height() <= 0) return;
    const double full_aspect = static_cast<double>(fw) / fh;
    double full_w = bounds.width();
    double full_h = full_w / full_aspect;
    // A 1920x1080 frame in a 400x400 tile fits as 400x225, with 87.5 left above and below.
    if (full_h > bounds.height()) {
        full_h = bounds.height();
        full_w = full_h * full_aspect;
    }
    const double full_x = bounds.x() + (bounds.width() - full_w) * 0.5;
    const double full_y = bounds.y() + (bounds.height() - full_h) * 0.5;
    // The crop keeps its place in the full picture: in that tile the right half lands at x 200,
    // 200 wide, and is not enlarged.
    const QRectF dst(full_x + sc.x() * full_w, full_y + sc.y() * full_h, sc.width() * full_w,
                     sc.height() * full_h);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(dst, frame, src);
}

}  // namespace spotwright::ui::qml_shell
