/*
 * Holds the patched fixtures as editable list rows and converts them to and from the project's
 * patch section. Single edits go through add_row, update_row and remove_row, whole replacements
 * through load_section and reset_rows. Conflict marks are worked out over the rows and stored by
 * row number, apart from the fixtures, so a change to the row order or to a field the checks use
 * has to be followed by a recompute.
 */
#include "ui/qml_shell/models/patched_fixture_model.h"

#include "core/entry_values.h"
#include "dmx/engine/patch_section.h"

namespace spotwright::ui::qml_shell {

using core::patching::PatchedFixture;

namespace {

// to_section picks these keys by position, so their order must match the values listed there;
// swapping two would save fields under each other's names.
constexpr const char* F_ATTRS[] = {"fixture_id", "name",           "fixture_type_id", "mode_name",
                                   "channels",   "patch_universe", "patch_channel"};

// Sent with each row update, so views read the whole row again whichever fields were set.
const QList<int> ALL_ROLE_VALUES = {
    PatchedFixtureModel::FixtureIdRole,     PatchedFixtureModel::NameRole,
    PatchedFixtureModel::FixtureTypeIdRole, PatchedFixtureModel::ModeNameRole,
    PatchedFixtureModel::ChannelsRole,      PatchedFixtureModel::PatchUniverseRole,
    PatchedFixtureModel::PatchChannelRole,  PatchedFixtureModel::HasConflictRole,
};

}  // namespace

PatchedFixture PatchedFixtureModel::default_row() {
    // The values are given by position and depend on the member order of PatchedFixture. The new
    // row has an empty name and type, zero channels, and sits at universe 1, channel 1.
    return PatchedFixture{0, "", "", "Default", 0, 1, 1};
}

PatchedFixtureModel::PatchedFixtureModel(std::vector<PatchedFixture> rows, QObject* parent)
    : QAbstractListModel(parent), _rows(std::move(rows)) {
    // The version without notification is enough here, since no view can be attached during
    // construction.
    _recompute_conflicts();
}

int PatchedFixtureModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant PatchedFixtureModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const PatchedFixture& row = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case FixtureIdRole:
            return QVariant::fromValue<qint64>(row.fixture_id);
        case NameRole:
            return QString::fromStdString(row.name);
        case FixtureTypeIdRole:
            return QString::fromStdString(row.fixture_type_id);
        case ModeNameRole:
            return QString::fromStdString(row.mode_name);
        case ChannelsRole:
            return QVariant::fromValue<qint64>(row.channels);
        case PatchUniverseRole:
            return QVariant::fromValue<qint64>(row.patch_universe);
        case PatchChannelRole:
            return QVariant::fromValue<qint64>(row.patch_channel);
        case HasConflictRole:
            return _conflict_rows.count(index.row()) > 0;
        default:
            return {};
    }
}

QHash<int, QByteArray> PatchedFixtureModel::roleNames() const {
    return {
        {FixtureIdRole, "fixtureId"},         {NameRole, "name"},
        {FixtureTypeIdRole, "fixtureTypeId"}, {ModeNameRole, "modeName"},
        {ChannelsRole, "channels"},           {PatchUniverseRole, "patchUniverse"},
        {PatchChannelRole, "patchChannel"},   {HasConflictRole, "hasConflict"},
    };
}

void PatchedFixtureModel::reset_rows(std::vector<PatchedFixture> rows) {
    beginResetModel();
    _rows = std::move(rows);
    // Done inside the reset, so views that read everything again at endResetModel already get the
    // new conflict marks and need no separate signal.
    _recompute_conflicts();
    endResetModel();
}

void PatchedFixtureModel::add_row(std::optional<PatchedFixture> row) {
    // The old row count is the index of the new last row: with three rows, the insertion is
    // announced as row 3 to 3 before the vector grows.
    const int at = rowCount();
    beginInsertRows(QModelIndex(), at, at);
    _rows.push_back(row ? std::move(*row) : default_row());
    endInsertRows();
    // Runs after endInsertRows, when the views' row count agrees with the model again and change
    // signals may name the new row.
    _recompute_conflicts_and_notify();
}

void PatchedFixtureModel::update_row(int i, const PatchRowUpdate& fields) {
    // An index out of range is ignored without a signal. Below, unset fields keep their values,
    // and fixture_id is not changed by this method.
    if (i < 0 || i >= rowCount()) return;
    PatchedFixture& row = _rows[static_cast<std::size_t>(i)];
    if (fields.name) row.name = *fields.name;
    if (fields.fixture_type_id) row.fixture_type_id = *fields.fixture_type_id;
    if (fields.mode_name) row.mode_name = *fields.mode_name;
    if (fields.channels) row.channels = *fields.channels;
    if (fields.patch_universe) row.patch_universe = *fields.patch_universe;
    if (fields.patch_channel) row.patch_channel = *fields.patch_channel;
    // Emitted even when no field was set or the new values equal the old ones.
    const QModelIndex changed = index(i, 0);
    emit dataChanged(changed, changed, ALL_ROLE_VALUES);
    // Only these fields take part in the conflict checks; a new type or mode alone changes nothing.
    if (fields.channels || fields.name || fields.patch_channel || fields.patch_universe)
        _recompute_conflicts_and_notify();
}

void PatchedFixtureModel::remove_row(int i) {
    if (i < 0 || i >= rowCount()) return;
    beginRemoveRows(QModelIndex(), i, i);
    _rows.erase(_rows.begin() + i);
    endRemoveRows();
    // Needed even when the removed row had no conflict, because later rows move up: after row 1 of
    // four goes, the former row 3 is row 2, and a mark stored under 3 would no longer fit.
    _recompute_conflicts_and_notify();
}

core::Json PatchedFixtureModel::to_section() const {
    // An empty model still writes the "fixtures" key, with an empty array. Conflict marks are not
    // saved; they are worked out again after loading.
    core::JsonArray fixtures;
    fixtures.reserve(_rows.size());
    for (const PatchedFixture& row : _rows) {
        fixtures.emplace_back(core::JsonObject{
            {F_ATTRS[0], row.fixture_id},
            {F_ATTRS[1], row.name},
            {F_ATTRS[2], row.fixture_type_id},
            {F_ATTRS[3], row.mode_name},
            {F_ATTRS[4], row.channels},
            {F_ATTRS[5], row.patch_universe},
            {F_ATTRS[6], row.patch_channel},
        });
    }
    return core::JsonObject{{"fixtures", std::move(fixtures)}};
}

void PatchedFixtureModel::load_section(const core::Json& sec) {
    // Read first, so that a section that cannot be read leaves the rows and the view untouched.
    std::vector<PatchedFixture> rows = rows_from_section(sec);
    reset_rows(std::move(rows));
}

std::vector<PatchedFixture> PatchedFixtureModel::rows_from_section(const core::Json& sec) {
    const dmx::engine::PatchSection read = dmx::engine::PatchSection::from_json(sec);
    // Thrown before any row is built, so a caller gets either the full list or the exception.
    if (read.refusal) throw PatchSectionError(core::refusal_text("patch", *read.refusal));
    std::vector<PatchedFixture> rows;
    rows.reserve(read.fixtures.size());
    // Takes over only the fixture row of each parsed entry; besides these and the refusal, nothing
    // of the parse result is used here.
    for (const dmx::engine::PatchSection::Fixture& fixture : read.fixtures) rows.push_back(fixture.row);
    return rows;
}

}  // namespace spotwright::ui::qml_shell
