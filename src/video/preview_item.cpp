#include "video/preview_item.h"

#include <QPainter>

namespace spotwright::video {

VideoPreviewItem::VideoPreviewItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void VideoPreviewItem::paint(QPainter* painter) {
    painter->fillRect(contentsBoundingRect(), QColor(QString::fromLatin1(BACKDROP_COLOR)));
}

}  // namespace spotwright::video
