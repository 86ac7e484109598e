// The fixture list of the topology plan: one row per patched fixture, in patch order, with its id,
// its display name and the tracker it is assigned to (empty when none). Ids are trimmed, never empty
// and unique; the set of rows only changes by a full reset. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <vector>

#include "core/json.h"

namespace spotwright::ui::qml_shell {

class HomeTopologyModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { FixtureIdRole = Qt::UserRole + 1, NameRole, TrackerRole };

    struct Row {
        QString fixture_id;
        QString name;
        QString tracker;
    };

    explicit HomeTopologyModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // 257 "fixtureId", 258 "name", 259 "tracker".
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every row under one reset (announced also when nothing changed). Per record of
    // `fixtures` (other elements skipped): the trimmed text of its "fixture_id", skipped when blank
    // or taken by an earlier record; the trimmed "name", else the id; the trimmed tracker that
    // `assignments` holds under the exact trimmed id. Null arguments count as empty.
    void load_items(const core::Json& fixtures, const core::Json& assignments = core::Json());
    // Sets the row's tracker to the trimmed text and announces the tracker role, also when it did
    // not change; false for a bad row.
    bool set_assignment(int row, const QString& tracker);

public slots:
    // "" for a bad row.
    QString fixture_id_at(int row) const;
    // The first row whose id equals the trimmed text exactly; -1 for none or a blank text.
    int index_of_fixture(const QString& fixture_id) const;

private:
    bool _valid(int row) const { return row >= 0 && row < static_cast<int>(_rows.size()); }

    std::vector<Row> _rows;
};

}  // namespace spotwright::ui::qml_shell
