/*
 * Turns catalog attribute records and stored control state into slider rows and serves them to QML
 * by role. build_rows parses and clamps without touching the model; set_rows installs the result
 * together with a name-to-position map, which set_value, set_invert and get_row use to reach a
 * row. Console holds sit in a map of their own, keyed by attribute name and joined to a row when
 * data is asked for ConsoleHoldRole, so replacing the rows leaves them intact. _rows and _index
 * must change together, or an edit by name would land on another row.
 */
#include "ui/qml_shell/models/home_selected_fixture_model.h"

#include <algorithm>

#include "core/fixtures/attribute_label.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"

namespace spotwright::ui::qml_shell {

namespace {

// The upper bound is applied before zero, so a negative input ends at 0: with hi 255, -5 gives 0
// and 300 gives 255.
std::int64_t clamp_value(std::int64_t value, std::int64_t hi) {
    return std::max<std::int64_t>(0, std::min(hi, value));
}

}  // namespace

bool is_invert_attr(const std::string& name) {
    return name == "pan" || name == "tilt";
}

std::optional<std::int64_t> attr_default_int(const core::Json& attr_record) {
    const core::Json* def = attr_record.find("default");
    if (!def || def->is_null()) return std::nullopt;
    return core::loose_int(*def);
}

std::int64_t scaled_default(std::optional<std::int64_t> def, bool has_fine) {
    if (!def) return 0;
    const std::int64_t clamped = clamp_value(*def, 255);
    // The clamp comes before the shift, which keeps the result within 16 bits. The default fills
    // the high byte and leaves the low byte 0: 128 becomes 32768, and 255 becomes 65280, slightly
    // below the 65535 end of the slider.
    return has_fine ? clamped << 8 : clamped;
}

bool attr_has_fine(const core::Json& attr_record) {
    const core::Json* fine = attr_record.find("fine");
    return fine && fine->is_int();
}

SelectedFixtureAttrModel::SelectedFixtureAttrModel(QObject* parent) : QAbstractListModel(parent) {}

int SelectedFixtureAttrModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant SelectedFixtureAttrModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const SelectedFixtureAttrRow& row = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case AttrNameRole:
            return QString::fromStdString(row.attr_name);
        case ValueRole:
            return QVariant::fromValue<qint64>(row.value);
        case DefaultValRole:
            return QVariant::fromValue<qint64>(row.default_value);
        case FromValRole:
            return 0;
        case ToValRole:
            return QVariant::fromValue<qint64>(row.to_val);
        case ShowInvertRole:
            return row.show_invert;
        case InvertRole:
            return row.invert;
        case HasFineRole:
            return row.has_fine;
        case AttrLabelRole:
            return QString::fromStdString(core::attribute_label(row.attr_name));
        case ConsoleHoldRole: {
            // The row's lower-case, trimmed name is looked up as it stands, so a hold stored under
            // another spelling, such as "Pan", shows on no row.
            const auto hold = _console_holds.find(row.attr_name);
            return hold == _console_holds.end() ? QString() : QStringLiteral("DMX %1").arg(hold->second);
        }
        default:
            return {};
    }
}

QHash<int, QByteArray> SelectedFixtureAttrModel::roleNames() const {
    return {
        {AttrNameRole, "attr_name"},       {ValueRole, "value"},      {DefaultValRole, "default_value"},
        {FromValRole, "from_val"},         {ToValRole, "to_val"},     {ShowInvertRole, "show_invert"},
        {InvertRole, "invert_checked"},    {HasFineRole, "has_fine"}, {AttrLabelRole, "attr_label"},
        {ConsoleHoldRole, "console_hold"},
    };
}

void SelectedFixtureAttrModel::set_console_holds(std::map<std::string, int> holds) {
    if (holds == _console_holds) return;
    // After the swap `holds` carries the previous map, and _console_holds already gives the new
    // answer when a dataChanged below makes a view read it.
    std::swap(holds, _console_holds);
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        const auto before = holds.find(_rows[i].attr_name);
        const auto now = _console_holds.find(_rows[i].attr_name);
        // A hold is the same when both maps lack the name, or both have it with one channel. The
        // first half must come first: it proves that now is not the end iterator before
        // now->second is read. Pan going from channel 12 to 14, or losing its hold, is announced.
        const bool same = (before == holds.end()) == (now == _console_holds.end()) &&
                          (before == holds.end() || before->second == now->second);
        if (same) continue;
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at, {ConsoleHoldRole});
    }
}

SelectedFixtureAttrModel::Rows SelectedFixtureAttrModel::build_rows(
    const std::vector<const core::Json*>& attr_records, const AttrState* state) {
    Rows rows;
    rows.reserve(attr_records.size());
    for (const core::Json* record : attr_records) {
        if (!record || !record->is_object()) continue;
        const core::Json* attr = record->find("attr");
        const std::string name = core::trimmed_lower(attr ? core::display_text(*attr) : std::string());
        if (name.empty()) continue;
        SelectedFixtureAttrRow row;
        row.attr_name = name;
        row.has_fine = attr_has_fine(*record);
        row.to_val = row.has_fine ? 65535 : 255;
        row.default_value = scaled_default(attr_default_int(*record), row.has_fine);
        // The state is searched by the normalised name, so its keys have to be trimmed and
        // lower-case to match.
        const tracking::AttrControl* stored = state ? state->find(name) : nullptr;
        // A stored control without a value falls back to the default. The row's own limit then
        // applies: a stored 40000 stays 40000 with a fine channel and becomes 255 without one.
        row.value = clamp_value(stored && stored->value ? *stored->value : row.default_value, row.to_val);
        row.invert = stored && stored->invert.value_or(false);
        row.show_invert = is_invert_attr(name);
        rows.push_back(std::move(row));
    }
    return rows;
}

void SelectedFixtureAttrModel::set_rows(Rows rows) {
    std::unordered_map<std::string, int> index;
    // The map is filled while the argument still holds the rows, before the move below. A repeated
    // name overwrites the earlier position, so with "dimmer" at rows 0 and 3 edits by name reach
    // row 3.
    for (std::size_t i = 0; i < rows.size(); ++i) index[rows[i].attr_name] = static_cast<int>(i);
    beginResetModel();
    _rows = std::move(rows);
    _index = std::move(index);
    endResetModel();
}

void SelectedFixtureAttrModel::clear() {
    if (_rows.empty()) return;
    beginResetModel();
    _rows.clear();
    _index.clear();
    endResetModel();
}

int SelectedFixtureAttrModel::_find(const std::string& attr) const {
    if (_index.empty()) return -1;
    // Normalises the caller's text the way build_rows normalises row names, so " Pan " finds
    // "pan".
    const auto it = _index.find(core::trimmed_lower(attr));
    return it == _index.end() ? -1 : it->second;
}

void SelectedFixtureAttrModel::set_value(const std::string& attr, std::int64_t value) {
    const int row = _find(attr);
    if (row < 0) return;
    _rows[static_cast<std::size_t>(row)].value = value;
    const QModelIndex at = index(row, 0);
    emit dataChanged(at, at, {ValueRole});
}

void SelectedFixtureAttrModel::set_invert(const std::string& attr, bool checked) {
    const int row = _find(attr);
    if (row < 0) return;
    _rows[static_cast<std::size_t>(row)].invert = checked;
    const QModelIndex at = index(row, 0);
    emit dataChanged(at, at, {InvertRole});
}

std::optional<SelectedFixtureAttrRow> SelectedFixtureAttrModel::get_row(const std::string& attr) const {
    const int row = _find(attr);
    if (row < 0) return std::nullopt;
    return _rows[static_cast<std::size_t>(row)];
}

core::OrderedMap<std::string, std::int64_t> SelectedFixtureAttrModel::attr_caps() const {
    core::OrderedMap<std::string, std::int64_t> caps;
    for (const SelectedFixtureAttrRow& row : _rows) caps.set(row.attr_name, row.to_val);
    return caps;
}

}  // namespace spotwright::ui::qml_shell
