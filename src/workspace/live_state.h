// Which parts of the project's sections are live state rather than the operator's edits: the
// tracker positions (tracking.calibration.tracker_positions, and the copy a zone's calibration
// keeps), the fixture controls the tracker drive
// and the panels write (tracking.fixture_controls), the masks' attenuation
// (tracking.mask_attenuation), the show-mode switch (show_mode.enabled), the aspect a zone's camera
// gives its pictures (zones[].source_aspect, learnt from the frames) and the aspect the canvas is laid
// out at (home_canvas.canvas_aspect, fixed when it is first laid out). They change without an edit
// of the operator's and are no undo step; a section put back by an undo keeps their current values
// (the canvas aspect is the canvas model's to keep across the reload that follows). Pure functions
// over values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace spotwright::workspace {

// Whether two values of section `key` (null pointers: the key absent) hold the same content apart
// from the live parts.
bool same_apart_from_live(std::string_view key, const core::Json* a, const core::Json* b);

// `restored` with the live parts of `current` in place: a live record keeps the current entries and
// takes from `restored` only those the current one lacks (a deleted tracker's position comes back
// with it). Other sections and values that are no records are returned as they are.
core::Json with_live_parts(std::string_view key, core::Json restored, const core::Json* current);

// A zone whose picture aspect `with_zone_aspects` put in: its name (its id where it has none) and
// the aspect.
struct LearntAspect {
    std::string zone;
    double aspect = 0.0;
};
// The zones section `stored` with the picture aspect of each zone of `current` (the page's records)
// that holds one, matched by id; `learnt` gets the zones whose stored aspect was missing or another.
core::Json with_zone_aspects(core::Json stored, const core::Json& current, std::vector<LearntAspect>& learnt);

}  // namespace spotwright::workspace
