// The records of the home page: where a load comes from, the fixture controls that the drive, the
// panels and the DMX engine share, the tracking section, and the value types of the tracker drive's
// maps.
//
// Fixture ids are their text form everywhere (the patch's ids, the keys of the tracking section's
// maps); tracker names and zone ids are QString, as the canvas hands them out.
#pragma once

#include <QPointF>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/loose_values.h"
#include "core/ordered_map.h"

namespace spotwright::tracking {

// What a console holds through DMX input bindings: (fixture id, attribute or "pan_offset" /
// "tilt_offset") -> the channel of the control universe that drives it.
using ConsoleHolds = std::map<std::pair<std::string, std::string>, int>;

using core::OrderedMap;

// Where the sections a load puts into the home page come from.
enum class ProjectLoad {
    SameProject,   // the project already loaded, again (a saved settings page, an undo)
    OtherProject,  // a project opened or made in place of the loaded one
};

// One attribute of a fixture's controls: its logical value (0..255, or 0..65535 with a fine channel;
// pan and tilt are 16-bit) and whether the operator inverted it. Either may be missing in a record
// read from a project.
struct AttrControl {
    std::optional<std::int64_t> value;
    std::optional<bool> invert;
    friend bool operator==(const AttrControl&, const AttrControl&) = default;
};

// One fixture's controls record: attribute name -> control, in insertion order.
struct FixtureControl {
    OrderedMap<std::string, AttrControl> attrs;
    std::optional<std::string> xy_mode;

    // {"attrs": {name: {"value": v, "invert": b}}, "xy_mode": m}, leaving out what is missing.
    core::Json to_json() const;
    // A record read from a stored section by the section's rules (tracking_section_entries.h): a
    // value, an invert or an XY mode they cannot take stays missing (the panel gives the attribute
    // its default), and an attribute entry that is not a record is dropped. A non-record gives an
    // empty control.
    static std::shared_ptr<FixtureControl> from_json(const core::Json& record);
};

// Fixture id -> controls record. The home page's live controls, the tracking section's copy and the
// selected-fixture panel hold the same records: copying the map copies pointers, not records.
using FixtureControls = OrderedMap<std::string, std::shared_ptr<FixtureControl>>;
core::Json fixture_controls_to_json(const FixtureControls& controls);
// Makes `out` equal to fixture_controls_to_json(controls). When `out` already holds the same
// fixtures, attributes and keys in the same order (a tracker move changes only values), only the
// values are written and nothing is allocated; otherwise it is built anew.
void write_fixture_controls(core::Json& out, const FixtureControls& controls);

// The control of an attribute, created as {value 0, invert false} (and the fixture's record with it)
// when absent.
AttrControl& ensure_attr_control(FixtureControls& controls, const std::string& fx_id,
                                 const std::string& attr);

// Fixture id -> intensity-mask attenuation, 0.0 none .. 1.0 blackout.
using MaskAttenuation = OrderedMap<std::string, double>;
core::Json mask_attenuation_to_json(const MaskAttenuation& attenuation);
// Makes `out` equal to mask_attenuation_to_json(attenuation), in place when the fixtures are the same.
void write_mask_attenuation(core::Json& out, const MaskAttenuation& attenuation);

// What a publish of the tracking section tells its observers: any change of the section
// (Section), or new live values only (LiveValues: the fixture controls and mask attenuation the
// tracker drive wrote as trackers moved, glided or were re-aimed), which the section as saved
// holds but which are no edit of it. The tracker positions of such moves stay with the drive until
// the section is next exported or edited.
enum class TrackingChange { Section, LiveValues };

// Fixture id -> tracker name, in text form and in the order of the section's "assignments".
using Assignments = std::vector<std::pair<std::string, std::string>>;

// The tracking section as the home page holds it. `record` keeps every key in file order; its
// "fixture_controls" and "mask_attenuation" members only hold their places, and the typed maps
// beside it are what they contain. Its "assignments" are written only through set_assignments,
// which keeps the typed list beside them.
struct TrackingSection {
    core::Json record = default_record();
    FixtureControls fixture_controls;
    MaskAttenuation mask_attenuation;

    // What the tracker drive, the ownership and the calibration checks read on every move and tick.
    const Assignments& assignments() const { return _assignments; }
    // The record's "assignments" (in its place) become `assignments`, as they are; the typed list
    // takes each entry with its tracker in text form. A value that is no record counts as none.
    void set_assignments(core::Json assignments);
    // Gives "mask_attenuation" its place in the record (after the keys it has) on the first write of
    // the live values; later writes look no further.
    void place_mask_attenuation();

    // A fresh default section: "trackers" and "presets" empty lists; "tracker_colors",
    // "tracker_numbers", "tracker_visibility", "assignments", "topology_layout", "fixture_controls"
    // and "calibration" empty records.
    static core::Json default_record();
    // The whole section as one record (the typed maps written into their places).
    core::Json to_json() const;
    // How many times to_json has run in this process, for the tests that hold the tracker moves to
    // building no record.
    static std::uint64_t exports();

private:
    Assignments _assignments;
    bool _mask_attenuation_placed = false;
};

// Who owns a fixture's output.
enum class FixtureOwnership { Idle, Tracked, ManualCalibration };
// "idle", "tracked", "manual_calibration".
const char* ownership_text(FixtureOwnership ownership);

// A pan/tilt pair on the 16-bit scale: integer targets and outputs, float smoothed positions.
struct PanTilt16 {
    int pan = 0;
    int tilt = 0;
    friend bool operator==(const PanTilt16&, const PanTilt16&) = default;
};
struct PanTiltF {
    double pan = 0.0;
    double tilt = 0.0;
    friend bool operator==(const PanTiltF&, const PanTiltF&) = default;
};

// A running cross-fade of one fixture towards its current target: written whole, never changed.
struct FadeRecord {
    int start_pan = 0;
    int start_tilt = 0;
    double start_time = 0.0;  // monotonic seconds
    double duration = 0.0;    // seconds; the tick uses at least 0.001
    friend bool operator==(const FadeRecord&, const FadeRecord&) = default;
};

// Beam attribute name -> integer DMX value, in the order the beam evaluation gave them.
using BeamValues = std::vector<std::pair<std::string, std::int64_t>>;
// Beam attribute name -> smoothed float value.
using SmoothedBeamValues = std::vector<std::pair<std::string, double>>;
// A zone record's id as text: its "id" in text form, the empty text when absent.
QString zone_id_text(const core::Json& zone);

// A new tracking section with the nine default keys, sharing no container with any other.
TrackingSection default_tracking_section();

// Same names with equal values, in any order.
bool same_beam_values(const BeamValues& a, const BeamValues& b);

}  // namespace spotwright::tracking
