// What the preset list of the Home page binds to: the rows (id and name) of the assignment presets,
// the new-preset name field, the highlighted preset, and the operator's commands turned into
// signals for the home page's preset runtime, which owns the presets themselves. Rename and delete
// requests remember the presets they asked about, so an answer given after the list was reloaded or
// reordered acts on those presets, not on whatever now sits in their rows. GUI thread only; every
// signal is emitted synchronously inside the command that causes it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>

#include "core/json.h"
#include "ui/qml_shell/bridge/dialog_requests.h"

namespace spotwright::ui::qml_shell {

class HomePresetsModel;

class HomePresetsBridge : public DialogBridge {
    Q_OBJECT
    Q_PROPERTY(QVariant presetModel READ presetModel CONSTANT)
    Q_PROPERTY(QString draftName READ draftName NOTIFY _nameChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY _selectedNameChanged)
    // The id of the preset recalled last, by the list or by a mapping; empty before the first recall
    // and once that preset has left the list.
    Q_PROPERTY(QString recalledPresetId READ recalledPresetId NOTIFY _recalledChanged)

public:
    explicit HomePresetsBridge(QObject* parent = nullptr);

    QVariant presetModel() const;
    QString draftName() const { return _draft_name; }
    QString selectedName() const { return _selected_name; }
    QString recalledPresetId() const { return _recalled_id; }
    void set_recalled_preset_id(const QString& preset_id);
    // Picks the preset of `preset_id` in the list, as a click on its row does; an id the list does not
    // hold changes nothing.
    void select_preset_id(const QString& preset_id);
    HomePresetsModel* model() const { return _model; }

    // Refills the list from the preset records (see HomePresetsModel::load_items); emits nothing but
    // the recalled mark's change when its preset has left the list.
    void load_data(const core::Json& presets);
    // Row name -> 1-based position, top to bottom; a name on two rows maps to the later one.
    core::Json numbers() const;

signals:
    void snapshotRequested(const QString& name);
    void presetApplied(const QString& name, const QString& presetId);
    void presetRenamed(const QString& oldName, const QString& newName, const QString& presetId);
    void presetDeleted(const QString& name, const QString& presetId);
    void presetUpdateRequested(const QString& name, const QString& presetId);
    void presetNumbersChanged(const spotwright::core::Json& numbers);
    void presetOrderChanged(const QStringList& ids);
    void _nameChanged();
    void _selectedNameChanged();
    void _recalledChanged();

public slots:
    void setSelectedName(const QString& value);
    int rowForName(const QString& value) const;
    void setDraftName(const QString& value);
    void showDuplicatePresetWarning();
    // Asks for a snapshot under the trimmed draft name: false for a blank draft (silently) or a name
    // a row bears ignoring case (with the duplicate alert); the draft clears before the request.
    bool addPreset();
    void applyPresetRow(int row);
    void updatePreset(int row);
    // Asks for a new name through the input dialog.
    void renamePreset(int row);
    // Renames at once; true when the row now bears the new name and the signals went out.
    bool renamePresetTo(int row, const QString& value);
    // One confirmation, then the removal.
    void deletePreset(int row);
    void deletePresetRows(const QVariantList& rows);
    void movePresetRow(int src, int dst);

private:
    void _emit_order_state();

    // The answers act on the presets the requests named; a preset gone meanwhile is skipped.
    void _do_rename_preset(const QString& preset_id, const QString& name);
    void _do_delete_preset(const QString& preset_id);
    void _do_delete_preset_rows(const QStringList& preset_ids);
    // The rename steps on a row that holds a preset; false when refused.
    bool _rename_row(int row, const QString& name);

    HomePresetsModel* _model;
    QString _draft_name;
    QString _selected_name;
    QString _recalled_id;
};

}  // namespace spotwright::ui::qml_shell
