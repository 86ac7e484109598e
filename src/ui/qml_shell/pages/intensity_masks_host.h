// The intensity masks window's host: "IntensityMasksWindow.qml" on its editor bridge (published as
// "intensityMasksBridge"). Showing the window puts the home canvas into mask editing; every close the
// host makes takes it out again, before the outcome is reported. The owner reads result_masks after
// an accept. GUI thread only.
#pragma once

#include <QPointer>
#include <vector>

#include "core/intensity_masks.h"
#include "ui/qml_shell/pages/quick_window_host.h"

namespace spotwright::tracking::canvas {
class HomeCanvasModel;
}

namespace spotwright::ui::qml_shell {

class IntensityMasksBridge;

inline constexpr const char* INTENSITY_MASKS_PAGE = "IntensityMasksWindow.qml";

class QmlIntensityMasksHost : public QmlQuickWindowHost {
    Q_OBJECT
public:
    using Canvas = tracking::canvas::HomeCanvasModel;

    // Builds the bridge from `masks` (which replaces the overlay's masks at once) and loads the page;
    // a page that does not load throws.
    explicit QmlIntensityMasksHost(const std::vector<core::IntensityMask>& masks, Canvas* overlay = nullptr,
                                   QObject* parent = nullptr);

    IntensityMasksBridge* bridge() const { return _bridge; }
    Canvas* overlay() const { return _overlay.data(); }

    // Mask editing on, then the base's show.
    void show() override;
    // reload with the current overlay.
    void set_masks(const std::vector<core::IntensityMask>& masks);
    // A fresh working copy of `masks`, no selection, pushed to `overlay` (null included: then
    // nothing is switched or pushed any more).
    void reload(const std::vector<core::IntensityMask>& masks, Canvas* overlay = nullptr);
    // The editor's working masks, whatever the last outcome was.
    std::vector<core::IntensityMask> result_masks() const;

    void _before_close() override { _stop_edit(); }

private:
    void _set_mask_edit(bool active);
    void _stop_edit() { _set_mask_edit(false); }
    void _on_accept();
    void _on_reject();

    QPointer<Canvas> _overlay;
    IntensityMasksBridge* _bridge = nullptr;
};

}  // namespace spotwright::ui::qml_shell
