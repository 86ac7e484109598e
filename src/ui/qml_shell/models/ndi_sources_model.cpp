/*
 * Converts discovery results to Qt strings once and offers them both as a list model and as plain
 * lists for choosing a client and then one of its streams. client_names gives the choices and
 * streams_for_client narrows the rows to one of them. Both return copies, so an earlier answer
 * does not follow a later reset_sources.
 */
#include "ui/qml_shell/models/ndi_sources_model.h"

#include <algorithm>

namespace spotwright::ui::qml_shell {

NdiSourcesModel::NdiSourcesModel(QObject* parent) : QAbstractListModel(parent) {}

int NdiSourcesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant NdiSourcesModel::data(const QModelIndex& index, int role) const {
    // checkIndex also turns down an index of another model and a row or column out of range, so
    // the row access below stays in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const NdiSourceRow& row = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case ClientNameRole:
            return row.client_name;
        case SourceNameRole:
            return row.source_name;
        case StreamNameRole:
            return row.stream_name;
        default:
            return {};
    }
}

QHash<int, QByteArray> NdiSourcesModel::roleNames() const {
    return {{ClientNameRole, "clientName"}, {SourceNameRole, "sourceName"}, {StreamNameRole, "streamName"}};
}

void NdiSourcesModel::reset_sources(const std::vector<video::ndi::NDISourceInfo>& sources) {
    // Converted before the reset opens, so an exception here leaves the old rows in place and no
    // reset half done.
    std::vector<NdiSourceRow> rows;
    rows.reserve(sources.size());
    for (const auto& s : sources)
        rows.push_back({QString::fromStdString(s.client_name), QString::fromStdString(s.source_name),
                        QString::fromStdString(s.stream_name)});
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

QStringList NdiSourcesModel::client_names() const {
    QStringList names;
    // The comparison is case-sensitive, so "Stage" and "stage" are both kept; they tie in the sort
    // and stay in row order.
    for (const auto& row : _rows)
        if (!row.client_name.isEmpty() && !names.contains(row.client_name)) names.append(row.client_name);
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return names;
}

std::vector<NdiSourceRow> NdiSourcesModel::streams_for_client(const QString& client_name) const {
    const QString wanted = client_name.trimmed();
    std::vector<NdiSourceRow> rows;
    // An empty argument matches rows without a client name, which client_names leaves out.
    for (const auto& row : _rows)
        if (row.client_name == wanted) rows.push_back(row);
    std::stable_sort(rows.begin(), rows.end(), [](const NdiSourceRow& a, const NdiSourceRow& b) {
        return a.stream_name.toLower() < b.stream_name.toLower();
    });
    return rows;
}

}  // namespace spotwright::ui::qml_shell
