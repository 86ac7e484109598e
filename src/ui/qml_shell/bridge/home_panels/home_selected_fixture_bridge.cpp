// The selected-fixture bridge: construction, the state map, mode selection, default seeding and
// fixture loading.
#include "ui/qml_shell/bridge/home_panels/home_selected_fixture_bridge.h"

#include "core/fixtures/attr_vocabulary.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/models/home_selected_fixture_model.h"

namespace spotwright::ui::qml_shell {

namespace {

core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger(SELECTED_FIXTURE_LOGGER);
    return instance;
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Quotes set a text value apart in the warning, so the text '12' does not read like the number 12.
std::string printable(const core::Json& value) {
    return value.is_string() ? quoted(value.as_string()) : core::display_text(value);
}

}  // namespace

bool is_standard_attr(const std::string& name) {
    return core::attr_has_role(name, core::AttrRole::PanelRow);
}

// The result points into the type's record and is no copy. Use it before the catalog it came from
// is replaced.
const core::Json* select_mode(const core::fixture_catalog::FixtureCatalog& catalog,
                              const std::string& type_id, const std::string& mode_name) {
    const core::fixture_catalog::FixtureRecord type = catalog.find(type_id);
    return type ? core::fixture_catalog::select_mode(*type, mode_name) : nullptr;
}

std::vector<const core::Json*> mode_attributes(const core::Json* mode) {
    std::vector<const core::Json*> out;
    if (!mode) return out;
    const core::Json* attributes = mode->find("attributes");
    if (!attributes || !attributes->is_array()) return out;
    for (const core::Json& attr : attributes->as_array()) {
        if (!attr.is_object()) continue;
        // Only integers count: a coarse given as the text "3" does not qualify a record, while a
        // null coarse beside an integer fine does.
        const core::Json* coarse = attr.find("coarse");
        const core::Json* fine = attr.find("fine");
        if ((coarse && coarse->is_int()) || (fine && fine->is_int())) out.push_back(&attr);
    }
    return out;
}

// The provider must be in place before it is called for the catalog. The order of the member
// declarations in the class decides this, not the order written here, so keep _catalog_provider
// declared ahead of _catalog. Both models take the bridge as their parent, which deletes them with
// it.
SelectedFixtureBridge::SelectedFixtureBridge(QObject* parent, FixtureCatalogProvider catalog_provider)
    : QObject(parent),
      _catalog_provider(catalog_provider ? std::move(catalog_provider) : FixtureCatalogProvider([] {
          return core::fixture_catalog::build_fixture_catalog();
      })),
      _catalog(_catalog_provider()),
      _std_model(new SelectedFixtureAttrModel(this)),
      _extra_model(new SelectedFixtureAttrModel(this)) {}

SelectedFixtureBridge::~SelectedFixtureBridge() = default;

QString SelectedFixtureBridge::fixtureName() const {
    if (!_fixture || _fixture->as_object().empty()) return {};
    // A name of nothing but blanks falls through to the id, so a record with name "  " and id "7"
    // shows as "Fixture 7".
    const std::string name = core::trimmed_text(record_text(*_fixture, "name"));
    if (!name.empty()) return QString::fromStdString(name);
    const std::string id = record_text(*_fixture, "fixture_id");
    if (!id.empty()) return QString::fromStdString("Fixture " + id);
    return QStringLiteral("Fixture");
}

QString SelectedFixtureBridge::fixtureType() const {
    if (!_fixture || _fixture->as_object().empty()) return {};
    return QString::fromStdString(record_text(*_fixture, "fixture_type_id"));
}

QString SelectedFixtureBridge::fixtureTypeLabel() const {
    const QString type = fixtureType();
    if (type.isEmpty()) return {};
    return QString::fromStdString(core::fixture_catalog::fixture_label(_catalog, type.toStdString()));
}

// Handed out as a QObject pointer, which QML can use from a variant. The property can be CONSTANT
// because the model object stays the same for the bridge's whole life and only its rows change.
QVariant SelectedFixtureBridge::standardAttrModel() const {
    return QVariant::fromValue<QObject*>(_std_model);
}

QVariant SelectedFixtureBridge::extraAttrModel() const {
    return QVariant::fromValue<QObject*>(_extra_model);
}

// Counted anew on each read, so the change signal has to be emitted after the rows are replaced.
bool SelectedFixtureBridge::hasExtraAttrs() const {
    return _extra_model->rowCount() > 0;
}

// No value means that no fixture is shown; an empty text means a record without an id. The methods
// that store or read state check for both, since an entry under an empty id would belong to no
// fixture.
std::optional<std::string> SelectedFixtureBridge::_fixture_key_of(const std::optional<core::Json>& fixture) {
    if (!fixture || fixture->as_object().empty()) return std::nullopt;
    return record_text(*fixture, "fixture_id");
}

std::optional<std::string> SelectedFixtureBridge::_fixture_key() const {
    return _fixture_key_of(_fixture);
}

// The pointers lead into the held catalog and must not be kept across reload_fixture_catalog. A
// record without a mode_name asks for the mode "Default".
std::vector<const core::Json*> SelectedFixtureBridge::_active_attributes_of(
    const std::optional<core::Json>& fixture) const {
    if (!fixture || fixture->as_object().empty()) return {};
    return mode_attributes(select_mode(_catalog, record_text(*fixture, "fixture_type_id"),
                                       record_text(*fixture, "mode_name", "Default")));
}

std::vector<const core::Json*> SelectedFixtureBridge::_active_attributes() const {
    return _active_attributes_of(_fixture);
}

// Fills only what is missing and brings the rest into range, so it can run on every load without
// undoing the operator's values; a second run changes nothing. The result reports seeded values
// only, not values that were merely clamped.
bool SelectedFixtureBridge::_seed_entry(tracking::FixtureControl& entry,
                                        const std::vector<const core::Json*>& attrs,
                                        const std::string& type_id) const {
    bool seeded = false;
    for (const core::Json* record : attrs) {
        const core::Json* attr = record->find("attr");
        const std::string name = core::trimmed_lower(attr ? core::display_text(*attr) : std::string());
        if (name.empty()) continue;
        tracking::AttrControl& item = entry.attrs[name];
        const bool has_fine = attr_has_fine(*record);
        // An attribute with a fine channel spans 16 bits, any other 8 bits.
        const std::int64_t range = has_fine ? 65535 : 255;
        if (!item.value) {
            // There is no integer both when the default is absent and when it cannot be read. The
            // raw field tells the two apart: absent or null is normal and stays quiet, anything
            // else gets the warning.
            std::optional<std::int64_t> def = attr_default_int(*record);
            const core::Json* raw = record->find("default");
            // The key joins type and attribute with a control character, which keeps the two parts
            // distinct. Many fixtures of one type thus share a single warning for each attribute.
            if (!def && raw && !raw->is_null()) {
                // A default that is no number would stop a project load half-way; it counts as none.
                logger().log_once(core::log::Level::Warning, type_id + "\x1f" + name,
                                  "Fixture type " + quoted(type_id) + ": default " + printable(*raw) +
                                      " of attribute " + quoted(name) + " is not a number; using 0");
            }
            item.value = scaled_default(def, has_fine);
            seeded = true;
        }
        if (!item.invert) item.invert = false;
        // Applies to values that were already stored as well. After a change to a mode without the
        // fine channel, a stored 40000 becomes 255; it is cut off, not rescaled. A stored -5
        // becomes 0.
        item.value = std::max<std::int64_t>(0, std::min(range, *item.value));
    }
    return seeded;
}

// An entry that exists is filled in place, so other maps that share it see the defaults at once. A
// new entry is known to this map alone until state_map() hands out a copy.
void SelectedFixtureBridge::_ensure_fixture_state(const std::vector<const core::Json*>& attrs) {
    const std::optional<std::string> fx_id = _fixture_key();
    if (!fx_id || fx_id->empty()) return;
    auto& entry = _state_map[*fx_id];
    if (!entry) entry = std::make_shared<tracking::FixtureControl>();
    _seed_entry(*entry, attrs, _fixture ? record_text(*_fixture, "fixture_type_id") : std::string());
}

// Stays silent when nothing changed, so loading one known fixture after another does not stir the
// bindings.
void SelectedFixtureBridge::_set_definition_missing(bool missing) {
    if (missing == _definition_missing) return;
    _definition_missing = missing;
    emit _definitionMissingChanged();
}

// Turns the held record, catalog and state map into the panel's rows. set_state_map and
// reload_fixture_catalog do not call it, so what they bring reaches the rows with the next
// load_fixture.
void SelectedFixtureBridge::_rebuild_models() {
    if (!_fixture || _fixture->as_object().empty()) {
        _std_model->clear();
        _extra_model->clear();
        _show_console_holds();
        emit _hasExtraChanged();
        _set_definition_missing(false);
        // Looks for its rows in the standard model, so it has to come after the clear; the flag
        // then falls to false.
        _set_has_pan_tilt();
        return;
    }
    // Everything is built before the first change anyone sees, so nothing can stop half-way with
    // the old rows beside the new record.
    const bool missing = !_catalog.contains(record_text(*_fixture, "fixture_type_id"));
    const std::vector<const core::Json*> active = _active_attributes();
    // Seeding comes before the lookup of the entry, so that a fixture shown for the first time
    // gets rows built from its defaults.
    _ensure_fixture_state(active);
    const std::string fx_id = _fixture_key().value_or(std::string());
    const std::shared_ptr<tracking::FixtureControl>* entry = _state_map.find(fx_id);
    // Null when the map holds no entry under this id. The XY mode then falls back to "coarse" and
    // the rows are built without stored state.
    const tracking::FixtureControl* control = entry && *entry ? entry->get() : nullptr;
    // Lower case is needed because xyModeCoarse() compares with "coarse" exactly; a stored
    // "Coarse" would otherwise read as not coarse.
    const std::string xy_mode =
        QString::fromStdString(control && control->xy_mode ? *control->xy_mode : std::string("coarse"))
            .toLower()
            .toStdString();
    std::vector<const core::Json*> standard;
    std::vector<const core::Json*> extra;
    for (const core::Json* record : active) {
        const core::Json* attr = record->find("attr");
        const std::string name = core::trimmed_lower(attr ? core::display_text(*attr) : std::string());
        (is_standard_attr(name) ? standard : extra).push_back(record);
    }
    const SelectedFixtureAttrModel::AttrState* state = control ? &control->attrs : nullptr;
    SelectedFixtureAttrModel::Rows std_rows = SelectedFixtureAttrModel::build_rows(standard, state);
    SelectedFixtureAttrModel::Rows extra_rows = SelectedFixtureAttrModel::build_rows(extra, state);

    // The first signal can go out here, so work that may throw on bad data belongs above this
    // line.
    _set_definition_missing(missing);
    if (xy_mode != _xy_mode) {
        _xy_mode = xy_mode;
        emit _xyModeChanged();
    }
    _std_model->set_rows(std::move(std_rows));
    _extra_model->set_rows(std::move(extra_rows));
    // The rows are new, so the marks for held attributes are set on them again from the kept
    // holds.
    _show_console_holds();
    emit _hasExtraChanged();
    _set_has_pan_tilt();
}

// Works from the rows and not from the catalog, so call it only once the standard model has its
// final rows.
void SelectedFixtureBridge::_set_has_pan_tilt() {
    const bool has = _std_model->get_row("pan").has_value() && _std_model->get_row("tilt").has_value();
    if (has == _has_pan_tilt) return;
    _has_pan_tilt = has;
    emit _hasPanTiltChanged();
}

// The holds of all fixtures are kept, not just those of the shown one, so that the next fixture
// loaded can show its own without another call.
void SelectedFixtureBridge::set_console_holds(const tracking::ConsoleHolds& holds) {
    _console_holds = holds;
    _show_console_holds();
}

// Cuts the shown fixture's part out of a map ordered by fixture id, then attribute. The empty
// attribute sorts first, so lower_bound lands on the fixture's first entry, and the loop ends at
// the next id: for fixture "2", the keys (1, dim), (2, pan), (2, tilt), (3, dim) give pan and
// tilt. Without a fixture both models get an empty map, which takes away earlier marks.
void SelectedFixtureBridge::_show_console_holds() {
    std::map<std::string, int> shown;
    const std::optional<std::string> fx_id = _fixture_key();
    if (fx_id) {
        for (auto it = _console_holds.lower_bound({*fx_id, std::string()});
             it != _console_holds.end() && it->first.first == *fx_id; ++it)
            shown.emplace(it->first.second, it->second);
    }
    _std_model->set_console_holds(shown);
    _extra_model->set_console_holds(std::move(shown));
}

// Matches the name exactly as given, so the slots trim and lower-case it before they ask.
bool SelectedFixtureBridge::_held_by_console(const std::string& attr) const {
    const std::optional<std::string> fx_id = _fixture_key();
    return fx_id && _console_holds.count({*fx_id, attr}) > 0;
}

// The former id is noted before the record is replaced, so that loading the same fixture again
// does not announce another one. The signals below follow the rebuild, so a slot that reads the
// bridge finds record and rows in agreement.
void SelectedFixtureBridge::load_fixture(const core::Json& fixture) {
    const std::optional<std::string> shown = _fixture_key();
    _fixture = fixture.is_object() ? std::optional<core::Json>(fixture) : std::nullopt;
    _xy_pending.clear();
    _rebuild_models();
    emit _fixtureNameChanged();
    emit _fixtureTypeChanged();
    emit _hasFixtureChanged();
    if (_fixture_key() != shown) emit _fixtureIdChanged();
}

void SelectedFixtureBridge::set_state_map(const tracking::FixtureControls& state_map) {
    _state_map = state_map;
}

std::optional<std::int64_t> SelectedFixtureBridge::get_attr_value(const std::string& attr) const {
    const std::optional<std::string> fx_id = _fixture_key();
    if (!fx_id || fx_id->empty()) return std::nullopt;
    const auto* entry = _state_map.find(*fx_id);
    if (!entry || !*entry) return std::nullopt;
    const tracking::AttrControl* item = (*entry)->attrs.find(core::trimmed_lower(attr));
    return item ? item->value : std::nullopt;
}

// Standard rows are set last, so their maximum stands if a name should occur in both lists.
core::OrderedMap<std::string, std::int64_t> SelectedFixtureBridge::attr_caps() const {
    core::OrderedMap<std::string, std::int64_t> caps = _extra_model->attr_caps();
    for (const auto& [name, cap] : _std_model->attr_caps()) caps.set(name, cap);
    return caps;
}

// Replaces the catalog only; rows and stored state stay as they are. Pointers got earlier from
// select_mode or mode_attributes must not be used after this call.
void SelectedFixtureBridge::reload_fixture_catalog() {
    _catalog = _catalog_provider();
}

// Expects a name already trimmed and in lower case, the form used for seeding; another spelling
// would create a second item. The value is stored unclamped, and the next seeding brings it into
// range.
void SelectedFixtureBridge::_store_attr_value(const std::string& attr, std::int64_t value) {
    const std::optional<std::string> fx_id = _fixture_key();
    if (!fx_id || fx_id->empty()) return;
    tracking::ensure_attr_control(_state_map, *fx_id, attr).value = value;
}

// Unlike _store_attr_value this updates the models as well, so callers have no separate step for
// showing the switch. Without a fixture id it returns before touching either.
void SelectedFixtureBridge::_store_attr_invert(const std::string& attr, bool checked) {
    const std::optional<std::string> fx_id = _fixture_key();
    if (!fx_id || fx_id->empty()) return;
    tracking::ensure_attr_control(_state_map, *fx_id, attr).invert = checked;
    _std_model->set_invert(attr, checked);
    _extra_model->set_invert(attr, checked);
}

}  // namespace spotwright::ui::qml_shell
