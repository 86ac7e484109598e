/*
 * Holds the editor's masks by value and hands their fields to QML by role. row is the shared
 * bounds check: data, update_row and remove_row get null from it for a bad position and stop
 * before touching the vector. Changes are written straight into the stored masks and announced as
 * a reset, an insertion, a removal or a data change.
 */
#include "ui/qml_shell/models/intensity_mask_model.h"

#include <QString>
#include <utility>

namespace spotwright::ui::qml_shell {

const QList<int> IntensityMaskModel::ALL_ROLES{MaskIdRole, NameRole,     WidthRole,
                                               HeightRole, RotationRole, FeatherRole};

IntensityMaskModel::IntensityMaskModel(std::vector<core::IntensityMask> masks, QObject* parent)
    : QAbstractListModel(parent), _rows(std::move(masks)) {}

int IntensityMaskModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant IntensityMaskModel::data(const QModelIndex& index, int role) const {
    const core::IntensityMask* mask = index.isValid() ? row(index.row()) : nullptr;
    if (!mask) return {};
    switch (role) {
        case MaskIdRole:
            return QString::fromStdString(mask->id);
        case NameRole:
            return QString::fromStdString(mask->name);
        case WidthRole:
            return mask->width;
        case HeightRole:
            return mask->height;
        case RotationRole:
            return mask->rotation;
        case FeatherRole:
            return mask->feather;
        default:
            return {};
    }
}

QHash<int, QByteArray> IntensityMaskModel::roleNames() const {
    return {{MaskIdRole, "maskId"}, {NameRole, "name"},         {WidthRole, "width"},
            {HeightRole, "height"}, {RotationRole, "rotation"}, {FeatherRole, "feather"}};
}

void IntensityMaskModel::reset_rows(std::vector<core::IntensityMask> masks) {
    beginResetModel();
    _rows = std::move(masks);
    endResetModel();
}

void IntensityMaskModel::update_row(int i, const MaskFieldUpdate& fields) {
    if (!row(i)) return;
    core::IntensityMask& mask = _rows[static_cast<std::size_t>(i)];
    // Each test asks whether a field was given, not what it holds, so an empty name or a feather
    // of 0.0 is stored too.
    if (fields.id) mask.id = *fields.id;
    if (fields.name) mask.name = *fields.name;
    if (fields.cx) mask.cx = *fields.cx;
    if (fields.cy) mask.cy = *fields.cy;
    if (fields.width) mask.width = *fields.width;
    if (fields.height) mask.height = *fields.height;
    if (fields.rotation) mask.rotation = *fields.rotation;
    if (fields.feather) mask.feather = *fields.feather;
    const QModelIndex at = index(i, 0);
    // The centre has no role, so after a change of cx or cy alone the six announced roles still
    // read the same values.
    emit dataChanged(at, at, ALL_ROLES);
}

void IntensityMaskModel::add_row(std::optional<core::IntensityMask> mask) {
    // The count before the append is the position the new row will take.
    const int pos = rowCount();
    beginInsertRows(QModelIndex(), pos, pos);
    _rows.push_back(mask ? std::move(*mask) : core::IntensityMask{});
    endInsertRows();
}

void IntensityMaskModel::remove_row(int i) {
    if (!row(i)) return;
    beginRemoveRows(QModelIndex(), i, i);
    _rows.erase(_rows.begin() + i);
    endRemoveRows();
}

const core::IntensityMask* IntensityMaskModel::row(int i) const {
    if (i < 0 || i >= rowCount()) return nullptr;
    // Points into the vector's own storage, which add_row may reallocate and remove_row shifts:
    // after remove_row(1), a pointer kept to row 2 would read the former row 3.
    return &_rows[static_cast<std::size_t>(i)];
}

}  // namespace spotwright::ui::qml_shell
