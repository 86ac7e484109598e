// The object behind the home screen: it builds the panel hosts, the home canvas model, the canvas
// controller and bridge, and the objects that do the work (the tracker drive, the zone calibrations
// and the calibration sessions that write them, the fixture ownership table, the assignment
// presets, the mapping targets, the tracker list), passes each what it needs, connects the hosts' signals to
// them, and puts a project into them.
//
// Implemented by concern in home_page_<concern>.cpp: the frame, the wiring and the calibration
// controller (home_page), the tracking emit (tracking_state), ownership publishing and assignment
// edits (ownership), the remote commands (remote), the canvas feed edits (zones), the overlay sync
// (overlay), the plan's selection, the selected-fixture panel and the calibration window's opening
// (selection), the project load (project_load) and the zone load (zone_load).
//
// GUI thread only, but for tracker_names(): every handler runs inside the emit that reaches it, the
// drive timer fires on the same thread, and only the published tracker names are locked.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/intensity_masks.h"
#include "core/json.h"
#include "core/ordered_map.h"
#include "tracking/assignment_presets.h"
#include "tracking/calibration_sessions.h"
#include "tracking/canvas/model.h"
#include "tracking/canvas_controller.h"
#include "tracking/fixture_ownership_table.h"
#include "tracking/home_links.h"
#include "tracking/home_records.h"
#include "tracking/mapping_targets.h"
#include "tracking/tracker_drive.h"
#include "tracking/tracker_roster.h"
#include "tracking/zone_calibrations.h"

namespace spotwright::tracking {

class HomePageTestPeer;

class HomePage : public QObject {
    Q_OBJECT

public:
    // Builds the state, the drive timer (stopped), the canvas model and the hosts, connects the
    // handlers and hands the tracking settings' sensitivities to the canvas and the XY pad. Fails
    // with the first error of a host or the factory; `services.hosts` must be set.
    explicit HomePage(HomePageServices services, QObject* parent = nullptr);
    ~HomePage() override;

    // The DMX engine the tracking state is handed to; null detaches. Nothing is pushed here.
    void set_dmx_engine(std::unique_ptr<HomeEngineLink> engine);
    // Hands the live fixture controls and mask attenuation to the engine again, whatever it was
    // handed last: for an engine that has just taken a new patch.
    void hand_tracking_to_engine();
    canvas::HomeCanvasModel* canvas_surface() const { return _canvas_surface; }
    // A new list of the QML-facing objects under their context-property names, in publishing
    // order: the canvas bridge's ("homeCanvasBridge" first), "homePresetsBridge",
    // "homeTrackersBridge", "homeTopologyBridge", "selectedFixtureBridge", "trackingSettingsBridge";
    // each host's bridge as it is now.
    std::vector<std::pair<QString, QObject*>> qml_context_properties() const;
    // Hands the feed manager (which outlives the page's use of it) to the canvas bridge.
    void set_video_manager(video::VideoFeedManager* manager);
    // Shuts the canvas bridge down and detaches it from the canvas model, which then forwards no
    // overlay calls and knows no tracker positions. Failures reach the caller.
    void shutdown_canvas();
    // Zone id -> a copy of the last picture received for it, for the zones that have one.
    std::vector<std::pair<QString, QImage>> latest_video_frames() const;
    // Opens the position calibration window (not modal) on the selected zone, else the last
    // calibrated one, else the only one, with the shown fixture when the window has none.
    void show_calibration_dialog();
    // Leaves a running calibration session (position or beam) as its abort, then runs `go_on`: where
    // the session has recorded values the abort would throw away, only once the operator agrees to
    // the abort question asked in the main window (its Cancel runs nothing); otherwise at once. True
    // when `go_on` ran at once.
    bool leave_calibration_session(std::function<void()> go_on);
    // Puts a project into the live runtime: layout mode, tracking section, panels, tracker
    // positions and zones, then re-aims every assigned fixture and rebuilds the ownership. Values of
    // the wrong kind are repaired or skipped; nothing of the previous project is carried over. The
    // same project's zones keep what the canvas knows of them (the calibration zone, the feeds'
    // source aspects and meshes); another project's start afresh, whatever their ids.
    void set_project_sections(const core::Json& patch_section, const core::Json& tracking_section,
                              const core::Json& zones = core::Json(),
                              const core::Json& home_canvas_section = core::Json(),
                              ProjectLoad load = ProjectLoad::SameProject);
    // After another project's sections are in and the feed manager runs their cameras: the canvas's
    // pictures and aspects start again from those cameras' frames, as on the first start.
    void restart_canvas_video();
    // Deep copies for the project: the tracking section (with the tracker positions of the moves)
    // and {"layout_mode": ..., "canvas_aspect": ...} (the aspect once the canvas has one).
    core::Json export_tracking_section() const;
    core::Json export_home_canvas_section() const;
    // "auto" or "custom".
    QString canvas_layout_mode() const;
    // "custom" for that word in any letter case, else "auto"; announced with canvasLayoutModeChanged.
    void set_canvas_layout_mode(const QString& mode);
    // Saves the calibration in progress into its zone, canonicalises the zones and returns a deep
    // copy of them for the project.
    core::Json flush_zones_to_project();
    // Loads a zone list (a deep copy is kept): saves the calibration in progress, rebuilds the
    // transforms, loads the canvas and every feed's mesh, and brings the last calibrated mesh back.
    void set_zones(const core::Json& zones, ProjectLoad load = ProjectLoad::SameProject);

    // A remote client's move of a tracker: the trimmed name must be one of tracker_names(); the
    // fractions are clamped to 0..1. False (and nothing moves) for an unknown name or a coordinate
    // that is not a finite number; when true, `moved` (if given) gets the tracker's name and the
    // position it took.
    bool apply_remote_tracker_move(const QString& tracker_name, double nx, double ny,
                                   std::pair<QString, QPointF>* moved = nullptr);
    // A remote client's rise change, truncated toward zero; an unknown name or a delta outside the
    // 64-bit range changes nothing.
    void apply_remote_tracker_rise(const QString& tracker_name, double delta_dmx);
    // The trackers remote clients hold now, for the canvas and the tracker list to show.
    void set_remote_locks(const std::vector<RemoteTrackerLock>& locks);
    // The tracker list's non-blank names as last published. Safe from any thread: it copies a
    // snapshot and never reads the tracking section.
    QStringList tracker_names() const;

    // Replaces the intensity masks, then re-aims every assigned fixture (the dead zone ignored) and
    // publishes, so the engine stops dimming by masks that are gone.
    void set_intensity_masks(std::vector<core::IntensityMask> masks);

    // A new deep copy of the zone records.
    core::Json zones() const { return _zones.records(); }
    // The zone records themselves, for readers that copy only what they need; valid until the zones
    // next change.
    const core::Json& live_zones() const { return _zones.records(); }
    // True when the canvas shows at least one feed with a video source configured.
    bool has_renderable_feeds() const;
    // Switches the canvas into layout editing, when there is a feed to edit.
    void enter_layout_edit();
    void exit_layout_edit();

    // What a MIDI or DMX input can be bound to: presets, the standard attributes of each patched
    // fixture, and each fixture's pan and tilt offsets; each {"target", "label", "group_label", "mode"}.
    core::Json external_mapping_targets();
    // Applies an input value (0..127) to a target record; a preset is recalled only on `trigger`.
    // True when a preset was recalled or a stored value changed.
    bool apply_external_mapping_target(const core::Json& target, double value_0_127, bool trigger = false);
    // What a console holds through DMX input now; the panels say so on those controls.
    void set_console_holds(const ConsoleHolds& holds);

    // The patched fixtures a tracker drives, in patch order, by their names on the plan (the patch
    // row's name, else its id), and those of them no zone's calibration aims: they stand still
    // however their tracker moves.
    struct TrackedFixtures {
        QStringList driven;
        QStringList uncalibrated;
    };
    TrackedFixtures tracked_fixtures() const;

    // A copy of the per-tracker rise offsets (16-bit tilt steps).
    OrderedMap<QString, std::int64_t> tracker_rise_offsets() const { return _drive->rise_offsets(); }
    // The offsets themselves, for readers that copy only what they need; valid until they next change.
    const OrderedMap<QString, std::int64_t>& live_rise_offsets() const { return _drive->rise_offsets(); }

    // Hosts, set once while the page is built; children of the page.
    HomePresetsLink* presets_panel = nullptr;
    HomeTrackersLink* trackers_panel = nullptr;
    HomeSelectedFixtureLink* fixture_info_panel = nullptr;
    HomeTrackingSettingsLink* tracking_settings = nullptr;
    HomeTopologyLink* topology_panel = nullptr;
    HomeCalibrationLink* calibration_panel = nullptr;
    // The same object as calibration_panel, where it is treated as the calibration window.
    HomeCalibrationLink* _calib_dialog = nullptr;
    // The home canvas model, owned by the page (no Qt parent); `_canvas_surface` is the same object.
    std::unique_ptr<canvas::HomeCanvasModel> canvas;

signals:
    // After every change of the tracking section; receivers get the live section and copy what
    // they keep. For a Section change the record holds everything, the tracker positions of the
    // moves included; for LiveValues only the typed maps are new (export_tracking_section gives the
    // whole section).
    void tracking_changed(const spotwright::tracking::TrackingSection& tracking,
                          spotwright::tracking::TrackingChange change);
    // After every layout, flip or reset edit of a feed, with a deep copy of the zone records.
    void zones_changed(const spotwright::core::Json& zones);
    // After a zone's record took the aspect its pictures have, which it did not hold (an older
    // project, a camera of another aspect on a zone without a mesh): live_zones() hold it.
    void zone_aspects_learnt();
    // After every rise change and reset.
    void rise_offsets_changed();
    // The canvas layout mode set through set_canvas_layout_mode.
    void canvasLayoutModeChanged(const QString& mode);
    // After every ownership rebuild or override, with the stored map itself.
    void fixture_ownership_changed(
        const core::OrderedMap<std::string, spotwright::tracking::FixtureOwnership>& ownership);

private:
    friend class HomePageTestPeer;

    // --- frame (home_page.cpp) ---------------------------------------------------------------------
    void _init_qml_home_runtime();
    void _build_canvas_bridge();
    void _connect_signals();
    double _now() const;
    // Runs a handler; a failure is logged once per handler and error text, and the page goes on.
    void _guarded(const char* handler, const std::function<void()>& body);

    // --- tracking state (home_page_tracking_state.cpp) ----------------------------------------------
    // Copies the live controls and mask attenuation into the tracking section (sharing the records).
    void _commit_tracking_maps();
    // Hands the controls and attenuation to the engine, then tells the observers. Before a Section
    // change the drive's recorded tracker positions go into the record.
    void _emit_tracking(TrackingChange change = TrackingChange::Section);
    // Tells the plan and the tracking panel which tracker-driven fixtures no zone's calibration aims.
    void _publish_uncalibrated_fixtures();
    // Whether some zone's calibration aims the fixture.
    bool _aimed_by_calibration(const std::string& fx_id) const;
    // --- project load (home_page_project_load.cpp) ----------------------------------------------
    void _load_fixture_controls(const core::Json& fixtures, const std::set<std::string>& patched_ids);
    void _load_calibration(const std::set<std::string>& patched_ids);
    // After a load the panels follow the project open: a picked fixture of another project, or one
    // no longer patched, is picked no longer (the plan, the selected-fixture panel, the tracking
    // settings and the calibration panel show none).
    void _let_go_of_unpatched_selection(const std::set<std::string>& patched_ids, ProjectLoad load);

    // --- zone load (home_page_zone_load.cpp) ------------------------------------------------------
    void _restore_persistent_mesh_context(const QString& last_id, const std::set<QString>& new_ids);
    void _prime_canvas_meshes_from_zones();

    // --- overlay sync (home_page_overlay.cpp) -------------------------------------------------------
    void _sync_overlay_tracker_position(const QString& name, double nx, double ny);
    void _sync_overlay_rise_sensitivity(std::int64_t notch);
    void _sync_rise_sensitivity();
    void _sync_xy_sensitivity();

    // --- calibration controller (home_page.cpp) ---------------------------------------------------
    // Builds the canvas controller and the calibration sessions and connects the controller.
    void _build_canvas_ctrl();

    // --- fixture ownership (home_page_ownership.cpp) -------------------------------------------------
    void _rebuild_fixture_ownership();
    void _override_single_fixture_ownership(const std::string& fx_id, FixtureOwnership state);
    // The plan's new map: cross-fade start, storage, re-aim, publish, ownership rebuild.
    void _on_assignments_changed(const core::Json& assignments);
    // A new assignments map (fixture id -> tracker name, text): cross-fade start, storage, the plan
    // told when `tell_plan`, re-aim, publish, ownership rebuild.
    void _take_assignments(const core::Json& new_map, bool tell_plan);

    // --- zones (home_page_zones.cpp) ------------------------------------------------------------------
    void _on_canvas_feed_selected(const QString& zone_id);
    // The canvas's edits written back into the zone records, then published and announced.
    void _on_feed_layout_changed();
    void _on_feed_flip_changed(const QString& zone_id, bool flip_h, bool flip_v);
    void _on_feed_reset_transform(const QString& zone_id);
    // A feed's frame or aspect changed: the zone records keep the aspects, and every assigned
    // fixture is aimed anew through the frames as they are now (not during a load, which aims last).
    void _on_feed_frames_changed();
    // Each zone record takes its feed's source aspect, where the canvas knows one.
    void _keep_zone_aspects();

    // --- selection (home_page_selection.cpp) --------------------------------------------------------
    // A pick on the plan (a patch row, or null for none); during a calibration run of another
    // fixture the operator is asked first.
    void _on_topology_fixture_selected(const core::Json& fixture);
    void _apply_topology_fixture_selection(const core::Json& fixture, const std::string& prev_fx_id,
                                           bool force_abort);
    // Puts the plan's highlight and the selected-fixture panel back to the fixture.
    void _restore_topology_fixture_selection(const std::string& fixture_id);
    // A session ended while its fixture-switch question waits: the question goes, unanswered.
    void _withdraw_switch_question();
    void _ensure_calibration_fixture_context();
    // Invert acts only on the panel's input; nothing here changes.
    void _on_fixture_invert_toggled(const QString& fx_id, const QString& attr);
    // The panel's state map: the shown fixture's entry replaces its controls, then everything is
    // published and the live values go to both calibration windows.
    void _on_fixture_controls_changed(const FixtureControls& state_map);
    void _notify_calib_panel_values(const FixtureControls& state_map);
    void _on_topology_layout_positions_changed(const core::Json& layout);

    // --- state -----------------------------------------------------------------------------------
    // Tracking state: the live tracking section.
    struct TrackingState {
        TrackingSection _tracking;
        // The attenuation the engine holds, as last handed to it; none for a new engine.
        std::optional<MaskAttenuation> _engine_mask_attenuation;
    };
    // Calibration: the canvas controller (a child of the page).
    struct CalibrationState {
        HomeCanvasController* _canvas_ctrl = nullptr;
    };

    HomePageServices _services;
    std::unique_ptr<HomeEngineLink> _engine;
    // The project's patch section (its "fixtures" rows).
    core::Json _patch_section = core::Json::object();
    ZoneCalibrations _zones;
    FixtureOwnershipTable _ownership;
    // Made once the hosts exist.
    std::optional<AssignmentPresets> _presets;
    std::optional<MappingTargets> _mapping;
    std::optional<TrackerRoster> _roster;
    CalibrationState _calibration;
    TrackingState _tracking_state;
    // Children of the page, made once the hosts exist.
    TrackerDrive* _drive = nullptr;
    CalibrationSessions* _sessions = nullptr;
    canvas::HomeCanvasModel* _canvas_surface = nullptr;
    // The QML-facing canvas object, a child of the page.
    HomeCanvasBridgeLink* _home_canvas_bridge = nullptr;
    // While set_project_sections runs.
    bool _loading_project = false;
    // While flush_zones_to_project runs.
    bool _flushing_zones = false;
    // A fixture-switch question about a running session waits in the main window.
    bool _switch_question_pending = false;
};

}  // namespace spotwright::tracking
