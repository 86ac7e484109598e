// The check of the project's "zones" list by the rules its readers use: each zone's id and name, its
// placement on the canvas (tracking/canvas/zone_record_rules.h), its stored picture aspect, its video
// feed record (core/video_source_kinds.h) and its calibration record (core/calibration_record.h).
#pragma once

#include "core/entry_values.h"
#include "core/json.h"

namespace spotwright::tracking {

// Leaves out of `zones` (the stored list, every element a record with a canvas_rect, as the
// project's load makes sure) what the rules cannot take, naming each under "zones[<i>] \"<name>\"":
// a zone whose id is no text, whose id an earlier zone has, or whose placement does not read goes
// whole (it would aim its fixtures elsewhere); a name, an aspect or a video feed value that does not
// read goes alone, and so does each unreadable value of the calibration record.
core::EntryProblems leave_out_unreadable_zones(core::Json& zones);

// The check of the "home_canvas" section: a section that is no record, or a layout_mode that is not
// "auto" or "custom", is refused: the layout it would fall back to moves every zone, and every aim.
core::SectionProblems check_home_canvas(const core::Json& section);

}  // namespace spotwright::tracking
