// The calibration side of the home page: the position and beam sessions (during a session the
// session, not a tracker, owns the fixture), the calibration save from the panels into the tracking
// section and the target zone (whose transforms are fitted anew), the clearing of a zone's
// calibration, the windows' end and mesh handlers, the beam window's feed switch, and the
// attribute capabilities of the shown fixture.
//
// Implemented in calibration_sessions.cpp (position) and calibration_sessions_beam.cpp (beam).
// GUI thread only. The collaborators must outlive the object, a child of the home page.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/ordered_map.h"
#include "tracking/canvas/model.h"
#include "tracking/canvas_controller.h"
#include "tracking/home_links.h"
#include "tracking/home_records.h"
#include "tracking/tracker_drive.h"
#include "tracking/zone_calibrations.h"

namespace spotwright::tracking {

// The warning a session start gives when the operator cannot see the fixture's beam.
inline constexpr const char* BEAM_UNSEEN_TITLE = "Beam Cannot Be Seen";

class CalibrationSessions : public QObject {
    Q_OBJECT

public:
    struct Links {
        canvas::HomeCanvasModel* canvas = nullptr;
        HomeCanvasController* controller = nullptr;
        // Also the position calibration window.
        HomeCalibrationLink* calibration_panel = nullptr;
        HomeTrackingSettingsLink* tracking_settings = nullptr;
        HomeSelectedFixtureLink* fixture_panel = nullptr;
        ZoneCalibrations* zones = nullptr;
        TrackerDrive* drive = nullptr;
        // The live tracking section, whose "calibration" the save writes.
        TrackingSection* tracking = nullptr;
        // The fixture's ownership becomes "manual_calibration" and is published.
        std::function<void(const std::string& fx_id)> claim_fixture;
        // The ownership rebuilt from the assignments and published.
        std::function<void()> rebuild_ownership;
        // Copies the live controls and attenuation into the tracking section and publishes it with
        // the zones: a zone's calibration is the project's as soon as it is saved, as the tracking
        // section's is (a reload from the project, an undo, reads the zones' records).
        std::function<void()> publish;
        // Whether an output row carries the fixture's universe; unset: every fixture is sent.
        std::function<bool(const std::string& fx_id)> sends_fixture;
    };

    CalibrationSessions(Links links, QObject* parent = nullptr);

    // Ends every running session, position and beam, as its abort (the fixture's values and
    // completion as they were at its start); each ends through its own stop, so its fixture follows
    // its tracker again at once. Nothing happens when none runs.
    void abort_running();

    // --- position (calibration_sessions.cpp) -------------------------------------------------------
    void position_started();
    // A session's end, finished or aborted (beam_stopped alike): the calibration saved as it now
    // stands, and the fixture given back to its tracker at once.
    void position_stopped();
    // The calibration save: builds the zone calibration record from the panels (a running session's
    // fixture as its abort would leave it: a session is the show's once finished) and the canvas's
    // tracker positions, stores it in the tracking section and a deep copy in the target zone,
    // rebuilds that zone's transforms and publishes. The target is the argument, else the canvas
    // selection, else the controller's zone, else the only zone.
    void save(std::optional<QString> target_zone_id = std::nullopt);
    // Empties a zone's calibration (a layout edit cleared it); the panels are emptied too when they
    // hold that zone.
    void clear_zone(const QString& zone_id);
    void dialog_finished();
    void restore_mesh_before_close(const QList<QPointF>& points);
    void mesh_reset();
    // Pan and tilt truncated toward zero, set on the shown fixture.
    void restore_values(double pan, double tilt);
    // A beam session's pick of a mesh point recalls the shown fixture's recorded values there.
    void mesh_point_selected(int index);

    // --- beam (calibration_sessions_beam.cpp) -----------------------------------------------------
    void beam_dialog_opened();
    void beam_dialog_closed();
    void beam_started();
    void beam_stopped();
    void restore_beam_values(const core::Json& values);
    // True when the feed was switched or the operator is being asked; false when refused.
    bool request_beam_feed_switch(const QString& zone_id);
    // Lower-cased attribute name -> maximum (> 0) of the fixture shown in the selected-fixture panel.
    OrderedMap<std::string, std::int64_t> current_attr_caps() const;

    // Why the operator cannot see the fixture's beam while calibrating it (no output row carries it,
    // or its intensity is 0), as the start of a session says it; none when nothing stands in the way.
    std::optional<QString> unseen_beam_reason(const std::string& fx_id) const;

private:
    // A session start: the fixture (when there is one) is claimed and leaves the tracker drive.
    void _claim_fixture_for_session(const std::string& fx_id);

    Links _links;
};

}  // namespace spotwright::tracking
