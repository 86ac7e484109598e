/*
 * Builds one DMX frame per universe from the planned fixtures, the running handoff fades and the
 * console's frames. A build forgets the last one, lays a base (the console's frames in merge, the
 * held frames in standalone show mode, otherwise zeros) and then writes the fixtures' attributes
 * over it in plan order. Universe slots outlive a build, and _built_slots lists those that belong
 * to the current one. The per-fixture and per-attribute state runs parallel to the planner's
 * lists, so plan_changed() has to follow a change of the plan.
 */
#include "dmx/engine/frame_builder.h"

#include <algorithm>
#include <cmath>

#include "core/log/log.h"

namespace spotwright::dmx::engine {

namespace {

auto& LOG = core::log::get_logger("dmx.engine");

// Refuses negative indices as well, which _run_fade relies on: it passes -1 for a missing coarse
// channel and then reads 0.
bool in_frame(std::int64_t index) {
    return index >= 0 && index < static_cast<std::int64_t>(DMX_FRAME_SIZE);
}

// Writes a planned attribute's value (attenuated where it is an attenuated intensity) into the frame.
// Inlined into the build's loops, where it runs for every attribute of every build.
[[gnu::always_inline]] inline void write_attr(const PatchPlanner::PlannedFixture& fx,
                                              const PatchPlanner::PlannedAttr& attr, int logical,
                                              DmxFrame& frame) {
    int dmx_val = logical;
    if (attr.is_intensity && fx.has_attenuation && fx.attenuation > 0.0) {
        // A value of 65535 at attenuation 0.5 gives 32767.5, cut to 32767 where max_val allows it.
        // The limits are tested before the cast, because casting a double outside the range of int
        // is undefined.
        const double scaled = dmx_val * (1.0 - fx.attenuation);
        // An infinite attenuation on a zero value gives NaN: that is full attenuation too.
        dmx_val = !(scaled > 0.0) ? 0 : (scaled >= attr.max_val ? attr.max_val : static_cast<int>(scaled));
    }
    // With a fine channel the value is split: 32767 puts 127 in the coarse slot and 255 in the
    // fine one. Each half has its own bounds check, so a pair across the end of the frame still
    // writes the half that fits.
    if (attr.has_fine) {
        if (attr.has_coarse && in_frame(attr.coarse_idx))
            frame[attr.coarse_idx] = static_cast<std::uint8_t>((dmx_val >> 8) & 0xFF);
        if (in_frame(attr.fine_idx)) frame[attr.fine_idx] = static_cast<std::uint8_t>(dmx_val & 0xFF);
    } else if (attr.has_coarse && in_frame(attr.coarse_idx)) {
        frame[attr.coarse_idx] = static_cast<std::uint8_t>(dmx_val & 0xFF);
    }
}

}  // namespace

FrameBuilder::FrameBuilder(PatchPlanner& planner, HandoffFades& fades, const ConsoleInput& console)
    : _planner(planner), _fades(fades), _console(console) {
    // The planner may already hold a plan, so the parallel lists are sized at once.
    plan_changed();
}

// Drops every slot with its frame, so built_frame() finds nothing until the next build. The held
// frames survive because they are keyed by universe and not by slot; the sets of warnings already
// given survive too.
void FrameBuilder::plan_changed() {
    _frame_slots.clear();
    _frame_slot_index.clear();
    _slot_by_universe.clear();
    _built_slots.clear();
    const std::vector<PlannedFixture>& fixtures = _planner.fixtures();
    _fixture_outputs.assign(fixtures.size(), FixtureOutput{});
    for (std::size_t k = 0; k < fixtures.size(); ++k) {
        // Resolved once here, so the fixture loop of build() adds no slots and its frame pointer
        // stays valid.
        if (fixtures[k].has_universe) _fixture_outputs[k].frame_slot = _frame_slot(fixtures[k].universe);
    }
    _value_warned.assign(_planner.attrs().size(), false);
}

// Clears only the sets keyed by text. The flags beside the fixtures and attributes stay set until
// plan_changed(), so a warning is repeated only after both calls.
void FrameBuilder::forget_fixture_warnings() {
    _unknown_fixture_warned.clear();
    _unusable_value_warned.clear();
}

// ---- warnings --------------------------------------------------------------------------------------

template <typename MakeMessage>
void FrameBuilder::_warn_unusable_once(bool& warned, const std::string& fixture_id, const std::string& field,
                                       MakeMessage make_message) {
    // The flag spares later builds the key's string work; the set below still remembers the
    // warning after a plan change has reset the flag.
    if (warned) return;
    warned = true;
    // The separator keeps joined keys apart: without it, "a" with "bc" and "ab" with "c" would be
    // the same key. The message is formatted only when it will be logged.
    if (_unusable_value_warned.insert(fixture_id + '\x1f' + field).second) LOG.warning("{}", make_message());
}

void FrameBuilder::_warn_attenuation(const PlannedFixture& fx, FixtureOutput& out) {
    _warn_unusable_once(out.attenuation_warned, fx.fixture_id, "mask_attenuation", [&] {
        return fmt::format("Fixture '{}': mask attenuation {} is not a number — intensity skipped",
                           fx.fixture_id, fx.unusable_attenuation_value);
    });
}

// ---- frames ----------------------------------------------------------------------------------------

std::uint32_t FrameBuilder::_frame_slot(int universe) {
    const bool direct = universe >= 0 && universe < DIRECT_UNIVERSES;
    // Wraps round for a negative universe, so it may be used only where direct is true.
    const auto position = static_cast<std::size_t>(universe);
    if (direct && position < _slot_by_universe.size() && _slot_by_universe[position] != UINT32_MAX)
        return _slot_by_universe[position];
    // Searching with slot 0, the lowest, lands on the universe's own pair if there is one,
    // otherwise on the place to insert it. With universes 1 and 3 present, looking for 2 stops at
    // 3 and the new pair goes before it.
    const auto at = std::lower_bound(_frame_slot_index.begin(), _frame_slot_index.end(),
                                     std::pair<int, std::uint32_t>{universe, 0});
    if (at != _frame_slot_index.end() && at->first == universe) return at->second;
    const auto slot = static_cast<std::uint32_t>(_frame_slots.size());
    // Can move the existing slots in memory, so no frame reference may be kept across a call that
    // might add one.
    _frame_slots.emplace_back().universe = universe;
    _frame_slot_index.insert(at, {universe, slot});
    if (direct) {
        // Gaps are filled with UINT32_MAX, the mark for no slot: if universe 5 comes first,
        // positions 0 to 4 get the mark.
        if (position >= _slot_by_universe.size()) _slot_by_universe.resize(position + 1, UINT32_MAX);
        _slot_by_universe[position] = slot;
    }
    return slot;
}

// Looks up without adding. For a direct universe the table alone decides, because _frame_slot
// enters each of those in the table as well as in the index.
const FrameBuilder::FrameSlot* FrameBuilder::_find_frame_slot(int universe) const {
    if (universe >= 0 && universe < DIRECT_UNIVERSES) {
        const auto position = static_cast<std::size_t>(universe);
        const std::uint32_t slot =
            position < _slot_by_universe.size() ? _slot_by_universe[position] : UINT32_MAX;
        return slot == UINT32_MAX ? nullptr : &_frame_slots[slot];
    }
    const auto at = std::lower_bound(_frame_slot_index.begin(), _frame_slot_index.end(),
                                     std::pair<int, std::uint32_t>{universe, 0});
    if (at == _frame_slot_index.end() || at->first != universe) return nullptr;
    return &_frame_slots[at->second];
}

DmxFrame& FrameBuilder::_touch_frame(std::uint32_t slot) {
    FrameSlot& entry = _frame_slots[slot];
    // Only the first touch in a build zeroes the frame. Later touches keep the bytes, so a base
    // laid earlier survives when fixtures are written over it.
    if (!entry.built) {
        entry.built = true;
        entry.frame.fill(0);
        _built_slots.push_back(slot);
    }
    return entry.frame;
}

const DmxFrame* FrameBuilder::built_frame(int universe) const {
    const FrameSlot* entry = _find_frame_slot(universe);
    // A slot may exist for a universe the last build did not reach; its old bytes are not handed
    // out.
    return entry && entry->built ? &entry->frame : nullptr;
}

UniverseFrames FrameBuilder::built_frames() const {
    UniverseFrames result;
    for (const auto& [universe, slot] : _frame_slot_index) {
        // The index is sorted by universe, so each new entry belongs at the end and the hint saves
        // the search.
        if (_frame_slots[slot].built) result.emplace_hint(result.end(), universe, _frame_slots[slot].frame);
    }
    return result;
}

// ---- attributes and fades --------------------------------------------------------------------------

void FrameBuilder::_run_fade(const PlannedFixture& fx, FixtureOutput& out, const HandoffFade& fade,
                             DmxFrame& frame, const DmxFrame* console, PatchPlanner::BuildRecord record) {
    const double elapsed = _fades.now() - fade.start_time;
    // The floor of 0.001 keeps a zero duration from dividing by zero; such a fade is over almost
    // at once.
    const double t = std::min(1.0, elapsed / std::max(0.001, fade.duration));
    // Fast at first, then slowing: t = 0.5 gives 0.75, so a fade from 200 to 100 is already at 125
    // halfway through.
    const double eased = 1.0 - (1.0 - t) * (1.0 - t);
    if (t >= 1.0) {
        // The fade argument points into _fades, so it must not be used after this. Nothing is
        // written for the fixture in this build: its channels show the base, which in merge is the
        // console's frame.
        _fades.erase(fx.fixture_id);
        return;
    }
    // Raw pointers, so the frame's byte writes make nothing be read again.
    const PlannedAttr* const attrs = _planner.attrs().data();
    const PatchPlanner::PlannedAttrDetail* const details = _planner.details().data();
    for (std::uint32_t i = fx.attr_begin; i < fx.attr_end; ++i) {
        const PlannedAttr& attr = attrs[i];
        if (!attr.allowed) continue;
        const int* snapshot_value = fade.snapshot.find(details[i].name);
        // An attribute missing from the snapshot has no value to start from, so its channels keep
        // the base.
        if (!snapshot_value) continue;
        const double snap_val = *snapshot_value;
        // Without a console frame the target equals the snapshot, so the fade holds the value
        // steady until it ends.
        double target = snap_val;
        if (console) {
            const auto byte_at = [&](std::int64_t index) { return in_frame(index) ? (*console)[index] : 0; };
            const std::int64_t coarse_idx = attr.has_coarse ? attr.coarse_idx : -1;
            // Joins the bytes the way write_attr splits them: coarse 127 and fine 255 give 32767.
            target =
                attr.has_fine ? ((byte_at(coarse_idx) << 8) | byte_at(attr.fine_idx)) : byte_at(coarse_idx);
        }
        const double logical = snap_val + eased * (target - snap_val);
        // nearbyint rounds halfway cases to even under the default rounding mode.
        const double rounded = std::nearbyint(logical);
        const int logical_i =
            rounded <= 0.0 ? 0 : (rounded >= attr.max_val ? attr.max_val : static_cast<int>(rounded));
        // Records the value before attenuation, and also for an intensity that is then skipped.
        record(i, logical_i);
        if (attr.is_intensity && fx.has_attenuation && !fx.attenuation_usable) {
            _warn_attenuation(fx, out);
            continue;
        }
        write_attr(fx, attr, logical_i, frame);
    }
}

// ---- the build -------------------------------------------------------------------------------------

void FrameBuilder::build(const UniverseList* target, const Mode& mode) {
    const PatchPlanner::BuildRecord record = _planner.start_build();
    const std::vector<PlannedFixture>& fixtures = _planner.fixtures();
    // A plan the builder was not told of starts its slots and warnings afresh.
    if (_fixture_outputs.size() != fixtures.size() || _value_warned.size() != _planner.attrs().size())
        plan_changed();
    // Only the slots used last time need a reset. Their bytes may stay, since _touch_frame clears
    // them on first use. This has to follow the plan check above, which may have dropped the
    // slots.
    for (const std::uint32_t slot : _built_slots) {
        _frame_slots[slot].built = false;
        _frame_slots[slot].has_console = false;
    }
    _built_slots.clear();
    const bool show_mode = mode.show_mode;
    const bool use_merge = mode.merge;
    const bool holding = show_mode && !use_merge;
    // The console's frames first, or while live in standalone what the channels hold: the
    // program's attributes are written over them.
    if (use_merge) {
        // Merging ends the hold, so a later standalone build starts from the wire again and not
        // from old frames.
        _holding = false;
        _take_console_frames(target);
    }
    if (holding) _start_from_held_frames(target, mode.on_the_wire);
    if (target) {
        // Gives each target universe a frame even if no fixture is in it. Running after the base
        // is laid, it zeroes only frames that got none.
        for (int universe : *target) _touch_frame(_frame_slot(universe));
    }
    // The panic release: the console's frames in merge; in standalone the channels stay as they are.
    if (mode.release_control && show_mode) return;

    // The fade target in merge when no console frame arrived for the universe: the fixture then
    // fades to 0.
    static const DmxFrame ZEROS{};
    // Raw pointers, so the frame's byte writes make nothing be read again.
    const PlannedAttr* const attrs = _planner.attrs().data();
    const PatchPlanner::ControlSlot* const control_slots = _planner.control_slots().data();
    const bool fading = !_fades.empty();  // a fade that ends during the build is looked for still
    int frame_universe = 0;
    DmxFrame* frame = nullptr;
    bool target_known = false;
    bool target_universe_ok = false;
    int target_universe = 0;

    for (std::size_t k = 0; k < fixtures.size(); ++k) {
        const PlannedFixture& fx = fixtures[k];
        FixtureOutput& out = _fixture_outputs[k];
        if (fx.has_universe && target) {
            // Neighbouring fixtures often share a universe, so the last answer is reused until the
            // universe changes.
            if (!target_known || fx.universe != target_universe) {
                target_known = true;
                target_universe = fx.universe;
                target_universe_ok = target->count(fx.universe) != 0;
            }
            if (!target_universe_ok) continue;
        }
        // Tested before a frame is touched, because such a fixture may have no universe and so no
        // slot of its own. One without a universe also passes the target test above, so its
        // warning appears even in a build limited to some universes.
        if (fx.status == PatchPlanner::PlanStatus::UnusableField) {
            _warn_unusable_once(out.status_warned, fx.fixture_id, fx.unusable_field, [&] {
                return fmt::format("Fixture '{}': {} {} cannot be used — no DMX output for fixture '{}'",
                                   fx.fixture_id, fx.unusable_field, fx.unusable_value, fx.fixture_id);
            });
            continue;
        }
        // Comes before the type and mode checks, so a universe gets its frame even if its fixtures
        // cannot be output.
        if (!frame || fx.universe != frame_universe) {
            frame = &_touch_frame(out.frame_slot);
            frame_universe = fx.universe;
        }
        if (fx.status == PatchPlanner::PlanStatus::UnknownType) {
            // The set is keyed by type, so ten fixtures of one unknown type log one warning,
            // naming the first. The flag is set for all of them, which saves the lookup in later
            // builds.
            if (!out.status_warned && _unknown_fixture_warned.insert(fx.type_id).second) {
                LOG.warning("Fixture type '{}' not in catalog — no DMX output for fixture '{}'", fx.type_id,
                            fx.fixture_id);
            }
            out.status_warned = true;
            continue;
        }
        if (fx.status == PatchPlanner::PlanStatus::NoMode) {
            if (!out.status_warned &&
                _unknown_fixture_warned.insert(fx.type_id + ":" + fx.mode_name).second) {
                LOG.warning("Mode '{}' not found in fixture '{}' — no DMX output for fixture '{}'",
                            fx.mode_name, fx.type_id, fx.fixture_id);
            }
            out.status_warned = true;
            continue;
        }

        if (show_mode) {
            // Asked before the idle test, so an idle fixture is still written while its fade runs.
            // Without a fade it leaves the base alone.
            if (const HandoffFade* fade = fading ? _fades.find(fx.fixture_id) : nullptr) {
                // The fade reads the separate console copy, because the program's bytes may
                // already have replaced the console's in the frame itself.
                const FrameSlot& slot = _frame_slots[out.frame_slot];
                _run_fade(fx, out, *fade, *frame,
                          use_merge ? (slot.has_console ? &slot.console : &ZEROS) : nullptr, record);
                continue;
            }
            if (fx.idle) continue;
        }

        // Comes after the show mode branch, so fading and idle fixtures neither need usable
        // controls nor warn about them.
        if (fx.controls != PatchPlanner::ControlsStatus::Usable) {
            const bool whole_record = fx.controls == PatchPlanner::ControlsStatus::UnusableRecord;
            _warn_unusable_once(
                out.controls_warned, fx.fixture_id, whole_record ? "fixture_controls" : "attrs", [&] {
                    return fmt::format("Fixture '{}': {} {} is not a record — no DMX output for fixture '{}'",
                                       fx.fixture_id, whole_record ? "fixture controls entry" : "attrs",
                                       fx.unusable_controls_value, fx.fixture_id);
                });
            continue;
        }
        for (std::uint32_t i = fx.attr_begin; i < fx.attr_end; ++i) {
            const PlannedAttr& attr = attrs[i];
            if (show_mode && !attr.allowed) continue;
            const PatchPlanner::ControlSlot& control = control_slots[i];
            if (!control.usable) {
                const PatchPlanner::PlannedAttrDetail& detail = _planner.details()[i];
                bool warned = _value_warned[i];
                _warn_unusable_once(warned, fx.fixture_id, "value:" + detail.name, [&] {
                    return fmt::format(
                        "Fixture '{}': control value {} of '{}' is not a number — attribute skipped",
                        fx.fixture_id, detail.bad_control_text, detail.name);
                });
                // The helper sets the flag through a reference to the local, so it has to be
                // written back or the key would be built again in every build.
                _value_warned[i] = warned;
                continue;
            }
            // Recorded before the attenuation test, as in _run_fade, so a skipped intensity still
            // reports its value.
            record(i, control.logical);
            if (attr.is_intensity && fx.has_attenuation && !fx.attenuation_usable) {
                _warn_attenuation(fx, out);
                continue;
            }
            write_attr(fx, attr, control.logical, *frame);
        }
    }
    // What was just built becomes the next base, so a channel the program stops writing keeps its
    // last value.
    if (holding) _keep_built_as_held();
}

// ---- the console's frames --------------------------------------------------------------------------

void FrameBuilder::_take_console_frames(const UniverseList* target) {
    // The extra copy of each console frame is made only while some fade may need it.
    const bool keep_console = !_fades.empty();
    // Where two groups feed one local universe, the later group's frame replaces the earlier
    // one's.
    for (const ReceiverGroup& group : _console.groups())
        _take_group_console_frames(group, target, keep_console);
}

void FrameBuilder::_take_group_console_frames(const ReceiverGroup& group, const UniverseList* target,
                                              bool keep_console) {
    // The slots first: adding one may move the others.
    _console_copies.clear();
    _console_slots.clear();
    for (const auto& [protocol_universe, local_universe] : group.runs) {
        if (target && !target->count(local_universe)) continue;
        _console_copies.push_back({protocol_universe, nullptr, false});
        _console_slots.push_back(_frame_slot(local_universe));
    }
    // A group without a receiver adds nothing, not even retained frames; the slots made for it
    // stay unbuilt.
    if (_console_copies.empty() || !group.receiver) return;
    // Runs feeding distinct local universes take their frames straight into the slots. Where runs
    // repeat one, the last run with a frame (received or retained) wins, so those are sorted out below.
    if (group.locals_repeat) _console_scratch.resize(_console_copies.size());
    for (std::size_t i = 0; i < _console_copies.size(); ++i) {
        _console_copies[i].frame =
            group.locals_repeat ? &_console_scratch[i] : &_frame_slots[_console_slots[i]].frame;
    }
    group.receiver->copy_frames(_console_copies);

    // Goes in run order, so with two runs into one local universe the second overwrites the first,
    // and the first stands if the second has no frame.
    for (std::size_t i = 0; i < _console_copies.size(); ++i) {
        const FrameCopy& copy = _console_copies[i];
        const DmxFrame* console =
            copy.found ? copy.frame : _console.retained_frame(group.protocol, copy.universe);
        if (!console) continue;
        FrameSlot& entry = _frame_slots[_console_slots[i]];
        // Marks the slot by hand because _touch_frame would zero it and wipe the console bytes
        // already copied in.
        if (!entry.built) {
            entry.built = true;
            _built_slots.push_back(_console_slots[i]);
        }
        // The frame is often already in place, and then the copy is skipped.
        if (console != &entry.frame) entry.frame = *console;
        // Only a running fade reads the console's frame once the program's bytes are in.
        if (keep_console) {
            entry.console = entry.frame;
            entry.has_console = true;
        }
    }
}

// ---- held frames -----------------------------------------------------------------------------------

void FrameBuilder::_start_from_held_frames(const UniverseList* target, const UniverseFrames* on_the_wire) {
    // Live without a go-live of its own (the console's rows went while merging): the wire is what
    // the channels hold.
    if (!_holding) {
        // Only the first build of a hold takes the wire's frames; later ones go on from what was
        // kept. Without wire frames the hold starts empty.
        _held_frames.clear();
        if (on_the_wire) {
            for (const auto& [universe, frame] : *on_the_wire) _held_frames.emplace(universe, frame);
        }
        _holding = true;
    }
    for (const auto& [universe, frame] : _held_frames) {
        // A universe outside the target is not built, but its held frame stays for a later build.
        if (target && !target->count(universe)) continue;
        _touch_frame(_frame_slot(universe)) = frame;
    }
}

// Replaces the held frames of the universes just built and leaves the others as they were.
void FrameBuilder::_keep_built_as_held() {
    for (const std::uint32_t slot : _built_slots)
        _held_frames[_frame_slots[slot].universe] = _frame_slots[slot].frame;
}

void FrameBuilder::hold_as_built(const Mode& mode) {
    build(nullptr, mode);
    // Starts over, unlike _keep_built_as_held, so universes missing from this build are no longer
    // held.
    _held_frames.clear();
    for (const std::uint32_t slot : _built_slots)
        _held_frames.emplace(_frame_slots[slot].universe, _frame_slots[slot].frame);
    // Must follow build(), which resets the flag when it merges. With it set, the next standalone
    // build uses these frames and ignores the wire.
    _holding = true;
}

// The flag has to fall with the frames: left set, the next standalone build would start from an
// empty hold and not from the wire.
void FrameBuilder::let_go_held() {
    _held_frames.clear();
    _holding = false;
}

}  // namespace spotwright::dmx::engine
