// The DMX engine's inputs as typed values: the patch plan, the fixture controls (by index), the
// fixtures' ownership, the mask attenuation and the show mode. Each is read once from its project
// section where the section enters (from_json, lenient as the project file is: a value that cannot be
// used is kept with its printed form, so the engine can skip it and say why), or built directly by
// the code that owns the values. The engine reads nothing else.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entry_values.h"
#include "core/json.h"

namespace spotwright::dmx::engine {

// One fixture of the patch section's "fixtures" list, as dmx/engine/patch_section.h reads it.
struct PatchedFixture {
    std::string fixture_id;
    std::string fixture_type_id;
    std::string mode_name = "Default";
    std::int64_t patch_universe = 1;  // local, from 1
    std::int64_t patch_channel = 1;   // the fixture's first slot, 1 to 512
};

// The patch section: the fixtures in list order (an id may repeat).
struct PatchPlan {
    std::vector<PatchedFixture> fixtures;

    // The fixtures the section places as dmx/engine/patch_section.h reads it: an entry it cannot
    // place is no fixture of the plan, and a section of the wrong shape places nothing.
    static PatchPlan from_json(const core::Json& section);
};

// What an attribute of FixtureControlsInput holds.
enum class ControlKind : std::uint8_t {
    Number,    // the value at the attribute's index
    None,      // no value: the attribute outputs 0
    Unusable,  // a value that is no number: the attribute is skipped, with a warning
};

// The fixture controls: fixtures (by id, in order) each with its attributes (by name), and one value
// per attribute, by the attribute's index. The fixtures and attributes are the layout; writing
// values by index keeps it, and the engine then takes only the values. Anything that changes the
// layout gives it a new layout_id().
class FixtureControlsInput {
public:
    enum class EntryStatus : std::uint8_t {
        Usable,
        UnusableRecord,  // the fixture's entry is no record
        UnusableAttrs,   // its "attrs" is no record
    };
    struct Fixture {
        std::string id;
        EntryStatus status = EntryStatus::Usable;
        std::string unusable_text;  // the printed entry or attrs, when not usable
        std::uint32_t attr_begin = 0;
        std::uint32_t attr_end = 0;
    };
    struct Attr {
        std::string name;
        ControlKind kind = ControlKind::Number;
        std::string unusable_text;  // the printed value, when kind is Unusable
    };

    FixtureControlsInput() = default;
    // A copy has the same layout, and so the same layout id.
    FixtureControlsInput(const FixtureControlsInput& other);
    FixtureControlsInput& operator=(const FixtureControlsInput& other);
    FixtureControlsInput(FixtureControlsInput&& other) noexcept;
    FixtureControlsInput& operator=(FixtureControlsInput&& other) noexcept;

    // Building the layout (each call makes a new layout).
    void clear();
    // Appends a fixture; its attributes are the ones added until the next fixture.
    void add_fixture(std::string_view id, EntryStatus status = EntryStatus::Usable,
                     std::string unusable_text = {});
    // Appends an attribute to the last fixture (there must be one) with value 0; returns its index.
    std::uint32_t add_attr(std::string_view name, ControlKind kind = ControlKind::Number,
                           std::string unusable_text = {});

    // Values by attribute index; only those of Number attributes are read.
    void set_value(std::uint32_t index, std::int64_t value) { _values[index] = value; }
    std::span<std::int64_t> values() { return _values; }
    std::span<const std::int64_t> values() const { return _values; }

    const std::vector<Fixture>& fixtures() const { return _fixtures; }
    const std::vector<Attr>& attrs() const { return _attrs; }
    bool empty() const { return _fixtures.empty(); }
    // Never 0; equal for two inputs exactly when one is a copy of the other's layout.
    std::uint64_t layout_id() const;

    // The "fixture_controls" record of the tracking section: {id: {"attrs": {name: {"value": v}}}}.
    // A value converts as a saturating integer; an entry or state that is not truthy holds nothing.
    static FixtureControlsInput from_json(const core::Json& record);

private:
    void _new_layout() { _layout_id.store(0, std::memory_order_relaxed); }

    std::vector<Fixture> _fixtures;
    std::vector<Attr> _attrs;
    std::vector<std::int64_t> _values;
    mutable std::atomic<std::uint64_t> _layout_id{0};  // 0: to be given out
};

// Who owns each fixture's output: owned fixtures are the program's, the others the console's.
struct FixtureOwnershipInput {
    std::vector<std::pair<std::string, bool>> owned;  // fixture id -> owned; absent ids are idle

    // The ownership record {id: "idle" | "tracked" | ...}: every state but the text "idle" owns.
    static FixtureOwnershipInput from_json(const core::Json& record);
};

// The intensity mask's attenuation per fixture, 0.0 none .. 1.0 blackout.
struct MaskAttenuationInput {
    struct Entry {
        std::string fixture_id;
        double attenuation = 0.0;
        // Empty when usable; otherwise the printed value, which is no number (intensity is skipped).
        std::string unusable_text;
    };
    std::vector<Entry> entries;  // the first entry of an id counts

    // The "mask_attenuation" record {id: number}; a boolean counts as 0 or 1.
    static MaskAttenuationInput from_json(const core::Json& record);
};

// The show mode: off, standalone (the program's output only) or merge (the console's DMX passed
// through, the allowed attributes replaced).
struct ShowModeInput {
    enum class Mode : std::uint8_t { Standalone, Merge };
    bool enabled = false;
    Mode mode = Mode::Standalone;
    // The attributes the program controls in show mode: trimmed, lower-case names.
    std::set<std::string> allowed_attrs;

    // Show mode on in merge: the console's DMX passes through.
    bool merging() const { return enabled && mode == Mode::Merge; }

    // What makes this input unusable, one text per problem; empty when it is usable.
    std::vector<std::string> validate() const;

    // The mode's name in the section: "standalone" or "merge".
    const char* mode_name() const { return mode == Mode::Merge ? "merge" : "standalone"; }

    // The show_mode section {enabled, mode, allowed_attrs}, read once by the rules show mode runs by
    // for the engine, the switches, the Network page and the check of an opened file: enabled true
    // or false (1 or 0), mode exactly "standalone" or "merge", allowed_attrs a list of texts, each
    // trimmed and lower-cased, that name an attribute show mode can let through
    // (core::AttrRole::ShowModeCandidate). A key missing takes its default (off, standalone, none); a
    // value it cannot take is read as missing, so that a spoiled value never turns show mode on or
    // merges, and is named in `problems` when given: the key ("enabled", "allowed_attrs[2]"), its
    // value and why; a section that is no record is read as empty and named with an empty entry.
    static ShowModeInput from_json(const core::Json& section, core::EntryProblems* problems = nullptr);
    // The allowed attributes of the section as it lists them, once each: those from_json takes.
    static std::vector<std::string> allowed_in_order(const core::Json& section);
};

}  // namespace spotwright::dmx::engine
