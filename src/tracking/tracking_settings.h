// The tracking settings panel's state as the tracker drive reads it: the global follow settings and
// every fixture's offsets and mask switch of the zone being worked on, typed. The panel edits it as
// each setting or offset changes and as a zone or a project loads; the drive, the hand-off fades and
// the canvas read it on every move and tick without building or reading a record. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace spotwright::tracking {

// The dead zone's threshold per percent of its setting, in canvas fractions: a move shorter than
// deadzone * DEADZONE_FRACTION_PER_PERCENT is dropped (at 100 %, 3 % of the canvas).
inline constexpr double DEADZONE_FRACTION_PER_PERCENT = 0.0003;

// The global follow settings of the tracking settings panel. The defaults are the panel's start
// values, which are also what a record without the key stands for.
struct GlobalSettings {
    std::int64_t deadzone = 0;            // percent, 0 off (DEADZONE_FRACTION_PER_PERCENT)
    std::int64_t smoothing = 0;           // percent, 0 off
    double crossfade_time = 0.0;          // seconds
    std::int64_t rise_sensitivity = 200;  // tilt steps per wheel notch
    double rise_reset_time = 0.0;         // seconds
    double trackpad_xy_coarse_sensitivity = 1.0;
    double trackpad_xy_fine_sensitivity = 1.0;
    friend bool operator==(const GlobalSettings&, const GlobalSettings&) = default;
};

// One fixture's offsets in 16-bit steps (the panel keeps them within -2500..2500) and its mask switch.
struct FixtureOffset {
    std::int64_t pan_offset = 0;
    std::int64_t tilt_offset = 0;
    bool mask_enabled = false;
    friend bool operator==(const FixtureOffset&, const FixtureOffset&) = default;
};
using FixtureOffsets = std::unordered_map<std::string, FixtureOffset>;

struct TrackingSettings {
    GlobalSettings global;
    // Fixture id -> its offsets; a fixture without an entry has none (0, 0, masks off).
    FixtureOffsets offsets;

    bool mask_enabled(const std::string& fx_id) const {
        const auto found = offsets.find(fx_id);
        return found != offsets.end() && found->second.mask_enabled;
    }
};

}  // namespace spotwright::tracking
