/*
 * Keeps the trackers in one vector whose order is also the order of names, colors and
 * visibility_map. load_items rebuilds it from three JSON values under a reset, while the other
 * edits change one row and announce just that insertion, removal, move or data change. Uniqueness
 * rests on a trimmed, lower-case key: load_items checks it with a set, add_tracker and
 * rename_tracker through contains_name. The stored name keeps its letter case.
 */
#include "ui/qml_shell/models/home_trackers_model.h"

#include <QSet>
#include <algorithm>
#include <limits>
#include <optional>

#include "core/entry_values.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"
#include "tracking/tracking_section_entries.h"

namespace spotwright::ui::qml_shell {

namespace {

// QML reads the components as three separate roles, so a colour change has to announce all three.
const QList<int> COLOR_ROLES{HomeTrackersModel::RedRole, HomeTrackersModel::GreenRole,
                             HomeTrackersModel::BlueRole};

// A stored colour by the tracking section's rule; one it cannot take (an opened project holds none)
// reads as grey, so one bad entry never keeps a load from replacing the list.
tracking::canvas::Rgb loaded_color(const core::Json* entry) {
    // Nothing reads `why` after the call; an unreadable colour turns grey without a message.
    std::string why;
    const std::optional<std::array<int, 3>> rgb =
        entry ? tracking::read_tracker_color(*entry, why) : std::nullopt;
    return rgb.value_or(DEFAULT_TRACKER_RGB);
}

// A stored visibility: true or false; a tracker without one, or with one the rule cannot take, shows.
bool loaded_visible(const core::Json* entry) {
    std::string why;
    // No entry gives true, and a flag that cannot be read gives true through value_or; a tracker
    // is hidden just when its flag reads as false.
    return !entry || core::read_flag(*entry, why).value_or(true);
}

// Anything but an object, null included, yields no entry, so each tracker then gets the default
// colour and is shown.
const core::Json* lookup(const core::Json& map, const QString& name) {
    return map.is_object() ? map.find(name.toStdString()) : nullptr;
}

}  // namespace

HomeTrackersModel::HomeTrackersModel(QObject* parent) : QAbstractListModel(parent) {}

int HomeTrackersModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant HomeTrackersModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !_valid(index.row())) return {};
    const Row& row = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case NameRole:
            return row.name;
        case RedRole:
            return row.rgb[0];
        case GreenRole:
            return row.rgb[1];
        case BlueRole:
            return row.rgb[2];
        case VisibleRole:
            return row.visible;
        default:
            return {};
    }
}

QHash<int, QByteArray> HomeTrackersModel::roleNames() const {
    return {{NameRole, "name"}, {RedRole, "r"}, {GreenRole, "g"}, {BlueRole, "b"}, {VisibleRole, "visible"}};
}

void HomeTrackersModel::load_items(const core::Json& trackers, const core::Json& colors,
                                   const core::Json& visibility) {
    std::vector<Row> rows;
    QSet<QString> seen;
    if (!trackers.is_null()) {
        for (const core::Json& entry : trackers.as_array()) {
            const QString name = core::trimmed_text(display_qstring(entry));
            if (name.isEmpty()) continue;
            // The key serves the duplicate check alone. After "Lead", a later "lead " is dropped,
            // and the colour and visibility are looked up under "Lead".
            const QString key = core::trimmed_lower(name);
            if (seen.contains(key)) continue;
            seen.insert(key);
            const core::Json* shown = lookup(visibility, name);
            rows.push_back({name, loaded_color(lookup(colors, name)), loaded_visible(shown)});
        }
    }
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

bool HomeTrackersModel::add_tracker(const QString& name, const tracking::canvas::Rgb& rgb) {
    const QString clean = core::trimmed_text(name);
    if (clean.isEmpty() || contains_name(clean)) return false;
    const int n = static_cast<int>(_rows.size());
    // Qt wants the new row's position before the data changes. It equals the old count: with three
    // rows, row 3 is announced and then appended.
    beginInsertRows(QModelIndex(), n, n);
    _rows.push_back({clean, rgb, true});
    endInsertRows();
    return true;
}

std::pair<bool, QString> HomeTrackersModel::rename_tracker(int row, const QString& name) {
    const QString clean = core::trimmed_text(name);
    // Leaving the row itself out of the name check is what lets "lead" be renamed to "Lead".
    if (!_valid(row) || clean.isEmpty() || contains_name(clean, row)) return {false, QString()};
    QString old = std::exchange(_rows[static_cast<std::size_t>(row)].name, clean);
    _row_changed(row, {NameRole, RedRole, GreenRole, BlueRole, VisibleRole});
    return {true, old};
}

QString HomeTrackersModel::remove_tracker(int row) {
    if (!_valid(row)) return QString();
    // Copied before the erase, which destroys the row that holds the name.
    const QString name = _rows[static_cast<std::size_t>(row)].name;
    beginRemoveRows(QModelIndex(), row, row);
    _rows.erase(_rows.begin() + row);
    endRemoveRows();
    return name;
}

QString HomeTrackersModel::set_color(int row, const tracking::canvas::Rgb& rgb) {
    if (!_valid(row)) return QString();
    _rows[static_cast<std::size_t>(row)].rgb = rgb;
    _row_changed(row, COLOR_ROLES);
    return _rows[static_cast<std::size_t>(row)].name;
}

QString HomeTrackersModel::set_visible(int row, bool visible) {
    if (!_valid(row)) return QString();
    _rows[static_cast<std::size_t>(row)].visible = visible;
    _row_changed(row, {VisibleRole});
    return _rows[static_cast<std::size_t>(row)].name;
}

QStringList HomeTrackersModel::names() const {
    QStringList out;
    for (const Row& row : _rows) out.append(row.name);
    return out;
}

std::vector<std::pair<QString, tracking::canvas::Rgb>> HomeTrackersModel::colors() const {
    std::vector<std::pair<QString, tracking::canvas::Rgb>> out;
    for (const Row& row : _rows) out.emplace_back(row.name, row.rgb);
    return out;
}

std::vector<std::pair<QString, bool>> HomeTrackersModel::visibility_map() const {
    std::vector<std::pair<QString, bool>> out;
    for (const Row& row : _rows) out.emplace_back(row.name, row.visible);
    return out;
}

QString HomeTrackersModel::name_at(int row) const {
    return _valid(row) ? _rows[static_cast<std::size_t>(row)].name : QString();
}

int HomeTrackersModel::row_of(const QString& name) const {
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        // Compares the text as given, without the trimming and case folding of contains_name: "
        // Lead" does not find "Lead".
        if (_rows[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

bool HomeTrackersModel::contains_name(const QString& name, int exclude_row) const {
    const QString key = core::trimmed_lower(name);
    if (key.isEmpty()) return false;
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        // Row positions start at 0, so the default exclude_row of -1 leaves no row out.
        if (static_cast<int>(i) != exclude_row && core::trimmed_lower(_rows[i].name) == key) return true;
    }
    return false;
}

bool HomeTrackersModel::moveRow(int src, int dst) {
    if (!_valid(src) || !_valid(dst) || src == dst) return false;
    // Qt counts the destination before the row is taken out and puts the row in front of it.
    // Moving row 1 to 3 in A B C D therefore needs 4, while moving row 3 to 1 needs just 1.
    const int qt_dst = dst > src ? dst + 1 : dst;
    beginMoveRows(QModelIndex(), src, src, QModelIndex(), qt_dst);
    Row moved = std::move(_rows[static_cast<std::size_t>(src)]);
    _rows.erase(_rows.begin() + src);
    // With the row erased, inserting at dst itself gives the final position: A C D with B inserted
    // at 3 becomes A C D B. Here dst may equal the shortened size, which is the end of the vector.
    _rows.insert(_rows.begin() + dst, std::move(moved));
    endMoveRows();
    return true;
}

// Does no range check of its own; callers test the row with _valid first.
void HomeTrackersModel::_row_changed(int row, const QList<int>& roles) {
    const QModelIndex at = index(row, 0);
    emit dataChanged(at, at, roles);
}

}  // namespace spotwright::ui::qml_shell
