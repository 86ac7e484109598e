// Support for the preview widget tests: a peer that reads and drives the widget's internals, test
// images whose pixels say where they came from, and overlays and add-ons that record what they get.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>
#include <vector>

#include "ui_widgets/feed_widget.h"

// Readable failure messages (the Qt types live in the global namespace; texts: support/qt_print.h).
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "(" << r.left() << ", " << r.top() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QSize& s, std::ostream* os) {
    *os << s.width() << "x" << s.height();
}

namespace spotwright::ui_widgets {

struct VideoFeedPreviewWidgetPeer {
    using W = VideoFeedPreviewWidget;
    static void tick(W& w) { w._poll_frame(); }
    static void status(W& w, const QString& msg) { w._on_status(msg); }
    static QStringList status_lines(const W& w) { return w._status_lines(); }
    static const QImage& last_frame(const W& w) { return w._last_frame; }
    static const QImage& scaled_frame(const W& w) { return w._scaled_frame; }
    static void set_scaled_frame(W& w, const QImage& image) { w._scaled_frame = image; }
    static void set_remote_content_rect(W& w, const QRect& r) { w._remote_content_rect = r; }
    static int last_seq(const W& w) { return w._last_seq; }
    static const QTimer& timer(const W& w) { return *w._frame_poll_timer; }
    static double rotation(const W& w) { return w._rotation_deg; }
};

}  // namespace spotwright::ui_widgets

// The preview's tests live beside the video tests' fake receivers.
namespace spotwright::video {

using ui_widgets::centring_offset;
using ui_widgets::ContentRectListener;
using ui_widgets::CropFractions;
using ui_widgets::VideoFeedPreviewWidget;
using ui_widgets::VideoFeedPreviewWidgetPeer;

namespace testing {

using Peer = VideoFeedPreviewWidgetPeer;

// Pixel (x, y) of a coded image holds its own position, so a cut or mirrored copy shows where each
// of its pixels came from.
inline QRgb code(int x, int y) {
    return qRgb(x % 256, y % 256, 16 * (x / 256) + y / 256);
}
inline QImage coded(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, code(x, y));
    return image;
}

inline QImage solid(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The smallest rectangle holding every pixel that `match` accepts (empty when none does).
inline QRect bounding_box(const QImage& image, const std::function<bool(QRgb)>& match) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (match(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

// The widget's own paint handler into a fresh transparent image; no window background, no children.
inline QImage paint(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

class RecordingOverlay : public QWidget, public ContentRectListener {
public:
    void set_content_rect(const QRect& rect) override { rects.push_back(rect); }
    std::vector<QRect> rects;
};

class HintWidget : public QWidget {
public:
    explicit HintWidget(QSize hint) : _hint(hint) {}
    QSize sizeHint() const override { return _hint; }

private:
    QSize _hint;
};

}  // namespace testing
}  // namespace spotwright::video
