// The patch section, read once by the rules the engine writes a fixture by: each entry of its
// "fixtures" list is a fixture the engine can place as the file says, or a named problem and no
// fixture. The engine's patch plan (PatchPlan::from_json), the patch page's rows and the check of an
// opened file all read it here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/entry_values.h"
#include "core/fixtures/patching.h"
#include "core/json.h"

namespace spotwright::dmx::engine {

// What one fixture may hold: the local universes, the slots of one universe.
inline constexpr std::int64_t PATCH_UNIVERSE_MIN = 1;
inline constexpr std::int64_t PATCH_UNIVERSE_MAX = 63999;
inline constexpr std::int64_t PATCH_CHANNEL_MIN = 1;
inline constexpr std::int64_t PATCH_CHANNEL_MAX = 512;
inline constexpr std::int64_t PATCH_CHANNELS_MAX = 512;
inline constexpr std::int64_t FIXTURE_ID_MAX = 2147483647;

struct PatchSection {
    struct Fixture {
        std::size_t index = 0;  // its place in the file's list
        // The row as the patch page holds it: fixture_id, name (the id's text when the entry has
        // none), fixture_type_id, mode_name ("Default"), channels (0), patch_universe and
        // patch_channel (1).
        core::patching::PatchedFixture row;
        // The fixture's id as the engine and the tracking side key it: the entry's fixture_id as text
        // ("7" for 7 and for "7").
        std::string id;
    };
    std::vector<Fixture> fixtures;  // the entries it can place, in list order (an id may repeat)
    // The entries it cannot place, each where it stands ("fixtures[3] \"Spot 4\"") with its value
    // and why, in list order: an entry that is no record, lacks fixture_id or fixture_type_id, or
    // holds a value of the wrong type or out of its range (fixture_id 0 to FIXTURE_ID_MAX, channels
    // 0 to 512, patch_universe 1 to 63999, patch_channel 1 to 512; whole numbers, numeric texts among
    // them).
    std::vector<core::EntryProblem> problems;
    // A section or "fixtures" of the wrong shape: nothing of it is placed, and an opened file is
    // refused for it.
    std::optional<core::EntryProblem> refusal;

    // An absent or null section, and an absent or empty "fixtures", place nothing.
    static PatchSection from_json(const core::Json& section);
};

}  // namespace spotwright::dmx::engine
