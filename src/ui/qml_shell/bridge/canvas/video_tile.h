// The home page's video tile element, "HomeVideoTile" in the QML module "Spotwright" 1.0: the newest
// frame pushed to it, mirrored by the zone's flips, cut to the crop and fitted into the item with
// its aspect kept, over the canvas backdrop. The wrapping QML item places, sizes and turns it.
//
// The crop is in fractions of the frame as displayed (after mirroring) and is stored as written.
// Cropping never moves the picture: the whole frame is fitted, and only the cropped part of that
// fitted rectangle is drawn, placed as the relay picture places it (video/canvas_composite): each
// visible extent is held at 0.01 of the frame at least, and only what lies inside the frame is drawn.
// A crop without area shows the backdrop only. Slots and properties on the GUI thread; paint may run
// on the scene graph's render thread while the GUI thread waits, as for every painted item.
#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QRectF>

namespace spotwright::ui::qml_shell {

class HomeVideoTile : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(bool flipH READ flipH WRITE setFlipH NOTIFY _flipChanged)
    Q_PROPERTY(bool flipV READ flipV WRITE setFlipV NOTIFY _flipChanged)
    Q_PROPERTY(QRectF sourceCrop READ sourceCrop WRITE setSourceCrop NOTIFY _sourceCropChanged)

public:
    explicit HomeVideoTile(QQuickItem* parent = nullptr);

    bool flipH() const { return _flip_h; }
    bool flipV() const { return _flip_v; }
    QRectF sourceCrop() const { return _source_crop; }
    // A write that changes nothing emits nothing and asks for no repaint.
    void setFlipH(bool value);
    void setFlipV(bool value);
    void setSourceCrop(const QRectF& crop);

    // The last frame pushed; null for none.
    const QImage& frame() const { return _frame; }

    void paint(QPainter* painter) override;

public slots:
    // Keeps a shallow copy of the image (a null image clears the frame) and asks for a repaint.
    void pushFrame(const QImage& image);
    void clearFrame();

signals:
    void _flipChanged();
    void _sourceCropChanged();

private:
    QImage _frame;
    bool _flip_h = false;
    bool _flip_v = false;
    QRectF _source_crop{0.0, 0.0, 1.0, 1.0};
};

}  // namespace spotwright::ui::qml_shell
