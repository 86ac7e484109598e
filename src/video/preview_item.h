// The video preview element, "VideoPreviewItem" in the QML module "Spotwright" 1.0. Until the preview
// pipeline fills it in, it paints the backdrop that stands behind every video picture.
#pragma once

#include <QQuickPaintedItem>

namespace spotwright::video {

// The colour behind video pictures and where no picture is.
inline constexpr const char* BACKDROP_COLOR = "#090d14";

class VideoPreviewItem : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit VideoPreviewItem(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;
};

}  // namespace spotwright::video
