#include "ui/qml_shell/video_tile.h"

#include <QPainter>

#include "video/preview_item.h"

namespace spotwright::ui::qml_shell {

HomeVideoTile::HomeVideoTile(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void HomeVideoTile::paint(QPainter* painter) {
    painter->fillRect(contentsBoundingRect(), QColor(QString::fromLatin1(video::BACKDROP_COLOR)));
}

}  // namespace spotwright::ui::qml_shell
