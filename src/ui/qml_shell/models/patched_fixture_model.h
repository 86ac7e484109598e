// The list model behind the patch page: one row per patched fixture in the order of the project's
// `patch` section, the QML roles, the section's record form, and the conflict state (fixtures that do
// not fit in one universe, overlapping fixtures, duplicate names) recomputed from scratch after every
// change that can affect it. Conflicts are state, never a refusal. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fixtures/patching.h"
#include "core/json.h"

namespace spotwright::ui::qml_shell {

// A `patch` section whose shape cannot be read: no record, or a `fixtures` that is no list.
class PatchSectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fields update_row sets; the others stay as they are.
struct PatchRowUpdate {
    std::optional<std::string> name = {};
    std::optional<std::string> fixture_type_id = {};
    std::optional<std::string> mode_name = {};
    std::optional<std::int64_t> channels = {};
    std::optional<std::int64_t> patch_universe = {};
    std::optional<std::int64_t> patch_channel = {};
};

class PatchedFixtureModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        FixtureIdRole = Qt::UserRole + 1,
        NameRole,
        FixtureTypeIdRole,
        ModeNameRole,
        ChannelsRole,
        PatchUniverseRole,
        PatchChannelRole,
        HasConflictRole,
    };
    // The row that add_row appends when given none.
    static core::patching::PatchedFixture default_row();

    explicit PatchedFixtureModel(std::vector<core::patching::PatchedFixture> rows = {},
                                 QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset_rows(std::vector<core::patching::PatchedFixture> rows);
    void add_row(std::optional<core::patching::PatchedFixture> row = std::nullopt);
    // Out-of-range indices change nothing and emit nothing.
    void update_row(int i, const PatchRowUpdate& fields);
    void remove_row(int i);
    std::vector<core::patching::PatchedFixture> to_list() const { return _rows; }
    // The rows without a copy; valid until the next change.
    const std::vector<core::patching::PatchedFixture>& rows() const { return _rows; }
    // {"fixtures": [...]} with the seven keys of each record in section order.
    core::Json to_section() const;
    // All or nothing: a section that cannot be read throws and the rows stay as they were.
    void load_section(const core::Json& sec);

    // The rows of a `patch` section record, read as the engine reads them (dmx/engine/
    // patch_section.h): the fixtures it places, absent keys with their defaults; an entry it cannot
    // place is no row. Throws PatchSectionError for a section whose shape cannot be read.
    static std::vector<core::patching::PatchedFixture> rows_from_section(const core::Json& sec);

    bool has_conflicts() const { return !_conflict_rows.empty(); }
    bool has_address_conflicts() const { return !_address_conflict_rows.empty(); }
    bool has_name_conflicts() const { return !_name_conflict_rows.empty(); }
    // The first three messages, one per line.
    QString conflict_message() const;
    const std::vector<std::string>& conflict_messages() const { return _conflict_messages; }
    const std::set<int>& conflict_rows() const { return _conflict_rows; }
    const std::set<int>& address_conflict_rows() const { return _address_conflict_rows; }
    const std::set<int>& name_conflict_rows() const { return _name_conflict_rows; }

signals:
    void conflictsChanged();

private:
    using ConflictResult = std::pair<std::set<int>, std::vector<std::string>>;
    ConflictResult _compute_address_conflicts() const;
    ConflictResult _compute_name_conflicts() const;
    void _recompute_conflicts();
    void _recompute_conflicts_and_notify();

    std::vector<core::patching::PatchedFixture> _rows;
    std::set<int> _address_conflict_rows;
    std::set<int> _name_conflict_rows;
    std::set<int> _conflict_rows;
    std::vector<std::string> _conflict_messages;
};

}  // namespace spotwright::ui::qml_shell
