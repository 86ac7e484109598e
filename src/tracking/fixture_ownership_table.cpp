// Rebuilding the ownership map from the patch and the tracked fixtures, with the engine's hand-offs.
#include "tracking/fixture_ownership_table.h"

#include "core/loose_values.h"

namespace spotwright::tracking {

// A fixture with no entry in the map is accepted too, as are idle and tracked ones; only
// ManualCalibration refuses.
bool FixtureOwnershipTable::accepts_tracker_drive(const std::string& fx_id) const {
    const FixtureOwnership* ownership = _map.find(fx_id);
    return !ownership || *ownership != FixtureOwnership::ManualCalibration;
}

void FixtureOwnershipTable::rebuild(const core::Json& patch_section,
                                    const std::unordered_set<std::string>& tracked, HomeEngineLink* engine,
                                    double crossfade_time) {
    // Built aside so that _map still holds the previous owners while the loops below compare old
    // with new.
    Map ownership;
    const core::Json* fixtures = patch_section.is_object() ? patch_section.find("fixtures") : nullptr;
    if (fixtures && fixtures->is_array()) {
        for (const core::Json& row : fixtures->as_array()) {
            const core::Json* id = row.is_object() ? row.find("fixture_id") : nullptr;
            const std::string fx_id = id ? display_text(*id) : std::string();
            if (fx_id.empty() || ownership.contains(fx_id)) continue;
            ownership.set(fx_id, tracked.count(fx_id) ? FixtureOwnership::Tracked : FixtureOwnership::Idle);
        }
    }

    // The engine hears of a hand-off fade before it receives the map in which the fixture is idle.
    if (engine) {
        // With a time of zero or less no release is sent, and the fixture only turns idle in the
        // new map.
        if (crossfade_time > 0.0) {
            for (const auto& [fx_id, state] : ownership) {
                const FixtureOwnership* old = _map.find(fx_id);
                // Needs an old entry that was Tracked: a newly patched fixture, or one leaving
                // ManualCalibration, gets no release, and one no longer patched is not visited.
                if (state == FixtureOwnership::Idle && old && *old == FixtureOwnership::Tracked)
                    engine->release_fixture(fx_id, crossfade_time);
            }
        }
        for (const auto& [fx_id, state] : ownership) {
            const FixtureOwnership* old = _map.find(fx_id);
            // Runs whatever the crossfade time is, because a fade from an earlier rebuild may
            // still be running.
            if (state == FixtureOwnership::Tracked && old && *old == FixtureOwnership::Idle)
                engine->cancel_fade(fx_id);
        }
    }
    // Replaces the whole map, so overrides set since the last rebuild end here.
    _map = std::move(ownership);
}

void FixtureOwnershipTable::override_fixture(const std::string& fx_id, FixtureOwnership state) {
    _map.set(fx_id, state);
}

}  // namespace spotwright::tracking
