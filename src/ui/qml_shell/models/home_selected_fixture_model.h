// The list model of one list of attribute sliders in the selected-fixture panel: one row per
// attribute of the shown fixture's mode with its value, slider range, default, invert switch and
// fine channel. The panel's bridge owns two (standard and extra attributes), fills them and pushes
// every value and invert change into them; the QML reads rows by role name only. Display state only:
// the model never writes the fixture controls. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/ordered_map.h"
#include "tracking/home_records.h"

namespace spotwright::ui::qml_shell {

// One slider row.
struct SelectedFixtureAttrRow {
    std::string attr_name;           // lower-case, trimmed, never empty
    std::int64_t value = 0;          // 0..to_val after a load; set_value stores any integer
    std::int64_t default_value = 0;  // the definition default clamped to 0..255, <<8 on a 16-bit row
    std::int64_t to_val = 255;       // 255, or 65535 with a fine channel
    bool show_invert = false;        // pan and tilt
    bool invert = false;
    bool has_fine = false;
    friend bool operator==(const SelectedFixtureAttrRow&, const SelectedFixtureAttrRow&) = default;
};

// Pan and tilt, the attributes whose rows offer the invert switch.
bool is_invert_attr(const std::string& name);

// A catalog `default` as the integer it stands for: a number truncated toward zero, or a text
// holding one; none when absent, null or not convertible.
std::optional<std::int64_t> attr_default_int(const core::Json& attr_record);
// The default on the attribute's own scale: clamped to 0..255, then shifted left by 8 bits on a
// 16-bit attribute; 0 without a default.
std::int64_t scaled_default(std::optional<std::int64_t> def, bool has_fine);
// True when the record's `fine` holds an integer (0 included).
bool attr_has_fine(const core::Json& attr_record);

class SelectedFixtureAttrModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        AttrNameRole = Qt::UserRole + 1,
        ValueRole,
        DefaultValRole,
        FromValRole,
        ToValRole,
        ShowInvertRole,
        InvertRole,
        HasFineRole,
        // The operator's name of the attribute ("Colour wheel" for color_wheel).
        AttrLabelRole,
        // "DMX 12" while a console holds the attribute through that channel, else empty.
        ConsoleHoldRole,
    };
    using Rows = std::vector<SelectedFixtureAttrRow>;
    using AttrState = core::OrderedMap<std::string, tracking::AttrControl>;

    explicit SelectedFixtureAttrModel(QObject* parent = nullptr);

    // 0 for a valid parent.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The row's value for the eight roles (from_val always 0); empty for any other role or index.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows load_attrs would show, built without touching the model: records that are not
    // records or have an empty `attr` give no row; a default that does not convert counts as none.
    // `state` may be null (no stored state).
    static Rows build_rows(const std::vector<const core::Json*>& attr_records, const AttrState* state);
    // Replaces every row in one model reset, also when both are empty.
    void set_rows(Rows rows);
    void load_attrs(const std::vector<const core::Json*>& attr_records, const AttrState* state) {
        set_rows(build_rows(attr_records, state));
    }
    // Removes every row in one reset; nothing at all when there are none.
    void clear();
    // Stores the value unclamped in the row of that name (case and surrounding blanks ignored) and
    // emits dataChanged for ValueRole, also when the value is unchanged; no row: nothing.
    void set_value(const std::string& attr, std::int64_t value);
    // The same for the invert flag and InvertRole.
    void set_invert(const std::string& attr, bool checked);
    // A copy of the row of that name; none when no row bears it. With a repeated name, the later row.
    std::optional<SelectedFixtureAttrRow> get_row(const std::string& attr) const;
    // attr_name -> to_val in row order (a repeated name keeps its first position, the later value).
    core::OrderedMap<std::string, std::int64_t> attr_caps() const;
    const Rows& rows() const { return _rows; }
    // The channels a console holds attributes by (name -> channel), kept across set_rows; every row
    // whose hold changed gets dataChanged for ConsoleHoldRole.
    void set_console_holds(std::map<std::string, int> holds);

private:
    // The row position of a normalised name, or -1.
    int _find(const std::string& attr) const;

    Rows _rows;
    std::unordered_map<std::string, int> _index;
    std::map<std::string, int> _console_holds;
};

}  // namespace spotwright::ui::qml_shell
