// The home canvas's intensity masks as the QML draws and edits them (published as
// "homeCanvasMasksBridge"): the mask view list the canvas model hands over, mask edit, the
// selection, the hit tests and the drags that move, resize and rotate a mask. Drags report every
// step to the canvas model as masks_changed; the model's list replaces the view list whole, except
// while a drag is in progress.
//
// Failures: the QML-facing slots catch everything (slot_guard.h), so a failure ends that one call.
// GUI thread only; a Qt child of the canvas bridge, which it tells when mask edit switches.
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

#include "core/intensity_masks.h"
#include "core/json.h"

namespace spotwright::tracking::canvas {
class HomeCanvasModel;
}

namespace spotwright::ui::qml_shell {

class HomeCanvasBridge;

// Mask handles, in canvas pixels: a corner's hit radius, the rotation knob's hit radius, and the
// stem from the middle of the mask's top (or bottom) side to the knob's centre.
inline constexpr double MASK_HANDLE_HIT_PX = 14.0;
inline constexpr double MASK_ROT_HANDLE_HIT_PX = 22.0;
inline constexpr double MASK_ROT_STEM_PX = 28.0;

// One intensity mask as the canvas draws it; `idx` is its place in the list last given.
struct MaskView {
    int idx = 0;
    QString name;
    double cx = 0.5;
    double cy = 0.5;
    double width = 0.15;
    double height = 0.1;
    double rotation = 0.0;  // degrees, clockwise on screen
    double feather = 0.3;
    bool rotHandleBelow = false;
    bool selected = false;

    // {"idx", "name", "cx", "cy", "width", "height", "rotation", "feather", "rotHandleBelow",
    // "selected"}.
    QVariantMap to_variant_map() const;
};

// Whether a rotation knob of a shape at the mask's place goes below it: when that leaves strictly
// more room inside a viewport of this many pixels (width, height).
bool rotation_handle_below(const MaskView& m, std::pair<int, int> viewport);

class HomeCanvasMasksBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant masks READ masks NOTIFY _masksChanged)
    Q_PROPERTY(bool maskEditActive READ maskEditActive NOTIFY _maskEditActiveChanged)

public:
    // Both must outlive the bridge; the canvas bridge is its Qt parent.
    HomeCanvasMasksBridge(tracking::canvas::HomeCanvasModel* canvas, HomeCanvasBridge* host);

    // A new list of the mask records on every read. Handed to QML as a plain value, not as a list
    // property: QML reads a list property again at every index it looks up, which made drawing n
    // masks take n full copies of the list.
    QVariant masks() const;
    bool maskEditActive() const { return _masks.mask_edit_active; }
    const std::vector<MaskView>& mask_records() const { return _masks.masks; }

    // The canvas model's mask calls. A new list is ignored while a mask drag is in progress.
    void set_intensity_masks(const std::vector<core::IntensityMask>& masks);
    // Switching off clears the selection and any drag; the canvas bridge then settles its mode.
    void set_mask_edit(bool active);
    // An index beyond the list selects nothing, but is kept.
    void select_mask(int idx);
    // Forgets the masks and mask edit, without notify signals.
    void shutdown();

    // Mask geometry in canvas pixels at the model's current viewport.
    std::vector<QPointF> _mask_corners_px(const MaskView& m) const;  // tl, tr, br, bl
    bool _rotation_handle_below(const MaskView& m) const;
    QPointF _rotation_handle_px(const MaskView& m) const;

public slots:
    // "idx:rot", "idx:tl" (a corner) or "idx:body", empty for nothing (or mask edit off).
    QString maskHitAt(double nx, double ny);
    void maskSelectAt(int idx);
    void maskBeginDrag(int idx, const QString& handle, double nx, double ny);
    void maskUpdateDrag(double nx, double ny);
    void maskEndDrag();

signals:
    void _masksChanged();
    void _maskEditActiveChanged();

private:
    friend class HomeCanvasBridgeTestPeer;

    struct MaskState {
        std::vector<MaskView> masks;
        bool mask_edit_active = false;
        int mask_selected = -1;
        bool mask_drag_active = false;
        int mask_drag_idx = -1;
        QString mask_drag_handle;
        QPointF mask_drag_start{0.0, 0.0};
        std::optional<MaskView> mask_drag_orig;
    };

    // Every entry converted first: a failure throws and leaves the view list as it was.
    void _apply_masks(const std::vector<core::Json>& masks);
    void _rebuild_mask_view();
    void _refresh_mask_handle_side_flags();
    std::vector<core::IntensityMask> _masks_as_dataclasses() const;
    int _hit_test_mask(double nx, double ny) const;
    QString _hit_test_mask_handle(int idx, double nx, double ny) const;
    bool _hit_test_rotation_handle(int idx, double nx, double ny) const;

    tracking::canvas::HomeCanvasModel* _canvas;
    HomeCanvasBridge* _host;
    MaskState _masks;
};

}  // namespace spotwright::ui::qml_shell
