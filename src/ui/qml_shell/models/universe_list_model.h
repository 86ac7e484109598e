// The universe mapping rows of the network settings page as a Qt list model, with their conflicts
// recomputed from scratch after every change.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ui/qml_shell/models/network_config.h"

namespace spotwright::ui::qml_shell {

// What the engine carries (dmx/engine/network_row.h): each protocol's universes, the local universes,
// the universes one row may cover, sACN priorities.
inline constexpr std::int64_t ARTNET_UNI_MIN = dmx::engine::ARTNET_UNIVERSE_MIN;
inline constexpr std::int64_t ARTNET_UNI_MAX = dmx::engine::ARTNET_UNIVERSE_MAX;
inline constexpr std::int64_t SACN_UNI_MIN = dmx::engine::SACN_UNIVERSE_MIN;
inline constexpr std::int64_t SACN_UNI_MAX = dmx::engine::SACN_UNIVERSE_MAX;
inline constexpr std::int64_t LOCAL_UNI_MIN = dmx::engine::LOCAL_UNIVERSE_MIN;
inline constexpr std::int64_t LOCAL_UNI_MAX = dmx::engine::LOCAL_UNIVERSE_MAX;
inline constexpr std::int64_t MAX_ROW_UNIVERSES = LOCAL_UNI_MAX - LOCAL_UNI_MIN + 1;
inline constexpr std::int64_t SACN_PRIORITY_MIN = dmx::engine::SACN_PRIORITY_MIN;
inline constexpr std::int64_t SACN_PRIORITY_MAX = dmx::engine::SACN_PRIORITY_MAX;

struct ConflictResult {
    std::set<int> rows;                 // 0-based positions, disabled rows counted
    std::vector<std::string> messages;  // UTF-8, in the order produced
};

namespace detail {
// The faults of the rows: unicast without a usable destination (or an output row's destination
// that is no address), protocol universes out of range,
// numbers the engine cannot carry, sACN senders with mixed priorities, duplicate outputs, duplicate
// inputs and Art-Net loops. Pure; bounded work for any amount.
ConflictResult compute_conflicts(const std::vector<qml_shell::NetworkRow>& rows);
// For each row, the position of the row whose sender it sends on when that is an earlier row of
// another priority (an enabled sACN output grouped by protocol, mode and destination as the engine
// groups them, which sends at its first row's priority); -1 for every other row.
std::vector<int> sacn_sender_leads(const std::vector<qml_shell::NetworkRow>& rows);
// Ascending universes as runs: "2", "2–4, 9"; past four runs, " and N more".
std::string universe_runs_text(const std::vector<int>& universes);
}  // namespace detail

// "Control input: Art-Net universe 40000 out of range 0–32767.", or empty when the control
// universe fits its protocol (or the control input is off).
std::string control_universe_message(const std::string& protocol, std::int64_t universe);
// What else uses the control universe among the enabled rows of its protocol: "Art-Net universe 0
// is also sent by output row "Main": …" and the same for merge input rows; empty when nothing does
// (or the control input is off). A warning, not a conflict: it does not stop the page's Apply.
std::string control_universe_sharing(const std::vector<qml_shell::NetworkRow>& rows,
                                     const std::string& protocol, std::int64_t universe);

class UniverseListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The row's listed fields (dmx::engine::NETWORK_ROW_FIELDS), by their record keys, are the roles
    // from Qt::UserRole + 1 on, in their order; the three below follow them.
    static constexpr int FIELD_ROLE_COUNT = [] {
        int listed = 0;
        for (const dmx::engine::NetworkRowField& field : dmx::engine::NETWORK_ROW_FIELDS)
            listed += field.listed;
        return listed;
    }();
    static constexpr int HAS_CONFLICT_ROLE = Qt::UserRole + 1 + FIELD_ROLE_COUNT;
    // The priority the row's sACN sender sends at, when another row's priority sets it (else -1),
    // and that row's name (else empty).
    static constexpr int SENDER_PRIORITY_ROLE = HAS_CONFLICT_ROLE + 1;
    static constexpr int SENDER_ROW_ROLE = HAS_CONFLICT_ROLE + 2;
    // The keys of a row read from a record that lacked them and not set since, joined with ", " (the
    // row was read as off); empty for a complete row.
    static constexpr int MISSING_KEYS_ROLE = HAS_CONFLICT_ROLE + 3;
    // The values of the record a row was read from that it does not hold, not set since, in the
    // words of the load warnings ("local_universe: -1 is not between 1 and 63999", "; " between
    // them); empty when it holds every one.
    static constexpr int PROBLEMS_ROLE = HAS_CONFLICT_ROLE + 4;
    // Of an enabled input row, the protocol universes that an enabled output row of its protocol
    // sends too, as a text ("2", "2–4, 9"); the program's own output there is not read as input.
    // Empty for every other row.
    static constexpr int SENT_BY_SHOW_ROLE = HAS_CONFLICT_ROLE + 5;

    explicit UniverseListModel(std::vector<qml_shell::NetworkRow> rows = {}, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset_rows(const std::vector<qml_shell::NetworkRow>& rows);
    void add_row(qml_shell::NetworkRow row = {});
    // Sets the named fields of row `i` (NetworkRow::set_field), converting integer and flag fields;
    // names that are no field are skipped. Throws core::ConversionError on an integer field that does not
    // convert (fields before it keep their values; nothing is emitted). Out-of-range rows are ignored.
    void update_row(int i, const std::vector<std::pair<QString, core::Json>>& fields);
    void remove_row(int i);
    const std::vector<qml_shell::NetworkRow>& to_list() const { return _rows; }

    bool has_conflicts() const { return !_conflict_rows.empty(); }
    // The first three messages, one per line.
    QString conflict_message() const;
    const std::vector<std::string>& conflict_messages() const { return _conflict_messages; }

    void _recompute_and_notify(bool initial = false);

signals:
    void conflictsChanged();

private:
    std::vector<qml_shell::NetworkRow> _rows;
    std::set<int> _conflict_rows;
    std::vector<std::string> _conflict_messages;
    // Each row's sACN sender as the row shows it: the priority its sender sends at when another row
    // sets it (-1 otherwise) and that row's name.
    std::vector<std::pair<std::int64_t, std::string>> _sender_view;
    // Each row's SENT_BY_SHOW_ROLE text.
    std::vector<std::string> _sent_view;
};

}  // namespace spotwright::ui::qml_shell
