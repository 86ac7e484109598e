/*
 * Converts typed tracking records to and from JSON. Reading skips parts of the wrong type, and
 * writing leaves out optional fields that are not set. Records that are written repeatedly take a
 * second path: match_fixture_controls walks the existing JSON in step with the typed controls and
 * overwrites values in place, and a full rebuild happens only when the shapes differ. Both paths
 * depend on one member order: attrs before xy_mode, and value before invert.
 */
#include "ui/home/home_records.h"

#include <algorithm>
#include <type_traits>

#include "core/py_convert.h"

namespace spotwright::ui::home {

// Built in place: the tracking emit converts every fixture's record on each move and tick.
core::Json FixtureControl::to_json() const {
    core::Json record = core::Json::object();
    // This reference points into the record, so the record gets no further member until the loop
    // is done.
    core::JsonObject& attrs_record = record.as_object().set("attrs", core::Json::object()).as_object();
    for (const auto& [name, control] : attrs) {
        core::JsonObject& attr = attrs_record.set(name, core::Json::object()).as_object();
        if (control.value) attr.set("value", *control.value);
        if (control.invert) attr.set("invert", *control.invert);
    }
    if (xy_mode) record.as_object().set("xy_mode", *xy_mode);
    return record;
}

// A record that is not an object gives an empty control, not null; attribute entries that are not
// objects are skipped and the others kept.
std::shared_ptr<FixtureControl> FixtureControl::from_json(const core::Json& record) {
    auto control = std::make_shared<FixtureControl>();
    if (!record.is_object()) return control;
    if (const core::Json* attrs = record.find("attrs"); attrs && attrs->is_object()) {
        for (const auto& [name, entry] : attrs->as_object()) {
            if (!entry.is_object()) continue;
            AttrControl attr;
            if (const core::Json* value = entry.find("value"); value && !value->is_bool())
                attr.value = core::py_int(*value);
            // Null counts as not set; anything else gives a set flag, so a stored false stays
            // different from a missing one.
            if (const core::Json* invert = entry.find("invert"); invert && !invert->is_null())
                attr.invert = core::py_truth(*invert);
            control->attrs.set(name, attr);
        }
    }
    if (const core::Json* mode = record.find("xy_mode"); mode && mode->is_string())
        control->xy_mode = mode->as_string();
    return control;
}

core::Json fixture_controls_to_json(const FixtureControls& controls) {
    core::Json out = core::Json::object();
    core::JsonObject& record = out.as_object();
    // A null control becomes a null member. match_fixture_controls refuses null controls, so a map
    // holding one is rebuilt on each write.
    for (const auto& [fx_id, control] : controls)
        record.set(fx_id, control ? control->to_json() : core::Json());
    return out;
}

namespace {

// Walks one fixture's controls record beside its control: false when the shapes differ. Over a
// record it may change (`Record` not const) the control's values are written, and nothing reliable
// is left when the shapes differ (the caller rebuilds); `values`, when set, gets the attributes'
// values in order.
template <typename Record>
bool match_values(Record& out, const FixtureControl& control, std::vector<std::int64_t>* values) {
    constexpr bool write = !std::is_const_v<Record>;
    if (!out.is_object()) return false;
    auto& record = out.as_object();
    // Checked before an iterator is read: one member for attrs, a second only with xy_mode. This
    // keeps the later ++member within the record.
    if (record.size() != (control.xy_mode ? 2u : 1u)) return false;
    auto member = record.begin();
    if (member->first != "attrs" || !member->second.is_object()) return false;
    auto& attrs = member->second.as_object();
    if (attrs.size() != control.attrs.size()) return false;
    auto attr = attrs.begin();
    for (const auto& [name, value] : control.attrs) {
        // Names are compared by position, so the same attributes in another order count as a
        // different shape.
        if (attr->first != name || !attr->second.is_object()) return false;
        auto& fields = attr->second.as_object();
        // Exactly the set fields must be there: a value of 40 without invert needs one field, both
        // need two. Reading and advancing the iterator below then stays in range.
        if (fields.size() != std::size_t(value.value.has_value()) + std::size_t(value.invert.has_value())) {
            return false;
        }
        auto field = fields.begin();
        if (value.value) {
            if (field->first != "value") return false;
            if constexpr (write) field->second = *value.value;
            if (values) values->push_back(*value.value);
            ++field;
        }
        if (value.invert) {
            if (field->first != "invert") return false;
            if constexpr (write) field->second = *value.invert;
        }
        ++attr;
    }
    if (control.xy_mode) {
        ++member;
        if (member->first != "xy_mode") return false;
        if constexpr (write) member->second = *control.xy_mode;
    }
    return true;
}

template <typename Record>
bool match_fixture_controls(Record& out, const FixtureControls& controls, std::vector<std::int64_t>* values) {
    if (!out.is_object() || out.size() != controls.size()) return false;
    auto member = out.as_object().begin();
    for (const auto& [fx_id, control] : controls) {
        if (member->first != fx_id || !control || !match_values(member->second, *control, values))
            return false;
        ++member;
    }
    return true;
}

}  // namespace

void write_fixture_controls(core::Json& out, const FixtureControls& controls) {
    if (!match_fixture_controls(out, controls, nullptr)) out = fixture_controls_to_json(controls);
}

// True means that the shapes agree, not that the record holds the same numbers: the values come
// from controls, without invert or xy_mode. On false the vector may hold those gathered before the
// mismatch.
bool fixture_control_values(const core::Json& record, const FixtureControls& controls,
                            std::vector<std::int64_t>& values) {
    values.clear();
    return match_fixture_controls(record, controls, &values);
}

// An attribute already there is returned untouched, so its value may still be unset; a new one
// starts at 0 and not inverted. A null control is replaced first.
AttrControl& ensure_attr_control(FixtureControls& controls, const std::string& fx_id,
                                 const std::string& attr) {
    auto& entry = controls[fx_id];
    if (!entry) entry = std::make_shared<FixtureControl>();
    if (AttrControl* existing = entry->attrs.find(attr)) return *existing;
    return entry->attrs.set(attr, AttrControl{0, false});
}

core::Json mask_attenuation_to_json(const MaskAttenuation& attenuation) {
    core::Json out = core::Json::object();
    core::JsonObject& record = out.as_object();
    for (const auto& [fx_id, value] : attenuation) record.set(fx_id, value);
    return out;
}

void write_mask_attenuation(core::Json& out, const MaskAttenuation& attenuation) {
    if (out.is_object() && out.size() == attenuation.size()) {
        auto member = out.as_object().begin();
        bool same_keys = true;
        // Equal sizes keep member in range. A late mismatch leaves a mixture that the rebuild
        // below replaces: {a: 1, b: 2} against {a: 5, c: 7} becomes {a: 5, b: 2}, then {a: 5, c:
        // 7}.
        for (const auto& [fx_id, value] : attenuation) {
            if (member->first != fx_id) {
                same_keys = false;
                break;
            }
            member->second = value;
            ++member;
        }
        if (same_keys) return;
    }
    out = mask_attenuation_to_json(attenuation);
}

core::Json TrackingSection::default_record() {
    return core::JsonObject{
        {"trackers", core::Json::array()},         {"tracker_colors", core::Json::object()},
        {"tracker_numbers", core::Json::object()}, {"tracker_visibility", core::Json::object()},
        {"assignments", core::Json::object()},     {"topology_layout", core::Json::object()},
        {"presets", core::Json::array()},          {"fixture_controls", core::Json::object()},
        {"calibration", core::Json::object()},
    };
}

core::Json TrackingSection::to_json() const {
    core::Json out = record;
    if (!out.is_object()) out = core::Json::object();
    out.as_object().set("fixture_controls", fixture_controls_to_json(fixture_controls));
    // The key is absent until there is attenuation to store. Once the record has it, it is written
    // even when empty, so old values do not linger.
    if (out.contains("mask_attenuation") || !mask_attenuation.empty()) {
        out.as_object().set("mask_attenuation", mask_attenuation_to_json(mask_attenuation));
    }
    return out;
}

const char* ownership_text(FixtureOwnership ownership) {
    switch (ownership) {
        case FixtureOwnership::Tracked:
            return "tracked";
        case FixtureOwnership::ManualCalibration:
            return "manual_calibration";
        case FixtureOwnership::Idle:
            break;
    }
    return "idle";
}

std::string json_text(const core::Json& value) {
    return value.is_string() ? value.as_string() : core::py_str(value);
}

// Order does not matter. With equal sizes, finding each entry of a in b is enough as long as no
// entry repeats.
bool same_beam_values(const BeamValues& a, const BeamValues& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(),
                       [&b](const auto& entry) { return std::find(b.begin(), b.end(), entry) != b.end(); });
}

}  // namespace spotwright::ui::home
