/*
 * Holds attribute rows for an editor in QML and flags rows whose names or channels clash. Edits
 * come in by row number, are checked, written to _attrs and announced; those that can affect a
 * clash then go through _recompute_and_notify, which recalculates all clashes and reports what
 * differs. A clash does not block an edit, it is only shown. _attrs and _locked run in parallel,
 * so each insert, removal and move must change both. Setters return an empty text on success and
 * otherwise the error, which is also emitted.
 */
#include "ui/qml_shell/models/attr_editor_model.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

#include "core/loose_values.h"
#include "core/text.h"

namespace spotwright::ui::qml_shell {

namespace fb = core::fixture_builder;

namespace {

constexpr int MAX_CHANNEL = 512;
constexpr int MAX_DMX_VALUE = 255;

std::set<int> symmetric_difference(const std::set<int>& a, const std::set<int>& b) {
    std::set<int> out;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

}  // namespace

// One pass checks names and one checks channels, each grouping row numbers under their value in a
// sorted map, so the messages come out in a fixed order. With coarse 1 and fine 2 in row 0 and
// coarse 2 in row 1, channel 2 collects rows 0 and 1; both are flagged and the text is "Duplicate
// channel(s): ch 2".
AttrConflicts detail::compute_attr_conflicts(const std::vector<fb::AttrDef>& attrs) {
    AttrConflicts result;

    int missing = 0;
    std::map<std::string, std::vector<int>> name_to_rows;  // sorted by character code
    for (int i = 0; i < static_cast<int>(attrs.size()); ++i) {
        std::string name = core::strip_text(attrs[static_cast<std::size_t>(i)].attr);
        if (name.empty()) {
            // Blank rows stay out of the map, so two of them count as missing names and not as
            // duplicates of each other.
            ++missing;
            result.name_conflict_rows.insert(i);
        } else {
            name_to_rows[std::move(name)].push_back(i);
        }
    }
    if (missing == 1) result.messages.emplace_back("Missing attribute name");
    if (missing > 1)
        result.messages.push_back("Missing attribute names: " + std::to_string(missing) + " rows");
    std::string dup_names;
    for (const auto& [name, rows] : name_to_rows) {
        if (rows.size() < 2) continue;
        result.name_conflict_rows.insert(rows.begin(), rows.end());
        dup_names += (dup_names.empty() ? "" : ", ") + name;
    }
    if (!dup_names.empty()) result.messages.push_back("Duplicate name: " + dup_names);

    std::map<std::int64_t, std::vector<int>> ch_to_rows;  // ascending channel numbers
    for (int i = 0; i < static_cast<int>(attrs.size()); ++i) {
        const fb::AttrDef& a = attrs[static_cast<std::size_t>(i)];
        if (a.coarse) ch_to_rows[*a.coarse].push_back(i);
        // A row whose coarse and fine are the same number enters twice and so conflicts with
        // itself.
        if (a.fine) ch_to_rows[*a.fine].push_back(i);
    }
    std::string dup_chs;
    for (const auto& [channel, rows] : ch_to_rows) {
        if (rows.size() < 2) continue;
        result.channel_conflict_rows.insert(rows.begin(), rows.end());
        dup_chs += (dup_chs.empty() ? "ch " : ", ch ") + std::to_string(channel);
    }
    if (!dup_chs.empty()) result.messages.push_back("Duplicate channel(s): " + dup_chs);
    return result;
}

AttrEditorModel::AttrEditorModel(const std::vector<fb::AttrDef>& attrs, QObject* parent)
    : QAbstractListModel(parent) {
    _attrs.reserve(attrs.size());
    for (const fb::AttrDef& a : attrs) {
        fb::AttrDef copy = a;
        // Lowered before the lookup, so a required attribute is locked however its letters were
        // cased.
        copy.attr = core::lower_text(a.attr);
        const bool required = std::find(fb::REQUIRED_MODE_ATTRS.begin(), fb::REQUIRED_MODE_ATTRS.end(),
                                        copy.attr) != fb::REQUIRED_MODE_ATTRS.end();
        _attrs.push_back(std::move(copy));
        _locked.push_back(required);
    }
    _recompute_and_notify(true);
}

int AttrEditorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_attrs.size());
}

QVariant AttrEditorModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(_attrs.size())) return {};
    const int row = index.row();
    const fb::AttrDef& a = _attrs[static_cast<std::size_t>(row)];
    // QML gets -1 for a number that is not set, and the setters take -1 back as not set.
    const auto number = [](const std::optional<std::int64_t>& v) {
        return QVariant::fromValue<qint64>(v.value_or(-1));
    };
    switch (role) {
        case AttrRole:
            return QString::fromStdString(a.attr);
        case CoarseRole:
            return number(a.coarse);
        case FineRole:
            return number(a.fine);
        case DefaultRole:
            return number(a.default_);
        case IsRequiredRole:
            return bool(_locked[static_cast<std::size_t>(row)]);
        case HasConflictRole:
            return _name_conflict_rows.contains(row) || _channel_conflict_rows.contains(row);
        case HasNameConflictRole:
            return _name_conflict_rows.contains(row);
        case HasChannelConflictRole:
            return _channel_conflict_rows.contains(row);
        default:
            return {};
    }
}

QHash<int, QByteArray> AttrEditorModel::roleNames() const {
    return {
        {AttrRole, "attrName"},
        {CoarseRole, "coarse"},
        {FineRole, "fine"},
        {DefaultRole, "defaultVal"},
        {IsRequiredRole, "isRequired"},
        {HasConflictRole, "hasConflict"},
        {HasNameConflictRole, "hasNameConflict"},
        {HasChannelConflictRole, "hasChannelConflict"},
    };
}

bool AttrEditorModel::addAttr() {
    const int row = static_cast<int>(_attrs.size());
    beginInsertRows(QModelIndex(), row, row);
    _attrs.push_back(fb::AttrDef{});
    _locked.push_back(false);
    endInsertRows();
    // The new row has no name yet, so this flags it at once as missing one.
    _recompute_and_notify();
    return true;
}

bool AttrEditorModel::removeAttr(int row) {
    if (!_valid_row(row) || _locked[static_cast<std::size_t>(row)]) return false;
    beginRemoveRows(QModelIndex(), row, row);
    _attrs.erase(_attrs.begin() + row);
    _locked.erase(_locked.begin() + row);
    endRemoveRows();
    _recompute_and_notify();
    return true;
}

QString AttrEditorModel::setAttrName(int row, const QString& value) {
    if (!_valid_row(row)) return _fail(QStringLiteral("Invalid row"));
    if (_locked[static_cast<std::size_t>(row)])
        return _fail(QStringLiteral("Cannot rename required attribute"));
    const std::string cleaned = fb::clean_attr_input(value.toStdString());
    // An empty name is accepted and then reported as missing, so a name can be cleared while
    // editing.
    if (!cleaned.empty() && !fb::matches_attr_name(cleaned))
        return _fail(QStringLiteral("Invalid attribute name: ") +
                     QString::fromStdString(core::quoted_text(cleaned)));
    _attrs[static_cast<std::size_t>(row)].attr = cleaned;
    // The conflict flags read at this point are still the old ones; the recompute below announces
    // rows whose flags change.
    _notify_row(row);
    _recompute_and_notify();
    return {};
}

// Zero or less clears the channel, and a number above 512 leaves the old one in place. A channel
// already in use is accepted and shows up as a conflict.
QString AttrEditorModel::_set_channel(int row, int value, bool coarse) {
    if (!_valid_row(row)) return _fail(QStringLiteral("Invalid row"));
    if (value > MAX_CHANNEL)
        return _fail(coarse ? QStringLiteral("Coarse out of range (1..512)")
                            : QStringLiteral("Fine out of range (1..512)"));
    fb::AttrDef& a = _attrs[static_cast<std::size_t>(row)];
    (coarse ? a.coarse : a.fine) = value <= 0 ? std::nullopt : std::optional<std::int64_t>(value);
    _notify_row(row);
    _recompute_and_notify();
    return {};
}

QString AttrEditorModel::setCoarse(int row, int value) {
    return _set_channel(row, value, true);
}

QString AttrEditorModel::setFine(int row, int value) {
    return _set_channel(row, value, false);
}

// A negative value clears the default, and 300 becomes 255. No recompute is needed, since defaults
// play no part in conflicts.
QString AttrEditorModel::setDefault(int row, int value) {
    if (!_valid_row(row)) return _fail(QStringLiteral("Invalid row"));
    _attrs[static_cast<std::size_t>(row)].default_ =
        value < 0 ? std::nullopt : std::optional<std::int64_t>(std::min(value, MAX_DMX_VALUE));
    _notify_row(row);
    return {};
}

// Moving row 0 to 2 in A B C D gives B C A D: Qt is told 3, while the insert uses 2 because the
// erase has already closed the gap. A move onto itself is refused up front, as beginMoveRows would
// reject it and endMoveRows must not follow.
bool AttrEditorModel::moveRow(int src, int dst) {
    if (!_valid_row(src) || !_valid_row(dst) || src == dst) return false;
    // Qt names the row before which the moved row lands, counted before the move.
    beginMoveRows(QModelIndex(), src, src, QModelIndex(), dst > src ? dst + 1 : dst);
    fb::AttrDef moved = std::move(_attrs[static_cast<std::size_t>(src)]);
    _attrs.erase(_attrs.begin() + src);
    _attrs.insert(_attrs.begin() + dst, std::move(moved));
    const bool locked = _locked[static_cast<std::size_t>(src)];
    _locked.erase(_locked.begin() + src);
    _locked.insert(_locked.begin() + dst, locked);
    endMoveRows();
    _recompute_and_notify();
    return true;
}

bool AttrEditorModel::isRowRequired(int row) const {
    return _valid_row(row) && _locked[static_cast<std::size_t>(row)];
}

QString AttrEditorModel::conflict_message() const {
    QStringList lines;
    // Three lines hold everything: compute_attr_conflicts makes at most one message each for
    // missing names, duplicate names and duplicate channels.
    for (std::size_t i = 0; i < _conflict_messages.size() && i < 3; ++i)
        lines << QString::fromStdString(_conflict_messages[i]);
    return lines.join(u'\n');
}

void AttrEditorModel::_recompute_and_notify(bool initial) {
    const bool had_conflicts = has_conflicts();
    AttrConflicts result = detail::compute_attr_conflicts(_attrs);
    // Rows found in only one of the old and new sets have changed: {1, 2} against {2, 3} gives 1
    // and 3.
    std::set<int> changed = symmetric_difference(_name_conflict_rows, result.name_conflict_rows);
    changed.merge(symmetric_difference(_channel_conflict_rows, result.channel_conflict_rows));
    const bool messages_changed = result.messages != _conflict_messages;
    _name_conflict_rows = std::move(result.name_conflict_rows);
    _channel_conflict_rows = std::move(result.channel_conflict_rows);
    _conflict_messages = std::move(result.messages);
    if (!initial) {
        for (int i : changed) {
            // After a removal the old set can name a row that is gone: with rows 1 and 2 of three
            // in conflict and row 0 removed, the new set is {0, 1} and row 2 is past the end.
            if (i < 0 || i >= static_cast<int>(_attrs.size())) continue;
            const QModelIndex at = index(i, 0);
            emit dataChanged(at, at, CONFLICT_ROLES);
        }
    }
    // The texts can change while there is still a conflict, for example from one duplicate channel
    // to another.
    if (initial || had_conflicts != has_conflicts() || messages_changed) emit conflictsChanged();
}

void AttrEditorModel::_notify_row(int row) {
    const QModelIndex at = index(row, 0);
    emit dataChanged(at, at,
                     {AttrRole, CoarseRole, FineRole, DefaultRole, IsRequiredRole, HasConflictRole,
                      HasNameConflictRole, HasChannelConflictRole});
}

QString AttrEditorModel::_fail(const QString& msg) {
    emit editError(msg);
    return msg;
}

}  // namespace spotwright::ui::qml_shell
