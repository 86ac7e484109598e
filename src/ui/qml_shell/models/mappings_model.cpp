/*
 * Presents a flat sequence of header rows and target rows to Qt views, with each row field
 * readable as a named role. The caller makes headers with MappingRow::group, builds the full
 * vector and passes it to reset; views then read it back through rowCount, roleNames and data.
 */
#include "ui/qml_shell/models/mappings_model.h"

#include <utility>

namespace spotwright::ui::qml_shell {

MappingRow MappingRow::group(const QString& label) {
    MappingRow row;
    // The prefix keeps a header's id apart from a target id with the same text: label "Faders"
    // gives "__group__:Faders". Two headers with the same label get equal ids.
    row.id = QStringLiteral("__group__:") + label;
    row.is_group = true;
    row.label = label;
    row.group_label = label;
    return row;
}

int MappingsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant MappingsModel::data(const QModelIndex& index, int role) const {
    // rowCount() called without a parent is the number of rows, so an empty model answers null for
    // any index and the cast below never sees a negative row.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const MappingRow& row = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case IdRole:
            return row.id;
        case IsGroupRole:
            return row.is_group;
        case LabelRole:
            return row.label;
        case ModeRole:
            return row.mode;
        case GroupLabelRole:
            return row.group_label;
        case MidiInputRole:
            return row.midi_input;
        case DmxInputRole:
            return row.dmx_input;
        case LearningRole:
            return row.learning;
        case DmxLearningRole:
            return row.dmx_learning;
        default:
            return {};
    }
}

QHash<int, QByteArray> MappingsModel::roleNames() const {
    return {{IdRole, "id"},
            {IsGroupRole, "isGroup"},
            {LabelRole, "label"},
            {ModeRole, "mode"},
            {GroupLabelRole, "groupLabel"},
            {MidiInputRole, "midiInput"},
            {DmxInputRole, "dmxInput"},
            {LearningRole, "learning"},
            {DmxLearningRole, "dmxLearning"}};
}

void MappingsModel::reset(std::vector<MappingRow> rows) {
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

}  // namespace spotwright::ui::qml_shell
