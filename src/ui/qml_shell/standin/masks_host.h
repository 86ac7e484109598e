// Stand-in intensity-mask window host: keeps the working copy of the masks and whether it was
// shown; no window is built.
#pragma once

#include <QObject>
#include <vector>

#include "core/intensity_masks.h"

namespace spotwright::ui::home::canvas {
class HomeCanvasModel;
}

namespace spotwright::ui::qml_shell {

class QmlIntensityMasksHost : public QObject {
    Q_OBJECT
public:
    QmlIntensityMasksHost(std::vector<core::IntensityMask> masks, home::canvas::HomeCanvasModel* overlay,
                          QObject* parent = nullptr)
        : QObject(parent), _masks(std::move(masks)), _overlay(overlay) {}

    void set_masks(std::vector<core::IntensityMask> masks) { _masks = std::move(masks); }
    std::vector<core::IntensityMask> result_masks() const { return _masks; }
    void show() { _shown = true; }
    void raise_() {}
    void activateWindow() {}
    bool is_shown() const { return _shown; }

signals:
    void accepted();
    void rejected();

private:
    std::vector<core::IntensityMask> _masks;
    home::canvas::HomeCanvasModel* _overlay;
    bool _shown = false;
};

}  // namespace spotwright::ui::qml_shell
