// The patch planner: the patch resolved against the fixture catalog, prepared when the patch or the
// catalog changes so a frame build does no lookups by name. The controls, ownership, attenuation and
// the show mode's allowed set each refresh their part of the plan. The plan is a pure function of
// these inputs; beside it the planner keeps what each planned attribute last output.
//
// Engine thread only; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "dmx/engine/engine_inputs.h"

namespace spotwright::dmx::engine {

// Fixture type id -> fixture definition record in dictionary form.
using FixtureCatalog = std::map<std::string, core::Json>;

// The clamped logical values last output for one fixture, attribute name -> value, in the order the
// attributes were first recorded.
class LogicalRecord {
public:
    const int* find(std::string_view name) const;
    // Index of the entry for name, appended with value 0 when absent.
    std::size_t slot_of(std::string_view name);
    void set_at(std::size_t slot, int value) { _entries[slot].second = value; }
    const std::vector<std::pair<std::string, int>>& entries() const { return _entries; }
    bool empty() const { return _entries.empty(); }
    core::JsonObject to_object() const;

private:
    std::vector<std::pair<std::string, int>> _entries;
};

class PatchPlanner {
    // What a planned attribute last output, and the build that output it (0: nothing since the
    // records were brought up to date). Builds write here rather than into the scattered records.
    struct LastOutput {
        int value = 0;
        std::uint32_t build = 0;
    };

public:
    // What a build reads of an attribute, four to a cache line; the rest lies apart in a
    // PlannedAttrDetail of the same index.
    struct PlannedAttr {
        // Frame indexes, -1 where there is none or it lies outside every frame.
        std::int32_t coarse_idx = -1;
        std::int32_t fine_idx = -1;
        std::int32_t max_val = 255;
        bool has_coarse = false;
        bool has_fine = false;
        bool is_intensity = false;
        bool allowed = false;  // in the show-mode allowed set
    };
    struct PlannedAttrDetail {
        std::string name;              // normalised
        std::string bad_control_text;  // set exactly while its ControlSlot is not usable
    };
    // A planned attribute's control value, kept apart from the plan in one small block: new values
    // land here without touching the planned attributes' scattered lines.
    struct ControlSlot {
        int logical = 0;  // clamped control value
        int max_val = 255;
        // False exactly while the attribute's bad_control_text says why (the value is no number).
        bool usable = true;
    };
    enum class PlanStatus : std::uint8_t { Ready, UnusableField, UnknownType, NoMode };
    enum class ControlsStatus : std::uint8_t { Usable, UnusableRecord, UnusableAttrs };
    // What every build reads of a fixture comes first, within one cache line; its texts after it.
    struct alignas(64) PlannedFixture {
        std::int64_t start_ch = 0;
        double attenuation = 0.0;
        int universe = 1;
        std::uint32_t attr_begin = 0;
        std::uint32_t attr_end = 0;
        PlanStatus status = PlanStatus::Ready;
        ControlsStatus controls = ControlsStatus::Usable;
        bool has_universe = false;
        bool idle = true;
        bool has_attenuation = false;
        bool attenuation_usable = true;
        std::string fixture_id;
        std::string type_id;
        std::string mode_name;
        std::string unusable_field;  // with its value, when status is UnusableField
        std::string unusable_value;
        std::string unusable_controls_value;
        std::string unusable_attenuation_value;
    };

    explicit PatchPlanner(FixtureCatalog catalog = {});

    // The inputs. The patch and the catalog plan everything anew; a patch also drops the last
    // outputs of the fixtures it no longer patches.
    void set_catalog(FixtureCatalog catalog);
    void set_patch(PatchPlan patch);
    // Returns true when the controls bring a new layout (each attribute's control is found anew),
    // false when they are new values of the layout held (only the values are taken). A copy of the
    // input last handed over keeps its layout.
    bool set_controls(const FixtureControlsInput& controls);
    bool set_controls(FixtureControlsInput&& controls);
    void set_ownership(FixtureOwnershipInput ownership);
    void set_attenuation(MaskAttenuationInput attenuation);
    void set_allowed(const std::set<std::string>& allowed);

    const FixtureCatalog& catalog() const { return _catalog; }
    const PatchPlan& patch() const { return _patch; }
    // Every fixture id the patch's records name (the empty one too).
    const std::set<std::string>& patched_ids() const { return _patched_ids; }
    // Each patched fixture id (not the empty one) -> its local universe; a later entry of an id wins,
    // an entry whose universe is no integer drops the id.
    const std::map<std::string, int>& fixture_universes() const { return _fixture_universes; }
    // The fixture's local universe as a set: empty or with one member.
    std::set<int> universe_of(std::string_view fx_id) const;
    // The local universes of the patched fixtures that the controls name.
    const std::set<int>& controls_universes() const { return _controls_universes; }

    // The plan, in patch order, its attributes by index, and their details at the same index.
    const std::vector<PlannedFixture>& fixtures() const { return _fixtures; }
    const std::vector<PlannedAttr>& attrs() const { return _attrs; }
    const std::vector<PlannedAttrDetail>& details() const { return _details; }
    const std::vector<ControlSlot>& control_slots() const { return _control_slots; }

    // Last outputs. A build starts with start_build and records through what it returns every
    // attribute it outputs (valid until the plan changes); the records are brought up to date when read.
    class BuildRecord {
    public:
        void operator()(std::uint32_t attr, int logical) const { _outputs[attr] = {logical, _build}; }

    private:
        friend class PatchPlanner;
        BuildRecord(LastOutput* outputs, std::uint32_t build) : _outputs(outputs), _build(build) {}
        LastOutput* _outputs;
        std::uint32_t _build;
    };
    BuildRecord start_build() {
        if (_last_output_build == UINT32_MAX) _write_last_outputs();
        ++_last_output_build;
        _last_outputs_pending = true;
        return {_last_outputs.data(), _last_output_build};
    }
    // The values last output for the fixture (before mask attenuation); null when there are none.
    const LogicalRecord* last_output(std::string_view fx_id) const;

private:
    // The planned attributes that read a number of the controls, with its index there.
    struct ControlRead {
        std::uint32_t attr;
        std::uint32_t value;
    };

    void _plan_patch();
    void _plan_controls();  // finds each attribute's control, then takes the values
    void _take_control_values();
    void _plan_ownership();
    void _plan_attenuation();
    void _plan_allowed();
    // Writes what the builds output since the last time into the records, in the order it was
    // output. Everything that reads or prunes the records, or plans anew, calls it first.
    void _write_last_outputs() const;

    FixtureCatalog _catalog;
    PatchPlan _patch;
    FixtureControlsInput _controls;
    FixtureOwnershipInput _ownership;
    MaskAttenuationInput _attenuation;
    std::set<std::string> _allowed;

    std::set<std::string> _patched_ids;
    std::map<std::string, int> _fixture_universes;
    std::vector<PlannedFixture> _fixtures;
    std::vector<PlannedAttr> _attrs;
    std::vector<PlannedAttrDetail> _details;        // by planned attribute
    std::vector<ControlSlot> _control_slots;        // by planned attribute
    mutable std::vector<LastOutput> _last_outputs;  // by planned attribute
    mutable std::uint32_t _last_output_build = 0;   // the build writing _last_outputs; 0 before one
    mutable bool _last_outputs_pending = false;
    // Up to date only after _write_last_outputs; keyed by the fixture id's text.
    mutable std::unordered_map<std::string, LogicalRecord> _last_logical_output;
    // Planned fixtures by id: the first one with that id, and from each the next one with the same id.
    std::unordered_map<std::string, std::uint32_t> _planned_by_id;
    std::vector<std::uint32_t> _next_same_id;
    std::vector<ControlRead> _control_reads;
    std::uint64_t _controls_layout = 0;  // the controls' layout id as planned
    // By planned fixture: the local universe of its id in _fixture_universes, NO_UNIVERSE when none.
    static constexpr int NO_UNIVERSE = INT32_MIN;
    std::vector<int> _id_universes;
    // Scratch of _plan_controls: which planned fixtures took an entry, and the entries' universes.
    std::vector<bool> _controls_taken;
    std::vector<int> _controls_universe_list;
    std::set<int> _controls_universes;
};

}  // namespace spotwright::dmx::engine
