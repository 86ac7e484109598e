/*
 * Keeps one list of intensity masks in step between the row model, QML and the overlay canvas. An
 * edit from the QML side changes the model first, then the whole list and the selected index are
 * pushed to the overlay. What the user changes on the overlay comes back through its two signals
 * and goes into the model or the selection without being pushed out again, so the two sides don't
 * answer each other in a loop. The selected index is shared by both directions: -1 means no
 * selection, and -2 is held only for a moment to force a notification.
 */
#include "ui/qml_shell/bridge/canvas/intensity_masks_bridge.h"

#include <algorithm>

#include "core/log/log.h"
#include "tracking/canvas/model.h"

namespace spotwright::ui::qml_shell {

namespace {

// `v` brought into lo..hi as min(hi, v) and then max(lo, ·), each keeping its first operand unless
// the second is strictly beyond it: NaN and +inf give hi, -inf gives lo.
double clamped(double v, double lo, double hi);

core::log::Logger& logger() {
    static auto& log = core::log::get_logger("ui.qml_shell.bridge.intensity_masks_bridge");
    return log;
}

// Copies made through the record form, which brings the feather into 0..1 and nothing else.
std::vector<core::IntensityMask> clone(const std::vector<core::IntensityMask>& masks) {
    std::vector<core::IntensityMask> out;
    out.reserve(masks.size());
    for (const core::IntensityMask& mask : masks)
        out.push_back(core::IntensityMask::from_dict(mask.to_dict()));
    return out;
}

double clamped(double v, double lo, double hi) {
    // With lo 0 and hi 1, 1.5 becomes 1 here, while -0.2 passes and is raised to 0 on the next
    // line. Were lo above hi, lo would win.
    const double upper = v < hi ? v : hi;
    return upper > lo ? upper : lo;
}

}  // namespace

IntensityMasksBridge::IntensityMasksBridge(const std::vector<core::IntensityMask>& masks, Canvas* overlay,
                                           QObject* parent)
    : QObject(parent), _model(new IntensityMaskModel(clone(masks), this)), _overlay(overlay) {
    _connect_overlay(overlay);
    _push_to_overlay();
}

void IntensityMasksBridge::_connect_overlay(Canvas* overlay) {
    if (!overlay) return;
    _selected_connection =
        connect(overlay, &Canvas::mask_selected, this, &IntensityMasksBridge::_on_overlay_mask_selected);
    _changed_connection =
        connect(overlay, &Canvas::masks_changed, this, &IntensityMasksBridge::_on_overlay_masks_changed);
    // A failed connection is only logged; pushes to the overlay still go ahead.
    if (!_selected_connection || !_changed_connection) logger().debug("overlay connect failed");
}

// Cuts just the two stored connections; a handle that was never connected is harmless to
// disconnect.
void IntensityMasksBridge::_disconnect_overlay() {
    disconnect(_selected_connection);
    disconnect(_changed_connection);
}

void IntensityMasksBridge::reload(const std::vector<core::IntensityMask>& masks, Canvas* overlay) {
    // The same overlay keeps its connections, since connecting it again would run each slot twice
    // per signal.
    if (overlay != _overlay.data()) {
        _disconnect_overlay();
        _connect_overlay(overlay);
    }
    _overlay = overlay;
    _model->reset_rows(clone(masks));
    // -2 equals no index _set_selected can store, so the call below emits even when nothing was
    // selected before: the rows are new although the index may not be.
    _selected_index = -2;
    _set_selected(-1);
    _push_to_overlay();
}

// An index without a row becomes -1. The overlay isn't told here; callers that need it push
// afterwards.
void IntensityMasksBridge::_set_selected(int i) {
    if (!_valid(i)) i = -1;
    if (i == _selected_index) return;
    _selected_index = i;
    emit _selectedIndexChanged();
}

void IntensityMasksBridge::addMask() {
    _model->add_row();
    // Selected before the push, which ends by sending the index.
    _set_selected(_model->rowCount() - 1);
    _push_to_overlay();
}

void IntensityMasksBridge::removeMask(int index) {
    if (!_valid(index)) return;
    _model->remove_row(index);
    const int n = _model->rowCount();
    _selected_index = -2;
    // The row that moves up into the gap is selected, or the new last one. Of three rows, removing
    // 1 selects 1 and removing 2 selects min(2, 1) = 1; removing the only row gives -1. The index
    // can stay the same while its row differs, hence the -2 above.
    _set_selected(n > 0 ? std::min(index, n - 1) : -1);
    _push_to_overlay();
}

void IntensityMasksBridge::renameMask(int index, const QString& name) {
    if (!_valid(index)) return;
    MaskFieldUpdate update;
    update.name = name.trimmed().toStdString();
    _model->update_row(index, update);
    _push_to_overlay();
}

// `field` picks the one member of the update that gets a value.
void IntensityMasksBridge::_set_field(int index, std::optional<double> MaskFieldUpdate::*field, double v,
                                      double lo, double hi) {
    if (!_valid(index)) return;
    MaskFieldUpdate update;
    update.*field = clamped(v, lo, hi);
    _model->update_row(index, update);
    _push_to_overlay();
}

void IntensityMasksBridge::setWidth(int index, double v) {
    _set_field(index, &MaskFieldUpdate::width, v, MASK_SIZE_MIN, MASK_SIZE_MAX);
}

void IntensityMasksBridge::setHeight(int index, double v) {
    _set_field(index, &MaskFieldUpdate::height, v, MASK_SIZE_MIN, MASK_SIZE_MAX);
}

void IntensityMasksBridge::setRotation(int index, double v) {
    _set_field(index, &MaskFieldUpdate::rotation, v, MASK_ROTATION_MIN, MASK_ROTATION_MAX);
}

void IntensityMasksBridge::setFeather(int index, double v) {
    _set_field(index, &MaskFieldUpdate::feather, v, MASK_FEATHER_MIN, MASK_FEATHER_MAX);
}

double IntensityMasksBridge::widthForIndex(int index) const {
    return _field_for(index, &core::IntensityMask::width);
}

double IntensityMasksBridge::heightForIndex(int index) const {
    return _field_for(index, &core::IntensityMask::height);
}

double IntensityMasksBridge::rotationForIndex(int index) const {
    return _field_for(index, &core::IntensityMask::rotation);
}

double IntensityMasksBridge::featherForIndex(int index) const {
    return _field_for(index, &core::IntensityMask::feather);
}

double IntensityMasksBridge::_field_for(int index, double core::IntensityMask::*field) const {
    const core::IntensityMask* mask = _model->row(index);
    // A missing row reads as 0.0, which a caller can't tell from a stored zero.
    return mask ? mask->*field : 0.0;
}

QString IntensityMasksBridge::nameForIndex(int index) const {
    const core::IntensityMask* mask = _model->row(index);
    return mask ? QString::fromStdString(mask->name) : QString();
}

void IntensityMasksBridge::selectMask(int index) {
    _set_selected(index);
    _push_overlay_selection();
}

void IntensityMasksBridge::_push_to_overlay() {
    if (!_overlay) return;
    try {
        // The list goes before the selection, because the index refers to it. If this throws, the
        // selection is still sent.
        _overlay->set_masks(_model->to_list());
    } catch (...) {
        logger().log_caught(core::log::Level::Debug, "overlay.set_masks failed");
    }
    _push_overlay_selection();
}

void IntensityMasksBridge::_push_overlay_selection() {
    if (!_overlay) return;
    try {
        _overlay->set_mask_selected_index(_selected_index);
    } catch (...) {
        logger().log_caught(core::log::Level::Debug, "set_mask_selected_index failed");
    }
}

void IntensityMasksBridge::_on_overlay_mask_selected(int idx) {
    _set_selected(idx);
}

// Rows are matched by position, up to the shorter list: with three rows and two incoming masks,
// row 2 stays as it is. Names aren't copied, so the model keeps its own.
void IntensityMasksBridge::_on_overlay_masks_changed(const std::vector<core::IntensityMask>& masks) {
    const int n = _model->rowCount();
    for (int i = 0; i < n && i < static_cast<int>(masks.size()); ++i) {
        const core::IntensityMask& m = masks[static_cast<std::size_t>(i)];
        MaskFieldUpdate update;
        update.cx = m.cx;
        update.cy = m.cy;
        update.width = m.width;
        update.height = m.height;
        update.rotation = m.rotation;
        update.feather = m.feather;
        _model->update_row(i, update);
    }
}

}  // namespace spotwright::ui::qml_shell
