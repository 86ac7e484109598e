/*
 * Flattens the patch into arrays of fixtures and attributes, so that a build finds everything by
 * index. Attributes, details, control slots and last outputs share one index, and each fixture
 * owns a contiguous range of it. A change of patch or catalog rebuilds these arrays and then lays
 * the stored controls, ownership, attenuation and allowed names over them; a change of one of
 * those four reruns just its own step. Builds leave their values in the last-output array, and
 * these have to be moved into the records by fixture id before the arrays are cleared, because an
 * index means nothing in the next plan.
 */
#include "dmx/engine/patch_planner.h"

#include <algorithm>
#include <climits>

#include "core/fixtures/fixture_catalog.h"
#include "core/loose_values.h"
#include "core/trimmed_text.h"
#include "dmx/engine/transport.h"

namespace spotwright::dmx::engine {

namespace {

// Offsets and channels far outside a universe are kept far outside without overflowing.
constexpr std::int64_t INDEX_LIMIT = std::int64_t{1} << 40;
constexpr std::uint32_t NO_FIXTURE = UINT32_MAX;  // the end of a chain of fixtures with one id

// With both operands held to 2^40, the sum of a start channel and an attribute offset stays near
// 2^41 at most, well inside 64 bits.
std::int64_t limit(std::int64_t value) {
    return std::clamp(value, -INDEX_LIMIT, INDEX_LIMIT);
}

// A channel's index in its frame, -1 outside it.
std::int32_t frame_index(std::int64_t index) {
    return index >= 0 && index < static_cast<std::int64_t>(DMX_FRAME_SIZE) ? static_cast<std::int32_t>(index)
                                                                           : -1;
}

// The comparison is made in 64 bits and narrowed afterwards, so a huge value cannot wrap into
// range: with a maximum of 65535, 70000 gives 65535 and -5 gives 0.
int clamp_logical(std::int64_t value, int max_val) {
    return static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(max_val, value)));
}

// Entries by their id, the first of an id counting.
template <typename Entries, typename IdOf>
auto index_by_id(const Entries& entries, IdOf id_of) {
    // Keys are views into the entries and values point at them, so the index may be used only
    // while the container lives unchanged. emplace leaves an existing key alone, which is how the
    // first entry wins.
    std::unordered_map<std::string_view, const typename Entries::value_type*> index;
    index.reserve(entries.size());
    for (const auto& entry : entries) index.emplace(id_of(entry), &entry);
    return index;
}

}  // namespace

// ---- LogicalRecord ---------------------------------------------------------------------------------

const int* LogicalRecord::find(std::string_view name) const {
    for (const auto& [key, value] : _entries) {
        if (key == name) return &value;
    }
    return nullptr;
}

// Entries are only ever appended, so a slot stays right as the record grows, whereas a pointer
// from find can dangle after an append.
std::size_t LogicalRecord::slot_of(std::string_view name) {
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].first == name) return i;
    }
    _entries.emplace_back(std::string(name), 0);
    return _entries.size() - 1;
}

core::JsonObject LogicalRecord::to_object() const {
    core::JsonObject result;
    for (const auto& [key, value] : _entries) result.set(key, value);
    return result;
}

// ---- inputs ----------------------------------------------------------------------------------------

PatchPlanner::PatchPlanner(FixtureCatalog catalog) : _catalog(std::move(catalog)) {}

void PatchPlanner::set_catalog(FixtureCatalog catalog) {
    _catalog = std::move(catalog);
    _plan_patch();
}

void PatchPlanner::set_patch(PatchPlan patch) {
    // Left to _plan_patch, this write would come after the pruning and create records again for
    // fixtures that have just been dropped.
    _write_last_outputs();  // before the records are pruned
    _patch = std::move(patch);

    _fixture_universes.clear();
    _patched_ids.clear();
    for (const PatchedFixture& entry : _patch.fixtures) {
        _patched_ids.insert(entry.fixture_id);
        if (entry.fixture_id.empty()) continue;
        _fixture_universes[entry.fixture_id] = static_cast<int>(entry.patch_universe);
    }
    std::erase_if(_last_logical_output, [&](const auto& item) { return !_patched_ids.count(item.first); });
    _plan_patch();
}

bool PatchPlanner::set_controls(const FixtureControlsInput& controls) {
    // The tracking side hands over the same fixtures and attributes on every move, only with new
    // values: those are all that is taken then.
    const bool relaid = controls.layout_id() != _controls_layout;
    if (relaid) {
        _controls = controls;
        _plan_controls();
    } else {
        // The plan's read indexes stay valid because the layout is the same. The copy needs the
        // held values to be at least as many as the incoming ones, which rests on equal layout ids
        // meaning equally many values.
        std::copy(controls.values().begin(), controls.values().end(), _controls.values().begin());
        _take_control_values();
    }
    return relaid;
}

bool PatchPlanner::set_controls(FixtureControlsInput&& controls) {
    const bool relaid = controls.layout_id() != _controls_layout;
    _controls = std::move(controls);
    if (relaid) {
        _plan_controls();
    } else {
        _take_control_values();
    }
    return relaid;
}

void PatchPlanner::set_ownership(FixtureOwnershipInput ownership) {
    _ownership = std::move(ownership);
    _plan_ownership();
}

void PatchPlanner::set_attenuation(MaskAttenuationInput attenuation) {
    _attenuation = std::move(attenuation);
    _plan_attenuation();
}

void PatchPlanner::set_allowed(const std::set<std::string>& allowed) {
    _allowed = allowed;
    _plan_allowed();
}

std::set<int> PatchPlanner::universe_of(std::string_view fx_id) const {
    const auto found = _fixture_universes.find(std::string(fx_id));
    if (found == _fixture_universes.end()) return {};
    return {found->second};
}

// ---- the plan --------------------------------------------------------------------------------------

void PatchPlanner::_plan_patch() {
    _write_last_outputs();  // they name the old plan's attributes
    _fixtures.clear();
    _attrs.clear();
    _details.clear();
    _planned_by_id.clear();
    _next_same_id.clear();
    _fixtures.reserve(_patch.fixtures.size());

    for (const PatchedFixture& entry : _patch.fixtures) {
        PlannedFixture& fx = _fixtures.emplace_back();
        // Begin and end start out equal, so a fixture left early by one of the continues below has
        // an empty range and loops over its attributes do nothing.
        fx.attr_begin = fx.attr_end = static_cast<std::uint32_t>(_attrs.size());
        fx.fixture_id = entry.fixture_id;
        fx.type_id = entry.fixture_type_id;
        fx.mode_name = entry.mode_name;
        fx.has_universe = true;
        fx.universe = static_cast<int>(entry.patch_universe);
        // Patch channels and attribute offsets both count from 1. Patch channel 101 gives start
        // 100, and a coarse offset of 2 then gives index 100 + 2 - 1 = 101, which is channel 102.
        fx.start_ch = limit(entry.patch_channel) - 1;

        const auto found = _catalog.find(fx.type_id);
        // A type whose catalog entry is falsy counts as missing, just like one with no entry; a
        // truthy entry that is no object is reported with its value instead.
        if (found == _catalog.end() || !core::truthy(found->second)) {
            fx.status = PlanStatus::UnknownType;
            continue;
        }
        const core::Json& type_entry = found->second;
        if (!type_entry.is_object()) {
            fx.status = PlanStatus::UnusableField;
            fx.unusable_field = "fixture type entry";
            fx.unusable_value = core::dump_json(type_entry);
            continue;
        }

        const core::Json* mode = core::fixture_catalog::select_mode(type_entry, fx.mode_name);
        if (!mode || mode->as_object().empty()) {
            fx.status = PlanStatus::NoMode;
            continue;
        }

        // A mode with content but no attribute list leaves the fixture Ready with an empty range.
        if (const core::Json* attributes = mode->find("attributes"); attributes && attributes->is_array()) {
            for (const core::Json& attribute : attributes->as_array()) {
                if (!attribute.is_object()) continue;
                const core::Json* attr_value = attribute.find("attr");
                // Names are stored trimmed and in lower case, and later compared exactly, so a
                // control or an allowed name matches only if it is in that form too.
                std::string name =
                    core::trimmed_lower(attr_value ? core::display_text(*attr_value) : std::string());
                if (name.empty()) continue;
                // The attribute and its detail must be appended together, since they are paired by
                // index alone. The intensity test comes first because the name is moved away on
                // the next line.
                PlannedAttr& attr = _attrs.emplace_back();
                attr.is_intensity = name == "intensity";
                _details.emplace_back().name = std::move(name);
                const core::Json* coarse = attribute.find("coarse");
                const core::Json* fine = attribute.find("fine");
                attr.has_coarse = coarse && coarse->is_int();
                attr.has_fine = fine && fine->is_int();
                // A fine offset makes the attribute 16-bit even when its channel falls outside the
                // frame: has_fine says that the mode defines it, while an index of -1 says that
                // there is nowhere to write it.
                attr.max_val = attr.has_fine ? 65535 : 255;
                if (attr.has_coarse) attr.coarse_idx = frame_index(fx.start_ch + limit(coarse->as_int()) - 1);
                if (attr.has_fine) attr.fine_idx = frame_index(fx.start_ch + limit(fine->as_int()) - 1);
            }
        }
        fx.attr_end = static_cast<std::uint32_t>(_attrs.size());
    }
    // These two arrays are sized only once all attributes are known. The assignment can move the
    // last outputs, so a BuildRecord from before it must no longer be used.
    _control_slots.assign(_attrs.size(), ControlSlot{});
    _last_outputs.assign(_attrs.size(), LastOutput{});
    for (std::size_t i = 0; i < _attrs.size(); ++i) _control_slots[i].max_val = _attrs[i].max_val;

    // Fixtures that share an id all get the universe of the last patch entry with that id here,
    // while each one's own universe field keeps the value of its own entry.
    _id_universes.assign(_fixtures.size(), NO_UNIVERSE);
    for (std::size_t i = 0; i < _fixtures.size(); ++i) {
        const auto found = _fixture_universes.find(_fixtures[i].fixture_id);
        if (found != _fixture_universes.end()) _id_universes[i] = found->second;
    }
    _next_same_id.assign(_fixtures.size(), NO_FIXTURE);
    // The last fixture so far of each id, so that a chain grows without being walked. For ids A,
    // B, A, A the first A is 0, its next is 2, then 3, then NO_FIXTURE. The keys are views of the
    // map's own keys, which stay put when it rehashes.
    std::unordered_map<std::string_view, std::uint32_t> tail;
    for (std::uint32_t i = 0; i < _fixtures.size(); ++i) {
        PlannedFixture& fx = _fixtures[i];
        auto [first, inserted] = _planned_by_id.try_emplace(fx.fixture_id, i);
        auto [end, fresh] = tail.try_emplace(first->first, i);
        if (!fresh) {
            _next_same_id[end->second] = i;
            end->second = i;
        }
    }
    // The new fixtures and attributes hold only defaults, so every stored input has to be applied
    // again.
    _plan_controls();
    _plan_ownership();
    _plan_attenuation();
    _plan_allowed();
}

void PatchPlanner::_plan_controls() {
    _controls_layout = _controls.layout_id();
    _control_reads.clear();
    for (PlannedFixture& fx : _fixtures) fx.controls = ControlsStatus::Usable;
    for (std::size_t i = 0; i < _attrs.size(); ++i) {
        // An attribute for which the controls have no number keeps this 0, and stays usable unless
        // its control is marked unusable below.
        _control_slots[i] = ControlSlot{0, _attrs[i].max_val, true};
        _details[i].bad_control_text.clear();
    }
    // Each planned fixture takes the first entry of its id; each of its attributes the first
    // attribute of that name in the entry. The local universes of the fixtures the controls name
    // come with them.
    const std::vector<FixtureControlsInput::Attr>& attrs = _controls.attrs();
    std::vector<bool>& taken = _controls_taken;
    taken.assign(_fixtures.size(), false);
    _controls_universe_list.clear();
    for (const FixtureControlsInput::Fixture& entry : _controls.fixtures()) {
        const auto found = _planned_by_id.find(entry.id);
        // Testing the first fixture of the chain is enough, because the loop below takes the whole
        // chain at once. A later entry with the same id is therefore skipped, even when the first
        // was unusable.
        if (found == _planned_by_id.end() || taken[found->second]) continue;
        if (_id_universes[found->second] != NO_UNIVERSE)
            _controls_universe_list.push_back(_id_universes[found->second]);
        for (std::uint32_t f = found->second; f != NO_FIXTURE; f = _next_same_id[f]) {
            taken[f] = true;
            PlannedFixture& fx = _fixtures[f];
            if (entry.status != FixtureControlsInput::EntryStatus::Usable) {
                fx.controls = entry.status == FixtureControlsInput::EntryStatus::UnusableRecord
                                  ? ControlsStatus::UnusableRecord
                                  : ControlsStatus::UnusableAttrs;
                fx.unusable_controls_value = entry.unusable_text;
                continue;
            }
            for (std::uint32_t i = fx.attr_begin; i < fx.attr_end; ++i) {
                const std::string& name = _details[i].name;
                for (std::uint32_t a = entry.attr_begin; a < entry.attr_end; ++a) {
                    if (attrs[a].name != name) continue;
                    if (attrs[a].kind == ControlKind::Number) {
                        // The index of a control attribute is also the index of its number in
                        // values(), so fresh values can be fetched later without comparing names.
                        _control_reads.push_back({i, a});
                    } else if (attrs[a].kind == ControlKind::Unusable) {
                        _control_slots[i].usable = false;
                        _details[i].bad_control_text = attrs[a].unusable_text;
                    }
                    // The first attribute of the name decides whatever its kind; a later one with
                    // the same name is not tried.
                    break;
                }
            }
        }
    }
    // unique drops only neighbouring duplicates, hence the sort: 3, 1, 3 becomes 1, 3, 3 and then
    // 1, 3.
    std::sort(_controls_universe_list.begin(), _controls_universe_list.end());
    _controls_universes =
        std::set<int>(_controls_universe_list.begin(),
                      std::unique(_controls_universe_list.begin(), _controls_universe_list.end()));
    _take_control_values();
}

void PatchPlanner::_take_control_values() {
    const std::span<const std::int64_t> values = _controls.values();
    // Only attributes with a number are visited; the other slots keep what _plan_controls gave
    // them. Clamping uses the slot's own maximum, so the planned attributes are not read.
    for (const ControlRead& read : _control_reads) {
        ControlSlot& slot = _control_slots[read.attr];
        slot.logical = clamp_logical(values[read.value], slot.max_val);
    }
}

void PatchPlanner::_plan_ownership() {
    const auto index =
        index_by_id(_ownership.owned, [](const auto& entry) -> std::string_view { return entry.first; });
    for (PlannedFixture& fx : _fixtures) {
        const auto found = index.find(fx.fixture_id);
        // A fixture is idle both when ownership does not mention it and when its entry says false.
        fx.idle = found == index.end() || !found->second->second;
    }
}

void PatchPlanner::_plan_attenuation() {
    const auto index = index_by_id(_attenuation.entries, [](const MaskAttenuationInput::Entry& entry) {
        return std::string_view(entry.fixture_id);
    });
    for (PlannedFixture& fx : _fixtures) {
        const auto found = index.find(fx.fixture_id);
        // The fields are reset on each run because the same planned fixtures are used again when
        // only the attenuation changes. No entry, a usable number and an unusable value remain
        // three distinct cases.
        fx.has_attenuation = found != index.end();
        fx.attenuation_usable = true;
        fx.attenuation = 0.0;
        if (!fx.has_attenuation) continue;
        const MaskAttenuationInput::Entry& entry = *found->second;
        if (entry.unusable_text.empty()) {
            fx.attenuation = entry.attenuation;
        } else {
            fx.attenuation_usable = false;
            fx.unusable_attenuation_value = entry.unusable_text;
        }
    }
}

void PatchPlanner::_plan_allowed() {
    for (std::size_t i = 0; i < _attrs.size(); ++i) _attrs[i].allowed = _allowed.count(_details[i].name) != 0;
}

// ---- last outputs ----------------------------------------------------------------------------------

void PatchPlanner::_write_last_outputs() const {
    if (!_last_outputs_pending) return;
    _last_outputs_pending = false;
    // Builds go through the plan in order, so (build, attribute) is the order the values came out
    // in: a fixture patched twice, or a name repeated in a mode, ends with the one output last.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> written;  // ((build << 32) | attr, fixture)
    for (std::uint32_t f = 0; f < _fixtures.size(); ++f) {
        const PlannedFixture& fx = _fixtures[f];
        for (std::uint32_t i = fx.attr_begin; i < fx.attr_end; ++i) {
            // Each attribute holds just its newest value, so several builds between two writes
            // leave one value to record. Build 0 marks an attribute with nothing new, whose record
            // must keep its older value.
            if (_last_outputs[i].build == 0) continue;
            written.emplace_back((std::uint64_t{_last_outputs[i].build} << 32) | i, f);
        }
    }
    // The build sits in the high 32 bits, so build 2, attribute 5 sorts before build 3, attribute
    // 1, and the later build overwrites the earlier one in a shared record.
    std::sort(written.begin(), written.end());
    for (const auto& [key, f] : written) {
        const auto i = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
        LogicalRecord& record = _last_logical_output[_fixtures[f].fixture_id];
        record.set_at(record.slot_of(_details[i].name), _last_outputs[i].value);
        _last_outputs[i].build = 0;
    }
    // Numbering can start again from 0 only because every mark has just been cleared; a leftover
    // high mark would sort after newer builds and win over them.
    _last_output_build = 0;
}

// Pending values are written first, so a read between builds sees the latest output. The pointer
// leads into the stored record and ends when a new patch drops the fixture.
const LogicalRecord* PatchPlanner::last_output(std::string_view fx_id) const {
    _write_last_outputs();
    const auto found = _last_logical_output.find(std::string(fx_id));
    return found == _last_logical_output.end() || found->second.empty() ? nullptr : &found->second;
}

}  // namespace spotwright::dmx::engine
