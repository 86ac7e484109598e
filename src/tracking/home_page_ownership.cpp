// Fixture ownership rebuilt from the assignments and published, and the plan's assignment edits.
#include <unordered_set>

#include "tracking/home_page.h"

namespace spotwright::tracking {

void HomePage::_rebuild_fixture_ownership() {
    std::unordered_set<std::string> tracked;
    for (const auto& entry : _tracking_state._tracking.assignments()) tracked.insert(entry.first);
    HomeEngineLink* engine = _engine.get();
    // Without an engine the rebuild still runs, with a null engine and a crossfade time of 0.0.
    const double crossfade_time = engine ? tracking_settings->settings().global.crossfade_time : 0.0;
    _ownership.rebuild(_patch_section, tracked, engine, crossfade_time);
    emit fixture_ownership_changed(_ownership.map());
}

void HomePage::_override_single_fixture_ownership(const std::string& fx_id, FixtureOwnership state) {
    _ownership.override_fixture(fx_id, state);
    emit fixture_ownership_changed(_ownership.map());
}

// Tracker values are turned into text first. Anything but an object leaves the new map empty, and
// that empty map is still taken as the new assignments. The false keeps the map from being applied
// to the plan again.
void HomePage::_on_assignments_changed(const core::Json& assignments) {
    core::JsonObject new_map;
    if (assignments.is_object()) {
        for (const auto& [fx_id, tracker] : assignments.as_object())
            new_map.set(fx_id, display_text(tracker));
    }
    _take_assignments(core::Json(std::move(new_map)), false);
}

void HomePage::_take_assignments(const core::Json& new_map, bool tell_plan) {
    TrackingSection& tracking = _tracking_state._tracking;
    const core::Json* stored = tracking.record.find("assignments");
    // A copy, taken before set_assignments stores the new map, so that the fade gets both the old
    // and the new assignments. A missing or non-object entry counts as an empty map.
    const core::Json old_map = stored && stored->is_object() ? *stored : core::Json::object();
    _drive->start_assignment_fade(old_map, new_map);
    tracking.set_assignments(new_map);
    if (tell_plan) topology_panel->apply_assignments(new_map);
    _drive->snap();
    _emit_tracking();
    // Must come after set_assignments: the rebuild reads the tracked fixtures back from the
    // section, and run earlier it would publish ownership for the old assignments.
    _rebuild_fixture_ownership();
}

}  // namespace spotwright::tracking
