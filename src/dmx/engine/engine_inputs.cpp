/*
 * Turns the project file's JSON sections into typed inputs and keeps the layout id by which a
 * reader tells a changed fixture layout from changed values. The from_json readers do not stop at
 * bad data: a record of the wrong shape gives an empty input, and a spoiled entry is kept as
 * printed text or noted in a problem list. The fixture controls live in three vectors that must
 * stay in step: each fixture covers an index range of the attributes, and the values run parallel
 * to the attributes. So a layout is built in order, a fixture first and then its attributes.
 */
#include "dmx/engine/engine_inputs.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/fixtures/attr_vocabulary.h"
#include "core/loose_values.h"
#include "core/trimmed_text.h"
#include "dmx/engine/patch_section.h"

namespace spotwright::dmx::engine {

namespace {

// Starts at 1 because a stored 0 means that no id has been given out yet.
std::atomic<std::uint64_t> next_layout_id{1};

std::string shown(const core::Json& value) {
    return core::dump_json(value);
}

}  // namespace

// ---- PatchPlan -------------------------------------------------------------------------------------

PatchPlan PatchPlan::from_json(const core::Json& section) {
    PatchPlan plan;
    // PatchSection decides which entries can be placed; the loop below copies its result in order
    // and does not merge repeated ids.
    const PatchSection read = PatchSection::from_json(section);
    plan.fixtures.reserve(read.fixtures.size());
    for (const PatchSection::Fixture& fixture : read.fixtures) {
        PatchedFixture& fx = plan.fixtures.emplace_back();
        fx.fixture_id = fixture.id;
        fx.fixture_type_id = fixture.row.fixture_type_id;
        fx.mode_name = fixture.row.mode_name;
        fx.patch_universe = fixture.row.patch_universe;
        fx.patch_channel = fixture.row.patch_channel;
    }
    return plan;
}

// ---- FixtureControlsInput --------------------------------------------------------------------------

FixtureControlsInput::FixtureControlsInput(const FixtureControlsInput& other)
    : _fixtures(other._fixtures),
      _attrs(other._attrs),
      _values(other._values),
      _layout_id(other.layout_id()) {}

FixtureControlsInput& FixtureControlsInput::operator=(const FixtureControlsInput& other) {
    if (this == &other) return *this;
    _fixtures = other._fixtures;
    _attrs = other._attrs;
    _values = other._values;
    // Calls layout_id() instead of reading the stored id, so a source still at 0 draws its id now.
    // Copying the 0 would let both objects draw different ids later for one and the same layout.
    _layout_id.store(other.layout_id(), std::memory_order_relaxed);
    return *this;
}

// Takes the stored id as it is, even 0: the source gives up its layout, so the two have no id to
// agree on.
FixtureControlsInput::FixtureControlsInput(FixtureControlsInput&& other) noexcept
    : _fixtures(std::move(other._fixtures)),
      _attrs(std::move(other._attrs)),
      _values(std::move(other._values)),
      _layout_id(other._layout_id.load(std::memory_order_relaxed)) {
    // Leaves the source's three vectors empty together and resets its id, so it cannot go on
    // claiming the id that left with the layout.
    other.clear();
}

FixtureControlsInput& FixtureControlsInput::operator=(FixtureControlsInput&& other) noexcept {
    // Needed for more than speed: a self-move would reach other.clear() and empty this object.
    if (this == &other) return *this;
    _fixtures = std::move(other._fixtures);
    _attrs = std::move(other._attrs);
    _values = std::move(other._values);
    _layout_id.store(other._layout_id.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.clear();
    return *this;
}

void FixtureControlsInput::clear() {
    _fixtures.clear();
    _attrs.clear();
    _values.clear();
    _new_layout();
}

void FixtureControlsInput::add_fixture(std::string_view id, EntryStatus status, std::string unusable_text) {
    // The new fixture starts with an empty range at the end of the attributes, which add_attr then
    // widens. With 3 attributes present it begins as 3..3, and after two add_attr calls it covers
    // 3..5, the end excluded.
    const auto at = static_cast<std::uint32_t>(_attrs.size());
    _fixtures.push_back({std::string(id), status, std::move(unusable_text), at, at});
    _new_layout();
}

std::uint32_t FixtureControlsInput::add_attr(std::string_view name, ControlKind kind,
                                             std::string unusable_text) {
    const auto index = static_cast<std::uint32_t>(_attrs.size());
    _attrs.push_back({std::string(name), kind, std::move(unusable_text)});
    // Attributes of kind None and Unusable get a value too, so that one index fits both vectors.
    _values.push_back(0);
    // Needs an earlier add_fixture, since back() on an empty vector is undefined. Widening only
    // the last fixture keeps the ranges contiguous and in order.
    _fixtures.back().attr_end = index + 1;
    _new_layout();
    return index;
}

// Draws the id on the first request after a layout change, so building a layout in many calls uses
// up one id and not one per call.
std::uint64_t FixtureControlsInput::layout_id() const {
    std::uint64_t id = _layout_id.load(std::memory_order_relaxed);
    if (id == 0) {
        id = next_layout_id.fetch_add(1, std::memory_order_relaxed);
        _layout_id.store(id, std::memory_order_relaxed);
    }
    return id;
}

FixtureControlsInput FixtureControlsInput::from_json(const core::Json& record) {
    FixtureControlsInput input;
    if (!record.is_object()) return input;
    for (const auto& [id, entry] : record.as_object()) {
        // An entry that is not truthy still becomes a fixture, usable and without attributes, so
        // it stays apart from an id that is absent.
        if (!core::truthy(entry)) {
            input.add_fixture(id);
            continue;
        }
        if (!entry.is_object()) {
            input.add_fixture(id, EntryStatus::UnusableRecord, shown(entry));
            continue;
        }
        const core::Json* attrs = entry.find("attrs");
        if (!attrs || !core::truthy(*attrs)) {
            input.add_fixture(id);
            continue;
        }
        if (!attrs->is_object()) {
            // The status records which level was wrong, so that a warning can name the attrs and
            // not the whole entry.
            input.add_fixture(id, EntryStatus::UnusableAttrs, shown(*attrs));
            continue;
        }
        input.add_fixture(id);
        for (const auto& [name, state] : attrs->as_object()) {
            // Worked cases: {"value": 5} gives a Number of 5; null, or a record without "value",
            // gives None; a bare 5 gives Unusable with its printed form.
            const core::Json* value = state.is_object() ? state.find("value") : &state;
            if (!core::truthy(state) || !value) {
                input.add_attr(name, ControlKind::None);
                continue;
            }
            // A state that is no record holds no usable value, whatever it is.
            const auto number = state.is_object() ? core::saturating_int(*value) : std::nullopt;
            if (!number) {
                input.add_attr(name, ControlKind::Unusable, shown(*value));
                continue;
            }
            input.set_value(input.add_attr(name), *number);
        }
    }
    return input;
}

// ---- ownership, attenuation, show mode -------------------------------------------------------------

FixtureOwnershipInput FixtureOwnershipInput::from_json(const core::Json& record) {
    FixtureOwnershipInput input;
    if (!record.is_object()) return input;
    // The comparison is exact, so "Idle", null or a number counts as owned too.
    for (const auto& [id, state] : record.as_object())
        input.owned.emplace_back(id, !(state.is_string() && state.as_string() == "idle"));
    return input;
}

MaskAttenuationInput MaskAttenuationInput::from_json(const core::Json& record) {
    MaskAttenuationInput input;
    if (!record.is_object()) return input;
    for (const auto& [id, value] : record.as_object()) {
        Entry& entry = input.entries.emplace_back();
        entry.fixture_id = id;
        // Only numbers and booleans reach loose_float, whose result is dereferenced unchecked; a
        // text such as "0.5" is kept as unusable. No range is enforced here.
        if (value.is_number() || value.is_bool())
            entry.attenuation = *core::loose_float(value);
        else
            entry.unusable_text = shown(value);
    }
    return input;
}

// Matters for names put into the public set directly, as from_json inserts them already trimmed
// and lower-cased.
std::vector<std::string> ShowModeInput::validate() const {
    std::vector<std::string> problems;
    for (const std::string& name : allowed_attrs) {
        // An empty name equals its own trimmed form and would pass the second test, so it is
        // caught first.
        if (name.empty())
            problems.push_back("an allowed attribute has no name");
        else if (core::trimmed_lower(name) != name)
            problems.push_back("allowed attribute '" + name + "' is not a trimmed lower-case name");
    }
    return problems;
}

namespace {

// A name added here also needs its own case in from_json, which maps every choice but "merge" to
// Standalone.
constexpr std::string_view SHOW_MODES[] = {"standalone", "merge"};

// The allowed attribute an element names, or why it names none.
std::optional<std::string> allowed_attr(const core::Json& element, std::string& why) {
    const std::optional<std::string> text = core::read_text(element, why);
    if (!text) return std::nullopt;
    // Normalised before the lookup, so case and outer spaces in the file do not matter.
    std::string name = core::trimmed_lower(*text);
    const std::vector<std::string_view> candidates = core::attrs_with_role(core::AttrRole::ShowModeCandidate);
    if (std::find(candidates.begin(), candidates.end(), name) == candidates.end()) {
        why = "not an attribute show mode can let through";
        return std::nullopt;
    }
    return name;
}

}  // namespace

ShowModeInput ShowModeInput::from_json(const core::Json& section, core::EntryProblems* problems) {
    ShowModeInput input;
    const auto note = [&](std::string entry, const core::Json& value, std::string why) {
        if (problems) problems->push_back({std::move(entry), core::printed_value(value), std::move(why)});
    };
    // Null counts as a section left out and is not noted as a problem, unlike any other wrong
    // shape.
    if (section.is_null()) return input;
    if (!section.is_object()) {
        note("", section, core::WHY_NOT_A_RECORD);
        return input;
    }
    std::string why;
    if (const core::Json* enabled = section.find("enabled")) {
        if (const std::optional<bool> flag = core::read_flag(*enabled, why))
            input.enabled = *flag;
        else
            note("enabled", *enabled, why);
    }
    if (const core::Json* mode = section.find("mode")) {
        if (const std::optional<std::string> name = core::read_choice(*mode, SHOW_MODES, why))
            input.mode = *name == "merge" ? Mode::Merge : Mode::Standalone;
        else
            note("mode", *mode, why);
    }
    const core::Json* allowed = section.find("allowed_attrs");
    if (allowed == nullptr) return input;
    if (!allowed->is_array()) {
        note("allowed_attrs", *allowed, core::WHY_NOT_A_LIST);
        return input;
    }
    const core::JsonArray& names = allowed->as_array();
    // The index counts refused elements too, so a noted problem points at the element's real place
    // in the list. A refused element costs only itself, and a repeated name vanishes in the set
    // without a note.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (std::optional<std::string> name = allowed_attr(names[i], why))
            input.allowed_attrs.insert(std::move(*name));
        else
            note(fmt::format("allowed_attrs[{}]", i), names[i], why);
    }
    return input;
}

std::vector<std::string> ShowModeInput::allowed_in_order(const core::Json& section) {
    std::vector<std::string> names;
    const core::Json* allowed = section.is_object() ? section.find("allowed_attrs") : nullptr;
    if (allowed == nullptr || !allowed->is_array()) return names;
    std::string why;
    for (const core::Json& element : allowed->as_array()) {
        std::optional<std::string> name = allowed_attr(element, why);
        // Compared after trimming and lower-casing, so two spellings of one name give one entry,
        // at the place of the first. A vector is used because a set would sort the names.
        if (name && std::find(names.begin(), names.end(), *name) == names.end())
            names.push_back(std::move(*name));
    }
    return names;
}

}  // namespace spotwright::dmx::engine
