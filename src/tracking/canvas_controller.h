// The home canvas controller: keeps the calibration panels pointed at one zone at a time, the zone of
// the feed selected on the home canvas. It wires that feed's mesh to the position calibration window
// and the tracking settings (and through them the beam window), saves the previous zone before the
// panels are loaded with another, and derives the canvas's calibration flag from the sessions, the
// mesh editor and the open calibration windows.
//
// Construction and the per-feed wiring are in canvas_controller.cpp; feed selection, the session flags,
// the overlay mode, the zone reload and the teardown in canvas_controller_selection.cpp.
//
// GUI thread only. Every connection is direct, so a slot runs inside the emit that reaches it, in
// connection order; that order is behaviour (a mesh-edit stop: canvas flag, panels, save). Failures
// of collaborators reach the caller; the controller logs nothing.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "core/json.h"
#include "tracking/canvas/contracts.h"
#include "tracking/canvas/model.h"
#include "tracking/home_links.h"

namespace spotwright::tracking {

class HomeCanvasController : public QObject {
    Q_OBJECT

public:
    // Saves the panels' calibration into a zone: its id, or none for the zone selected on the canvas.
    using SaveCallback = std::function<void(std::optional<QString>)>;
    // The live zone list (an array of zone records), not a copy.
    using ZonesGetter = std::function<const core::Json&()>;

    // Makes the permanent connections (mesh editing to the canvas flag, the two point selections to
    // the active mesh); wires no feed and emits nothing. The collaborators must outlive the
    // controller's connections (`shutdown` drops them). Any of the three links may be null: nothing
    // is connected to a missing link and nothing is asked of it (a missing window counts as closed).
    HomeCanvasController(canvas::HomeCanvasModel* canvas, HomeCalibrationLink* calibration_panel,
                         HomeCalibrationLink* calib_dialog, HomeTrackingSettingsLink* tracking_settings,
                         SaveCallback save_calib_state_cb, ZonesGetter zones_getter,
                         QObject* parent = nullptr);
    ~HomeCanvasController() override;

    // The mesh the per-feed connections serve; null when unwired or once its feed was deleted.
    canvas::HomeMeshProxy* active_mesh() const { return _active_mesh.data(); }
    QString last_calib_zone_id() const { return _last_calib_zone_id; }
    canvas::CalibrationMode calibration_mode() const { return *_calibration_mode; }
    HomeCalibrationLink* calibration_panel() const { return _calibration_panel; }
    HomeCalibrationLink* calib_dialog() const { return _calib_dialog; }
    HomeTrackingSettingsLink* tracking_settings() const { return _tracking_settings; }
    int permanent_connection_count() const { return static_cast<int>(_permanent_connections.size()); }
    int feed_connection_count() const { return static_cast<int>(_calib_connections.size()); }

    // Makes the zone the calibration target: saves the previous zone when it differs, rewires to
    // the canvas's selected feed, loads the zone into the mesh and the panels, remembers a non-empty
    // id and announces it. The already wired zone (with a mesh) is only announced.
    void select_feed(const QString& zone_id);
    // Each emits calibration_mode_changed on every call, changed or not.
    void set_position_calibration_active(bool active);
    // A start with no canvas selection saves the last zone and asks the canvas to select it again.
    void set_beam_calibration_active(bool active);
    // Drops the wiring and the target when the target zone is not among the survivors.
    void prepare_for_zone_reload(const std::set<QString>& surviving_zone_ids);
    void refresh_overlay_mode();
    // Disconnects everything; the target id and the mode stay.
    void shutdown();

signals:
    void active_feed_changed(const spotwright::tracking::canvas::FeedSelection& selection);
    void calibration_mode_changed(const spotwright::tracking::canvas::CalibrationMode& mode);
    void mesh_point_selected(const spotwright::tracking::canvas::MeshPointSelection& selection);

private:
    void _rewire_to_feed(const QString& zone_id);
    void _load_for_feed(const QString& zone_id);
    void _apply_overlay_mode();
    void _on_cp_point_selected(int idx);
    // Disconnects every handle (a dead one counts as done) after moving the list out.
    static void _disconnect_all(std::vector<QMetaObject::Connection>& connections);

    canvas::HomeCanvasModel* _canvas;
    HomeCalibrationLink* _calibration_panel;
    HomeCalibrationLink* _calib_dialog;
    HomeTrackingSettingsLink* _tracking_settings;
    SaveCallback _save_calib_state_cb;
    ZonesGetter _zones_getter;

    // A guarded pointer: the canvas deletes a feed's mesh with the feed (set_zones), and a save that
    // follows must not read it.
    QPointer<canvas::HomeMeshProxy> _active_mesh;
    std::vector<QMetaObject::Connection> _calib_connections;
    std::vector<QMetaObject::Connection> _permanent_connections;
    QString _last_calib_zone_id;
    // Always set; replaced as a whole record on every change (its fields cannot be assigned).
    std::optional<canvas::CalibrationMode> _calibration_mode{canvas::CalibrationMode{false, false}};
};

}  // namespace spotwright::tracking
