// The list model of the home presets list: one row per assignment preset, in stored order, with
// only its id and name. What a preset holds belongs to the home page's tracking section; the list
// is refilled from it and never adds a row itself. Rows are always trimmed, non-empty, and unique
// by id (names are not made unique here: the bridge checks them). GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "core/json.h"

namespace spotwright::ui::qml_shell {

struct PresetRow {
    QString preset_id;
    QString name;
    bool operator==(const PresetRow&) const = default;
};

class HomePresetsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PresetIdRole = Qt::UserRole + 1,
        NameRole,
    };

    explicit HomePresetsModel(QObject* parent = nullptr);

    // 0 for a valid parent.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The row's id or name for the two roles; null for any other role or an index outside the rows.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // 257 "presetId", 258 "name".
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every row under one model reset (also when nothing changed). Entries that are not
    // objects, with a blank id or name, or with an id already taken by an earlier kept entry are
    // skipped; an entry skipped for a blank name does not claim its id. Values that are not text are
    // taken in their printed form. Null or a non-list counts as empty.
    void load_items(const core::Json& presets);
    // Every row's id, in row order.
    QStringList ordered_ids() const;
    // The row's name / id; empty outside 0..rowCount-1.
    QString name_at(int row) const;
    QString preset_id_at(int row) const;
    // The first row holding `preset_id` exactly; -1 when none does.
    int row_of_id(const QString& preset_id) const;
    // Whether a row other than `exclude_row` bears the trimmed name, ignoring letter case. A blank
    // name gives false.
    bool contains_name(const QString& name, int exclude_row = -1) const;
    // Renames the row to the trimmed name and emits dataChanged for it (NameRole only). Refused with
    // (false, "") for a row outside the list, a blank name, or a name another row bears ignoring
    // case; else (true, the previous name).
    std::pair<bool, QString> rename_preset(int row, const QString& name);
    // Removes the row and returns its (id, name); ("", "") outside the list.
    std::pair<QString, QString> remove_preset(int row);
    // Moves one row so that it ends at index dst. False, signalling nothing, unless both are rows
    // and differ.
    Q_INVOKABLE bool moveRow(int src, int dst);

    const std::vector<PresetRow>& rows() const { return _rows; }

private:
    std::vector<PresetRow> _rows;
};

}  // namespace spotwright::ui::qml_shell
