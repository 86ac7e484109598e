// The list model of the intensity masks editor: one row per mask of the editor's working copy, in
// list order, with the mask's id, name, size, rotation and feather as roles. Rows are mask values;
// the centre is stored and updated with the rest but has no role. The model stores what it is given:
// range limits belong to the editor. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <optional>
#include <string>
#include <vector>

#include "core/intensity_masks.h"

namespace spotwright::ui::qml_shell {

// The fields one update_row call sets; an absent field is left alone.
struct MaskFieldUpdate {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<double> cx;
    std::optional<double> cy;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> rotation;
    std::optional<double> feather;
};

class IntensityMaskModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        MaskIdRole = Qt::UserRole + 1,
        NameRole,
        WidthRole,
        HeightRole,
        RotationRole,
        FeatherRole,
    };
    // The six roles in order; every row update announces all of them.
    static const QList<int> ALL_ROLES;

    // Signals nothing.
    explicit IntensityMaskModel(std::vector<core::IntensityMask> masks = {}, QObject* parent = nullptr);

    // 0 for a valid parent (a list has no children).
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The stored value of the row's field for the six roles, unchanged; null for any other role and
    // for an index outside the rows.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // 257 "maskId", 258 "name", 259 "width", 260 "height", 261 "rotation", 262 "feather".
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every row under one model reset, also when the rows are the same.
    void reset_rows(std::vector<core::IntensityMask> masks);
    // Sets the given fields of row i as they are (no conversion, no range check) and emits one
    // dataChanged for that row with ALL_ROLES, also when nothing was given or nothing changed. A row
    // outside 0..rowCount-1 changes and signals nothing.
    void update_row(int i, const MaskFieldUpdate& fields);
    // Appends `mask`, or a new mask with every default (and a fresh id) when none is given.
    void add_row(std::optional<core::IntensityMask> mask = std::nullopt);
    // Removes row i; a row outside 0..rowCount-1 changes and signals nothing.
    void remove_row(int i);
    // Copies of the rows, in row order: changing them never reaches the model.
    std::vector<core::IntensityMask> to_list() const { return _rows; }
    // Row i, or null outside the rows; valid until the next change of the model.
    const core::IntensityMask* row(int i) const;

private:
    std::vector<core::IntensityMask> _rows;
};

}  // namespace spotwright::ui::qml_shell
