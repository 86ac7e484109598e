// The tracker drive: a tracker's canvas position becomes, for every fixture assigned to it, 16-bit
// pan and tilt targets through the calibration of the zone under the tracker, with offsets, rise,
// intensity-mask attenuation and beam targets; the snap does the same for all trackers at once. Its
// timer glides the outputs toward the targets (smoothing) and runs the cross-fades of reassigned
// fixtures and rise resets. It holds the live fixture controls and mask attenuation that are
// published to the DMX engine.
//
// Implemented by concern: the move, the snap and the aim (tracker_drive.cpp), the smoothing and
// fade ticks (tracker_drive_smoothing.cpp), rise offsets and the value writers
// (tracker_drive_values.cpp).
//
// GUI thread only; the timer fires on the same thread. It publishes through the callback it is
// given and reads everything else through the collaborators it is given, which must outlive it.
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/calibration_math.h"
#include "core/intensity_masks.h"
#include "core/json.h"
#include "core/ordered_map.h"
#include "tracking/canvas/model.h"
#include "tracking/fixture_ownership_table.h"
#include "tracking/home_links.h"
#include "tracking/home_records.h"
#include "tracking/zone_calibrations.h"

namespace spotwright::tracking {

class HomePageTestPeer;

// The smoothing constants: distances in 16-bit steps between a fixture's target and its smoothed
// position, and the largest speed-adapted factor.
inline constexpr double SMOOTH_V_LOW = 300.0;
inline constexpr double SMOOTH_V_HIGH = 2000.0;
inline constexpr double SMOOTH_ALPHA_MAX = 0.6;
inline constexpr int SMOOTH_INTERVAL_MS = 33;
// A rise offset never leaves this range (a larger one could not move any 16-bit tilt further).
inline constexpr std::int64_t RISE_OFFSET_LIMIT = 65535;

class TrackerDrive : public QObject {
    Q_OBJECT

public:
    // What the drive reads and writes besides its own state.
    struct Links {
        canvas::HomeCanvasModel* canvas = nullptr;
        HomeTrackingSettingsLink* tracking_settings = nullptr;
        HomeCalibrationLink* calibration_panel = nullptr;
        HomeSelectedFixtureLink* fixture_panel = nullptr;
        const ZoneCalibrations* zones = nullptr;
        const FixtureOwnershipTable* ownership = nullptr;
        // The live tracking section: its "assignments" are read; commit_positions writes its
        // "calibration"."tracker_positions".
        TrackingSection* tracking = nullptr;
        // Monotonic seconds.
        std::function<double()> clock;
        // Copies the live controls and attenuation into the tracking section and publishes them (only
        // live values changed: no edit of the section).
        std::function<void()> publish;
    };

    // The drive's targets, smoothed outputs, fades, dead-zone positions, rise offsets and timer.
    struct State {
        OrderedMap<QString, QPointF> _last_committed_pos;
        OrderedMap<std::string, PanTilt16> _target_values;
        OrderedMap<std::string, PanTiltF> _smoothed_values;
        OrderedMap<std::string, BeamValues> _target_beam_values;
        OrderedMap<std::string, SmoothedBeamValues> _smoothed_beam_values;
        OrderedMap<std::string, FadeRecord> _fade_state;
        OrderedMap<QString, std::int64_t> _tracker_rise_offsets;
        // Tracker name -> canvas position of its last move that aimed a fixture, in the order the
        // trackers first moved since the positions were last written into the tracking section.
        std::vector<std::pair<std::string, QPointF>> _tracker_positions;
        QTimer* _smooth_timer = nullptr;
    };

    // Builds the timer (stopped, precise, SMOOTH_INTERVAL_MS); every link must be set.
    TrackerDrive(Links links, QObject* parent = nullptr);

    // The engine link the fades read from and hand values to; null detaches. Not owned.
    void set_engine(HomeEngineLink* engine) { _engine = engine; }
    HomeEngineLink* engine() const { return _engine; }
    // The timer whose timeout the owner connects to tick().
    QTimer* timer() const { return _state._smooth_timer; }

    // The live fixture controls: the drive writes pan, tilt and beam values into them; the panels
    // replace whole entries.
    FixtureControls& controls() { return _controls; }
    const FixtureControls& controls() const { return _controls; }
    const MaskAttenuation& mask_attenuation() const { return _mask_attenuation; }
    // Replaces the masks and forgets every attenuation (the next aim computes them anew).
    void set_masks(std::vector<core::IntensityMask> masks);

    // --- move and snap (tracker_drive.cpp) --------------------------------------------------------
    bool accepts(const std::string& fx_id) const { return _links.ownership->accepts_tracker_drive(fx_id); }
    // A tracker's move: aims its fixtures through the zone under it and publishes (smoothing off,
    // no fade) or starts the timer.
    void move(const QString& tracker_name, double nx, double ny);
    // Re-aims every assigned fixture from the trackers' canvas positions; true when it published.
    bool snap(bool ignore_deadzone = false);
    // Drops the fixture's targets, smoothed values and fade; the tick stops the timer once the
    // others have converged.
    void suspend(const std::string& fx_id);
    // Forgets the fixture's smoothed position, so the next glide starts from its output.
    void erase_smoothed(const std::string& fx_id) { _state._smoothed_values.erase(fx_id); }
    // Forgets every target, smoothed value, fade, dead-zone position, rise offset and recorded
    // position; stops the timer.
    void reset();

    // The positions the moves recorded, written into a tracking section record's
    // "calibration"."tracker_positions" as the moves would have written them one by one: each
    // tracker's entry set in place or appended, the two records made when absent (a
    // "tracker_positions" that is no record is replaced). For an export, into a copy.
    void write_positions(core::Json& tracking_record) const;
    // Writes them into the live tracking section and forgets them: done before anything else reads
    // or edits the section's tracker positions.
    void commit_positions();

    // --- smoothing and fades (tracker_drive_smoothing.cpp) ---------------------------------------
    // The timer's work: the transition tick, then one smoothing step.
    void tick();
    void tick_transitions();
    // A cross-fade for every fixture whose tracker differs between the two maps (when the
    // cross-fade time is positive); fades of fixtures no longer assigned end.
    void start_assignment_fade(const core::Json& old_map, const core::Json& new_map);

    // --- rise and values (tracker_drive_values.cpp) ---------------------------------------------
    const OrderedMap<QString, std::int64_t>& rise_offsets() const { return _state._tracker_rise_offsets; }
    // The tracker's rise moved by `delta` (kept within the rise range), then a snap.
    void change_rise(const QString& tracker_name, std::int64_t delta);
    // The tracker's rise back to zero, as a fade when a reset time is set, then a snap.
    void reset_rise(const QString& tracker_name);
    // A tracker name carried through the rise offsets and dead-zone positions.
    void rename_tracker(const QString& from, const QString& to);
    // A deleted tracker's rise and dead-zone position forgotten.
    void forget_tracker(const QString& name);
    // Pan and tilt stored in the controls (and shown when the panel shows the fixture).
    void apply_pan_tilt(const std::string& fx_id, int pan_val, int tilt_val);
    // The beam values stored in the controls; true when one changed.
    bool apply_beam_values(const std::string& fx_id, const BeamValues& values);
    // The fixture's beam target from the beam evaluation at a feed point; true when it changed.
    bool set_beam_target(const std::string& fx_id, double nx, double ny);
    // The shown fixture's intensity slider shows its value dimmed by the mask attenuation.
    void refresh_intensity_preview();

signals:
    // After every rise change and reset.
    void rise_offsets_changed();

private:
    friend class HomePageTestPeer;

    // Flags of one move or snap.
    struct DriveFlags {
        bool has_updates = false;
        bool beam_target_updated = false;
        bool beam_output_updated = false;
    };
    // The per-fixture aim shared by a move and a snap: transform, offsets, 16-bit values, rise, mask
    // attenuation, beam target, target and (smoothing off, no fade) immediate output. False when the
    // transform evaluation failed and the fixture was skipped.
    bool _aim_fixture(const std::string& fx_id, const core::calibration_math::TransformRecord& tps,
                      const QString& tracker_name, QPointF canvas_point, QPointF feed_point,
                      const FixtureOffsets& fixture_offsets, std::int64_t smoothing_pct, DriveFlags& flags);
    // The zone under a canvas point, else the one with the nearest centre; none without zones.
    std::optional<QString> _zone_at(double nx, double ny) const;
    const Assignments& _assignment_entries() const;
    // The tracker's position for the tracking section, kept until commit_positions.
    void _record_position(const std::string& name, QPointF at);
    void _start_timer();
    void _show_rise(const QString& name, std::int64_t value);
    void _publish() { _links.publish(); }

    Links _links;
    HomeEngineLink* _engine = nullptr;
    FixtureControls _controls;
    std::vector<core::IntensityMask> _masks;
    MaskAttenuation _mask_attenuation;
    State _state;
};

}  // namespace spotwright::tracking
