// The live preview of one camera feed, "VideoPreviewItem" in the QML module "Spotwright" 1.0. It
// keeps the newest frame pushed to it and paints it aspect-fitted and centred on the dark backdrop,
// mirrored as flipH / flipV say. It has no source of its own: frames, clears and flips come from
// its page, on the GUI thread.
#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <optional>

namespace spotwright::video {

// The colour behind video pictures and where no picture is.
inline constexpr const char* BACKDROP_COLOR = "#090d14";

class VideoPreviewItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(bool flipH READ flipH WRITE setFlipH NOTIFY _flipChanged)
    Q_PROPERTY(bool flipV READ flipV WRITE setFlipV NOTIFY _flipChanged)
public:
    explicit VideoPreviewItem(QQuickItem* parent = nullptr);

    bool flipH() const { return _flip_h; }
    bool flipV() const { return _flip_v; }
    void setFlipH(bool on);
    void setFlipV(bool on);

    // Backdrop, then the frame (mirrored when flipped) fitted whole and centred, at fractional
    // coordinates.
    void paint(QPainter* painter) override;

    // The rectangle the frame is drawn into for an item of `bounds`; empty when nothing is drawn.
    static QRectF target_rect(const QSize& frame, const QRectF& bounds);

public slots:
    // Shows a new frame; a null image drops the frame as clearFrame does. The pixels are shared,
    // never converted.
    void pushFrame(const QImage& frame);
    void clearFrame();

signals:
    void _flipChanged();

private slots:
    void _on_window_changed(QQuickWindow* window = nullptr);

private:
    std::optional<QImage> _frame;  // never holds a null image
    bool _flip_h = false;
    bool _flip_v = false;
};

}  // namespace spotwright::video
