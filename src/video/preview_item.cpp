/*
 * Keeps the last pushed frame and paints it on demand: each change of frame or flip only stores
 * the new state and calls update(), and paint() later builds the picture from that state.
 */
#include "video/preview_item.h"

#include <QPainter>
#include <QQuickWindow>

#include "video/canvas_composite.h"

namespace spotwright::video {

VideoPreviewItem::VideoPreviewItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setRenderTarget(QQuickPaintedItem::Image);
    // Opaque painting promises that every pixel is covered, which is why paint() fills the
    // backdrop before any early return.
    setOpaquePainting(true);
    connect(this, &QQuickItem::windowChanged, this, &VideoPreviewItem::_on_window_changed);
}

void VideoPreviewItem::_on_window_changed(QQuickWindow* window) {
    if (window == nullptr) return;
    // Repaint once the window's scene graph is ready.
    connect(window, &QQuickWindow::sceneGraphInitialized, this, [this] { update(); });
}

void VideoPreviewItem::setFlipH(bool on) {
    if (on == _flip_h) return;
    _flip_h = on;
    emit _flipChanged();
    update();
}

void VideoPreviewItem::setFlipV(bool on) {
    if (on == _flip_v) return;
    _flip_v = on;
    emit _flipChanged();
    update();
}

void VideoPreviewItem::pushFrame(const QImage& frame) {
    // A null image is stored as no frame, which keeps the rule that _frame never holds one.
    if (frame.isNull()) {
        _frame.reset();
    } else {
        _frame = frame;
    }
    update();
}

void VideoPreviewItem::clearFrame() {
    _frame.reset();
    update();
}

QRectF VideoPreviewItem::target_rect(const QSize& frame, const QRectF& bounds) {
    // Empty sizes stop here, before the fitting has to work with a zero side.
    if (bounds.width() <= 0.0 || bounds.height() <= 0.0 || frame.width() <= 0 || frame.height() <= 0)
        return {};
    return place_cropped_frame(frame.width(), frame.height(), bounds, 0.0, 0.0, 0.0, 0.0).full;
}

void VideoPreviewItem::paint(QPainter* painter) {
    const QRectF bounds(0.0, 0.0, width(), height());
    painter->fillRect(bounds, QColor(QString::fromLatin1(BACKDROP_COLOR)));
    if (!_frame || _frame->isNull() || bounds.width() <= 0.0 || bounds.height() <= 0.0) return;
    // The stored frame stays unmirrored, so a flip takes effect on the present picture without a
    // new push.
    const QImage image = (_flip_h || _flip_v) ? _frame->mirrored(_flip_h, _flip_v) : *_frame;
    if (image.width() <= 0 || image.height() <= 0) return;
    const QRectF target = target_rect(image.size(), bounds);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, image, QRectF(image.rect()));
}

}  // namespace spotwright::video
