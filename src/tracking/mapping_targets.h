// What a MIDI or DMX input can be bound to on the home page (presets, the standard attributes of
// each patched fixture, each fixture's pan and tilt offsets) and the application of an input value
// to one of them.
//
// GUI thread only. The collaborators must outlive the object.
#pragma once

#include <functional>

#include "core/json.h"
#include "tracking/assignment_presets.h"
#include "tracking/home_links.h"
#include "tracking/tracker_drive.h"

namespace spotwright::tracking {

class MappingTargets {
public:
    struct Links {
        // The project's patch section (its "fixtures" rows).
        const core::Json* patch_section = nullptr;
        // The live tracking section, whose "presets" are listed.
        TrackingSection* tracking = nullptr;
        AssignmentPresets* presets = nullptr;
        TrackerDrive* drive = nullptr;
        HomeSelectedFixtureLink* fixture_panel = nullptr;
        HomeTrackingSettingsLink* tracking_settings = nullptr;
        // After an input changed a stored attribute value: publishes the controls and hands them to
        // both calibration windows.
        std::function<void()> controls_changed;
    };

    explicit MappingTargets(Links links) : _links(std::move(links)) {}

    // Each {"target", "label", "group_label", "mode"}; preset ids are given first where missing.
    core::Json list();
    // Applies an input value (0..127) to a target record; a preset is recalled only on `trigger`.
    // True when a preset was recalled or a stored value changed. A value that is not a number throws.
    bool apply(const core::Json& target, double value_0_127, bool trigger);
    // The attribute records of the patch row's mode (the mode named by the row, else the first) with
    // an integer channel, from the selected-fixture panel's catalog.
    core::JsonArray mode_attrs_for_fixture(const core::Json& fixture) const;

private:
    Links _links;
};

}  // namespace spotwright::tracking
