// The targets external MIDI and DMX inputs can be bound to, and the application of an input value
// to one of them.
#include "tracking/mapping_targets.h"

#include <cmath>
#include <stdexcept>

#include "core/fixtures/attr_vocabulary.h"
#include "core/fixtures/fixture_catalog.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"

namespace spotwright::tracking {

namespace {

// A non-object record, a missing key and a blank value all come back as the empty string, so
// callers need just one empty() test. Other values pass through display_text first, so ids are
// compared as trimmed text whatever JSON type they were stored with.
std::string text_of(const core::Json& record, const char* key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value ? core::trimmed_text(display_text(*value)) : std::string();
}

// The cast to unsigned char is needed because std::tolower is undefined for negative char values,
// which UTF-8 bytes can be.
std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

core::Json entry(core::Json target, std::string label, std::string group, const char* mode) {
    return core::JsonObject{{"target", std::move(target)},
                            {"label", std::move(label)},
                            {"group_label", std::move(group)},
                            {"mode", mode}};
}

}  // namespace

// A lookup that fails on the way gives an empty list and no error. list() then offers no attribute
// targets for the fixture, and apply() falls back to the 8-bit range.
core::JsonArray MappingTargets::mode_attrs_for_fixture(const core::Json& fixture) const {
    core::JsonArray attrs;
    if (!fixture.is_object()) return attrs;
    const core::Json* type_id = fixture.find("fixture_type_id");
    const core::Json* mode_key = fixture.find("mode_name");
    const std::string type_text = type_id ? display_text(*type_id) : std::string();
    const std::string mode_name = mode_key ? display_text(*mode_key) : std::string("Default");
    // The catalog is held in a local because `definition` and `mode` point into it. The attributes
    // are copied into the result, so they outlast it.
    const core::Json catalog = _links.fixture_panel->catalog();
    const core::Json* definition = catalog.is_object() ? catalog.find(type_text) : nullptr;
    const core::Json* mode =
        definition ? core::fixture_catalog::select_mode(*definition, mode_name) : nullptr;
    if (!mode) return attrs;
    const core::Json* attributes = mode->find("attributes");
    if (!attributes || !attributes->is_array()) return attrs;
    for (const core::Json& attribute : attributes->as_array()) {
        if (!attribute.is_object()) continue;
        const core::Json* coarse = attribute.find("coarse");
        const core::Json* fine = attribute.find("fine");
        // One integer channel is enough, so an attribute with just a fine channel is kept, while
        // one whose channels are absent or null is dropped.
        if ((coarse && coarse->is_int()) || (fine && fine->is_int())) attrs.push_back(attribute);
    }
    return attrs;
}

core::Json MappingTargets::list() {
    core::JsonArray targets;
    core::Json* presets = _links.tracking->record.find("presets");
    if (presets && presets->is_array()) {
        // This may write into the live tracking record, which is why list() is not const. It has
        // to run before the loop, since a preset without an id is skipped there.
        AssignmentPresets::ensure_preset_ids(*presets);
        for (const core::Json& preset : presets->as_array()) {
            if (!preset.is_object()) continue;
            const std::string name = text_of(preset, "name");
            const std::string preset_id = text_of(preset, "preset_id");
            if (name.empty() || preset_id.empty()) continue;
            std::string number;
            const core::Json* stored = preset.find("number");
            // The number only decorates the label: 3 gives "Preset 03 " before the name, 12 gives
            // "Preset 12 ", and a missing, zero or negative number gives "Preset " alone.
            if (stored && stored->is_int() && stored->as_int() > 0) {
                number = std::to_string(stored->as_int());
                if (number.size() < 2) number = "0" + number;
                number += " ";
            }
            targets.push_back(
                entry(core::JsonObject{{"type", "preset"}, {"preset_id", preset_id}, {"name", name}},
                      "Preset " + number + name, "Presets", "button"));
        }
    }
    const core::Json* rows =
        _links.patch_section->is_object() ? _links.patch_section->find("fixtures") : nullptr;
    if (rows && rows->is_array()) {
        const std::vector<std::string_view> targetable = core::attrs_with_role(core::AttrRole::MappingTarget);
        for (const core::Json& row : rows->as_array()) {
            if (!row.is_object()) continue;
            const std::string fx_id = text_of(row, "fixture_id");
            if (fx_id.empty()) continue;
            std::string fx_name = text_of(row, "name");
            if (fx_name.empty()) fx_name = "Fixture " + fx_id;
            // The set merges duplicate attribute names. Targets are then produced in the order of
            // the vocabulary, not of the catalog, and a vocabulary name must be lower case to
            // match.
            std::set<std::string> caps;
            for (const core::Json& attr : mode_attrs_for_fixture(row)) {
                const std::string name = lowered(text_of(attr, "attr"));
                if (!name.empty()) caps.insert(name);
            }
            for (const std::string_view name : targetable) {
                const std::string attr(name);
                if (!caps.count(attr)) continue;
                std::string title = attr;
                // The title has a first character, because `attr` was found in `caps` and empty
                // names are not put there.
                title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
                targets.push_back(
                    entry(core::JsonObject{{"type", "fixture_attr"}, {"fixture_id", fx_id}, {"attr", attr}},
                          fx_name + " - " + title, fx_name, "range"));
            }
            // Both offsets are offered for each row that has an id, whether or not its mode has
            // pan or tilt.
            for (const auto& [offset, title] :
                 {std::pair{"pan_offset", " - Pan Offset"}, std::pair{"tilt_offset", " - Tilt Offset"}}) {
                targets.push_back(entry(
                    core::JsonObject{{"type", "fixture_offset"}, {"fixture_id", fx_id}, {"offset", offset}},
                    fx_name + title, fx_name, "range"));
            }
        }
    }
    return core::Json(std::move(targets));
}

bool MappingTargets::apply(const core::Json& target, double value_0_127, bool trigger) {
    if (!target.is_object()) return false;
    const std::string t_type = lowered(text_of(target, "type"));
    // The value is checked before the target type is looked at, so a non-number throws even for an
    // unknown type or an untriggered preset. Numbers out of range are clamped: 200 becomes 127.
    const std::optional<std::int64_t> whole = core::loose_int(value_0_127);
    if (!whole) throw std::invalid_argument("the input value is not a number");
    const std::int64_t v = std::clamp<std::int64_t>(*whole, 0, 127);

    if (t_type == "preset") {
        const std::string preset_id = text_of(target, "preset_id");
        const std::string name = text_of(target, "name");
        if (preset_id.empty() && name.empty()) return false;
        if (!trigger) return false;
        // The id takes precedence. The name is the fallback for a binding without an id or whose
        // id no longer matches a preset.
        const core::Json* preset =
            preset_id.empty() ? nullptr : _links.presets->find_by_id(QString::fromStdString(preset_id));
        if (!preset && !name.empty()) preset = _links.presets->find_by_name(name);
        if (!preset) return false;
        // The record is copied first, so applying it does not depend on the pointer into the
        // preset storage staying valid.
        const core::Json recalled = *preset;
        return _links.presets->apply(recalled);
    }

    if (t_type == "fixture_attr") {
        const std::string fx_id = text_of(target, "fixture_id");
        const std::string attr = lowered(text_of(target, "attr"));
        if (fx_id.empty() || attr.empty()) return false;
        const core::Json* rows =
            _links.patch_section->is_object() ? _links.patch_section->find("fixtures") : nullptr;
        const core::Json* fixture = nullptr;
        if (rows && rows->is_array()) {
            for (const core::Json& row : rows->as_array()) {
                if (row.is_object() && text_of(row, "fixture_id") == fx_id) {
                    fixture = &row;
                    break;
                }
            }
        }
        if (!fixture) return false;
        // The first matching attribute decides the range: 65535 with an integer fine channel, else
        // 255. An attribute that the mode lacks also keeps 255.
        std::int64_t cap = 255;
        for (const core::Json& mode_attr : mode_attrs_for_fixture(*fixture)) {
            if (lowered(text_of(mode_attr, "attr")) != attr) continue;
            const core::Json* fine = mode_attr.find("fine");
            cap = fine && fine->is_int() ? 65535 : 255;
            break;
        }
        // Scales 0..127 to the full range and rounds to nearest: 64 gives 128.5039, so 129, at 8
        // bits and 33025.51, so 33026, at 16 bits. 127 reaches the cap exactly.
        const auto new_val = static_cast<std::int64_t>(
            std::nearbyint(static_cast<double>(v) / 127.0 * static_cast<double>(cap)));
        AttrControl& control = ensure_attr_control(_links.drive->controls(), fx_id, attr);
        // An unset control counts as 0, so an input of 0 on it changes nothing. Stopping here
        // keeps repeated equal inputs from publishing again.
        if (control.value.value_or(0) == new_val) return false;
        control.value = new_val;
        // The control is already stored at this point; only the display depends on which fixture
        // the panel shows. Intensity also needs the preview refreshed, since its slider shows the
        // value after mask dimming.
        if (_links.fixture_panel->shown_fixture_id() == fx_id) {
            _links.fixture_panel->update_attr_display(attr, new_val);
            if (attr == "intensity") _links.drive->refresh_intensity_preview();
        }
        _links.controls_changed();
        return true;
    }

    if (t_type == "fixture_offset") {
        const std::string fx_id = text_of(target, "fixture_id");
        const std::string offset = lowered(text_of(target, "offset"));
        if (fx_id.empty() || (offset != "pan_offset" && offset != "tilt_offset")) return false;
        // Maps 0..127 linearly onto -2500..2500. The middle falls between two inputs: 63 gives -20
        // and 64 gives 20, so no input yields exactly 0.
        const auto mapped =
            static_cast<std::int64_t>(std::nearbyint(-2500.0 + static_cast<double>(v) / 127.0 * 5000.0));
        return _links.tracking_settings->set_external_fixture_offset(fx_id, offset, mapped);
    }
    return false;
}

}  // namespace spotwright::tracking
