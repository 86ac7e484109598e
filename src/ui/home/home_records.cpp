#include "ui/home/home_records.h"

#include <algorithm>

#include "core/py_convert.h"

namespace spotwright::ui::home {

core::Json FixtureControl::to_json() const {
    core::JsonObject attrs_record;
    for (const auto& [name, control] : attrs) {
        core::JsonObject attr;
        if (control.value) attr.set("value", *control.value);
        if (control.invert) attr.set("invert", *control.invert);
        attrs_record.set(name, std::move(attr));
    }
    core::JsonObject record{{"attrs", std::move(attrs_record)}};
    if (xy_mode) record.set("xy_mode", *xy_mode);
    return record;
}

core::Json fixture_controls_to_json(const FixtureControls& controls) {
    core::JsonObject out;
    for (const auto& [fx_id, control] : controls) out.set(fx_id, control ? control->to_json() : core::Json());
    return out;
}

AttrControl& ensure_attr_control(FixtureControls& controls, const std::string& fx_id,
                                 const std::string& attr) {
    auto& entry = controls[fx_id];
    if (!entry) entry = std::make_shared<FixtureControl>();
    if (AttrControl* existing = entry->attrs.find(attr)) return *existing;
    return entry->attrs.set(attr, AttrControl{0, false});
}

core::Json mask_attenuation_to_json(const MaskAttenuation& attenuation) {
    core::JsonObject out;
    for (const auto& [fx_id, value] : attenuation) out.set(fx_id, value);
    return out;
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

bool same_beam_values(const BeamValues& a, const BeamValues& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.begin(), a.end(),
                       [&b](const auto& entry) { return std::find(b.begin(), b.end(), entry) != b.end(); });
}

}  // namespace spotwright::ui::home
