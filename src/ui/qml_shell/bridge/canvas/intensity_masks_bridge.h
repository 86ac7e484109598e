// The object behind the intensity masks editor window: a working copy of the project's masks that
// the window edits within fixed limits, kept in step with the home canvas both ways. Every edit in
// the window is pushed to the canvas at once (the whole list, then the selection); the canvas's mask
// drags and selections flow back into the copy and are never pushed back. The bridge never writes
// the project: its host reads result_masks after an accept.
//
// Rows are mask values: what goes in is copied, and what comes out (result_masks, the pushes) is a
// copy, so neither the caller nor the canvas shares the editor's masks. The canvas is held weakly:
// one destroyed first is simply no longer there. GUI thread only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

#include "core/intensity_masks.h"
#include "ui/qml_shell/models/intensity_mask_model.h"

namespace spotwright::tracking::canvas {
class HomeCanvasModel;
}

namespace spotwright::ui::qml_shell {

// Limits of the editable fields.
inline constexpr double MASK_SIZE_MIN = 0.02;  // width and height, fraction of the frame
inline constexpr double MASK_SIZE_MAX = 1.0;
inline constexpr double MASK_ROTATION_MIN = -180.0;  // degrees
inline constexpr double MASK_ROTATION_MAX = 180.0;
inline constexpr double MASK_FEATHER_MIN = 0.0;
inline constexpr double MASK_FEATHER_MAX = 1.0;

class IntensityMasksBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant maskModel READ maskModel CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY _selectedIndexChanged)

public:
    using Canvas = tracking::canvas::HomeCanvasModel;

    // Copies `masks` (through their record form, which brings the feather into 0..1), connects the
    // canvas's mask signals and pushes the copy to it. Nothing is selected; no signal is emitted.
    explicit IntensityMasksBridge(const std::vector<core::IntensityMask>& masks, Canvas* overlay = nullptr,
                                  QObject* parent = nullptr);

    QVariant maskModel() const { return QVariant::fromValue(static_cast<QObject*>(_model)); }
    IntensityMaskModel* model() const { return _model; }
    int selectedIndex() const { return _selected_index; }

    // Starts over with a fresh copy of `masks` and no selection (_selectedIndexChanged is emitted
    // every time), then pushes the copy to `overlay`. Another canvas replaces the one held before,
    // which is disconnected, so its drags no longer reach the copy; null stops all pushing. The
    // canvas already held is not connected twice.
    void reload(const std::vector<core::IntensityMask>& masks, Canvas* overlay = nullptr);
    // Copies of the working masks in row order, whatever the last outcome was.
    std::vector<core::IntensityMask> result_masks() const { return _model->to_list(); }

public slots:
    // Appends a default mask, selects it and pushes.
    void addMask();
    // Removes a row; the selection goes to the row that took its place, the new last row, or none.
    // A bad row does nothing at all.
    void removeMask(int index);
    // Sets a row's name with white space trimmed; a bad row does nothing.
    void renameMask(int index, const QString& name);
    // Set a row's field clamped to its limits and push; a bad row does nothing. A value that is not a
    // number arrives from QML as NaN and stores the upper limit.
    void setWidth(int index, double v);
    void setHeight(int index, double v);
    void setRotation(int index, double v);
    void setFeather(int index, double v);
    // A row's stored value; 0.0 (empty text for the name) for a bad row.
    double widthForIndex(int index) const;
    double heightForIndex(int index) const;
    double rotationForIndex(int index) const;
    double featherForIndex(int index) const;
    QString nameForIndex(int index) const;
    // Selects a row (out of range selects none) and tells the canvas, also when nothing changed.
    void selectMask(int index);
    void accept() { emit _accepted(); }
    void reject() { emit _rejected(); }

signals:
    void _accepted();
    void _rejected();
    void _selectedIndexChanged();

private:
    void _connect_overlay(Canvas* overlay);
    void _disconnect_overlay();
    void _set_selected(int i);
    bool _valid(int i) const { return i >= 0 && i < _model->rowCount(); }
    void _push_to_overlay();
    void _push_overlay_selection();
    void _on_overlay_mask_selected(int idx);
    void _on_overlay_masks_changed(const std::vector<core::IntensityMask>& masks);
    void _set_field(int index, std::optional<double> MaskFieldUpdate::*field, double v, double lo, double hi);

    double _field_for(int index, double core::IntensityMask::*field) const;

    IntensityMaskModel* _model;  // owned as a Qt child
    QPointer<Canvas> _overlay;
    QMetaObject::Connection _selected_connection;
    QMetaObject::Connection _changed_connection;
    int _selected_index = -1;
};

}  // namespace spotwright::ui::qml_shell
