/*
 * Finds the conflicts among the patched fixtures and tells the views which rows switched. Two
 * independent passes over _rows, one for addresses and one for names, return the rows concerned
 * with their messages, and _recompute_conflicts stores both results and the union of their rows.
 * _recompute_conflicts_and_notify wraps that step: it keeps the old state, recomputes and signals
 * the difference, so it has to run after _rows has changed.
 */
#include <algorithm>
#include <iterator>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/text.h"
#include "dmx/engine/patch_section.h"
#include "ui/qml_shell/models/patched_fixture_model.h"

namespace spotwright::ui::qml_shell {

using core::patching::PatchedFixture;

namespace {

// Keys in the order each is first met, values in row order.
template <typename Key, typename Value>
struct FirstMetGroups {
    // Groups are reached by their index here, which stays right when push_back moves the elements,
    // as a pointer would not. The messages follow this order; the order of an unordered map is
    // unspecified.
    std::vector<std::pair<Key, std::vector<Value>>> groups;
    std::unordered_map<Key, std::size_t> position;
    void add(const Key& key, Value value) {
        // The size before the push is the index a new group will get; for a key already present
        // try_emplace keeps the old index.
        auto [found, added] = position.try_emplace(key, groups.size());
        if (added) groups.push_back({key, {}});
        groups[found->second].second.push_back(std::move(value));
    }
};

struct IntervalEntry {
    int row;
    std::int64_t first;
    std::int64_t last;
};

}  // namespace

PatchedFixtureModel::ConflictResult PatchedFixtureModel::_compute_address_conflicts() const {
    ConflictResult result;
    auto& [rows, messages] = result;
    FirstMetGroups<std::int64_t, IntervalEntry> by_u;
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        const PatchedFixture& row = _rows[i];
        const int index = static_cast<int>(i);
        // A row that fails this check still goes through the next one and the overlap test, so one
        // fixture can have several messages while the set holds its row once.
        if (!core::patching::fixture_fits_in_universe(row.patch_channel, row.channels)) {
            rows.insert(index);
            messages.push_back("Fixture " + std::to_string(row.fixture_id) + ": patch " +
                               core::patching::fmt_u_ch(row.patch_universe, row.patch_channel) +
                               " does not fit " + std::to_string(row.channels) +
                               " channels within one universe.");
        }
        // The engine places a fixture only in a local universe.
        if (row.patch_universe < dmx::engine::PATCH_UNIVERSE_MIN ||
            row.patch_universe > dmx::engine::PATCH_UNIVERSE_MAX) {
            rows.insert(index);
            messages.push_back("Fixture " + std::to_string(row.fixture_id) + ": universe " +
                               std::to_string(row.patch_universe) + " is outside the universes " +
                               std::to_string(dmx::engine::PATCH_UNIVERSE_MIN) + "–" +
                               std::to_string(dmx::engine::PATCH_UNIVERSE_MAX) + ".");
        }
        // A fixture at channel 10 with 4 channels ends at 13. A count of zero still occupies its
        // start channel, and the saturating sum keeps a huge channel number from wrapping around.
        const std::int64_t last =
            core::patching::saturating_add(row.patch_channel, std::max<std::int64_t>(0, row.channels - 1));
        by_u.add(row.patch_universe, IntervalEntry{index, row.patch_channel, last});
    }
    for (const auto& [universe, entries] : by_u.groups) {
        for (std::size_t a = 0; a < entries.size(); ++a) {
            for (std::size_t b = a + 1; b < entries.size(); ++b) {
                // Both ends are included, so 10–13 and 13–16 meet at channel 13 while 10–13 and
                // 14–17 do not. Each pair has its own message: three fixtures on the same channels
                // give three.
                if (entries[a].first <= entries[b].last && entries[b].first <= entries[a].last) {
                    rows.insert(entries[a].row);
                    rows.insert(entries[b].row);
                    const PatchedFixture& earlier = _rows[static_cast<std::size_t>(entries[a].row)];
                    const PatchedFixture& later = _rows[static_cast<std::size_t>(entries[b].row)];
                    messages.push_back("Fixtures " + std::to_string(earlier.fixture_id) + " and " +
                                       std::to_string(later.fixture_id) + ": patch overlap on universe " +
                                       std::to_string(earlier.patch_universe) + ".");
                }
            }
        }
    }
    return result;
}

PatchedFixtureModel::ConflictResult PatchedFixtureModel::_compute_name_conflicts() const {
    ConflictResult result;
    auto& [rows, messages] = result;
    FirstMetGroups<std::string, int> by_name;
    for (std::size_t i = 0; i < _rows.size(); ++i) {
        const std::string key = core::name_key(_rows[i].name);
        if (key.empty()) continue;  // rows without a name never conflict
        by_name.add(key, static_cast<int>(i));
    }
    for (const auto& [key, indices] : by_name.groups) {
        if (indices.size() < 2) continue;
        // One message covers the whole group, however many rows share the name. Its label is the
        // first row's own name, not the key used for comparing.
        rows.insert(indices.begin(), indices.end());
        const std::string label = core::strip_text(_rows[static_cast<std::size_t>(indices.front())].name);
        messages.push_back("Duplicate fixture name \"" + label + "\".");
    }
    return result;
}

void PatchedFixtureModel::_recompute_conflicts() {
    auto [address_rows, address_messages] = _compute_address_conflicts();
    auto [name_rows, name_messages] = _compute_name_conflicts();
    _address_conflict_rows = std::move(address_rows);
    _name_conflict_rows = std::move(name_rows);
    // The union is built from the stored sets, so it comes after both moves. Address messages go
    // ahead of name messages, which decides what conflict_message shows when there are more than
    // three.
    _conflict_rows = _address_conflict_rows;
    _conflict_rows.insert(_name_conflict_rows.begin(), _name_conflict_rows.end());
    _conflict_messages = std::move(address_messages);
    _conflict_messages.insert(_conflict_messages.end(), std::make_move_iterator(name_messages.begin()),
                              std::make_move_iterator(name_messages.end()));
}

void PatchedFixtureModel::_recompute_conflicts_and_notify() {
    const std::set<int> old_rows = _conflict_rows;
    const bool old_flag = !old_rows.empty();
    const std::vector<std::string> old_messages = _conflict_messages;
    _recompute_conflicts();
    std::vector<int> switched;
    // Both sets are sorted, as the algorithm requires. Old rows {0, 2} and new rows {2, 3} give
    // {0, 3}; row 2 keeps its mark and is not told.
    std::set_symmetric_difference(old_rows.begin(), old_rows.end(), _conflict_rows.begin(),
                                  _conflict_rows.end(), std::back_inserter(switched));
    for (int row : switched) {
        if (row < 0 || row >= rowCount()) continue;  // gone with a removal
        const QModelIndex changed = index(row, 0);
        emit dataChanged(changed, changed, {HasConflictRole});
    }
    // The messages are compared too, since a conflict can change its text or its partner while the
    // model as a whole stays in conflict.
    if (old_flag != has_conflicts() || old_messages != _conflict_messages) emit conflictsChanged();
}

QString PatchedFixtureModel::conflict_message() const {
    QStringList lines;
    for (std::size_t i = 0; i < _conflict_messages.size() && i < 3; ++i)
        lines.push_back(QString::fromStdString(_conflict_messages[i]));
    return lines.join(u'\n');
}

}  // namespace spotwright::ui::qml_shell
