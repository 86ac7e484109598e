// DmxEngine: the frame builder. The patch is resolved against the catalog once per patch or catalog
// change (the plan); each build then walks the plan and writes bytes into frames kept from build to
// build, so the hot path does no lookups by name and allocates nothing.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/fixture_catalog.h"
#include "core/log.h"
#include "core/loose_values.h"
#include "core/trimmed_text.h"
#include "dmx/engine/dmx_engine.h"

namespace spotwright::dmx::engine {

namespace {

// Turns the patch, the catalog and the controls into bytes per universe. _plan_patch resolves
// patch entries into planned fixtures, each with a range of attributes, and the passes it ends
// with add controls, ownership, attenuation and allowed attributes to that plan. _build_frames
// then chooses what a frame starts from (zeros, the console's bytes or the held channels) and
// writes control or fade values over it. Output values wait in _last_outputs by attribute index,
// so _write_last_outputs has to fold them into records by name before a new plan changes those
// indexes.
auto& LOG = core::log::get_logger("dmx.engine");

// Offsets and channels far outside a universe are kept far outside without overflowing.
constexpr std::int64_t INDEX_LIMIT = std::int64_t{1} << 40;
constexpr std::uint32_t NO_FIXTURE = UINT32_MAX;  // the end of a chain of fixtures with one id

// Two limited values add up to 2^41 at most, far inside 64 bits.
std::int64_t limit(std::int64_t value) {
    return std::clamp(value, -INDEX_LIMIT, INDEX_LIMIT);
}

bool in_frame(std::int64_t index) {
    return index >= 0 && index < static_cast<std::int64_t>(DMX_FRAME_SIZE);
}

// A channel's index in its frame, -1 outside it.
std::int32_t frame_index(std::int64_t index) {
    return in_frame(index) ? static_cast<std::int32_t>(index) : -1;
}

// Clamps in 64 bits before narrowing, so for a maximum of 255 the value 300 becomes 255 and -5
// becomes 0, with no wrapping.
int clamp_logical(std::int64_t value, int max_val) {
    return static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(max_val, value)));
}

std::string shown(const core::Json& value) {
    return core::dump_json(value);
}

// Entries by their id, the first of an id counting.
template <typename Entries, typename IdOf>
auto index_by_id(const Entries& entries, IdOf id_of) {
    // The index holds pointers into the entries, and its keys are views of their ids, so it must
    // not outlive the container or be used after the container changes.
    std::unordered_map<std::string_view, const typename Entries::value_type*> index;
    index.reserve(entries.size());
    for (const auto& entry : entries) index.emplace(id_of(entry), &entry);
    return index;
}

}  // namespace

// ---- the plan --------------------------------------------------------------------------------------

void DmxEngine::_plan_patch() {
    _write_last_outputs();  // they name the old plan's attributes
    // The slots of universes no longer patched go with the old plan; the others come back on first use.
    _frame_slots.clear();
    _frame_slot_index.clear();
    _built_slots.clear();
    _planned_fixtures.clear();
    _planned_attrs.clear();
    _attr_details.clear();
    _planned_by_id.clear();
    _next_same_id.clear();
    _planned_fixtures.reserve(_patch.fixtures.size());

    std::size_t position = 0;
    for (const PatchedFixture& entry : _patch.fixtures) {
        PlannedFixture& fx = _planned_fixtures.emplace_back();
        // Starts as an empty range, so an entry that leaves the loop early has no attributes for
        // later passes to walk.
        fx.attr_begin = fx.attr_end = static_cast<std::uint32_t>(_planned_attrs.size());
        const std::size_t index = position++;
        if (!entry.is_record()) {
            // An entry that is no record has no id to use, so its position stands in: the second
            // entry becomes "#1" in the log.
            fx.fixture_id = "#" + std::to_string(index);
            fx.status = PlanStatus::UnusableField;
            fx.unusable_field = "patch entry";
            fx.unusable_value = entry.unusable_entry;
            continue;
        }
        fx.fixture_id = entry.fixture_id;
        fx.type_id = entry.fixture_type_id;
        fx.mode_name = entry.mode_name;

        const auto& universe = entry.patch_universe;
        // Checked here so that the cast to int below keeps the value exactly.
        if (!universe || *universe < INT32_MIN || *universe > INT32_MAX) {
            fx.status = PlanStatus::UnusableField;
            fx.unusable_field = "patch_universe";
            fx.unusable_value = entry.patch_universe_text;
            continue;
        }
        // Set before the later checks, so a build for certain universes can pass over this fixture
        // even when its channel or type turns out unusable.
        fx.has_universe = true;
        fx.universe = static_cast<int>(*universe);
        // Resolved once here; builds then reach the frame by slot number instead of searching for
        // the universe.
        fx.frame_slot = _frame_slot(fx.universe);

        const auto& channel = entry.patch_channel;
        if (!channel) {
            fx.status = PlanStatus::UnusableField;
            fx.unusable_field = "patch_channel";
            fx.unusable_value = entry.patch_channel_text;
            continue;
        }
        // Channels count from 1 and start_ch from 0. Channel 101 gives 100, so coarse 1 and fine 2
        // land on indexes 100 and 101.
        fx.start_ch = limit(*channel) - 1;

        const auto found = _catalog.find(fx.type_id);
        if (found == _catalog.end() || !truthy(found->second)) {
            fx.status = PlanStatus::UnknownType;
            continue;
        }
        const core::Json& type_entry = found->second;
        if (!type_entry.is_object()) {
            fx.status = PlanStatus::UnusableField;
            fx.unusable_field = "fixture type entry";
            fx.unusable_value = shown(type_entry);
            continue;
        }

        const core::Json* mode = core::fixture_catalog::select_mode(type_entry, fx.mode_name);
        if (!mode || mode->as_object().empty()) {
            fx.status = PlanStatus::NoMode;
            continue;
        }

        if (const core::Json* attributes = mode->find("attributes"); attributes && attributes->is_array()) {
            for (const core::Json& attribute : attributes->as_array()) {
                if (!attribute.is_object()) continue;
                const core::Json* attr_value = attribute.find("attr");
                // Trimmed and lowercased once here, because later comparisons with control names
                // and allowed attributes are exact.
                std::string name =
                    core::trimmed_lower(attr_value ? display_text(*attr_value) : std::string());
                if (name.empty()) continue;
                // _planned_attrs and _attr_details grow together and share their index. The checks
                // that skip an attribute have to stay above both additions.
                PlannedAttr& attr = _planned_attrs.emplace_back();
                attr.is_intensity = name == "intensity";
                _attr_details.emplace_back().name = std::move(name);
                const core::Json* coarse = attribute.find("coarse");
                const core::Json* fine = attribute.find("fine");
                attr.has_coarse = coarse && coarse->is_int();
                attr.has_fine = fine && fine->is_int();
                attr.max_val = attr.has_fine ? 65535 : 255;
                // A channel outside the frame is kept as -1 while has_coarse stays true; the
                // writes test the index again.
                if (attr.has_coarse) attr.coarse_idx = frame_index(fx.start_ch + limit(coarse->as_int()) - 1);
                if (attr.has_fine) attr.fine_idx = frame_index(fx.start_ch + limit(fine->as_int()) - 1);
            }
        }
        fx.attr_end = static_cast<std::uint32_t>(_planned_attrs.size());
    }
    _control_slots.assign(_planned_attrs.size(), ControlSlot{});
    // A build number of 0 means no value is waiting. The pending ones were folded into the records
    // at the top.
    _last_outputs.assign(_planned_attrs.size(), LastOutput{});
    for (std::size_t i = 0; i < _planned_attrs.size(); ++i)
        _control_slots[i].max_val = _planned_attrs[i].max_val;

    _id_universes.assign(_planned_fixtures.size(), NO_UNIVERSE);
    for (std::size_t i = 0; i < _planned_fixtures.size(); ++i) {
        const auto found = _fixture_local_universe_map.find(_planned_fixtures[i].fixture_id);
        if (found != _fixture_local_universe_map.end()) _id_universes[i] = found->second;
    }
    // Entries with one id form a chain in patch order. For an id at positions 0, 2 and 5,
    // _planned_by_id gives 0, then the links lead to 2, to 5 and to NO_FIXTURE.
    _next_same_id.assign(_planned_fixtures.size(), NO_FIXTURE);
    std::unordered_map<std::string_view, std::uint32_t> tail;
    for (std::uint32_t i = 0; i < _planned_fixtures.size(); ++i) {
        PlannedFixture& fx = _planned_fixtures[i];
        auto [first, inserted] = _planned_by_id.try_emplace(fx.fixture_id, i);
        auto [end, fresh] = tail.try_emplace(first->first, i);
        // The tail remembers the last link of an id, so a new entry is appended without walking
        // the chain.
        if (!fresh) {
            _next_same_id[end->second] = i;
            end->second = i;
        }
    }
    // Needs the id chains and _id_universes from above, so it cannot run earlier.
    _plan_controls();
    _plan_ownership();
    _plan_attenuation();
    _plan_allowed();
}

// Matches names once and leaves a list of index pairs in _control_reads, so new values of the same
// layout can be taken by _take_control_values without comparing strings.
void DmxEngine::_plan_controls() {
    _controls_layout = _fixture_controls.layout_id();
    _control_reads.clear();
    for (PlannedFixture& fx : _planned_fixtures) fx.controls = ControlsStatus::Usable;
    for (std::size_t i = 0; i < _planned_attrs.size(); ++i) {
        // An attribute the controls don't name keeps this usable 0, and the build writes that 0
        // like any other value.
        _control_slots[i] = ControlSlot{0, _planned_attrs[i].max_val, true};
        _attr_details[i].bad_control_text.clear();
    }
    // Each planned fixture takes the first entry of its id; each of its attributes the first
    // attribute of that name in the entry.
    // The local universes of the fixtures the controls name come with them.
    const std::vector<FixtureControlsInput::Attr>& attrs = _fixture_controls.attrs();
    std::vector<bool>& taken = _controls_taken;
    taken.assign(_planned_fixtures.size(), false);
    _controls_universe_list.clear();
    for (const FixtureControlsInput::Fixture& entry : _fixture_controls.fixtures()) {
        const auto found = _planned_by_id.find(entry.id);
        // Skips ids that are not patched, and later entries of an id that an earlier entry has
        // already taken.
        if (found == _planned_by_id.end() || taken[found->second]) continue;
        if (_id_universes[found->second] != NO_UNIVERSE)
            _controls_universe_list.push_back(_id_universes[found->second]);
        // A fixture patched more than once gets the same controls at each of its places in the
        // chain.
        for (std::uint32_t f = found->second; f != NO_FIXTURE; f = _next_same_id[f]) {
            taken[f] = true;
            PlannedFixture& fx = _planned_fixtures[f];
            if (entry.status != FixtureControlsInput::EntryStatus::Usable) {
                fx.controls = entry.status == FixtureControlsInput::EntryStatus::UnusableRecord
                                  ? ControlsStatus::UnusableRecord
                                  : ControlsStatus::UnusableAttrs;
                fx.unusable_controls_value = entry.unusable_text;
                continue;
            }
            for (std::uint32_t i = fx.attr_begin; i < fx.attr_end; ++i) {
                const std::string& name = _attr_details[i].name;
                for (std::uint32_t a = entry.attr_begin; a < entry.attr_end; ++a) {
                    if (attrs[a].name != name) continue;
                    // A number is only noted for reading here. A kind that is neither Number nor
                    // Unusable leaves the slot at its default of 0.
                    if (attrs[a].kind == ControlKind::Number) {
                        _control_reads.push_back({i, a});
                    } else if (attrs[a].kind == ControlKind::Unusable) {
                        _control_slots[i].usable = false;
                        _attr_details[i].bad_control_text = attrs[a].unusable_text;
                    }
                    // The first attribute of that name settles it whatever its kind, so a later
                    // number does not replace an unusable first one.
                    break;
                }
            }
        }
    }
    // unique drops adjacent repeats only, hence the sort: 3, 1, 3 becomes 1, 3, 3 and then 1, 3.
    std::sort(_controls_universe_list.begin(), _controls_universe_list.end());
    _controls_universes.emplace(_controls_universe_list.begin(),
                                std::unique(_controls_universe_list.begin(), _controls_universe_list.end()));
    // The slots were reset to 0 above, so the current values have to be read in before the next
    // build.
    _take_control_values();
}

// The reads hold positions in the planned layout, so the values must belong to that same layout.
// Each is clamped to its attribute's range, 255 or 65535.
void DmxEngine::_take_control_values() {
    const std::span<const std::int64_t> values = _fixture_controls.values();
    for (const ControlRead& read : _control_reads) {
        ControlSlot& slot = _control_slots[read.attr];
        slot.logical = clamp_logical(values[read.value], slot.max_val);
    }
}

void DmxEngine::_plan_ownership() {
    const auto index = index_by_id(_fixture_ownership.owned,
                                   [](const auto& entry) -> std::string_view { return entry.first; });
    for (PlannedFixture& fx : _planned_fixtures) {
        const auto found = index.find(fx.fixture_id);
        // Idle means either not listed at all or listed as not owned.
        fx.idle = found == index.end() || !found->second->second;
    }
}

// Tells three cases apart: no entry, a usable number, and an entry whose value is unusable. The
// last costs the fixture its intensity output but leaves its other attributes alone.
void DmxEngine::_plan_attenuation() {
    const auto index = index_by_id(_mask_attenuation.entries, [](const MaskAttenuationInput::Entry& entry) {
        return std::string_view(entry.fixture_id);
    });
    for (PlannedFixture& fx : _planned_fixtures) {
        const auto found = index.find(fx.fixture_id);
        fx.has_attenuation = found != index.end();
        // Reset before the lookup, so a fixture that has no entry now keeps nothing from an
        // earlier pass.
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

// Turns the name lookup into a flag per attribute, which the build and the fades test instead of
// searching the set.
void DmxEngine::_plan_allowed() {
    for (std::size_t i = 0; i < _planned_attrs.size(); ++i)
        _planned_attrs[i].allowed = _show_mode.allowed_attrs.count(_attr_details[i].name) != 0;
}

// ---- the build -------------------------------------------------------------------------------------

template <typename MakeMessage>
void DmxEngine::_warn_unusable_once(bool& warned, const std::string& fixture_id, const std::string& field,
                                    MakeMessage make_message) {
    // The flag is the quick test and lives in the plan. The set is not cleared by planning, so a
    // re-plan with the same bad value does not log it again. The message is built only when it is
    // logged.
    if (warned) return;
    warned = true;
    if (_unusable_value_warned.insert(fixture_id + '\x1f' + field).second) LOG.warning("{}", make_message());
}

void DmxEngine::_warn_attenuation(PlannedFixture& fx) {
    _warn_unusable_once(fx.attenuation_warned, fx.fixture_id, "mask_attenuation", [&] {
        return fmt::format("Fixture '{}': mask attenuation {} is not a number — intensity skipped",
                           fx.fixture_id, fx.unusable_attenuation_value);
    });
}

// Runs from const read-backs too, and returns at once when nothing is pending.
void DmxEngine::_write_last_outputs() const {
    if (!_last_outputs_pending) return;
    _last_outputs_pending = false;
    // Builds go through the plan in order, so (build, attribute) is the order the values came out
    // in: a fixture patched twice, or a name repeated in a mode, ends with the one output last.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> written;  // ((build << 32) | attr, fixture)
    for (std::uint32_t f = 0; f < _planned_fixtures.size(); ++f) {
        const PlannedFixture& fx = _planned_fixtures[f];
        for (std::uint32_t i = fx.attr_begin; i < fx.attr_end; ++i) {
            if (_last_outputs[i].build == 0) continue;
            // The build number fills the high half of the key: build 3, attribute 5 sorts before
            // build 4, attribute 0.
            written.emplace_back((std::uint64_t{_last_outputs[i].build} << 32) | i, f);
        }
    }
    std::sort(written.begin(), written.end());
    for (const auto& [key, f] : written) {
        const auto i = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
        // Records are added to, not replaced, so an attribute without a pending value keeps what
        // it last had.
        LogicalRecord& record = _last_logical_output[_planned_fixtures[f].fixture_id];
        record.set_at(record.slot_of(_attr_details[i].name), _last_outputs[i].value);
        // Marks the value as taken, so a later fold cannot put it over a newer one.
        _last_outputs[i].build = 0;
    }
    _last_output_build = 0;
}

// Attenuation alters the bytes only; the logical value noted by the callers stays unattenuated.
// For a 16-bit intensity of 40000 and an attenuation of 0.25, scaled is 30000, sent as coarse 117
// and fine 48 (117 * 256 + 48).
void DmxEngine::_write_attr(const PlannedFixture& fx, const PlannedAttr& attr, int logical, DmxFrame& frame) {
    int dmx_val = logical;
    // Zero or negative attenuation leaves the value as it is. Above 1 the product goes negative
    // and ends as 0.
    if (attr.is_intensity && fx.has_attenuation && fx.attenuation > 0.0) {
        const double scaled = dmx_val * (1.0 - fx.attenuation);
        // An infinite attenuation on a zero value gives NaN: that is full attenuation too.
        dmx_val = !(scaled > 0.0) ? 0 : (scaled >= attr.max_val ? attr.max_val : static_cast<int>(scaled));
    }
    // Indexes of -1 are passed over, so a fine attribute without a coarse channel in the frame
    // still sends its low byte.
    if (attr.has_fine) {
        if (attr.has_coarse && in_frame(attr.coarse_idx))
            frame[attr.coarse_idx] = static_cast<std::uint8_t>((dmx_val >> 8) & 0xFF);
        if (in_frame(attr.fine_idx)) frame[attr.fine_idx] = static_cast<std::uint8_t>(dmx_val & 0xFF);
    } else if (attr.has_coarse && in_frame(attr.coarse_idx)) {
        frame[attr.coarse_idx] = static_cast<std::uint8_t>(dmx_val & 0xFF);
    }
}

// Writes one step of a fade from the snapshot towards the console's current bytes. Without a
// console frame the target is the snapshot itself, so the values stand still until the fade runs
// out.
void DmxEngine::_run_fade(PlannedFixture& fx, const HandoffFade& fade, DmxFrame& frame,
                          const DmxFrame* console) {
    const double elapsed = _now() - fade.start_time;
    // The lower bound on the duration keeps the division finite.
    const double t = std::min(1.0, elapsed / std::max(0.001, fade.duration));
    // Fast at first and slow at the end: halfway through, t = 0.5 gives 1 - 0.5 * 0.5 = 0.75.
    const double eased = 1.0 - (1.0 - t) * (1.0 - t);
    // The finished fade writes nothing, which leaves the console's bytes or the held channels
    // showing. The fade parameter refers to the erased entry, so it must not be used after this.
    if (t >= 1.0) {
        _handoff_fade.erase(fx.fixture_id);
        return;
    }
    for (std::uint32_t i = fx.attr_begin; i < fx.attr_end; ++i) {
        PlannedAttr& attr = _planned_attrs[i];
        if (!attr.allowed) continue;
        const int* snapshot_value = fade.snapshot.find(_attr_details[i].name);
        // An attribute that was not in the output at release keeps the bytes the frame started
        // with.
        if (!snapshot_value) continue;
        const double snap_val = *snapshot_value;
        double target = snap_val;
        if (console) {
            const auto byte_at = [&](std::int64_t index) { return in_frame(index) ? (*console)[index] : 0; };
            const std::int64_t coarse_idx = attr.has_coarse ? attr.coarse_idx : -1;
            // The console is read anew for each build, so a fader moved during the fade moves the
            // target with it.
            target =
                attr.has_fine ? ((byte_at(coarse_idx) << 8) | byte_at(attr.fine_idx)) : byte_at(coarse_idx);
        }
        // With a snapshot of 200, a console value of 40 and eased at 0.75, this is 200 + 0.75 *
        // (40 - 200) = 80.
        const double logical = snap_val + eased * (target - snap_val);
        // nearbyint rounds halfway cases to even under the default rounding mode.
        const double rounded = std::nearbyint(logical);
        const int logical_i =
            rounded <= 0.0 ? 0 : (rounded >= attr.max_val ? attr.max_val : static_cast<int>(rounded));
        // Recorded ahead of the attenuation test, so the read-back has the value even if the
        // intensity is not written.
        _record(i, logical_i);
        if (attr.is_intensity && fx.has_attenuation && !fx.attenuation_usable) {
            _warn_attenuation(fx);
            continue;
        }
        _write_attr(fx, attr, logical_i, frame);
    }
}

// Returns the universe's slot and adds one if needed. Slots are numbered by first use while the
// index is sorted by universe: 5 and then 2 give slots 0 and 1 and the index (2, 1), (5, 0).
std::uint32_t DmxEngine::_frame_slot(int universe) {
    const auto at = std::lower_bound(_frame_slot_index.begin(), _frame_slot_index.end(),
                                     std::pair<int, std::uint32_t>{universe, 0});
    if (at != _frame_slot_index.end() && at->first == universe) return at->second;
    const auto slot = static_cast<std::uint32_t>(_frame_slots.size());
    _frame_slots.emplace_back().universe = universe;
    // Inserting at the position found by the search keeps the index sorted, which both lookups
    // depend on.
    _frame_slot_index.insert(at, {universe, slot});
    return slot;
}

// The lookup that adds nothing: a universe without a slot gives null.
const DmxEngine::FrameSlot* DmxEngine::_find_frame_slot(int universe) const {
    const auto at = std::lower_bound(_frame_slot_index.begin(), _frame_slot_index.end(),
                                     std::pair<int, std::uint32_t>{universe, 0});
    if (at == _frame_slot_index.end() || at->first != universe) return nullptr;
    return &_frame_slots[at->second];
}

// The first touch in a build clears the frame and lists the slot as built; later touches return it
// with the bytes written so far. Writing to a frame without this would leave bytes of an earlier
// build in it.
DmxFrame& DmxEngine::_touch_frame(std::uint32_t slot) {
    FrameSlot& entry = _frame_slots[slot];
    if (!entry.built) {
        entry.built = true;
        entry.frame.fill(0);
        _built_slots.push_back(slot);
    }
    return entry.frame;
}

// Null unless the latest build touched the universe, even if an old frame is still kept in its
// slot.
const DmxFrame* DmxEngine::_built_frame(int universe) const {
    const FrameSlot* entry = _find_frame_slot(universe);
    return entry && entry->built ? &entry->frame : nullptr;
}

// Returns the built frames as a map of copies. No target means all universes, whereas an empty set
// restricts the build to none.
UniverseFrames DmxEngine::_build_local_frames(const std::optional<std::set<int>>& target_universes) {
    UniverseList target;
    if (target_universes) target = UniverseList(*target_universes);
    _build_frames(target_universes ? &target : nullptr);
    UniverseFrames result;
    // The index is in universe order, so the end is the right hint for each insertion.
    for (const auto& [universe, slot] : _frame_slot_index) {
        if (_frame_slots[slot].built) result.emplace_hint(result.end(), universe, _frame_slots[slot].frame);
    }
    return result;
}

// The order matters: base frames first, then the requested universes, then the program's values
// over them. A null target builds for the whole patch.
void DmxEngine::_build_frames(const UniverseList* target) {
    if (_last_output_build == UINT32_MAX) _write_last_outputs();
    // The number lets _write_last_outputs put values from several builds in order.
    ++_last_output_build;
    // Resets just the slots used last time. The console mark goes too, so a fade cannot aim at a
    // console frame from an earlier build.
    for (const std::uint32_t slot : _built_slots) {
        _frame_slots[slot].built = false;
        _frame_slots[slot].has_console = false;
    }
    _built_slots.clear();
    const bool show_mode = _show_mode.enabled;
    const bool use_merge = _is_merge_mode() && !_receiver_groups.empty();
    const bool holding = show_mode && !use_merge;
    // The console's frames first, or while live in standalone what the channels hold: the
    // program's attributes are written over them.
    if (use_merge) {
        // Merging ends the hold, so a later standalone build starts from the last emitted frames
        // and not from channels held before the merge.
        _holding = false;
        _take_console_frames(target);
    }
    if (holding) _start_from_held_frames(target);
    // A requested universe comes out even if nothing is written to it, as zeros when it has no
    // other base.
    if (target) {
        for (int universe : *target) _touch_frame(_frame_slot(universe));
    }
    // The panic release: the console's frames in merge; in standalone the channels stay as they are.
    if (_release_control && show_mode) return;

    static const DmxFrame ZEROS{};
    int frame_universe = 0;
    DmxFrame* frame = nullptr;
    bool target_known = false;
    bool target_universe_ok = false;
    int target_universe = 0;

    for (PlannedFixture& fx : _planned_fixtures) {
        if (fx.has_universe && target) {
            // The answer is kept from one fixture to the next, so a run of fixtures in one
            // universe asks the target list once.
            if (!target_known || fx.universe != target_universe) {
                target_known = true;
                target_universe = fx.universe;
                target_universe_ok = target->count(fx.universe) != 0;
            }
            if (!target_universe_ok) continue;
        }
        // Has to come before the frame is touched: an entry without a usable universe has no frame
        // slot of its own.
        if (fx.status == PlanStatus::UnusableField) {
            _warn_unusable_once(fx.status_warned, fx.fixture_id, fx.unusable_field, [&] {
                return fmt::format("Fixture '{}': {} {} cannot be used — no DMX output for fixture '{}'",
                                   fx.fixture_id, fx.unusable_field, fx.unusable_value, fx.fixture_id);
            });
            continue;
        }
        // Touched before the type and mode are checked, so a universe whose fixtures are all
        // unknown still gets a frame.
        if (!frame || fx.universe != frame_universe) {
            frame = &_touch_frame(fx.frame_slot);
            frame_universe = fx.universe;
        }
        if (fx.status == PlanStatus::UnknownType) {
            // Keyed by type, so several fixtures of one unknown type give a single warning that
            // names the first of them.
            if (!fx.status_warned && _unknown_fixture_warned.insert(fx.type_id).second) {
                LOG.warning("Fixture type '{}' not in catalog — no DMX output for fixture '{}'", fx.type_id,
                            fx.fixture_id);
            }
            fx.status_warned = true;
            continue;
        }
        if (fx.status == PlanStatus::NoMode) {
            if (!fx.status_warned && _unknown_fixture_warned.insert(fx.type_id + ":" + fx.mode_name).second) {
                LOG.warning("Mode '{}' not found in fixture '{}' — no DMX output for fixture '{}'",
                            fx.mode_name, fx.type_id, fx.fixture_id);
            }
            fx.status_warned = true;
            continue;
        }

        // Fades, ownership and the allowed attributes count in show mode only; outside it the
        // controls are written for the whole patch.
        if (show_mode) {
            const HandoffFade* fade = nullptr;
            // With no fades running, this saves a lookup by name for each fixture.
            if (!_handoff_fade.empty()) {
                const auto found = _handoff_fade.find(fx.fixture_id);
                if (found != _handoff_fade.end()) fade = &found->second;
            }
            // Tested before idle, so a fixture the program no longer owns can still fade out.
            // While it fades, its controls are not written.
            if (fade) {
                const FrameSlot& slot = _frame_slots[fx.frame_slot];
                // While merging, a universe without a console frame fades to zeros; in standalone,
                // null makes the fade hold its snapshot.
                _run_fade(fx, *fade, *frame,
                          use_merge ? (slot.has_console ? &slot.console : &ZEROS) : nullptr);
                continue;
            }
            // An idle fixture leaves the bytes of the base frame as they are.
            if (fx.idle) continue;
        }

        if (fx.controls != ControlsStatus::Usable) {
            const bool whole_record = fx.controls == ControlsStatus::UnusableRecord;
            _warn_unusable_once(
                fx.controls_warned, fx.fixture_id, whole_record ? "fixture_controls" : "attrs", [&] {
                    return fmt::format("Fixture '{}': {} {} is not a record — no DMX output for fixture '{}'",
                                       fx.fixture_id, whole_record ? "fixture controls entry" : "attrs",
                                       fx.unusable_controls_value, fx.fixture_id);
                });
            continue;
        }
        for (std::uint32_t i = fx.attr_begin; i < fx.attr_end; ++i) {
            PlannedAttr& attr = _planned_attrs[i];
            if (show_mode && !attr.allowed) continue;
            const ControlSlot& control = _control_slots[i];
            // Only this attribute is passed over; its channels keep the base bytes and the rest of
            // the fixture is still written.
            if (!control.usable) {
                PlannedAttrDetail& detail = _attr_details[i];
                _warn_unusable_once(detail.value_warned, fx.fixture_id, "value:" + detail.name, [&] {
                    return fmt::format(
                        "Fixture '{}': control value {} of '{}' is not a number — attribute skipped",
                        fx.fixture_id, detail.bad_control_text, detail.name);
                });
                continue;
            }
            _record(i, control.logical);
            // An unusable attenuation holds the intensity back instead of sending it unmasked.
            if (attr.is_intensity && fx.has_attenuation && !fx.attenuation_usable) {
                _warn_attenuation(fx);
                continue;
            }
            _write_attr(fx, attr, control.logical, *frame);
        }
    }
    // Makes this build the base of the next one. If a fixture writes 200 and then goes idle, the
    // next build starts from the held 200 and leaves it there.
    if (holding) _keep_built_as_held();
}

void DmxEngine::_start_from_held_frames(const UniverseList* target) {
    // Live without a go-live of its own (the console's rows went while merging): the wire is what
    // the channels hold.
    if (!_holding) {
        // Frames from an earlier hold are dropped first, because emplace would not replace them.
        _held_frames.clear();
        for (const auto& [universe, frame] : _last_emitted_local_frames)
            _held_frames.emplace(universe, frame);
        _holding = true;
    }
    for (const auto& [universe, frame] : _held_frames) {
        // A build for certain universes copies only those; the others stay in _held_frames
        // untouched.
        if (target && !target->count(universe)) continue;
        _touch_frame(_frame_slot(universe)) = frame;
    }
}

// Replaces the held frames of the universes just built and keeps the rest, as a build may have
// covered only some of them.
void DmxEngine::_keep_built_as_held() {
    for (const std::uint32_t slot : _built_slots)
        _held_frames[_frame_slots[slot].universe] = _frame_slots[slot].frame;
}

// Builds the whole patch and makes the result the complete hold. Unlike _keep_built_as_held it
// clears first, so universes that were not built are forgotten.
void DmxEngine::_hold_frames_as_built() {
    _build_frames(nullptr);
    _held_frames.clear();
    for (const std::uint32_t slot : _built_slots)
        _held_frames.emplace(_frame_slots[slot].universe, _frame_slots[slot].frame);
    // Set after the build, so the next standalone build starts from these frames instead of taking
    // the last emitted ones.
    _holding = true;
}

}  // namespace spotwright::dmx::engine
