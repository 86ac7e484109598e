/*
 * Reads a JSON patch into typed fixtures, entry by entry. An entry that cannot be read becomes a
 * problem with its value and the reason, and the rest are still read; only a section or fixture
 * list of the wrong type refuses the whole patch. Reading an entry stops at its first problem, so
 * each bad entry yields one.
 */
#include "dmx/engine/patch_section.h"

#include <fmt/format.h>

#include "core/loose_values.h"

namespace spotwright::dmx::engine {

namespace {

// The entry as a fixture, or why not (`problem` set).
std::optional<PatchSection::Fixture> read_fixture(const core::Json& entry, std::size_t index,
                                                  core::EntryProblem& problem) {
    // Filled in before any check, so that every early return already names its entry; the caller
    // drops it when the fixture is read.
    problem.entry = core::list_entry("fixtures", index, entry);
    if (!entry.is_object()) {
        problem.value = core::printed_value(entry);
        problem.why = core::WHY_NOT_A_RECORD;
        return std::nullopt;
    }
    const core::JsonObject& record = entry.as_object();
    for (const char* required : {"fixture_id", "fixture_type_id"}) {
        if (record.contains(required)) continue;
        problem.value = core::printed_value(entry);
        problem.why = fmt::format("a fixture without {}", required);
        return std::nullopt;
    }
    // The key must be present, since the result of find is dereferenced. This holds because the
    // required keys are checked above, and the readers below fail only on a value they found.
    const auto fail = [&](std::string_view key, std::string why) {
        problem.value = core::entry_value_text(key, *record.find(key));
        problem.why = std::move(why);
        return std::nullopt;
    };
    PatchSection::Fixture fixture;
    fixture.index = index;
    core::patching::PatchedFixture& row = fixture.row;
    std::string why;
    const core::Json& id = *record.find("fixture_id");
    const auto number = core::read_whole_in(id, 0, FIXTURE_ID_MAX, why);
    if (!number) return fail("fixture_id", why);
    row.fixture_id = *number;
    fixture.id = core::display_text(id);

    // An absent key takes the fallback and succeeds; a present value that cannot be read returns
    // false and leaves the target unchanged.
    const auto text = [&](std::string_view key, std::string fallback, std::string& into) {
        const core::Json* value = record.find(key);
        if (value == nullptr) {
            into = std::move(fallback);
            return true;
        }
        const auto read = core::read_text(*value, why);
        if (read) into = *read;
        return read.has_value();
    };
    // The range applies only to a value that is present, so a fallback has to lie within it by
    // itself.
    const auto whole = [&](std::string_view key, std::int64_t fallback, std::int64_t lo, std::int64_t hi,
                           std::int64_t& into) {
        const core::Json* value = record.find(key);
        if (value == nullptr) {
            into = fallback;
            return true;
        }
        const auto read = core::read_whole_in(*value, lo, hi, why);
        if (read) into = *read;
        return read.has_value();
    };
    // A fixture without a name is called by the text of its id, which is why the id is read first.
    if (!text("name", fixture.id, row.name)) return fail("name", why);
    if (!text("fixture_type_id", "", row.fixture_type_id)) return fail("fixture_type_id", why);
    if (!text("mode_name", "Default", row.mode_name)) return fail("mode_name", why);
    if (!whole("channels", 0, 0, PATCH_CHANNELS_MAX, row.channels)) return fail("channels", why);
    if (!whole("patch_universe", 1, PATCH_UNIVERSE_MIN, PATCH_UNIVERSE_MAX, row.patch_universe))
        return fail("patch_universe", why);
    if (!whole("patch_channel", 1, PATCH_CHANNEL_MIN, PATCH_CHANNEL_MAX, row.patch_channel))
        return fail("patch_channel", why);
    return fixture;
}

}  // namespace

PatchSection PatchSection::from_json(const core::Json& section) {
    PatchSection patch;
    // A null section, like one without a fixture list, is an empty patch and no refusal.
    if (section.is_null()) return patch;
    if (!section.is_object()) {
        patch.refusal = core::EntryProblem{"", core::printed_value(section), core::WHY_NOT_A_RECORD};
        return patch;
    }
    const core::Json* fixtures = section.find("fixtures");
    if (fixtures == nullptr) return patch;
    if (!fixtures->is_array()) {
        patch.refusal = core::EntryProblem{"fixtures", core::printed_value(*fixtures), core::WHY_NOT_A_LIST};
        return patch;
    }
    const core::JsonArray& list = fixtures->as_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        core::EntryProblem problem;
        // The index is the position in the JSON list, so rejected entries leave gaps: if entry 1
        // of three is bad, the fixtures carry 0 and 2.
        if (std::optional<Fixture> fixture = read_fixture(list[i], i, problem))
            patch.fixtures.push_back(std::move(*fixture));
        else
            patch.problems.push_back(std::move(problem));
    }
    return patch;
}

}  // namespace spotwright::dmx::engine
