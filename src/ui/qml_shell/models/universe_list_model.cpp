/*
 * Checks the project's network rows for conflicts and serves the rows to QML together with the
 * results. The functions in detail work on plain rows and keep no state. _recompute_and_notify
 * runs them at construction and after each change of the rows, caches conflicts, sender leads and
 * sent universes, and signals what differs from the old caches. data() answers from those caches
 * or from the row itself. The two control_universe functions stand apart from the model: they
 * return a text about the control input's universe, or an empty one when there is nothing to tell.
 */
#include "ui/qml_shell/models/universe_list_model.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "core/loose_values.h"
#include "core/text.h"
#include "dmx/engine/network_section.h"
#include "net/udp_socket.h"

namespace spotwright::ui::qml_shell {

namespace {

using Wide = __int128;

// std::to_string has no overload for 128-bit integers. Digits come out lowest first and are
// reversed at the end. The sign is taken off each digit, not off the value, because the lowest
// negative value has no positive counterpart: -42 leaves the remainders -2 and -4, which build
// "24-" and then "-42".
std::string decimal(Wide value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    std::string digits;
    while (value != 0) {
        const int digit = static_cast<int>(value % 10);
        digits.push_back(static_cast<char>('0' + (negative ? -digit : digit)));
        value /= 10;
    }
    if (negative) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// "5" for one universe, "5–7" for several.
std::string span(Wide base, Wide count) {
    return count == 1 ? decimal(base) : decimal(base) + "–" + decimal(base + count - 1);
}

std::string range_text(std::int64_t low, std::int64_t high) {
    return std::to_string(low) + "–" + std::to_string(high);
}

std::string lower_stripped(const std::string& text) {
    return QString::fromStdString(core::strip_text(text)).toLower().toStdString();
}

// A protocol text (by its index among the texts seen in one call) and a protocol universe.
using Key = std::pair<std::size_t, std::int64_t>;

// The standard library has no hash for std::pair, so the map needs its own.
struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
        return std::hash<std::int64_t>()(key.second) * 31 + key.first;
    }
};

// Keys in the order first added, each with the positions that cover it.
class KeyMap {
public:
    struct Entry {
        Key key;
        std::vector<int> positions;
    };
    void add(const Key& key, int position) {
        auto [found, inserted] = _index.try_emplace(key, _entries.size());
        if (inserted) _entries.push_back({key, {}});
        _entries[found->second].positions.push_back(position);
    }
    const std::vector<Entry>& entries() const { return _entries; }
    // Null means that no row covers the key. The pointer holds only until the next add, which may
    // move the entries.
    const std::vector<int>* find(const Key& key) const {
        const auto found = _index.find(key);
        return found == _index.end() ? nullptr : &_entries[found->second].positions;
    }

private:
    std::unordered_map<Key, std::size_t, KeyHash> _index;
    std::vector<Entry> _entries;
};

// The row's listed fields in their order, then the conflict mark and the two sender roles.
constexpr auto FIELD_ROLES = [] {
    // Built at compile time from the engine's field table; a field's position here is its role
    // offset in data() and roleNames(). More listed fields than FIELD_ROLE_COUNT would write past
    // the array, which a constant expression does not allow, so the build would stop.
    std::array<const dmx::engine::NetworkRowField*, UniverseListModel::FIELD_ROLE_COUNT> fields{};
    std::size_t next = 0;
    for (const dmx::engine::NetworkRowField& field : dmx::engine::NETWORK_ROW_FIELDS) {
        if (field.listed) fields[next++] = &field;
    }
    return fields;
}();
// The fields plus six further roles. data() answers nothing at or past this offset, so another
// role needs a larger count.
constexpr int ROLE_COUNT = UniverseListModel::FIELD_ROLE_COUNT + 6;
// The roles an edit of a row's fields tells: the fields and the conflict mark (the sender roles follow
// from every row and are told apart).
constexpr int ROW_EDIT_ROLE_COUNT = UniverseListModel::FIELD_ROLE_COUNT + 1;

QVariant field_value(const NetworkRow& row, int offset) {
    if (offset < 0 || offset >= UniverseListModel::FIELD_ROLE_COUNT) return {};
    // Each table entry holds a pointer to a NetworkRow member, and the visitor picks the
    // conversion by that member's type. What is neither text nor bool reaches QML as qint64.
    return std::visit(
        [&](auto member) -> QVariant {
            const auto& value = row.*member;
            using Value = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, std::string>)
                return QString::fromStdString(value);
            else if constexpr (std::is_same_v<Value, bool>)
                return value;
            else
                return QVariant::fromValue<qint64>(value);
        },
        FIELD_ROLES[static_cast<std::size_t>(offset)]->member);
}

}  // namespace

// Each enabled row is first checked by itself, then its protocol universes are noted in the output
// or the input map; the maps are evaluated once every row has been seen. Messages therefore come
// in row order, followed by duplicate outputs, duplicate inputs and loops. One row can have
// several messages.
ConflictResult detail::compute_conflicts(const std::vector<NetworkRow>& rows) {
    ConflictResult result;
    KeyMap out_map, in_map;
    std::vector<std::string> protocols;  // the normalised protocol texts seen, indexed by the keys
    // The index stands for the protocol text in the keys, so the text is not copied and hashed for
    // each universe. Both maps share this table, which makes their keys comparable.
    auto protocol_id = [&](const std::string& text) {
        const auto found = std::find(protocols.begin(), protocols.end(), text);
        if (found != protocols.end()) return static_cast<std::size_t>(found - protocols.begin());
        protocols.push_back(text);
        return protocols.size() - 1;
    };
    // Sender groups as the engine builds them: enabled outputs by protocol, mode and destination,
    // each running at its first row's priority.
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> sender_first;

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const NetworkRow& row = rows[i];
        const int p = static_cast<int>(i);
        if (!row.enabled) continue;
        const std::string lu = std::to_string(row.local_universe);
        auto fault = [&](std::string message) {
            result.rows.insert(p);
            result.messages.push_back("Local universe " + lu + ": " + std::move(message));
        };

        const bool address = !row.destination_ip.empty() && net::parse_ipv4(row.destination_ip);
        // Unicast needs an address in either direction. In other modes an empty destination
        // passes, and only an output is held to what its destination text says.
        if (row.mode == "unicast" && !address) {
            fault("unicast requires a valid destination IP.");
        } else if (row.direction == "out" && !row.destination_ip.empty() && !address) {
            // An output row sends to its destination whatever its mode: one that is no address sends
            // nothing, and the engine does not take the row.
            fault("destination IP \"" + row.destination_ip + "\" is not an address.");
        }

        const std::string protocol = lower_stripped(row.protocol);
        // The sums are 128 bits wide so that they cannot overflow: a base of INT64_MAX with amount
        // 2 ends one past the 64-bit range and is reported, not wrapped to a negative number. An
        // amount below 1 counts as one universe here, which keeps the range checks meaningful; the
        // amount itself gets its own message further down.
        const Wide base = row.protocol_universe;
        const Wide count = std::max<std::int64_t>(row.amount, 1);
        const Wide last = base + count - 1;
        if (protocol == "artnet" && (base < ARTNET_UNI_MIN || last > ARTNET_UNI_MAX)) {
            fault("Art-Net protocol universe " + span(base, count) + " out of range " +
                  range_text(ARTNET_UNI_MIN, ARTNET_UNI_MAX) + ".");
        } else if (protocol == "sacn" && (base < SACN_UNI_MIN || last > SACN_UNI_MAX)) {
            fault("sACN protocol universe " + span(base, count) + " out of range " +
                  range_text(SACN_UNI_MIN, SACN_UNI_MAX) + ".");
        }

        if (row.amount < 1) fault("amount " + std::to_string(row.amount) + " must be at least 1.");
        // The amount spreads over the local universes as well: local universe 5 with amount 3
        // covers 5–7.
        const Wide local_last = Wide(row.local_universe) + count - 1;
        if (row.local_universe < LOCAL_UNI_MIN || local_last > LOCAL_UNI_MAX) {
            fault("local universes " + span(row.local_universe, count) + " out of range " +
                  range_text(LOCAL_UNI_MIN, LOCAL_UNI_MAX) + ".");
        }

        const bool output = row.direction == "out";
        if (output && protocol == "sacn") {
            if (row.priority < SACN_PRIORITY_MIN || row.priority > SACN_PRIORITY_MAX) {
                fault("sACN priority " + std::to_string(row.priority) + " out of range " +
                      range_text(SACN_PRIORITY_MIN, SACN_PRIORITY_MAX) + ".");
            }
        }
        if (output) {
            // try_emplace leaves an existing entry alone, so found->second stays the first enabled
            // output of the group. With priorities 100, 100 and 120 in one sACN group only the
            // third row is at fault, and its message names the first. The key takes the protocol
            // text as stored, not the normalised one; sacn_sender_leads builds the same key, and
            // the two have to stay in step.
            const auto [found, first] =
                sender_first.try_emplace({row.protocol, row.mode, row.destination_ip}, i);
            const NetworkRow& lead = rows[found->second];
            if (!first && protocol == "sacn" && lead.priority != row.priority) {
                fault("sACN priority " + std::to_string(row.priority) + " differs from " +
                      std::to_string(lead.priority) + " of local universe " +
                      std::to_string(lead.local_universe) + " on the same sender.");
            }
        }

        // A row beyond the engine's reach is already in conflict; its key walk stops at the most
        // universes a row can carry, so any amount is checked in bounded time and memory.
        const std::int64_t walk = static_cast<std::int64_t>(std::min<Wide>(count, MAX_ROW_UNIVERSES));
        KeyMap& map = output ? out_map : in_map;
        const std::size_t id = protocol_id(protocol);
        for (std::int64_t offset = 0; offset < walk; ++offset) {
            const Wide universe = base + offset;
            // Keys hold 64 bits, so the walk ends before the cast would change the value.
            if (universe > INT64_MAX) break;
            map.add({id, static_cast<std::int64_t>(universe)}, p);
        }
    }

    auto label = [](const std::string& protocol) { return protocol == "artnet" ? "Art-Net" : "sACN"; };
    auto duplicates = [&](const KeyMap& map, const char* what, const char* explanation) {
        for (const auto& [key, positions] : map.entries()) {
            // A row adds each of its universes once, so two positions mean two different rows.
            // Outputs covering 1–3 and 2–4 on one protocol give one message for universe 2 and
            // another for 3.
            if (positions.size() < 2) continue;
            result.rows.insert(positions.begin(), positions.end());
            result.messages.push_back(std::string(what) + label(protocols[key.first]) +
                                      " protocol universe " + std::to_string(key.second) + explanation);
        }
    };
    duplicates(out_map, "Duplicate output on ", " — multiple rows write to the same universe.");
    duplicates(in_map, "Duplicate input on ", " — multiple rows receive from the same universe.");
    // An enabled output and an enabled input that cover the same key mark all rows on both sides.
    // Keys of sACN rows are passed over.
    for (const auto& [key, outputs] : out_map.entries()) {
        if (protocols[key.first] == "sacn") continue;
        const std::vector<int>* inputs = in_map.find(key);
        if (!inputs) continue;
        result.rows.insert(outputs.begin(), outputs.end());
        result.rows.insert(inputs->begin(), inputs->end());
        result.messages.push_back("DMX loop on Art-Net universe " + std::to_string(key.second) +
                                  " — same universe used for output and input.");
    }
    return result;
}

// Gives for each row the position of the row whose priority its sender runs at, or -1 when the row
// is disabled, is no output, is not sACN, leads its group or agrees with its lead. If rows 0 and 2
// share a sender with priorities 100 and 120, row 2 gets 0 and row 0 gets -1.
std::vector<int> detail::sacn_sender_leads(const std::vector<NetworkRow>& rows) {
    std::vector<int> leads(rows.size(), -1);
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> first;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const NetworkRow& row = rows[i];
        if (!row.enabled || row.direction != "out") continue;
        const std::size_t lead =
            first.try_emplace({row.protocol, row.mode, row.destination_ip}, i).first->second;
        if (lead != i && lower_stripped(row.protocol) == "sacn" && rows[lead].priority != row.priority)
            leads[i] = static_cast<int>(lead);
    }
    return leads;
}

// Only neighbours in the list are joined, so the universes are expected in ascending order without
// repeats. {1, 2, 3, 7} gives "1–3, 7"; six separate runs show four of them and " and 2 more"; an
// empty list gives an empty text.
std::string detail::universe_runs_text(const std::vector<int>& universes) {
    constexpr std::size_t SHOWN_RUNS = 4;
    std::vector<std::pair<int, int>> runs;
    for (const int universe : universes) {
        if (!runs.empty() && runs.back().second + 1 == universe)
            runs.back().second = universe;
        else
            runs.emplace_back(universe, universe);
    }
    std::string text;
    for (std::size_t i = 0; i < runs.size() && i < SHOWN_RUNS; ++i) {
        const auto [first, last] = runs[i];
        text +=
            (i ? ", " : "") + std::to_string(first) + (last != first ? "\u2013" + std::to_string(last) : "");
    }
    if (runs.size() > SHOWN_RUNS) text += " and " + std::to_string(runs.size() - SHOWN_RUNS) + " more";
    return text;
}

// An empty text means that the universe is in range or that the protocol is neither of the two.
// The protocol is compared exactly, so it has to arrive stripped and in lower case.
std::string control_universe_message(const std::string& protocol, std::int64_t universe) {
    std::int64_t low = 0, high = 0;
    const char* label = nullptr;
    if (protocol == "artnet") {
        low = ARTNET_UNI_MIN, high = ARTNET_UNI_MAX, label = "Art-Net";
    } else if (protocol == "sacn") {
        low = SACN_UNI_MIN, high = SACN_UNI_MAX, label = "sACN";
    } else {
        return {};
    }
    if (universe >= low && universe <= high) return {};
    return std::string("Control input: ") + label + " universe " + std::to_string(universe) +
           " out of range " + range_text(low, high) + ".";
}

// Returns up to two lines, the one about outputs first, or an empty text when no enabled row
// covers the universe. The rows' protocol texts are normalised here, the protocol argument is not.
std::string control_universe_sharing(const std::vector<NetworkRow>& rows, const std::string& protocol,
                                     std::int64_t universe) {
    if (protocol != "artnet" && protocol != "sacn") return {};
    std::vector<std::string> outputs, inputs;
    for (const NetworkRow& row : rows) {
        if (!row.enabled || lower_stripped(row.protocol) != protocol) continue;
        // A row at protocol universe 10 with amount 4 covers the offsets 0 to 3, so universe 13 is
        // shared and 14 is not. An amount below 1 counts as 1, as in compute_conflicts.
        const std::int64_t offset = universe - row.protocol_universe;
        if (offset < 0 || offset >= std::max<std::int64_t>(row.amount, 1)) continue;
        (row.direction == "out" ? outputs : inputs).push_back("\"" + row.name + "\"");
    }
    const auto named = [](const std::vector<std::string>& names) {
        std::string text = names.size() == 1 ? "row " : "rows ";
        for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
        return text;
    };
    const std::string where =
        std::string(protocol == "sacn" ? "sACN" : "Art-Net") + " universe " + std::to_string(universe);
    std::string text;
    if (!outputs.empty()) {
        text = "Control input: " + where + " is also sent by output " + named(outputs) +
               " \u2014 the console's control data and this program's output meet on it; its own output is "
               "not read "
               "as input.";
    }
    if (!inputs.empty()) {
        text += std::string(text.empty() ? "" : "\n") + "Control input: " + where + " is also merge input " +
                named(inputs) +
                " \u2014 its channels drive the mappings and pass through to the rig as well.";
    }
    return text;
}

// ---- the model -----------------------------------------------------------------------------------

UniverseListModel::UniverseListModel(std::vector<NetworkRow> rows, QObject* parent)
    : QAbstractListModel(parent), _rows(std::move(rows)) {
    // Fills the caches that data() reads by row number. Row signals are left out, as no view can
    // be attached yet.
    _recompute_and_notify(true);
}

int UniverseListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant UniverseListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    // Roles start at Qt::UserRole + 1, so a built-in one such as Qt::DisplayRole gives a negative
    // offset and no value.
    const int offset = role - (Qt::UserRole + 1);
    if (offset < 0 || offset >= ROLE_COUNT) return {};
    if (role == HAS_CONFLICT_ROLE) return _conflict_rows.count(index.row()) > 0;
    if (role == SENDER_PRIORITY_ROLE || role == SENDER_ROW_ROLE) {
        const auto& [priority, name] = _sender_view.at(static_cast<std::size_t>(index.row()));
        if (role == SENDER_ROW_ROLE) return QString::fromStdString(name);
        return QVariant::fromValue<qint64>(priority);
    }
    if (role == MISSING_KEYS_ROLE)
        return QString::fromStdString(_rows[static_cast<std::size_t>(index.row())].missing_keys_text());
    if (role == PROBLEMS_ROLE)
        return QString::fromStdString(_rows[static_cast<std::size_t>(index.row())].problems_text());
    if (role == SENT_BY_SHOW_ROLE)
        return QString::fromStdString(_sent_view.at(static_cast<std::size_t>(index.row())));
    return field_value(_rows[static_cast<std::size_t>(index.row())], offset);
}

QHash<int, QByteArray> UniverseListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < FIELD_ROLE_COUNT; ++i) {
        const std::string_view key = FIELD_ROLES[static_cast<std::size_t>(i)]->key;
        // A string_view need not end in a zero byte, so its length is passed along; QByteArray
        // copies the bytes.
        names.insert(Qt::UserRole + 1 + i, QByteArray(key.data(), static_cast<qsizetype>(key.size())));
    }
    names.insert(HAS_CONFLICT_ROLE, QByteArrayLiteral("hasConflict"));
    names.insert(SENDER_PRIORITY_ROLE, QByteArrayLiteral("senderPriority"));
    names.insert(SENDER_ROW_ROLE, QByteArrayLiteral("senderRow"));
    names.insert(MISSING_KEYS_ROLE, QByteArrayLiteral("missingKeys"));
    names.insert(PROBLEMS_ROLE, QByteArrayLiteral("problems"));
    names.insert(SENT_BY_SHOW_ROLE, QByteArrayLiteral("sentByShow"));
    return names;
}

void UniverseListModel::reset_rows(const std::vector<NetworkRow>& rows) {
    beginResetModel();
    _rows = rows;
    endResetModel();
    _recompute_and_notify();
}

void UniverseListModel::add_row(NetworkRow row) {
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n);
    _rows.push_back(std::move(row));
    endInsertRows();
    _recompute_and_notify();
}

void UniverseListModel::update_row(int i, const std::vector<std::pair<QString, core::Json>>& fields) {
    if (i < 0 || i >= rowCount()) return;
    NetworkRow& row = _rows[static_cast<std::size_t>(i)];
    // The counts before the edit decide below whether the missing-keys and problems roles are
    // told.
    const std::size_t missing = row.missing_keys.size();
    const std::size_t problems = row.problems.size();
    for (const auto& [name, value] : fields) row.set_field(name.toStdString(), value);
    QList<int> roles;
    for (int r = 0; r < ROW_EDIT_ROLE_COUNT; ++r) roles.push_back(Qt::UserRole + 1 + r);
    emit dataChanged(index(i), index(i), roles);
    if (row.missing_keys.size() != missing) emit dataChanged(index(i), index(i), {MISSING_KEYS_ROLE});
    if (row.problems.size() != problems) emit dataChanged(index(i), index(i), {PROBLEMS_ROLE});
    // Comes after the row's own signals because an edit can also change the conflicts, sender
    // values and sent universes of other rows.
    _recompute_and_notify();
}

void UniverseListModel::remove_row(int i) {
    if (i < 0 || i >= rowCount()) return;
    beginRemoveRows(QModelIndex(), i, i);
    _rows.erase(_rows.begin() + i);
    // The removed row's cached entries go before endRemoveRows, so a view that reads data() on
    // that signal finds the right entries for the rows that moved up. It also lets the comparison
    // in _recompute_and_notify pair each remaining row with its own old values.
    if (static_cast<std::size_t>(i) < _sender_view.size()) _sender_view.erase(_sender_view.begin() + i);
    if (static_cast<std::size_t>(i) < _sent_view.size()) _sent_view.erase(_sent_view.begin() + i);
    endRemoveRows();
    _recompute_and_notify();
}

QString UniverseListModel::conflict_message() const {
    QStringList lines;
    for (std::size_t i = 0; i < _conflict_messages.size() && i < 3; ++i)
        lines.push_back(QString::fromStdString(_conflict_messages[i]));
    return lines.join(u'\n');
}

// Rebuilds all derived state from _rows, then signals the differences. Every cache is replaced
// before the first signal goes out, so a handler that reads the model back gets the new values for
// each role.
void UniverseListModel::_recompute_and_notify(bool initial) {
    const std::set<int> old_rows = _conflict_rows;
    const bool old_flag = !old_rows.empty();
    const std::vector<std::string> old_messages = _conflict_messages;
    ConflictResult result = detail::compute_conflicts(_rows);
    _conflict_rows = std::move(result.rows);
    _conflict_messages = std::move(result.messages);
    const std::vector<std::pair<std::int64_t, std::string>> old_view = std::exchange(_sender_view, {});
    for (const int lead : detail::sacn_sender_leads(_rows)) {
        // -1 with an empty name stands for a row that has no lead with a different priority.
        if (lead < 0)
            _sender_view.emplace_back(-1, std::string());
        else
            _sender_view.emplace_back(_rows[static_cast<std::size_t>(lead)].priority,
                                      _rows[static_cast<std::size_t>(lead)].name);
    }
    const std::vector<std::string> old_sent = std::exchange(_sent_view, {});
    for (const std::vector<int>& universes : dmx::engine::input_universes_sent(_rows, MAX_ROW_UNIVERSES))
        _sent_view.push_back(detail::universe_runs_text(universes));
    if (!initial) {
        for (std::size_t row = 0; row < std::min(old_sent.size(), _sent_view.size()); ++row) {
            if (old_sent[row] == _sent_view[row]) continue;
            const int at = static_cast<int>(row);
            emit dataChanged(index(at), index(at), {SENT_BY_SHOW_ROLE});
        }
        std::vector<int> switched;
        // Keeps the rows found in just one of the two sets: going from {0, 1} to {1, 4} tells rows
        // 0 and 4. After a removal an old row number can lie past the end, which the range check
        // below skips.
        std::set_symmetric_difference(old_rows.begin(), old_rows.end(), _conflict_rows.begin(),
                                      _conflict_rows.end(), std::back_inserter(switched));
        for (int row : switched) {
            if (row < 0 || row >= rowCount()) continue;
            emit dataChanged(index(row), index(row), {HAS_CONFLICT_ROLE});
        }
        // Another row's edit may change what a row shows of its sender. A removed row's view went
        // with it (remove_row), so the rows still line up with their old views.
        for (std::size_t row = 0; row < std::min(old_view.size(), _sender_view.size()); ++row) {
            if (old_view[row] == _sender_view[row]) continue;
            const int at = static_cast<int>(row);
            emit dataChanged(index(at), index(at), {SENDER_PRIORITY_ROLE, SENDER_ROW_ROLE});
        }
    }
    // The messages count as well as the flag, since their text can change while conflicts remain.
    // This signal comes last, after the row roles have been told.
    if (initial || old_flag != has_conflicts() || old_messages != _conflict_messages) emit conflictsChanged();
}

}  // namespace spotwright::ui::qml_shell
