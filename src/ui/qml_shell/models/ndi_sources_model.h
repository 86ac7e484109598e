// The NDI sources of the last finished discovery, one row per source (client, full source name,
// stream), with the two groupings the page's NDI selection uses. Replaced whole by every
// discovery. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <vector>

#include "video/ndi/ndi_discovery.h"

namespace spotwright::ui::qml_shell {

struct NdiSourceRow {
    QString client_name;
    QString source_name;
    QString stream_name;
};

class NdiSourcesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ClientNameRole = Qt::UserRole + 1, SourceNameRole, StreamNameRole };

    explicit NdiSourcesModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // One reset; the rows keep the given order.
    void reset_sources(const std::vector<video::ndi::NDISourceInfo>& sources);
    // Every distinct non-empty client name once (exact text), sorted ignoring case.
    QStringList client_names() const;
    // The rows of that client (trimmed argument, exact match), stably sorted by lower-cased stream.
    std::vector<NdiSourceRow> streams_for_client(const QString& client_name) const;

private:
    std::vector<NdiSourceRow> _rows;
};

}  // namespace spotwright::ui::qml_shell
