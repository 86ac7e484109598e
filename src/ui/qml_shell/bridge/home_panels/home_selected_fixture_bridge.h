// The bridge behind the Home screen's selected-fixture panel. It resolves the shown fixture's mode
// in the fixture catalog, fills the two slider models (standard: the attribute vocabulary's panel
// rows; extra: the rest), keeps the per-fixture attribute state that the home page
// hands to the DMX engine, and turns slider moves, invert switches, resets and the XY pad into
// values.
//
// The state map is the home page's fixture-control store itself: fixture id -> shared entry. A map
// handed in or out is a new top-level map over the same entries, so a value written inside an entry
// by the page's live paths is seen here, and the other way round, while adding or removing an id
// in one map leaves the other alone.
//
// Implemented in three files: this concern's state and fixture loading (.cpp), the value
// operations (_values.cpp) and the XY pad (_xy.cpp). Logs as
// "ui.qml_shell.bridge.home_selected_fixture_bridge". GUI thread only; no locks.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/fixtures/fixture_catalog.h"
#include "core/json.h"
#include "core/loose_values.h"
#include "core/ordered_map.h"
#include "tracking/home_records.h"

namespace spotwright::ui::qml_shell {

class SelectedFixtureAttrModel;
class SelectedFixtureBridgeTestPeer;

inline constexpr const char* SELECTED_FIXTURE_LOGGER = "ui.qml_shell.bridge.home_selected_fixture_bridge";

// Where the bridge gets its fixture catalog from; unset: the fixture library's (built-in, user and
// the open project's types), read anew on every call.
using FixtureCatalogProvider = std::function<core::fixture_catalog::FixtureCatalog()>;

// Whether the attribute belongs to the standard list: the attribute vocabulary's panel rows.
bool is_standard_attr(const std::string& name);

// The mode a patch row uses: the first record in the type's `modes` whose `name` ("Default" when it
// has none) equals `mode_name` exactly, else the first element when it is a record; null when the
// catalog lacks the type or the type has no usable mode.
const core::Json* select_mode(const core::fixture_catalog::FixtureCatalog& catalog,
                              const std::string& type_id, const std::string& mode_name);
// The mode's attribute records that hold an integer `coarse` or, failing that, an integer `fine`,
// in their order; the pointers live as long as the mode record.
std::vector<const core::Json*> mode_attributes(const core::Json* mode);

class SelectedFixtureBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString fixtureName READ fixtureName NOTIFY _fixtureNameChanged)
    Q_PROPERTY(QString fixtureType READ fixtureType NOTIFY _fixtureTypeChanged)
    Q_PROPERTY(QString fixtureTypeLabel READ fixtureTypeLabel NOTIFY _fixtureTypeChanged)
    Q_PROPERTY(bool hasFixture READ hasFixture NOTIFY _hasFixtureChanged)
    Q_PROPERTY(bool definitionMissing READ definitionMissing NOTIFY _definitionMissingChanged)
    Q_PROPERTY(QVariant standardAttrModel READ standardAttrModel CONSTANT)
    Q_PROPERTY(QVariant extraAttrModel READ extraAttrModel CONSTANT)
    Q_PROPERTY(bool hasExtraAttrs READ hasExtraAttrs NOTIFY _hasExtraChanged)
    Q_PROPERTY(bool xyModeCoarse READ xyModeCoarse NOTIFY _xyModeChanged)
    // The shown fixture has both a pan and a tilt row, which the XY pad moves.
    Q_PROPERTY(bool hasPanTilt READ hasPanTilt NOTIFY _hasPanTiltChanged)
    // The shown fixture's id ("" for none): a change is another fixture shown.
    Q_PROPERTY(QString fixtureId READ fixtureId NOTIFY _fixtureIdChanged)

public:
    // Builds the catalog first; connects nothing and emits nothing.
    explicit SelectedFixtureBridge(QObject* parent = nullptr, FixtureCatalogProvider catalog_provider = {});
    ~SelectedFixtureBridge() override;

    // "" without a record; else the trimmed name, or "Fixture <id>", or "Fixture".
    QString fixtureName() const;
    QString fixtureType() const;
    // The shown fixture's type as the operator knows it ("<manufacturer> — <model>" from the
    // catalog; the type id when the catalog lacks it or names neither); "" without a fixture.
    QString fixtureTypeLabel() const;
    bool hasFixture() const { return _fixture.has_value(); }
    bool definitionMissing() const { return _definition_missing; }
    QVariant standardAttrModel() const;
    QVariant extraAttrModel() const;
    bool hasExtraAttrs() const;
    bool xyModeCoarse() const { return _xy_mode == "coarse"; }
    bool hasPanTilt() const { return _has_pan_tilt; }
    QString fixtureId() const { return QString::fromStdString(_fixture_key().value_or(std::string())); }

    SelectedFixtureAttrModel& std_model() const { return *_std_model; }
    SelectedFixtureAttrModel& extra_model() const { return *_extra_model; }

    // --- Fixture loading and the state map ---
    // Shows the patch record (anything but a record shows none): drops the XY remainders, seeds the
    // fixture's state with its defaults and rebuilds both models. Everything is worked out before
    // the first change anyone can see. Never emits stateChanged.
    void load_fixture(const core::Json& fixture);
    // The held patch record, or null when none is shown.
    const core::Json* current_fixture() const { return _fixture ? &*_fixture : nullptr; }
    // A new top-level map over the caller's entries; nothing else changes until the next load.
    void set_state_map(const tracking::FixtureControls& state_map);
    // A new top-level map over the bridge's entries.
    tracking::FixtureControls state_map() const { return _state_map; }
    // What a console holds; the shown fixture's held attributes say so on their sliders.
    void set_console_holds(const tracking::ConsoleHolds& holds);
    // The stored value of the shown fixture's attribute (name case and blanks ignored), unclamped;
    // none without a fixture id or a stored value. Creates nothing.
    std::optional<std::int64_t> get_attr_value(const std::string& attr) const;
    // Attribute name -> slider maximum of every row, extra rows first, then standard rows.
    core::OrderedMap<std::string, std::int64_t> attr_caps() const;
    void reload_fixture_catalog();
    const core::fixture_catalog::FixtureCatalog& catalog() const { return _catalog; }

    // --- Value operations ---
    // As one entry of set_attr_values.
    void set_attr_value(const std::string& attr, std::int64_t value);
    // Stores and shows each entry (a value that does not convert to an integer is skipped with a
    // debug line) under one sync guard, then emits stateChanged once; a null or empty map does
    // nothing at all.
    void set_attr_values(const core::Json& values);
    // The live paths: shows and stores the value, emits nothing.
    void update_attr_display(const std::string& attr, std::int64_t value);
    // Only the slider shows the value; nothing is stored or emitted.
    void set_attr_visual_value(const std::string& attr, std::int64_t value);
    // Seeds defaults for every patch record whose type and mode resolve and normalises what is
    // stored; true when a missing value was seeded. Emits nothing and touches no model.
    bool ensure_all_defaults(const core::Json& fixtures);

    // --- XY pad ---
    // Each factor at least 0.1 (NaN gives 0.1); applies from the next delta on.
    void set_xy_sensitivity(double coarse, double fine);

public slots:
    void onSliderMoved(const QString& attr, int value);
    void onInvertToggled(const QString& attr, bool checked);
    void onDoubleClickReset(const QString& attr);
    // dx drives pan, dy tilt, as fractions of the pad (1.0 across the whole pad, positive raises
    // the value unless inverted). A delta that is not finite does nothing.
    void onXYDelta(double dx, double dy);
    void setXyModeCoarse(bool coarse);

signals:
    void stateChanged(const spotwright::tracking::FixtureControls& state_map);
    void invertToggled(const QString& fixture_id, const QString& attr);
    void _fixtureNameChanged();
    void _fixtureTypeChanged();
    void _hasFixtureChanged();
    void _definitionMissingChanged();
    void _hasExtraChanged();
    void _xyModeChanged();
    void _hasPanTiltChanged();
    void _fixtureIdChanged();

private:
    friend class SelectedFixtureBridgeTestPeer;

    // _syncing for the length of a scope, cleared also when the scope is left by a throw.
    class SyncGuard {
    public:
        explicit SyncGuard(bool& flag) : _flag(flag) { _flag = true; }
        ~SyncGuard() { _flag = false; }
        SyncGuard(const SyncGuard&) = delete;
        SyncGuard& operator=(const SyncGuard&) = delete;

    private:
        bool& _flag;
    };

    // The held record's fixture id as text; none without a record (or with an empty one).
    std::optional<std::string> _fixture_key() const;
    static std::optional<std::string> _fixture_key_of(const std::optional<core::Json>& fixture);
    // The mode attributes of a record that are shown and given state (an integer coarse or fine).
    std::vector<const core::Json*> _active_attributes() const;
    std::vector<const core::Json*> _active_attributes_of(const std::optional<core::Json>& fixture) const;
    // Seeds the shown fixture's entry from the attribute records.
    void _ensure_fixture_state(const std::vector<const core::Json*>& attrs);
    void _rebuild_models();
    void _set_definition_missing(bool missing);
    // Whether the standard rows hold pan and tilt, announced when it changes.
    void _set_has_pan_tilt();
    void _store_attr_value(const std::string& attr, std::int64_t value);
    void _store_attr_invert(const std::string& attr, bool checked);
    // Both models, under the sync guard; with `store`, the value goes into the state map too.
    void _guarded_update(const std::string& name, std::int64_t value, bool store);
    void _set_model_values(const std::string& name, std::int64_t value);
    bool _apply_fine_delta(const std::string& attr, double delta);
    // Brings the attribute items of `entry` up to the records' defaults and ranges; true when a
    // missing value was seeded. `type_id` names the fixture type in the warning for a bad default.
    bool _seed_entry(tracking::FixtureControl& entry, const std::vector<const core::Json*>& attrs,
                     const std::string& type_id) const;

    FixtureCatalogProvider _catalog_provider;
    core::fixture_catalog::FixtureCatalog _catalog;
    std::optional<core::Json> _fixture;  // always a record when set
    bool _definition_missing = false;
    tracking::FixtureControls _state_map;
    bool _syncing = false;
    std::string _xy_mode = "coarse";
    bool _has_pan_tilt = false;
    std::unordered_map<std::string, double> _xy_pending;
    double _xy_coarse_sensitivity = 1.0;
    double _xy_fine_sensitivity = 1.0;
    SelectedFixtureAttrModel* _std_model = nullptr;
    SelectedFixtureAttrModel* _extra_model = nullptr;
    tracking::ConsoleHolds _console_holds;
    void _show_console_holds();
    // Whether a console holds this attribute of the shown fixture: then the operator's slider, reset
    // and XY pad leave it alone, since the console would set it back at its next frame.
    bool _held_by_console(const std::string& attr) const;
};

}  // namespace spotwright::ui::qml_shell
