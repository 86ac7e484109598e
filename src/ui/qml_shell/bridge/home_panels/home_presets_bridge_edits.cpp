// Rename and delete. A request made through a dialog holds the ids of the presets it named; when the
// answer comes, each id is looked up in the rows as they stand then, and a preset that is gone is
// skipped, so a reload or a move while the dialog is open never renames or deletes another preset.
#include <algorithm>
#include <limits>
#include <set>
#include <vector>

#include "core/json_qvariant.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/bridge/home_panels/home_presets_bridge.h"
#include "ui/qml_shell/models/home_presets_model.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.home_presets_bridge");

// A multi-row request that comes down to one named preset uses this text too, so both ways of
// deleting a single preset ask the same question.
QString delete_body(const QString& name) {
    return "Delete preset '" + name + "'?";
}

}  // namespace

// The row counts only until the dialog opens. A row whose name comes back empty ends the request
// before any dialog is shown.
void HomePresetsBridge::renamePreset(int row) {
    const QString old = _model->name_at(row);
    if (old.isEmpty()) return;
    const QString preset_id = _model->preset_id_at(row);
    _input("Rename Preset", "Preset name", QString(), old,
           [this, preset_id](const QString& text) { _do_rename_preset(preset_id, text); });
}

// Takes the dialog's answer. The checks on the new text are left to _rename_row, so a rename
// through the dialog and one through renamePresetTo follow the same rules.
void HomePresetsBridge::_do_rename_preset(const QString& preset_id, const QString& name) {
    const int row = _model->row_of_id(preset_id);
    if (row < 0) return;
    _rename_row(row, name);
}

// Renames at once, without a dialog, so the row needs no lookup by id. The empty-name check has to
// stay: _rename_row would compare the new text with an empty old name, find them different and go
// on to the model.
bool HomePresetsBridge::renamePresetTo(int row, const QString& value) {
    if (_model->name_at(row).isEmpty()) return false;
    return _rename_row(row, value);
}

// Returns true only when the model took the new name and both signals went out. Blank text, an
// unchanged name, a name in use and a refusal by the model all give false; of these only the name
// in use brings up a warning here.
bool HomePresetsBridge::_rename_row(int row, const QString& name) {
    const QString clean = core::trimmed_text(name);
    const QString old = _model->name_at(row);
    // The comparison uses the trimmed text, so " Wash " typed for the preset "Wash" is no change
    // and never reaches the duplicate check.
    if (clean.isEmpty() || clean == old) return false;
    if (_model->contains_name(clean, row)) {
        showDuplicatePresetWarning();
        return false;
    }
    const QString preset_id = _model->preset_id_at(row);
    const auto [changed, old_name] = _model->rename_preset(row, clean);
    if (!changed) return false;
    // Both signals follow the change in the model, so a slot that reads the model back finds the
    // new name there.
    emit presetRenamed(old_name, clean, preset_id);
    emit presetNumbersChanged(numbers());
    return true;
}

void HomePresetsBridge::deletePreset(int row) {
    const QString name = _model->name_at(row);
    if (name.isEmpty()) return;
    const QString preset_id = _model->preset_id_at(row);
    _confirm(
        "Delete Preset", delete_body(name), [this, preset_id] { _do_delete_preset(preset_id); }, "Delete");
}

// An empty name from remove_preset counts as nothing removed, and then neither signal nor order
// update goes out.
void HomePresetsBridge::_do_delete_preset(const QString& preset_id) {
    const int row = _model->row_of_id(preset_id);
    if (row < 0) return;
    const auto [removed_id, deleted_name] = _model->remove_preset(row);
    if (deleted_name.isEmpty()) return;
    emit presetDeleted(deleted_name, removed_id);
    _emit_order_state();
}

// Reduces the entries to distinct rows, then to names and ids, and asks once for all of them. An
// entry that is no number cancels the whole request, while a negative or too large number, or a
// row without a name, is just left out: [2, 5, 2, -1] gives rows 5 and 2.
void HomePresetsBridge::deletePresetRows(const QVariantList& rows) {
    std::set<int, std::greater<>> clean_rows;
    for (const QVariant& entry : rows) {
        const std::optional<std::int64_t> row = core::loose_int(core::qvariant_to_json(entry));
        if (!row) {
            LOG.debug("deletePresetRows: row {} is not a number", entry.toString().toStdString());
            return;
        }
        // The range is checked on the 64-bit number, before the cast, since a value too large for
        // int could turn into the number of some other row.
        if (*row >= 0 && *row <= std::numeric_limits<int>::max()) clean_rows.insert(static_cast<int>(*row));
    }
    QStringList names;
    QStringList preset_ids;  // highest row first
    for (const int row : clean_rows) {
        const QString name = _model->name_at(row);
        if (name.isEmpty()) continue;
        names.prepend(name);
        preset_ids.push_back(_model->preset_id_at(row));
    }
    if (names.isEmpty()) return;
    // Counts the named rows that are left, not the entries passed in: [3, 3] asks about one preset
    // by its name, [1, 3] asks "Delete 2 presets?".
    const bool several = names.size() > 1;
    const QString title = several ? "Delete Presets" : "Delete Preset";
    const QString body =
        several ? "Delete " + QString::number(names.size()) + " presets?" : delete_body(names.front());
    _confirm(
        title, body, [this, preset_ids] { _do_delete_preset_rows(preset_ids); }, "Delete");
}

void HomePresetsBridge::_do_delete_preset_rows(const QStringList& preset_ids) {
    std::vector<int> current;
    for (const QString& preset_id : preset_ids) {
        if (const int row = _model->row_of_id(preset_id); row >= 0) current.push_back(row);
    }
    // The order of the request may no longer hold, so the rows found now are sorted again. Going
    // from the highest down keeps the remaining numbers right: with rows 2 and 5, removing 2 first
    // would turn 5 into 4.
    std::sort(current.begin(), current.end(), std::greater<>());
    std::vector<std::pair<QString, QString>> deleted;  // (name, id), highest row first
    for (const int row : current) {
        auto [removed_id, name] = _model->remove_preset(row);
        if (!name.isEmpty()) deleted.emplace_back(std::move(name), std::move(removed_id));
    }
    // The signals wait until the last removal, so no slot runs while row numbers from the list are
    // still to be used.
    for (const auto& [name, removed_id] : deleted) emit presetDeleted(name, removed_id);
    if (!deleted.empty()) _emit_order_state();
}

}  // namespace spotwright::ui::qml_shell
