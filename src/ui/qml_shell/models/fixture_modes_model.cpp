#include "ui/qml_shell/models/fixture_modes_model.h"

#include <QString>

namespace spotwright::ui::qml_shell {

FixtureModesModel::FixtureModesModel(QObject* parent) : QAbstractListModel(parent) {}

void FixtureModesModel::set_fixture(const core::fixture_builder::FixtureDef* fixture) {
    beginResetModel();
    _fixture = fixture;
    endResetModel();
}

void FixtureModesModel::notify_row_changed(int row) {
    if (_fixture == nullptr || row < 0 || row >= static_cast<int>(_fixture->modes.size())) return;
    const QModelIndex at = index(row, 0);
    emit dataChanged(at, at, {NameRole, ChannelsRole, AttrCountRole});
}

int FixtureModesModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || _fixture == nullptr) return 0;
    return static_cast<int>(_fixture->modes.size());
}

QVariant FixtureModesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || _fixture == nullptr || index.row() >= static_cast<int>(_fixture->modes.size()))
        return {};
    const core::fixture_builder::ModeDef& mode = _fixture->modes[static_cast<std::size_t>(index.row())];
    switch (role) {
        case NameRole:
            return QString::fromStdString(mode.name);
        case ChannelsRole:
            return QVariant::fromValue<qint64>(mode.channels);
        case AttrCountRole:
            return static_cast<int>(mode.attrs.size());
        default:
            return {};
    }
}

QHash<int, QByteArray> FixtureModesModel::roleNames() const {
    return {{NameRole, "name"}, {ChannelsRole, "channels"}, {AttrCountRole, "attrCount"}};
}

}  // namespace spotwright::ui::qml_shell
