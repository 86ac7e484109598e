#include "app/screens/scale_check.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <array>
#include <cmath>
#include <memory>

namespace spotwright::screens {

namespace {

// A colour no page uses, and how far a picture's pixel may lie from it (an antialiased edge never
// reaches a mark's middle).
constexpr QRgb MARK_COLOUR = 0xffff00ff;
constexpr int COLOUR_TOLERANCE = 8;
// Above a popup's layer (Qt Quick Controls puts its overlay at 1000001).
constexpr qreal MARK_Z = 1e9;

// A square of MARK_COLOUR, drawn as every rectangle of the scene is.
class Mark final : public QQuickItem {
public:
    explicit Mark(QQuickItem* parent) : QQuickItem(parent) {
        setFlag(ItemHasContents);
        setZ(MARK_Z);
        setSize({SCALE_MARK_PX, SCALE_MARK_PX});
    }

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override {
        auto* node = static_cast<QSGRectangleNode*>(old);
        if (!node) node = window()->createRectangleNode();
        node->setRect(boundingRect());
        node->setColor(QColor::fromRgba(MARK_COLOUR));
        return node;
    }
};

bool near_mark(QRgb pixel) {
    return std::abs(qRed(pixel) - qRed(MARK_COLOUR)) <= COLOUR_TOLERANCE &&
           std::abs(qGreen(pixel) - qGreen(MARK_COLOUR)) <= COLOUR_TOLERANCE &&
           std::abs(qBlue(pixel) - qBlue(MARK_COLOUR)) <= COLOUR_TOLERANCE;
}

}  // namespace

QStringList find_misscaled(QQuickWindow& window) {
    // The window's root item: it holds the popups' overlay too.
    QQuickItem* root = window.contentItem();
    struct Corner {
        const char* name;
        QPointF at;  // the mark's top left, logical
    };
    const std::array<Corner, 2> corners{{
        {"top left", {0, 0}},
        {"bottom right", {window.width() - SCALE_MARK_PX, window.height() - SCALE_MARK_PX}},
    }};
    QImage picture;
    {
        std::array<std::unique_ptr<Mark>, 2> marks;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            marks[i] = std::make_unique<Mark>(root);
            marks[i]->setPosition(corners[i].at);
        }
        picture = window.grabWindow();
    }
    if (picture.isNull()) return {QStringLiteral("the window gave no picture to check its scale on")};
    const qreal ratio = window.effectiveDevicePixelRatio();
    QStringList problems;
    for (const Corner& corner : corners) {
        const QPointF middle = corner.at + QPointF(SCALE_MARK_PX / 2, SCALE_MARK_PX / 2);
        const QPoint pixel(static_cast<int>(std::floor(middle.x() * ratio)),
                           static_cast<int>(std::floor(middle.y() * ratio)));
        if (picture.rect().contains(pixel) && near_mark(picture.pixel(pixel))) continue;
        problems << QStringLiteral(
                        "the window (%1 x %2 at a device pixel ratio of %3) is not drawn at its "
                        "scale: its %4 corner is not at (%5, %6) of its %7 x %8 picture")
                        .arg(window.width())
                        .arg(window.height())
                        .arg(ratio)
                        .arg(QLatin1String(corner.name))
                        .arg(pixel.x())
                        .arg(pixel.y())
                        .arg(picture.width())
                        .arg(picture.height());
    }
    return problems;
}

}  // namespace spotwright::screens
