// Stand-in canvas compositor until the video compositor lands: the backdrop of the size, no frame
// painted into it.
#pragma once

#include <QColor>
#include <QImage>
#include <map>
#include <vector>

#include "ui/home/canvas/model.h"

namespace spotwright::ui::qml_shell {

inline constexpr const char* CANVAS_BACKDROP = "#090d14";

inline QImage standin_composite_feed_views(int out_w, int out_h, const std::vector<home::canvas::FeedView>&,
                                           const std::map<QString, QImage>&) {
    if (out_w <= 0 || out_h <= 0) return {};
    QImage image(out_w, out_h, QImage::Format_RGB32);
    image.fill(QColor(QString::fromLatin1(CANVAS_BACKDROP)));
    return image;
}

}  // namespace spotwright::ui::qml_shell
