/*
 * Turns loosely typed preset records into rows of token and name and serves them to QML.
 * reset_presets is the one place that changes the rows; the other methods only read them, so a
 * position in names() is the index that token_at expects.
 */
#include "ui/qml_shell/models/ptz_presets_model.h"

#include <QVariantMap>

namespace spotwright::ui::qml_shell {

namespace {

// The text of a value that counts when it is not null, empty, zero or false.
QString truthy_text(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    if (value.typeId() == QMetaType::Bool && !value.toBool()) return {};
    bool numeric = false;
    const double number = value.toDouble(&numeric);
    // Text is exempt, so the string "0" counts as a token while the number 0 does not.
    if (value.typeId() != QMetaType::QString && numeric && number == 0.0) return {};
    return value.toString();
}

}  // namespace

PtzPresetsModel::PtzPresetsModel(QObject* parent) : QAbstractListModel(parent) {}

int PtzPresetsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant PtzPresetsModel::data(const QModelIndex& index, int role) const {
    // Lets through only a valid top-level index of this model, which keeps the row access below in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const PtzPresetRow& row = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case TokenRole:
            return row.token;
        case NameRole:
            return row.name;
        default:
            return {};
    }
}

QHash<int, QByteArray> PtzPresetsModel::roleNames() const {
    return {{TokenRole, "token"}, {NameRole, "name"}};
}

void PtzPresetsModel::reset_presets(const QVariantList& presets) {
    std::vector<PtzPresetRow> rows;
    for (const QVariant& entry : presets) {
        if (entry.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap record = entry.toMap();
        const QString token = truthy_text(record.value(QStringLiteral("token"))).trimmed();
        if (token.isEmpty()) continue;
        // The name is not trimmed before the test. A record with token " 2 " and no name becomes
        // token "2" and name "Preset 2".
        QString name = truthy_text(record.value(QStringLiteral("name")));
        if (name.isEmpty()) name = QStringLiteral("Preset ") + token;
        rows.push_back({token, name});
    }
    // The new rows are complete before the reset begins, so the swap is all that happens inside
    // it.
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

QStringList PtzPresetsModel::names() const {
    QStringList out;
    for (const auto& row : _rows) out.append(row.name);
    return out;
}

QString PtzPresetsModel::token_at(int index) const {
    if (index < 0 || index >= static_cast<int>(_rows.size())) return {};
    return _rows[static_cast<std::size_t>(index)].token;
}

}  // namespace spotwright::ui::qml_shell
