/*
 * Keeps the preset rows in a vector and wraps each change to them in the matching model signals.
 * load_items cleans the incoming records and replaces the rows; rename, remove and move then edit
 * them in place and hand back what a caller needs to know, such as the old name or the removed id.
 * Lookups are linear scans over the rows. Since both load_items and rename_preset store trimmed
 * names, the name comparison trims just its argument.
 */
#include "ui/qml_shell/models/home_presets_model.h"

#include <set>

#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"

namespace spotwright::ui::qml_shell {

namespace {

// The member as text; the empty text when it is missing or null.
QString text_or_empty(const core::Json& record, std::string_view key) {
    const core::Json* value = record.find(key);
    if (!value || value->is_null()) return QString();
    return QString::fromStdString(value->is_string() ? value->as_string() : core::display_text(*value));
}

}  // namespace

HomePresetsModel::HomePresetsModel(QObject* parent) : QAbstractListModel(parent) {}

int HomePresetsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant HomePresetsModel::data(const QModelIndex& index, int role) const {
    // Also refuses an index that belongs to another model, so the row can be used below without a
    // further range check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const PresetRow& row = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case PresetIdRole:
            return row.preset_id;
        case NameRole:
            return row.name;
        default:
            return {};
    }
}

QHash<int, QByteArray> HomePresetsModel::roleNames() const {
    return {{PresetIdRole, "presetId"}, {NameRole, "name"}};
}

void HomePresetsModel::load_items(const core::Json& presets) {
    // Rows are gathered aside first, so the model stays unchanged until the reset and the reset
    // itself is a plain swap.
    std::vector<PresetRow> rows;
    std::set<QString> seen;
    if (presets.is_array()) {
        for (const core::Json& entry : presets.as_array()) {
            if (!entry.is_object()) continue;
            const QString id = core::trimmed_text(text_or_empty(entry, "preset_id"));
            const QString name = core::trimmed_text(text_or_empty(entry, "name"));
            // An id is recorded after this test, so for "a" with a blank name followed by "a"
            // named "Front", the second entry is kept.
            if (id.isEmpty() || name.isEmpty() || seen.count(id)) continue;
            seen.insert(id);
            rows.push_back({id, name});
        }
    }
    beginResetModel();
    _rows.swap(rows);
    endResetModel();
}

QStringList HomePresetsModel::ordered_ids() const {
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(_rows.size()));
    for (const PresetRow& row : _rows) ids.push_back(row.preset_id);
    return ids;
}

QString HomePresetsModel::name_at(int row) const {
    return row >= 0 && row < rowCount() ? _rows[static_cast<std::size_t>(row)].name : QString();
}

QString HomePresetsModel::preset_id_at(int row) const {
    return row >= 0 && row < rowCount() ? _rows[static_cast<std::size_t>(row)].preset_id : QString();
}

int HomePresetsModel::row_of_id(const QString& preset_id) const {
    if (preset_id.isEmpty()) return -1;
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].preset_id == preset_id) return static_cast<int>(i);
    }
    return -1;
}

bool HomePresetsModel::contains_name(const QString& name, int exclude_row) const {
    const QString target = core::trimmed_text(name).toLower();
    if (target.isEmpty()) return false;
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        // Skipping the row itself lets a rename change just the letter case, such as "front" to
        // "Front".
        if (static_cast<int>(i) == exclude_row) continue;
        if (_rows[i].name.toLower() == target) return true;
    }
    return false;
}

std::pair<bool, QString> HomePresetsModel::rename_preset(int row, const QString& name) {
    const QString clean = core::trimmed_text(name);
    if (row < 0 || row >= rowCount() || clean.isEmpty() || contains_name(clean, row))
        return {false, QString()};
    PresetRow& target = _rows[static_cast<std::size_t>(row)];
    // The old name is returned so that the caller still has it after the row is overwritten.
    // Renaming to the identical name also succeeds and is announced.
    QString old = std::exchange(target.name, clean);
    const QModelIndex at = index(row, 0);
    emit dataChanged(at, at, {NameRole});
    return {true, old};
}

std::pair<QString, QString> HomePresetsModel::remove_preset(int row) {
    if (row < 0 || row >= rowCount()) return {};
    // Copied before the erase, which would invalidate a reference to the row.
    PresetRow removed = _rows[static_cast<std::size_t>(row)];
    beginRemoveRows(QModelIndex(), row, row);
    _rows.erase(_rows.begin() + row);
    endRemoveRows();
    return {removed.preset_id, removed.name};
}

bool HomePresetsModel::moveRow(int src, int dst) {
    const int count = rowCount();
    if (src < 0 || src >= count || dst < 0 || dst >= count || src == dst) return false;
    // Qt counts the destination before the row is taken out, so a downward move needs one more: 1
    // to 3 passes 4, while 3 to 1 passes 1. The guard above rules out src == dst, a move Qt would
    // reject.
    beginMoveRows(QModelIndex(), src, src, QModelIndex(), dst > src ? dst + 1 : dst);
    PresetRow row = std::move(_rows[static_cast<std::size_t>(src)]);
    _rows.erase(_rows.begin() + src);
    // Here dst needs no adjustment, as the row is already out: moving 1 to 3 in A B C D leaves A C
    // D, and inserting at 3 gives A C D B.
    _rows.insert(_rows.begin() + dst, std::move(row));
    endMoveRows();
    return true;
}

}  // namespace spotwright::ui::qml_shell
