// The rows of the MIDI and DMX Remotes pages: a header row for each run of targets in one group, then
// one row per target with the MIDI and the DMX input bound to it side by side and the two learn marks.
// Rows change only as a whole (reset); GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

namespace spotwright::ui::qml_shell {

struct MappingRow {
    QString id;  // the target id, or "__group__:" + the group label for a header
    bool is_group = false;
    QString label;
    QString mode;  // "Button" or "Range"; empty for a header
    QString group_label;
    QString midi_input;  // "CC ch1 #7", "NOTE ch10 #60" or "-"; empty for a header
    QString dmx_input;   // "DMX ch 12" or "-"; empty for a header
    bool learning = false;
    bool dmx_learning = false;

    static MappingRow group(const QString& label);
    bool operator==(const MappingRow&) const = default;
};

class MappingsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole,
        IsGroupRole,
        LabelRole,
        ModeRole,
        GroupLabelRole,
        MidiInputRole,
        DmxInputRole,
        LearningRole,
        DmxLearningRole,
    };

    explicit MappingsModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // 0 for a valid parent (a list has no children).
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The row's field for the nine roles; null for any other role (DisplayRole too) and for an index
    // outside the rows. The column is not looked at.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // 256 "id" ... 264 "dmxLearning".
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every row under one model reset, also when nothing changed.
    void reset(std::vector<MappingRow> rows);
    const std::vector<MappingRow>& rows() const { return _rows; }

private:
    std::vector<MappingRow> _rows;
};

}  // namespace spotwright::ui::qml_shell
