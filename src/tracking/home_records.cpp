/*
 * Converts the fixture controls, the mask attenuation and the tracking section between their typed
 * form and JSON. The section keeps a JSON record for key order and unknown keys, while typed maps
 * beside it hold the live values; to_json joins the two in a copy. The write_ functions refresh an
 * existing JSON value in place by walking it in step with the typed map, and fall back to the
 * plain converters as soon as the keys or their order differ. That walk depends on the member
 * order the converters produce, so the two sides have to change together.
 */
#include "tracking/home_records.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#include "core/entry_values.h"
#include "core/loose_values.h"
#include "tracking/tracking_section_entries.h"

namespace spotwright::tracking {

// Built in place: the tracking emit converts every fixture's record on each move and tick.
core::Json FixtureControl::to_json() const {
    core::Json record = core::Json::object();
    // "attrs" goes in before "xy_mode", and "value" before "invert" below; overwrite_values
    // expects exactly this order. The reference into the record is last used before "xy_mode" is
    // added, so growth of the record cannot disturb it.
    core::JsonObject& attrs_record = record.as_object().set("attrs", core::Json::object()).as_object();
    for (const auto& [name, control] : attrs) {
        core::JsonObject& attr = attrs_record.set(name, core::Json::object()).as_object();
        if (control.value) attr.set("value", *control.value);
        if (control.invert) attr.set("invert", *control.invert);
    }
    if (xy_mode) record.as_object().set("xy_mode", *xy_mode);
    return record;
}

std::shared_ptr<FixtureControl> FixtureControl::from_json(const core::Json& record) {
    auto control = std::make_shared<FixtureControl>();
    if (!record.is_object()) return control;
    std::string why;
    if (const core::Json* attrs = record.find("attrs"); attrs && attrs->is_object()) {
        for (const auto& [name, entry] : attrs->as_object()) {
            if (!entry.is_object()) continue;
            AttrControl attr;
            if (const core::Json* value = entry.find("value")) attr.value = read_attr_value(*value, why);
            if (const core::Json* invert = entry.find("invert")) attr.invert = core::read_flag(*invert, why);
            // The attribute is kept even when neither member could be read: {"pan": {}} gives a
            // "pan" entry with both fields missing.
            control->attrs.set(name, attr);
        }
    }
    if (const core::Json* mode = record.find("xy_mode")) control->xy_mode = read_xy_mode(*mode, why);
    return control;
}

core::Json fixture_controls_to_json(const FixtureControls& controls) {
    core::Json out = core::Json::object();
    core::JsonObject& record = out.as_object();
    for (const auto& [fx_id, control] : controls)
        record.set(fx_id, control ? control->to_json() : core::Json());
    return out;
}

namespace {

// Writes the values of one controls record over a record of the same shape; false when the shapes
// differ (then nothing reliable was written and the caller rebuilds).
bool overwrite_values(core::Json& out, const FixtureControl& control) {
    if (!out.is_object()) return false;
    core::JsonObject& record = out.as_object();
    // With an XY mode the record must have two members, otherwise one. Checking the size first is
    // what makes reading through the iterators below valid.
    if (record.size() != (control.xy_mode ? 2u : 1u)) return false;
    auto member = record.begin();
    if (member->first != "attrs" || !member->second.is_object()) return false;
    core::JsonObject& attrs = member->second.as_object();
    if (attrs.size() != control.attrs.size()) return false;
    auto attr = attrs.begin();
    for (const auto& [name, value] : control.attrs) {
        if (attr->first != name || !attr->second.is_object()) return false;
        core::JsonObject& fields = attr->second.as_object();
        // Counts the fields that are present: value 128 with no invert needs exactly one member,
        // value and invert need two. A field that has since appeared or vanished therefore forces
        // a rebuild.
        if (fields.size() != std::size_t(value.value.has_value()) + std::size_t(value.invert.has_value())) {
            return false;
        }
        auto field = fields.begin();
        if (value.value) {
            if (field->first != "value") return false;
            field->second = *value.value;
            ++field;
        }
        if (value.invert) {
            if (field->first != "invert") return false;
            field->second = *value.invert;
        }
        ++attr;
    }
    if (control.xy_mode) {
        ++member;
        if (member->first != "xy_mode") return false;
        member->second = *control.xy_mode;
    }
    return true;
}

}  // namespace

void write_fixture_controls(core::Json& out, const FixtureControls& controls) {
    // Equal sizes keep `member` from running past the end while the controls are walked.
    if (out.is_object() && out.size() == controls.size()) {
        auto member = out.as_object().begin();
        bool same_shape = true;
        for (const auto& [fx_id, control] : controls) {
            // A mismatch may come after earlier fixtures were already overwritten; that does no
            // harm, because the rebuild below replaces the whole of `out`. A null control also
            // ends the walk, since it has no values to write.
            if (member->first != fx_id || !control || !overwrite_values(member->second, *control)) {
                same_shape = false;
                break;
            }
            ++member;
        }
        if (same_shape) return;
    }
    out = fixture_controls_to_json(controls);
}

AttrControl& ensure_attr_control(FixtureControls& controls, const std::string& fx_id,
                                 const std::string& attr) {
    // Indexing adds a null entry for an unknown fixture, and the next line fills that one or an
    // already stored null. The record is shared, so an attribute added here shows in every map
    // holding the same pointer.
    auto& entry = controls[fx_id];
    if (!entry) entry = std::make_shared<FixtureControl>();
    // An existing control is returned untouched, so its value or invert may still be missing and
    // the caller has to check before reading them.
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
        for (const auto& [fx_id, value] : attenuation) {
            // Order counts as well as membership: keys "1", "2" against an attenuation listing
            // "2", "1" lead to a rebuild, which keeps the output in the map's order.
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

namespace {

std::atomic<std::uint64_t> tracking_exports{0};

}  // namespace

std::uint64_t TrackingSection::exports() {
    return tracking_exports.load(std::memory_order_relaxed);
}

core::Json TrackingSection::to_json() const {
    // Relaxed order is enough because the counter stands alone: no other data is published through
    // it.
    tracking_exports.fetch_add(1, std::memory_order_relaxed);
    core::Json out = record;
    if (!out.is_object()) out = core::Json::object();
    out.as_object().set("fixture_controls", fixture_controls_to_json(fixture_controls));
    // Once the key has its place it is written even when the map is empty, so cleared attenuation
    // replaces the stored values. A section that never had the key does not gain it from an empty
    // map.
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

// With equal sizes, searching in one direction is enough as long as no name repeats within a list:
// {dimmer 255, zoom 10} matches {zoom 10, dimmer 255}, while zoom 11 would not.
bool same_beam_values(const BeamValues& a, const BeamValues& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(),
                       [&b](const auto& entry) { return std::find(b.begin(), b.end(), entry) != b.end(); });
}

void TrackingSection::place_mask_attenuation() {
    if (_mask_attenuation_placed) return;
    // Set before the record is examined, so the lookup happens once per section, whether or not a
    // key was added.
    _mask_attenuation_placed = true;
    if (record.is_object() && !record.contains("mask_attenuation"))
        record.as_object().set("mask_attenuation", core::Json::object());
}

// The typed list is filled first because the last line moves `assignments` away. Something other
// than a record leaves the list empty but is still stored as given.
void TrackingSection::set_assignments(core::Json assignments) {
    _assignments.clear();
    if (assignments.is_object()) {
        _assignments.reserve(assignments.size());
        for (const auto& [fx_id, tracker] : assignments.as_object())
            _assignments.emplace_back(fx_id, core::display_text(tracker));
    }
    if (!record.is_object()) record = core::Json::object();
    record.as_object().set("assignments", std::move(assignments));
}

QString zone_id_text(const core::Json& zone) {
    const core::Json* id = zone.is_object() ? zone.find("id") : nullptr;
    return id ? QString::fromStdString(core::display_text(*id)) : QString();
}

TrackingSection default_tracking_section() {
    return TrackingSection{};
}

}  // namespace spotwright::tracking
