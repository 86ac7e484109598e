/*
 * Forwards the home page's calls to the DMX engine and turns its records into the engine's input
 * types. Fixture controls take the quickest route that fits: values written by index while the map
 * revisions match, then values written after comparing names, then a full rebuild of the layout.
 * The link keeps the control and mask inputs between calls, along with the revisions its control
 * layout was built from, so the layout and those revisions must change together. Ownership is
 * converted by a free function that builds a new input each time.
 */
#include "tracking/home_links.h"

#include "dmx/engine/dmx_engine.h"

namespace spotwright::tracking {

DmxEngineLink::DmxEngineLink(dmx::engine::DmxEngine& engine) : _engine(engine) {}

DmxEngineLink::~DmxEngineLink() = default;

bool DmxEngineLink::has_active_fade(const std::string& fx_id) const {
    return _engine.has_active_fade(fx_id);
}

core::JsonObject DmxEngineLink::get_logical_output(const std::string& fx_id) const {
    return _engine.get_logical_output(fx_id);
}

core::JsonObject DmxEngineLink::get_input_logical(const std::string& fx_id) const {
    return _engine.get_input_logical(fx_id);
}

void DmxEngineLink::set_fixture_controls(const FixtureControls& controls) {
    // A tracker move writes values into the attributes there are: then no name is compared.
    if (!_write_values_by_index(controls)) {
        fill_fixture_controls_input(_controls, controls);
        _remember_layout(controls);
    }
    _engine.set_fixture_controls(_controls);
}

void DmxEngineLink::set_mask_attenuation(const MaskAttenuation& attenuation) {
    // Entries are reused from the previous call, so each field is overwritten below and nothing of
    // an earlier fixture stays behind.
    _attenuation.entries.resize(attenuation.size());
    std::size_t i = 0;
    for (const auto& [fx_id, value] : attenuation) {
        dmx::engine::MaskAttenuationInput::Entry& entry = _attenuation.entries[i++];
        entry.fixture_id = fx_id;
        entry.attenuation = value;
        entry.unusable_text.clear();
    }
    _engine.set_mask_attenuation(_attenuation);
}

void DmxEngineLink::cancel_fade(const std::string& fx_id) {
    _engine.cancel_fade(fx_id);
}

void DmxEngineLink::release_fixture(const std::string& fx_id, double duration) {
    _engine.release_fixture(fx_id, duration);
}

bool DmxEngineLink::sends_fixture(const std::string& fx_id) const {
    return _engine.sends_fixture(fx_id);
}

namespace {

using dmx::engine::ControlKind;

ControlKind kind_of(const AttrControl& attr) {
    return attr.value ? ControlKind::Number : ControlKind::None;
}

}  // namespace

// Stores one revision per fixture in the iteration order of `controls`, the order in which the
// fill lays fixtures out, so one index serves both.
void DmxEngineLink::_remember_layout(const FixtureControls& controls) {
    _controls_revision = controls.revision();
    _attrs_revisions.clear();
    _attrs_revisions.reserve(controls.size());
    for (const auto& [fx_id, control] : controls)
        _attrs_revisions.push_back(control ? control->attrs.revision() : NO_RECORD);
}

// May return false after some values are already written; that does no harm, because the caller
// then runs the fill, which writes them all again.
bool DmxEngineLink::_write_values_by_index(const FixtureControls& controls) {
    // The stored revision is empty before the first hand-over and equals no number, so the first
    // call takes the full route.
    if (_controls_revision != controls.revision()) return false;
    const auto& fixtures = _controls.fixtures();
    const auto& attrs = _controls.attrs();
    std::size_t f = 0;
    for (const auto& [fx_id, control] : controls) {
        if (_attrs_revisions[f] != (control ? control->attrs.revision() : NO_RECORD)) return false;
        if (control) {
            // Attributes of all fixtures share one array: a fixture whose attr_begin is 4 and that
            // has three attributes uses indexes 4, 5 and 6.
            std::uint32_t a = fixtures[f].attr_begin;
            for (const auto& [name, attr] : control->attrs) {
                // An attribute can gain or lose its value while the keys stay the same, which the
                // revisions do not tell, so the kind is compared here.
                if (attrs[a].kind != kind_of(attr)) return false;
                if (attr.value) _controls.set_value(a, *attr.value);
                ++a;
            }
        }
        ++f;
    }
    return true;
}

namespace {

// Writes the controls' values into `input` when it already lays out the same fixtures and attributes
// in the same order (a tracker move changes only values), keeping its layout; false otherwise.
bool write_values(dmx::engine::FixtureControlsInput& input, const FixtureControls& controls) {
    const auto& fixtures = input.fixtures();
    const auto& attrs = input.attrs();
    // Checked first, so that the index into `fixtures` stays in range in the loop.
    if (fixtures.size() != controls.size()) return false;
    std::size_t f = 0;
    for (const auto& [fx_id, control] : controls) {
        const auto& fixture = fixtures[f++];
        const std::size_t count = control ? control->attrs.size() : 0;
        // attr_end is exclusive: begin 4 and end 7 match a count of 3. Equal counts also keep `a`
        // inside this fixture's range.
        if (fixture.id != fx_id || fixture.attr_end - fixture.attr_begin != count) return false;
        if (!control) continue;
        std::uint32_t a = fixture.attr_begin;
        for (const auto& [name, attr] : control->attrs) {
            if (attrs[a].name != name || attrs[a].kind != kind_of(attr)) return false;
            if (attr.value) input.set_value(a, *attr.value);
            ++a;
        }
    }
    return true;
}

}  // namespace

void fill_fixture_controls_input(dmx::engine::FixtureControlsInput& input, const FixtureControls& controls) {
    if (write_values(input, controls)) return;
    // Also discards values that write_values stored before it met a difference.
    input.clear();
    for (const auto& [fx_id, control] : controls) {
        input.add_fixture(fx_id);
        // A fixture without a record is still added, with no attributes, so positions stay in step
        // with `controls`.
        if (!control) continue;
        for (const auto& [name, attr] : control->attrs) {
            const std::uint32_t index = input.add_attr(name, kind_of(attr));
            if (attr.value) input.set_value(index, *attr.value);
        }
    }
}

dmx::engine::FixtureOwnershipInput fixture_ownership_input(
    const OrderedMap<std::string, FixtureOwnership>& ownership) {
    dmx::engine::FixtureOwnershipInput input;
    input.owned.reserve(ownership.size());
    for (const auto& [fx_id, state] : ownership)
        input.owned.emplace_back(fx_id, state != FixtureOwnership::Idle);
    return input;
}

}  // namespace spotwright::tracking
