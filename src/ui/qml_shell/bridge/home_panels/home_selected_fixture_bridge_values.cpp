// The selected-fixture bridge's value operations: the operator's slider, invert and reset slots,
// the values the home page sets from elsewhere, and seeding every patched fixture's defaults.
#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/bridge/home_panels/home_selected_fixture_bridge.h"
#include "ui/qml_shell/bridge/slot_guard.h"
#include "ui/qml_shell/models/home_selected_fixture_model.h"

namespace spotwright::ui::qml_shell {

namespace {

core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger(SELECTED_FIXTURE_LOGGER);
    return instance;
}

}  // namespace

// Callers need not know which of the two lists holds the attribute, so both are told.
void SelectedFixtureBridge::_set_model_values(const std::string& name, std::int64_t value) {
    _std_model->set_value(name, value);
    _extra_model->set_value(name, value);
}

// While the guard stands, a slider that answers the new value by calling onSliderMoved is turned
// away there. Without it, a value that was only to be shown would come back as an operator's move,
// be stored and emit stateChanged.
void SelectedFixtureBridge::_guarded_update(const std::string& name, std::int64_t value, bool store) {
    const SyncGuard guard(_syncing);
    _set_model_values(name, value);
    if (store) _store_attr_value(name, value);
}

// A call during a sync is the echo of a value the bridge itself is showing, and is dropped. The
// value is stored before the signal, so the map that goes out already holds it.
void SelectedFixtureBridge::onSliderMoved(const QString& attr, int value) {
    guarded([&] {
        if (_syncing) return;
        const std::string name = core::trimmed_lower(attr).toStdString();
        if (_held_by_console(name)) return;
        _set_model_values(name, value);
        _store_attr_value(name, value);
        emit stateChanged(state_map());
    });
}

void SelectedFixtureBridge::onInvertToggled(const QString& attr, bool checked) {
    guarded([&] {
        const std::string name = core::trimmed_lower(attr).toStdString();
        _store_attr_invert(name, checked);
        emit stateChanged(state_map());
        // stateChanged goes out for every toggle; invertToggled follows only for a shown fixture
        // with an id and an attribute that is_invert_attr accepts.
        const std::string fx_id = _fixture_key().value_or(std::string());
        if (!fx_id.empty() && is_invert_attr(name))
            emit invertToggled(QString::fromStdString(fx_id), QString::fromStdString(name));
    });
}

void SelectedFixtureBridge::onDoubleClickReset(const QString& attr) {
    guarded([&] {
        const std::string name = core::trimmed_lower(attr).toStdString();
        if (_held_by_console(name)) return;
        // The default comes from the row on show, so an attribute that has no row in either list
        // is left alone.
        std::optional<SelectedFixtureAttrRow> row = _std_model->get_row(name);
        if (!row) row = _extra_model->get_row(name);
        if (!row) return;
        // Shown under the guard but stored after it, so the slider's echo is dropped and the reset
        // emits stateChanged just once.
        _guarded_update(name, row->default_value, false);
        _store_attr_value(name, row->default_value);
        emit stateChanged(state_map());
    });
}

void SelectedFixtureBridge::set_attr_values(const core::Json& values) {
    if (!values.is_object() || values.as_object().empty()) return;
    {
        const SyncGuard guard(_syncing);
        for (const auto& [key, raw] : values.as_object()) {
            const std::string name = core::trimmed_lower(key);
            // One entry that cannot be read does not stop the others, and the signal at the end
            // goes out regardless.
            const std::optional<std::int64_t> value = core::loose_int(raw);
            if (!value) {
                logger().debug("Cannot parse value for attr '{}'", name);
                continue;
            }
            _set_model_values(name, *value);
            _store_attr_value(name, *value);
        }
    }
    // The inner block has ended the guard by now. A slot that moves a slider in answer to this
    // signal is therefore heard and not dropped as an echo.
    emit stateChanged(state_map());
}

// Goes through a map of one entry to share the path above, so unlike update_attr_display it emits
// stateChanged.
void SelectedFixtureBridge::set_attr_value(const std::string& attr, std::int64_t value) {
    core::JsonObject values;
    values.set(attr, value);
    set_attr_values(core::Json(std::move(values)));
}

void SelectedFixtureBridge::update_attr_display(const std::string& attr, std::int64_t value) {
    _guarded_update(core::trimmed_lower(attr), value, true);
}

void SelectedFixtureBridge::set_attr_visual_value(const std::string& attr, std::int64_t value) {
    _guarded_update(core::trimmed_lower(attr), value, false);
}

bool SelectedFixtureBridge::ensure_all_defaults(const core::Json& fixtures) {
    if (!fixtures.is_array()) return false;
    bool seeded = false;
    for (const core::Json& fixture : fixtures.as_array()) {
        if (!fixture.is_object()) continue;
        const std::string fx_id = record_text(fixture, "fixture_id");
        if (fx_id.empty()) continue;
        const std::string type_id = record_text(fixture, "fixture_type_id");
        // Picks the mode just as loading a fixture does, "Default" included, so a fixture gets the
        // same attributes seeded whether or not it is ever shown.
        const core::Json* mode = select_mode(_catalog, type_id, record_text(fixture, "mode_name", "Default"));
        if (!mode || mode->as_object().empty()) continue;
        const std::vector<const core::Json*> attrs = mode_attributes(mode);
        // The entry is created only once the mode is known, so a fixture of an unknown type adds
        // nothing to the map.
        auto& entry = _state_map[fx_id];
        if (!entry) entry = std::make_shared<tracking::FixtureControl>();
        // The call must run for every fixture. Folded into "seeded || _seed_entry(...)" it would
        // be skipped for all fixtures after the first one seeded.
        if (_seed_entry(*entry, attrs, type_id)) seeded = true;
    }
    return seeded;
}

}  // namespace spotwright::ui::qml_shell
