// The list, the two name fields, apply, update, add, move, the numbers and the dialog requests.
#include "ui/qml_shell/bridge/home_panels/home_presets_bridge.h"

#include <utility>

#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/models/home_presets_model.h"

namespace spotwright::ui::qml_shell {

// Turns the operator's commands on preset rows into signals and keeps the draft, selected and
// recalled values beside the row model, which is a child of the bridge. Commands read names and
// ids from the model by row; adding or updating a preset only sends a request, and `load_data`
// brings in the resulting list. Setters return early on an unchanged value, so bound fields get no
// needless signals.
HomePresetsBridge::HomePresetsBridge(QObject* parent)
    : DialogBridge(parent), _model(new HomePresetsModel(this)) {}

QVariant HomePresetsBridge::presetModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_model));
}

void HomePresetsBridge::load_data(const core::Json& presets) {
    // The model must be refilled first, because the check below looks for the recalled id among
    // the new rows.
    _model->load_items(presets);
    // A recalled preset that has left the list is no longer marked.
    if (!_recalled_id.isEmpty() && _model->row_of_id(_recalled_id) < 0) set_recalled_preset_id(QString());
}

void HomePresetsBridge::set_recalled_preset_id(const QString& preset_id) {
    const QString clean = core::trimmed_text(preset_id);
    if (clean == _recalled_id) return;
    _recalled_id = clean;
    emit _recalledChanged();
}

void HomePresetsBridge::select_preset_id(const QString& preset_id) {
    const int row = _model->row_of_id(core::trimmed_text(preset_id));
    if (row >= 0) setSelectedName(_model->name_at(row));
}

core::Json HomePresetsBridge::numbers() const {
    core::JsonObject out;
    for (int row = 0; row < _model->rowCount(); ++row) {
        out.set(_model->name_at(row).toStdString(), static_cast<std::int64_t>(row + 1));
    }
    return core::Json(std::move(out));
}

// Call this after the model has changed, since both signals read the order from it.
void HomePresetsBridge::_emit_order_state() {
    emit presetOrderChanged(_model->ordered_ids());
    emit presetNumbersChanged(numbers());
}

void HomePresetsBridge::setSelectedName(const QString& value) {
    const QString clean = core::trimmed_text(value);
    if (clean == _selected_name) return;
    _selected_name = clean;
    emit _selectedNameChanged();
}

// Returns the first row whose name matches exactly, including case, or -1 for a blank or unknown
// name.
int HomePresetsBridge::rowForName(const QString& value) const {
    const QString clean = core::trimmed_text(value);
    if (clean.isEmpty()) return -1;
    for (int row = 0; row < _model->rowCount(); ++row) {
        if (_model->name_at(row) == clean) return row;
    }
    return -1;
}

void HomePresetsBridge::setDraftName(const QString& value) {
    if (value == _draft_name) return;
    // Stored untrimmed, so a space typed between two words is not taken from the field;
    // `addPreset` trims its own copy.
    _draft_name = value;
    emit _nameChanged();
}

void HomePresetsBridge::showDuplicatePresetWarning() {
    _alert("Duplicate Preset", "Preset name must be unique.");
}

bool HomePresetsBridge::addPreset() {
    const QString name = core::trimmed_text(_draft_name);
    if (name.isEmpty()) return false;
    if (_model->contains_name(name)) {
        showDuplicatePresetWarning();
        return false;
    }
    setDraftName(QString());
    emit snapshotRequested(name);
    return true;
}

void HomePresetsBridge::applyPresetRow(int row) {
    const QString name = _model->name_at(row);
    // An empty name means there is no preset to act on, so nothing is emitted. Applying does not
    // set the recalled mark here; that takes `set_recalled_preset_id`.
    if (!name.isEmpty()) emit presetApplied(name, _model->preset_id_at(row));
}

void HomePresetsBridge::updatePreset(int row) {
    const QString name = _model->name_at(row);
    if (!name.isEmpty()) emit presetUpdateRequested(name, _model->preset_id_at(row));
}

void HomePresetsBridge::movePresetRow(int src, int dst) {
    // A move the model refuses leaves the order as it was and is not announced.
    if (_model->moveRow(src, dst)) _emit_order_state();
}

}  // namespace spotwright::ui::qml_shell
