// The hand-off fades: a fixture handed back to the console fades from what the program last output to
// the console's values over the given time. The records live here; the frame builder blends them and
// ends the ones whose time has run out.
//
// Engine thread only; no locks. Fade times come from a monotonic clock.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "dmx/engine/patch_planner.h"

namespace spotwright::dmx::engine {

struct HandoffFade {
    LogicalRecord snapshot;   // never empty
    double start_time = 0.0;  // monotonic seconds
    double duration = 0.0;    // seconds
};

class HandoffFades {
public:
    // Unset clock: std::chrono::steady_clock.
    explicit HandoffFades(std::function<double()> monotonic_clock = {});

    // Monotonic seconds.
    double now() const;

    // Starts the fixture's fade from `snapshot` now, replacing any it had. Starts nothing, and
    // returns false, when there is no snapshot (nothing output yet).
    bool start(std::string_view fx_id, const LogicalRecord* snapshot, double duration);
    void erase(std::string_view fx_id);
    void clear() { _fades.clear(); }
    // Drops the fades of every fixture not in `ids`.
    void keep_only(const std::set<std::string>& ids);

    bool empty() const { return _fades.empty(); }
    // True while the record exists (also after its time ran out, until a build removes it).
    bool contains(std::string_view fx_id) const { return find(fx_id) != nullptr; }
    const HandoffFade* find(std::string_view fx_id) const {
        if (_fades.empty()) return nullptr;
        const auto found = _fades.find(fx_id);
        return found == _fades.end() ? nullptr : &found->second;
    }
    // The local universes of the fading fixtures, by fixture_universes.
    std::set<int> universes(const std::map<std::string, int>& fixture_universes) const;

private:
    // Looks fixture ids up by string_view without making a string of each.
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
    };

    std::function<double()> _clock;
    std::unordered_map<std::string, HandoffFade, IdHash, std::equal_to<>> _fades;  // by fixture id
};

}  // namespace spotwright::dmx::engine
