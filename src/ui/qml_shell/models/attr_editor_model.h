// The attribute rows of the one mode open in the fixture builder's mode editor: a private copy of
// the mode's attributes that the QML edits row by row. Every edit is checked here; a refused one
// changes nothing, emits editError and returns the same text, an accepted one changes the row in
// place and, except for default values, reruns the name and channel conflict check over all rows,
// re-announcing the rows whose conflict marks changed. The rows of the required attributes (pan and
// tilt) are locked: they cannot be renamed or removed. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <set>
#include <string>
#include <vector>

#include "core/fixtures/fixture_builder.h"

namespace spotwright::ui::qml_shell {

// What the conflict check finds: the rows (by position) with a missing or duplicated name, the rows
// on a channel that is occupied more than once, and the banner messages in the fixed order missing
// names, duplicate names, duplicate channels (at most one of each).
struct AttrConflicts {
    std::set<int> name_conflict_rows;
    std::set<int> channel_conflict_rows;
    std::vector<std::string> messages;

    friend bool operator==(const AttrConflicts&, const AttrConflicts&) = default;
};

namespace detail {
// Names compare after trimming white space, exactly and case-sensitively; a blank name is missing,
// never a duplicate. Coarse and fine channels share one table, so a row whose fine channel is its
// own coarse channel is a conflict. Reads only its argument.
AttrConflicts compute_attr_conflicts(const std::vector<core::fixture_builder::AttrDef>& attrs);
}  // namespace detail

class AttrEditorModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        AttrRole = Qt::UserRole + 1,
        CoarseRole,
        FineRole,
        DefaultRole,
        IsRequiredRole,
        HasConflictRole,
        HasNameConflictRole,
        HasChannelConflictRole,
    };
    static inline const QList<int> CONFLICT_ROLES = {HasConflictRole, HasNameConflictRole,
                                                     HasChannelConflictRole};

    // Copies the rows with their names lower-cased; the pan and tilt rows are locked. The values
    // are not checked until an edit touches them. Emits conflictsChanged once, before anyone can
    // listen.
    explicit AttrEditorModel(const std::vector<core::fixture_builder::AttrDef>& attrs,
                             QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends a row without name, channels or default (never locked); always true.
    Q_INVOKABLE bool addAttr();
    // False for a row out of range or a locked row.
    Q_INVOKABLE bool removeAttr(int row);
    // Each returns "" when accepted, else the refusal, which is also emitted as editError.
    Q_INVOKABLE QString setAttrName(int row, const QString& value);
    // A value of 0 or below clears the channel; above 512 is refused.
    Q_INVOKABLE QString setCoarse(int row, int value);
    Q_INVOKABLE QString setFine(int row, int value);
    // Below 0 clears the default; above 255 is stored as 255.
    Q_INVOKABLE QString setDefault(int row, int value);
    // The row at `src` ends at `dst`; false when either is out of range or they are equal.
    Q_INVOKABLE bool moveRow(int src, int dst);
    using QAbstractListModel::moveRow;
    Q_INVOKABLE bool isRowRequired(int row) const;

    bool has_conflicts() const { return !_name_conflict_rows.empty() || !_channel_conflict_rows.empty(); }
    // The first three banner messages, one per line.
    QString conflict_message() const;
    // A copy of the rows in display order, nothing converted or dropped.
    std::vector<core::fixture_builder::AttrDef> to_attrs() const { return _attrs; }
    // The live rows, for the editor's channel summaries.
    const std::vector<core::fixture_builder::AttrDef>& attrs() const { return _attrs; }

signals:
    void editError(const QString& message);
    void conflictsChanged();

private:
    bool _valid_row(int row) const { return row >= 0 && row < static_cast<int>(_attrs.size()); }
    QString _set_channel(int row, int value, bool coarse);
    void _recompute_and_notify(bool initial = false);
    void _notify_row(int row);
    QString _fail(const QString& msg);

    std::vector<core::fixture_builder::AttrDef> _attrs;
    std::vector<bool> _locked;
    std::set<int> _name_conflict_rows;
    std::set<int> _channel_conflict_rows;
    std::vector<std::string> _conflict_messages;
};

}  // namespace spotwright::ui::qml_shell
