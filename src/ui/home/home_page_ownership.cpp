// Fixture ownership: who owns each patched fixture's output (the console, the trackers, or a
// calibration session), rebuilt from the assignments and published to the DMX engine's receiver.
#include <unordered_set>

#include "ui/home/home_page.h"

namespace spotwright::ui::home {

// Derives a fresh ownership map from the patch and the assignments, compares it with the old one
// to start or cancel hand-off fades in the engine, then stores and announces it. Calibration is
// laid over this map by _override_single_fixture_ownership and lasts until the next rebuild, which
// knows only Tracked and Idle. A change of assignments must therefore be in the tracking record
// before the rebuild reads it.
void HomePage::_rebuild_fixture_ownership() {
    std::unordered_set<std::string> tracked;
    for (const auto& entry : _assignment_entries()) tracked.insert(entry.first);

    OrderedMap<std::string, FixtureOwnership> ownership;
    const core::Json* fixtures =
        _hub._patch_section.is_object() ? _hub._patch_section.find("fixtures") : nullptr;
    if (fixtures && fixtures->is_array()) {
        for (const core::Json& row : fixtures->as_array()) {
            const core::Json* id = row.is_object() ? row.find("fixture_id") : nullptr;
            const std::string fx_id = id ? display_text(*id) : std::string();
            // Rows without an id are skipped, and the first row wins when an id occurs twice. An
            // assigned fixture that is not patched gets no entry.
            if (fx_id.empty() || ownership.contains(fx_id)) continue;
            ownership.set(fx_id, tracked.count(fx_id) ? FixtureOwnership::Tracked : FixtureOwnership::Idle);
        }
    }

    // The engine hears of a hand-off fade before it receives the map in which the fixture is idle.
    if (HomeEngineLink* engine = _hub._dmx_engine.get()) {
        // The comparison needs the previous states, so it has to finish before the new map is
        // moved over them below.
        const auto& old_map = _hub._fixture_ownership;
        const double crossfade_time = tracking_settings->get_global_settings().crossfade_time;
        if (crossfade_time > 0.0) {
            for (const auto& [fx_id, state] : ownership) {
                const FixtureOwnership* old = old_map.find(fx_id);
                // Only the step from Tracked to Idle fades out; a fixture that leaves a
                // calibration for Idle is not released this way.
                if (state == FixtureOwnership::Idle && old && *old == FixtureOwnership::Tracked)
                    engine->release_fixture(fx_id, crossfade_time);
            }
        }
        for (const auto& [fx_id, state] : ownership) {
            const FixtureOwnership* old = old_map.find(fx_id);
            // A fixture taken up again may still be fading out from an earlier release. This runs
            // even with a crossfade time of 0, as the fade may have begun under a longer one.
            if (state == FixtureOwnership::Tracked && old && *old == FixtureOwnership::Idle)
                engine->cancel_fade(fx_id);
        }
    }
    _hub._fixture_ownership = std::move(ownership);
    emit fixture_ownership_changed(_hub._fixture_ownership);
}

// Changes one entry and leaves the others alone. The engine link is not called, so no fade starts
// or ends here.
void HomePage::_override_single_fixture_ownership(const std::string& fx_id, FixtureOwnership state) {
    OrderedMap<std::string, FixtureOwnership> ownership = _hub._fixture_ownership;
    ownership.set(fx_id, state);
    _hub._fixture_ownership = std::move(ownership);
    emit fixture_ownership_changed(_hub._fixture_ownership);
}

void HomePage::_on_assignments_changed(const core::Json& assignments) {
    core::JsonObject& record = _tracking_state._tracking.record.as_object();
    const core::Json* stored = record.find("assignments");
    // Copied, because the record's own value is replaced below while the fade still needs the old
    // assignments to compare with.
    const core::Json old_map = stored && stored->is_object() ? *stored : core::Json::object();
    core::JsonObject new_map;
    if (assignments.is_object()) {
        for (const auto& [fx_id, tracker] : assignments.as_object())
            new_map.set(fx_id, display_text(tracker));
    }
    core::Json new_value(std::move(new_map));
    _start_assignment_fade(old_map, new_value);
    // Stored before the snap and the rebuild, since both read the assignments back from this
    // record. Input that is not an object leaves an empty map, so no fixture stays tracked.
    record.set("assignments", std::move(new_value));
    _snap_fixtures_to_trackers();
    _emit_tracking();
    _rebuild_fixture_ownership();
}

}  // namespace spotwright::ui::home
