// The object behind the home screen: it owns the live tracking state (the tracking section, the
// fixture controls, ownership, the tracker drive's targets, smoothing and fades, rise offsets, the
// zones' calibration transforms), the home canvas model and the panel hosts, and connects their
// signals to its handlers.
//
// One class, implemented by concern in home_page_<concern>.cpp: the frame, the canvas bridge and
// the wiring (home_page), the tracker move and snap (tracker_drive), the smoothing and transition
// ticks (smoothing), rise offsets and overlay sync (rise), the tracking emit (tracking_state), the
// calibration value writers (calibration, beam_calibration), fixture ownership (ownership), the
// remote commands (remote), the canvas feed edits (zones), the tracker list edits (trackers), the
// plan's selection, the selected-fixture panel and the calibration window's opening (selection),
// the mapping targets (mapping_targets), the project load (project_load), the assignment presets
// (presets) and the zone load with its canonical form (zone_load). State belongs to one concern
// each and sits in that concern's struct.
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
#include "ui/home/canvas/controller.h"
#include "ui/home/canvas/model.h"
#include "ui/home/home_links.h"
#include "ui/home/home_records.h"

namespace spotwright::ui::home {

class HomePageTestPeer;

// The tracker drive's smoothing constants: distances in 16-bit steps between a fixture's target and
// its smoothed position, and the largest speed-adapted factor.
inline constexpr double SMOOTH_V_LOW = 300.0;
inline constexpr double SMOOTH_V_HIGH = 2000.0;
inline constexpr double SMOOTH_ALPHA_MAX = 0.6;
inline constexpr int SMOOTH_INTERVAL_MS = 33;
// A rise offset never leaves this range (a larger one could not move any 16-bit tilt further).
inline constexpr std::int64_t RISE_OFFSET_LIMIT = 65535;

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
    // Puts a project into the live runtime: layout mode, tracking section, panels, tracker
    // positions and zones, then re-aims every assigned fixture and rebuilds the ownership. Values of
    // the wrong kind are repaired or skipped; nothing of the previous project is carried over.
    void set_project_sections(const core::Json& patch_section, const core::Json& tracking_section,
                              const core::Json& zones = core::Json(),
                              const core::Json& home_canvas_section = core::Json());
    // Deep copies for the project: the tracking section and {"layout_mode": ...}.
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
    void set_zones(const core::Json& zones);

    // A remote client's move of a tracker: the trimmed name must be one of tracker_names(); the
    // fractions are clamped to 0..1. False (and nothing moves) for an unknown name or a coordinate
    // that is not a finite number.
    bool apply_remote_tracker_move(const QString& tracker_name, double nx, double ny);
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
    core::Json zones() const { return _hub._zones; }
    // The zone records themselves, for readers that copy only what they need; valid until the zones
    // next change.
    const core::Json& live_zones() const { return _hub._zones; }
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

    // A copy of the per-tracker rise offsets (16-bit tilt steps).
    OrderedMap<QString, std::int64_t> tracker_rise_offsets() const { return _drive._tracker_rise_offsets; }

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
    // they keep.
    void tracking_changed(const spotwright::ui::home::TrackingSection& tracking);
    // After every layout, flip or reset edit of a feed, with a deep copy of the zone records.
    void zones_changed(const spotwright::core::Json& zones);
    // After every rise change and reset.
    void rise_offsets_changed();
    // The canvas layout mode set through set_canvas_layout_mode.
    void canvasLayoutModeChanged(const QString& mode);
    // After every ownership rebuild or override, with the stored map itself.
    void fixture_ownership_changed(
        const core::OrderedMap<std::string, spotwright::ui::home::FixtureOwnership>& ownership);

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
    void _emit_tracking();
    // The names with a positive number first (by number, then input order), then the others in
    // input order; neither argument changes.
    static QStringList _ordered_trackers(const QStringList& trackers, const core::Json& tracker_numbers);
    // tracker_numbers := each tracker list name -> its 1-based row.
    void _sync_tracker_numbers_compat();

    // --- project load (home_page_project_load.cpp) ----------------------------------------------
    // The load's tracker list, assignments and presets read from the stored section.
    QStringList _load_tracker_list(const core::Json& section_record) const;
    void _load_presets();
    void _load_fixture_controls(const core::Json& fixtures, const std::set<std::string>& patched_ids);
    void _load_tracker_panels(const QStringList& trackers, const core::Json& tracker_numbers,
                              const core::Json& fixtures, const core::Json& layout);
    void _load_calibration(const std::set<std::string>& patched_ids);

    // --- presets (home_page_presets.cpp) ----------------------------------------------------------
    static QString _new_preset_id();
    // Gives every record a non-blank id that no earlier record has; true when any id changed.
    static bool _ensure_preset_ids(core::Json& presets);
    // The stored record (not a copy); null when none has that trimmed id.
    core::Json* _find_preset_by_id(const QString& preset_id);
    bool _apply_preset_record(const core::Json& preset);
    void _on_snapshot_requested(const QString& name);
    // These four act on the record of `preset_id` when one bears it, so two presets of one name stay
    // apart; with an empty or unknown id, on the record(s) of the exact name.
    void _on_preset_applied(const QString& name, const QString& preset_id = QString());
    void _on_preset_deleted(const QString& name, const QString& preset_id = QString());
    void _on_preset_renamed(const QString& old_name, const QString& new_name,
                            const QString& preset_id = QString());
    void _on_preset_update_requested(const QString& name, const QString& preset_id = QString());
    void _on_preset_numbers_changed();
    void _on_preset_order_changed(const QStringList& preset_ids);
    bool _reorder_presets_by_ids(const QStringList& preset_ids);
    void _sync_preset_numbers_from_panel();
    // The loaded list by number (then file order), unnumbered after, one record per trimmed id.
    static core::JsonArray _ordered_presets(const core::JsonArray& presets,
                                            const OrderedMap<std::string, core::Json>& by_id);

    // --- zone load (home_page_zone_load.cpp) ------------------------------------------------------
    void _canonicalize_zones_for_project();
    void _restore_persistent_mesh_context(const QString& last_id, const std::set<QString>& new_ids);
    void _prime_canvas_meshes_from_zones();

    // --- tracker drive (home_page_tracker_drive.cpp) ------------------------------------------------
    // Flags of one move or snap.
    struct DriveFlags {
        bool has_updates = false;
        bool beam_target_updated = false;
        bool beam_output_updated = false;
    };
    bool _fixture_accepts_tracker_drive(const std::string& fx_id) const;
    void _on_tracker_moved(const QString& tracker_name, double nx, double ny);
    // True when it published the tracking section.
    bool _snap_fixtures_to_trackers(bool ignore_deadzone = false);
    // The per-fixture aim shared by a move and a snap: transform, offsets, 16-bit values, rise, mask
    // attenuation, beam target, target and (smoothing off, no fade) immediate output. False when the
    // transform evaluation failed and the fixture was skipped.
    bool _aim_fixture(const std::string& fx_id, const core::calibration_math::TransformRecord& tps,
                      const QString& tracker_name, QPointF canvas_point, QPointF feed_point,
                      const FixtureOffsets& fixture_offsets, std::int64_t smoothing_pct, DriveFlags& flags);
    // The zone under a canvas point, else the one with the nearest centre; none without zones.
    std::optional<QString> _zone_at(double nx, double ny) const;
    // The tracker's assignments as (fixture id, tracker name) in text form, in map order.
    std::vector<std::pair<std::string, std::string>> _assignment_entries() const;
    void _start_smooth_timer();

    // --- smoothing and fades (home_page_smoothing.cpp) ----------------------------------------------
    void _tick_smoothing();
    void _start_assignment_fade(const core::Json& old_map, const core::Json& new_map);
    void _tick_transitions();

    // --- rise offsets and overlay sync (home_page_rise.cpp) -----------------------------------------
    void _on_tracker_rise_changed(const QString& tracker_name, std::int64_t delta);
    void _on_tracker_rise_reset(const QString& tracker_name);
    void _sync_overlay_trackers(const QStringList& trackers);
    void _sync_overlay_tracker_position(const QString& name, double nx, double ny);
    void _sync_overlay_tracker_rise(const QString& name, std::int64_t value);
    void _sync_overlay_rise_sensitivity(std::int64_t notch);
    void _sync_rise_sensitivity();
    void _sync_xy_sensitivity();

    // --- position calibration (home_page_calibration.cpp) -------------------------------------------
    void _build_canvas_ctrl();
    void _on_position_calibration_started();
    void _on_position_calibration_stopped();
    void _on_calib_dialog_finished();
    void _restore_mesh_points_before_close(const QList<QPointF>& points);
    void _on_mesh_reset();
    // Pan and tilt truncated toward zero.
    void _on_restore_calib_values(double pan, double tilt);
    void _on_mesh_point_selected(int index);
    // The calibration save: builds the zone calibration record from the panels and the canvas's
    // tracker positions, stores it in the tracking section and a deep copy in the target zone,
    // rebuilds that zone's transforms and publishes. The target is the argument, else the canvas
    // selection, else the controller's zone, else the only zone.
    void _save_calib_state(std::optional<QString> target_zone_id = std::nullopt);
    void _clear_zone_calibration(const QString& zone_id);
    void _on_calibration_mode_changed(const canvas::CalibrationMode& mode);
    // Drops the drive's targets, smoothed values and fade of the fixture; the tick stops the timer
    // once the others have converged.
    void _suspend_tracker_drive_for_fixture(const std::string& fx_id);
    // A session start: the fixture (when there is one) becomes "manual_calibration" and leaves the
    // tracker drive.
    void _claim_fixture_for_session(const std::string& fx_id);
    void _apply_fixture_values(const std::string& fx_id, int pan_val, int tilt_val);

    // --- beam calibration (home_page_beam_calibration.cpp) -------------------------------------------
    void _on_beam_dialog_opened();
    void _on_beam_dialog_closed();
    void _on_beam_calibration_started();
    void _on_beam_calibration_stopped();
    void _on_restore_beam_values(const core::Json& values);
    // True when the feed was switched or the operator is being asked; false when refused.
    bool _request_beam_feed_switch(const QString& zone_id);
    // Lower-cased attribute name -> maximum (> 0) of the fixture shown in the selected-fixture panel.
    OrderedMap<std::string, std::int64_t> _current_attr_caps() const;
    // The attribute records of the patch row's mode (the mode named by the row, else the first).
    core::JsonArray _mode_attrs_for_fixture(const core::Json& fixture) const;
    bool _apply_beam_values(const std::string& fx_id, const BeamValues& values);
    bool _set_beam_target(const std::string& fx_id, double nx, double ny);

    // --- fixture ownership (home_page_ownership.cpp) -------------------------------------------------
    void _rebuild_fixture_ownership();
    void _override_single_fixture_ownership(const std::string& fx_id, FixtureOwnership state);
    // The plan's new map: cross-fade start, storage, re-aim, publish, ownership rebuild.
    void _on_assignments_changed(const core::Json& assignments);

    // --- remote commands (home_page_remote.cpp) ------------------------------------------------------
    // The one writer of the tracking section's "trackers": stores the list and publishes its names
    // for tracker_names().
    void _set_tracker_list(core::JsonArray trackers);
    void _publish_tracker_names();

    // --- tracker list edits (home_page_trackers.cpp) --------------------------------------------------
    void _on_trackers_changed(const QStringList& trackers);
    // Puts the trackers that were not on the canvas `before` on free spots.
    void _place_new_trackers(const QStringList& trackers, const canvas::TrackerPositions& before);
    void _on_tracker_numbers_changed();
    // Carries the name through every map keyed by it or holding it (assignments, preset mappings,
    // stored positions, rise offsets, dead-zone positions, the plan and the canvas).
    void _on_tracker_renamed(const QString& old_name, const QString& new_name);
    // Drops the tracker's assignments and preset mappings, hands its fixtures back, and forgets its
    // rise offset, committed and stored positions so that a new tracker of that name starts clean.
    void _on_tracker_deleted(const QString& name);
    void _on_tracker_color_changed(const QString& name, const std::array<int, 3>& rgb);
    void _on_tracker_visibility_changed(const QString& name, bool visible);
    // "tracker_colors" and "tracker_visibility" rebuilt from the list panel, then the numbers.
    void _copy_tracker_panel_maps(bool colors);

    // --- zones (home_page_zones.cpp) ------------------------------------------------------------------
    void _on_canvas_feed_selected(const QString& zone_id);
    // The canvas's edits written back into the zone records, then published and announced.
    void _on_feed_layout_changed();
    void _on_feed_flip_changed(const QString& zone_id, bool flip_h, bool flip_v);
    void _on_feed_reset_transform(const QString& zone_id);
    // The first zone record with that id; null when none.
    core::Json* _find_zone(const QString& zone_id);

    // --- selection (home_page_selection.cpp) --------------------------------------------------------
    // A pick on the plan (a patch row, or null for none); during a calibration run of another
    // fixture the operator is asked first.
    void _on_topology_fixture_selected(const core::Json& fixture);
    void _apply_topology_fixture_selection(const core::Json& fixture, const std::string& prev_fx_id,
                                           bool force_abort);
    // Puts the plan's highlight and the selected-fixture panel back to the fixture.
    void _restore_topology_fixture_selection(const std::string& fixture_id);
    void _ensure_calibration_fixture_context();
    // Invert acts only on the panel's input; nothing here changes.
    void _on_fixture_invert_toggled(const QString& fx_id, const QString& attr);
    void _refresh_visible_intensity_preview();
    // The panel's state map: the shown fixture's entry replaces its controls, then everything is
    // published and the live values go to both calibration windows.
    void _on_fixture_controls_changed(const FixtureControls& state_map);
    void _notify_calib_panel_values(const FixtureControls& state_map);
    void _on_topology_layout_positions_changed(const core::Json& layout);

    // --- state -----------------------------------------------------------------------------------
    // Hub: the live fixture state the drive works on.
    struct HubState {
        FixtureControls _selected_fixture_controls;
        OrderedMap<std::string, FixtureOwnership> _fixture_ownership;
        std::unique_ptr<HomeEngineLink> _dmx_engine;
        std::vector<core::IntensityMask> _intensity_masks;
        MaskAttenuation _mask_attenuation;
        // Zone id -> that zone's fitted transforms.
        OrderedMap<QString, SharedTransforms> _zone_transforms;
        // The project's patch section (its "fixtures" rows).
        core::Json _patch_section = core::Json::object();
        // The zone records as loaded and edited (always an array); each "calibration" is that zone's
        // own record.
        core::Json _zones = core::Json::array();
    };
    // Tracking state: the live tracking section.
    struct TrackingState {
        TrackingSection _tracking;
        // The attenuation the engine holds, as last handed to it; none for a new engine.
        std::optional<MaskAttenuation> _engine_mask_attenuation;
    };
    // Tracker drive: targets, smoothed outputs, fades, dead-zone positions, rise offsets, the timer.
    struct DriveState {
        OrderedMap<QString, QPointF> _last_committed_pos;
        OrderedMap<std::string, PanTilt16> _target_values;
        OrderedMap<std::string, PanTiltF> _smoothed_values;
        OrderedMap<std::string, BeamValues> _target_beam_values;
        OrderedMap<std::string, SmoothedBeamValues> _smoothed_beam_values;
        OrderedMap<std::string, FadeRecord> _fade_state;
        OrderedMap<QString, std::int64_t> _tracker_rise_offsets;
        QTimer* _smooth_timer = nullptr;
    };

    // Calibration: the canvas controller (a child of the page).
    struct CalibrationState {
        canvas::HomeCanvasController* _canvas_ctrl = nullptr;
    };

    // Remote: the names published for the remote server's threads; the mutex guards only the pointer.
    struct RemoteState {
        mutable std::mutex _names_mutex;
        std::shared_ptr<const QStringList> _tracker_names = std::make_shared<const QStringList>();
    };

    HomePageServices _services;
    HubState _hub;
    CalibrationState _calibration;
    TrackingState _tracking_state;
    DriveState _drive;
    RemoteState _remote;
    canvas::HomeCanvasModel* _canvas_surface = nullptr;
    // The QML-facing canvas object, a child of the page.
    HomeCanvasBridgeLink* _home_canvas_bridge = nullptr;
};

}  // namespace spotwright::ui::home
