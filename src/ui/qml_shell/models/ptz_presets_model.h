// The presets of the PTZ camera shown for the current zone: one row per preset with its token and
// name. Replaced whole. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QVariantList>
#include <vector>

namespace spotwright::ui::qml_shell {

struct PtzPresetRow {
    QString token;  // trimmed, never empty
    QString name;   // never empty, not trimmed
};

class PtzPresetsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TokenRole = Qt::UserRole + 1, NameRole };

    explicit PtzPresetsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // One reset. Entries that are no record or have a blank token are skipped; an empty name
    // becomes "Preset <token>".
    void reset_presets(const QVariantList& presets);
    QStringList names() const;
    // The token of that row, or the empty text.
    QString token_at(int index) const;

private:
    std::vector<PtzPresetRow> _rows;
};

}  // namespace spotwright::ui::qml_shell
