// The frame builder: one 512-byte frame per local universe, built from the plan (dmx/engine/
// patch_planner.h), which it only reads, into frames kept from build to build, so a build does no
// lookups by name and allocates nothing. It writes the attributes' bytes, blends the hand-off fades, takes
// the console's frames in merge mode, and while live in standalone starts from the frames held since go-live.
//
// Engine thread only; no locks.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dmx/engine/console_input.h"
#include "dmx/engine/handoff_fades.h"
#include "dmx/engine/patch_planner.h"
#include "dmx/engine/transport.h"
#include "dmx/engine/universe_list.h"

namespace spotwright::dmx::engine {

class FrameBuilder {
public:
    // How a build runs.
    struct Mode {
        bool show_mode = false;  // only the allowed attributes of the fixtures the program drives
        bool merge = false;      // merge mode with console input: the console's frames underneath
        bool release_control = false;
        // What the senders last took, per local universe: the frames held when show mode is live
        // without a go-live of its own (the console's rows went while merging).
        const UniverseFrames* on_the_wire = nullptr;
    };

    FrameBuilder(PatchPlanner& planner, HandoffFades& fades, const ConsoleInput& console);

    // After the planner planned the patch anew: the frames of universes no longer patched go with
    // the old plan, the others come back on first use, and what was warned about each planned
    // fixture and attribute goes with it.
    void plan_changed();
    // Warnings about the patch's fixtures and values are given again (each once).
    void forget_fixture_warnings();

    // A build of the target's universes (each one built, all zeros where nothing writes), or of every
    // universe the plan, the console or the held frames touch (null). Never throws for bad record
    // values: the fixture or attribute is skipped with a warning, once.
    void build(const UniverseList* target, const Mode& mode);
    // The build's frame of a local universe, null when the last build has none.
    const DmxFrame* built_frame(int universe) const;
    // Every frame of the last build.
    UniverseFrames built_frames() const;

    // Standalone while live, the program changes only the allowed attributes of the fixtures it
    // drives; every other channel holds what it carried when show mode went on. At go-live, before
    // the new show mode is in: builds with `mode` (every attribute from its control, the stored value
    // or the type's default) and holds the result.
    void hold_as_built(const Mode& mode);
    // Show mode off: nothing is held.
    void let_go_held();

private:
    // The frames of a build, made in place: one slot per local universe met (patched, targeted or
    // received), so builds allocate nothing once each universe has its slot.
    struct FrameSlot {
        DmxFrame frame{};
        DmxFrame console{};        // the console's frame of the current build, when has_console
        int universe = 0;          // the local universe of the slot
        bool built = false;        // frame belongs to the current build
        bool has_console = false;  // merge builds only
    };
    using PlannedFixture = PatchPlanner::PlannedFixture;
    using PlannedAttr = PatchPlanner::PlannedAttr;
    // What the builder keeps of one planned fixture, by its place in the plan: the frame slot of its
    // universe, and whether its problem was warned about (saves building keys on every build).
    struct FixtureOutput {
        std::uint32_t frame_slot = UINT32_MAX;  // when the fixture has a universe
        bool status_warned = false;
        bool controls_warned = false;
        bool attenuation_warned = false;
    };

    std::uint32_t _frame_slot(int universe);                // adds the slot when missing
    const FrameSlot* _find_frame_slot(int universe) const;  // null when missing
    // The slot's frame in the current build, all zeros when the build first touches it.
    DmxFrame& _touch_frame(std::uint32_t slot);
    void _take_console_frames(const UniverseList* target);
    // The console frames of one receiver group's runs (the target's only, when given), copied into
    // their slots in row order.
    void _take_group_console_frames(const ReceiverGroup& group, const UniverseList* target,
                                    bool keep_console);
    // A build starts from the held frames (the target's only, when given) and leaves what it wrote in
    // them.
    void _start_from_held_frames(const UniverseList* target, const UniverseFrames* on_the_wire);
    void _keep_built_as_held();
    // console: the console's frame of the fixture's universe in merge mode, null otherwise.
    void _run_fade(const PlannedFixture& fx, FixtureOutput& out, const HandoffFade& fade, DmxFrame& frame,
                   const DmxFrame* console, PatchPlanner::BuildRecord record);
    template <typename MakeMessage>
    void _warn_unusable_once(bool& warned, const std::string& fixture_id, const std::string& field,
                             MakeMessage make_message);
    void _warn_attenuation(const PlannedFixture& fx, FixtureOutput& out);

    PatchPlanner& _planner;
    HandoffFades& _fades;
    const ConsoleInput& _console;

    std::vector<FixtureOutput> _fixture_outputs;  // by planned fixture
    // By planned attribute: its bad control value was warned about.
    std::vector<bool> _value_warned;
    std::vector<FrameSlot> _frame_slots;
    std::vector<std::pair<int, std::uint32_t>> _frame_slot_index;  // (universe, slot), by universe
    // The same by universe as a position, for universes 0..DIRECT_UNIVERSES-1 (as long as the highest
    // one met; UINT32_MAX: no slot), so a pass finds each universe's slot without a search.
    static constexpr int DIRECT_UNIVERSES = 65536;
    std::vector<std::uint32_t> _slot_by_universe;
    std::vector<std::uint32_t> _built_slots;  // of the current build
    // What each local universe holds while live in standalone; valid while _holding. A merge build
    // lets go of it: a standalone build after one (the console's rows gone while live) holds what the
    // merge put on the wire.
    std::map<int, DmxFrame> _held_frames;
    bool _holding = false;
    // One build's requests to a receiver group, the frame slots they feed (by index), and the frames
    // they land in where runs repeat a local universe; reused from build to build.
    std::vector<FrameCopy> _console_copies;
    std::vector<std::uint32_t> _console_slots;
    std::vector<DmxFrame> _console_scratch;
    // Warned about once: fixture types and modes the catalog lacks, and "fixture id\x1ffield" of
    // record values that could not be used.
    std::set<std::string> _unknown_fixture_warned;
    std::set<std::string> _unusable_value_warned;
};

}  // namespace spotwright::dmx::engine
