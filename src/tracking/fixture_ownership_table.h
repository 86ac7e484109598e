// Who owns each patched fixture's output: the console (idle), the trackers (tracked) or a
// calibration session. Rebuilt from the patch and the assignments; a session claims a fixture by
// overriding its entry until the next rebuild.
//
// A plain value object of the GUI thread.
#pragma once

#include <string>
#include <unordered_set>

#include "core/json.h"
#include "core/ordered_map.h"
#include "tracking/home_links.h"
#include "tracking/home_records.h"

namespace spotwright::tracking {

class HomePageTestPeer;

class FixtureOwnershipTable {
public:
    using Map = core::OrderedMap<std::string, FixtureOwnership>;

    // Fixture id -> owner, in patch order.
    const Map& map() const { return _map; }
    // False only while a calibration session owns the fixture.
    bool accepts_tracker_drive(const std::string& fx_id) const;

    // One entry per patched fixture id (the patch section's "fixtures" rows, first row of an id
    // wins): tracked when `tracked` holds it, else idle. The engine, when there is one, hears of
    // each hand-off before the new map is taken: a tracked fixture that becomes idle is released
    // over `crossfade_time` (when positive), an idle one that becomes tracked has its fade cancelled.
    void rebuild(const core::Json& patch_section, const std::unordered_set<std::string>& tracked,
                 HomeEngineLink* engine, double crossfade_time);
    // Sets one fixture's owner; the others stay.
    void override_fixture(const std::string& fx_id, FixtureOwnership state);

private:
    friend class HomePageTestPeer;

    Map _map;
};

}  // namespace spotwright::tracking
