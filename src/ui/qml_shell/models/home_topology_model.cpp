/*
 * Builds the plan's rows from two JSON values, the fixture records and a map from fixture id to
 * tracker, and serves them to QML by role. load_items collects the rows in a local list and
 * installs them under one reset; afterwards set_assignment changes just the tracker text of a row.
 * index_of_fixture gives the row number that set_assignment and fixture_id_at take, and its -1 is
 * turned away there by _valid.
 */
#include "ui/qml_shell/models/home_topology_model.h"

#include <QSet>

#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"

namespace spotwright::ui::qml_shell {

HomeTopologyModel::HomeTopologyModel(QObject* parent) : QAbstractListModel(parent) {}

int HomeTopologyModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant HomeTopologyModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !_valid(index.row())) return {};
    const Row& row = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case FixtureIdRole:
            return row.fixture_id;
        case NameRole:
            return row.name;
        case TrackerRole:
            return row.tracker;
        default:
            return {};
    }
}

QHash<int, QByteArray> HomeTopologyModel::roleNames() const {
    return {{FixtureIdRole, "fixtureId"}, {NameRole, "name"}, {TrackerRole, "tracker"}};
}

void HomeTopologyModel::load_items(const core::Json& fixtures, const core::Json& assignments) {
    std::vector<Row> rows;
    QSet<QString> taken;
    if (!fixtures.is_null()) {
        for (const core::Json& entry : fixtures.as_array()) {
            if (!entry.is_object()) continue;
            const QString fx_id = core::trimmed_text(field_text(entry, "fixture_id"));
            // The comparison uses trimmed ids, so "7" and " 7 " are one fixture and the first
            // record wins.
            if (fx_id.isEmpty() || taken.contains(fx_id)) continue;
            taken.insert(fx_id);
            QString name = entry.contains("name") ? core::trimmed_text(field_text(entry, "name")) : fx_id;
            // Covers a "name" that is present but blank; a missing one already took the id in the
            // line above.
            if (name.isEmpty()) name = fx_id;
            rows.push_back({fx_id, name, core::trimmed_text(field_text(assignments, fx_id.toStdString()))});
        }
    }
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

bool HomeTopologyModel::set_assignment(int row, const QString& tracker) {
    if (!_valid(row)) return false;
    // A blank text trims to "", which is how a fixture's assignment is cleared.
    _rows[static_cast<std::size_t>(row)].tracker = core::trimmed_text(tracker);
    const QModelIndex at = index(row, 0);
    emit dataChanged(at, at, {TrackerRole});
    return true;
}

QString HomeTopologyModel::fixture_id_at(int row) const {
    return _valid(row) ? _rows[static_cast<std::size_t>(row)].fixture_id : QString();
}

int HomeTopologyModel::index_of_fixture(const QString& fixture_id) const {
    const QString target = core::trimmed_text(fixture_id);
    if (target.isEmpty()) return -1;
    // Ids are unique after load_items, so the first match is the sole one.
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        if (_rows[i].fixture_id == target) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace spotwright::ui::qml_shell
