// The home page's video tile element, "HomeVideoTile" in the QML module "Spotwright" 1.0. Until the
// tile runtime fills it in, it paints the canvas backdrop.
#pragma once

#include <QQuickPaintedItem>

namespace spotwright::ui::qml_shell {

class HomeVideoTile : public QQuickPaintedItem {
    Q_OBJECT
public:
    explicit HomeVideoTile(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;
};

}  // namespace spotwright::ui::qml_shell
