// The home page's frame: construction in the order the page's parts depend on each other, and the
// signal wiring, one connection per row in the order the handlers must run.
#include "tracking/home_page.h"

#include <chrono>
#include <stdexcept>

#include "core/log/log.h"

namespace spotwright::tracking {

namespace {

// Builds the home page's hosts and working objects and turns their signals into calls on the
// drive, the roster, the presets, the sessions and the page itself. The working objects do not own
// what they share: each gets a Links struct of pointers to the page's members and of callbacks
// into the page. An edit usually goes from a host's signal through _guarded to one of these
// objects, and its publish callback then announces the shared tracking section. Callbacks look up
// page members when they are called, so some are handed out before their target exists. The
// destructor takes the canvas side apart by hand, because the model dies with the members, ahead
// of the Qt children.
core::log::Logger& logger() {
    // The function-local static looks the logger up on the first call and keeps the reference for
    // later ones.
    static core::log::Logger& instance = core::log::get_logger("ui.home.page");
    return instance;
}

}  // namespace

HomePage::HomePage(HomePageServices services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    // Checked before any building starts, because _init_qml_home_runtime dereferences the factory
    // without a check of its own.
    if (!_services.hosts) throw std::invalid_argument("HomePage needs a host factory");
    _init_qml_home_runtime();
    // Needs the finished runtime: the connects below dereference the drive and use the hosts as
    // senders.
    _connect_signals();
    // The same two calls run again on every global_settings_changed; these first ones cover the
    // settings the host already has, for which no signal has reached the page.
    _sync_rise_sensitivity();
    _sync_xy_sensitivity();
}

// The canvas model is a member and goes before the Qt children: the bridge, which holds the model,
// goes first, and the controller lets go of its meshes and of the hosts' signals.
HomePage::~HomePage() {
    if (_home_canvas_bridge) {
        // Both links from the model to the bridge are cut before the delete. The positions
        // provider holds the raw bridge pointer, so a call to it after the delete would read a
        // dead object.
        _canvas_surface->set_overlay_runtime(nullptr);
        _canvas_surface->set_tracker_positions_provider({});
        // Deleting a child takes it off its parent's list, so QObject's own destructor does not
        // delete the bridge a second time.
        delete _home_canvas_bridge;
        _home_canvas_bridge = nullptr;
    }
    // Runs in the destructor body, while the model, the zones and the sessions that the
    // controller's callbacks reach still exist. The controller object itself goes later, with the
    // page's other children.
    if (_calibration._canvas_ctrl) _calibration._canvas_ctrl->shutdown();
}

// Each object is made after those whose pointers it takes: the hosts, then the drive, the presets,
// the mapping (which takes the presets and the drive), the roster, the controller with the
// sessions, and last the bridge, which takes the controller. Moving a block up would copy a null
// pointer into its Links, or the address of an empty optional's value, and nothing here fills it
// in later.
void HomePage::_init_qml_home_runtime() {
    canvas = std::make_unique<canvas::HomeCanvasModel>();
    _canvas_surface = canvas.get();
    HomeHostFactory& factory = *_services.hosts;
    presets_panel = factory.make_presets_panel(this);
    trackers_panel = factory.make_trackers_panel(this);
    fixture_info_panel = factory.make_fixture_info_panel(this);
    tracking_settings = factory.make_tracking_settings(this);
    topology_panel = factory.make_topology_panel(this);
    // The restore callback goes through _sessions, which stays null until _build_canvas_ctrl. It
    // captures the page rather than that pointer, so it finds the sessions once they are made, but
    // it must not be called before then.
    calibration_panel = factory.make_calibration_panel(
        this, [this](const QList<QPointF>& points) { _sessions->restore_mesh_before_close(points); });
    // One check after all six calls, so that everything below can use the hosts without testing
    // them.
    if (!presets_panel || !trackers_panel || !fixture_info_panel || !tracking_settings || !topology_panel ||
        !calibration_panel) {
        throw std::runtime_error("the host factory did not make every home panel host");
    }
    _calib_dialog = calibration_panel;
    TrackerDrive::Links links;
    links.canvas = _canvas_surface;
    links.tracking_settings = tracking_settings;
    links.calibration_panel = calibration_panel;
    links.fixture_panel = fixture_info_panel;
    links.zones = &_zones;
    links.ownership = &_ownership;
    // The drive, the presets, the mapping, the roster and the sessions all get this same address.
    // They work on one live section, so a change by one is there for the others with no copying
    // between them.
    links.tracking = &_tracking_state._tracking;
    // Goes through _now so that a clock given in the services also times the drive.
    links.clock = [this] { return _now(); };
    links.publish = [this] {
        // The commit comes first because the emit hands observers the section itself; the other
        // way round they would read the previous controls and attenuation.
        _commit_tracking_maps();
        _emit_tracking(TrackingChange::LiveValues);
    };
    _drive = new TrackerDrive(std::move(links), this);
    AssignmentPresets::Links preset_links;
    preset_links.tracking = &_tracking_state._tracking;
    preset_links.panel = presets_panel;
    preset_links.topology = topology_panel;
    // The true has the plan told of the new map. A recall does not start on the plan, whereas a
    // map from assignments_changed is the plan's own and goes through _on_assignments_changed.
    preset_links.recall = [this](const core::Json& assignments) { _take_assignments(assignments, true); };
    preset_links.publish = [this] { _emit_tracking(); };
    _presets.emplace(std::move(preset_links));
    MappingTargets::Links mapping_links;
    mapping_links.patch_section = &_patch_section;
    mapping_links.tracking = &_tracking_state._tracking;
    // Takes the address of the value inside the optional, so the presets must already be emplaced,
    // and emplacing or resetting them later would leave the mapping with a dangling pointer.
    mapping_links.presets = &*_presets;
    mapping_links.drive = _drive;
    mapping_links.fixture_panel = fixture_info_panel;
    mapping_links.tracking_settings = tracking_settings;
    // The drive's controls are copied into the section before the emit, and the tracking settings
    // and the calibration panels hear of them after it. This goes out as a Section change, the
    // default, unlike the drive's own publish, which sends LiveValues.
    mapping_links.controls_changed = [this] {
        _tracking_state._tracking.fixture_controls = _drive->controls();
        _emit_tracking();
        tracking_settings->on_fixture_values_changed(_drive->controls());
        _notify_calib_panel_values(_drive->controls());
    };
    _mapping.emplace(std::move(mapping_links));
    TrackerRoster::Links roster_links;
    roster_links.tracking = &_tracking_state._tracking;
    roster_links.panel = trackers_panel;
    roster_links.topology = topology_panel;
    roster_links.canvas = _canvas_surface;
    roster_links.drive = _drive;
    roster_links.rebuild_ownership = [this] { _rebuild_fixture_ownership(); };
    roster_links.publish = [this] { _emit_tracking(); };
    _roster.emplace(std::move(roster_links));
    // Connected before the controller and the bridge are built. Qt calls slots in the order of
    // connection, so this handler runs ahead of any connection to the same signal that those two
    // make while being built. The result code is dropped: accepting and rejecting the dialog end
    // in the same call.
    connect(_calib_dialog, &HomeCalibrationLink::finished, this,
            [this](int) { _guarded("_on_calib_dialog_finished", [this] { _sessions->dialog_finished(); }); });
    _build_canvas_ctrl();
    _build_canvas_bridge();
}

void HomePage::_build_canvas_ctrl() {
    // The controller and the sessions need each other. The sessions take the controller's pointer,
    // so the controller is made first, and its save callback finds _sessions only when called,
    // which must not happen before the sessions are made below. The records callback states its
    // return type to hand out a reference; a deduced type would return a copy.
    _calibration._canvas_ctrl = new HomeCanvasController(
        _canvas_surface, calibration_panel, _calib_dialog, tracking_settings,
        [this](std::optional<QString> zone_id) { _sessions->save(std::move(zone_id)); },
        [this]() -> const core::Json& { return _zones.records(); }, this);
    CalibrationSessions::Links links;
    links.canvas = _canvas_surface;
    links.controller = _calibration._canvas_ctrl;
    links.calibration_panel = calibration_panel;
    links.tracking_settings = tracking_settings;
    links.fixture_panel = fixture_info_panel;
    links.zones = &_zones;
    links.drive = _drive;
    links.tracking = &_tracking_state._tracking;
    links.claim_fixture = [this](const std::string& fx_id) {
        _override_single_fixture_ownership(fx_id, FixtureOwnership::ManualCalibration);
    };
    links.rebuild_ownership = [this] { _rebuild_fixture_ownership(); };
    // With no engine attached every fixture counts as sent, and the short circuit keeps the null
    // engine from being dereferenced. With an engine, its own answer decides.
    links.sends_fixture = [this](const std::string& fx_id) {
        return !_engine || _engine->sends_fixture(fx_id);
    };
    // During a load or a flush the first two calls still run and only zones_changed is held back.
    // Unlike the drive's publish, the tracking goes out here as a Section change.
    links.publish = [this] {
        _commit_tracking_maps();
        _emit_tracking();
        // Not from a load, whose save goes into the zones it replaces, nor from a flush, whose
        // caller stores the zones it returns.
        if (!_loading_project && !_flushing_zones) emit zones_changed(_zones.records());
    };
    // Handlers and callbacks set up earlier, such as the finished handler and the calibration
    // panel's restore callback, work from here on.
    _sessions = new CalibrationSessions(std::move(links), this);
    // Nothing to do on a mode change; the connection only reports the handler.
    connect(_calibration._canvas_ctrl, &HomeCanvasController::calibration_mode_changed, this,
            [this](const canvas::CalibrationMode&) { _guarded("_on_calibration_mode_changed", [] {}); });
    connect(_calibration._canvas_ctrl, &HomeCanvasController::mesh_point_selected, this,
            [this](const canvas::MeshPointSelection& selection) {
                _guarded("_on_mesh_point_selected", [&] { _sessions->mesh_point_selected(selection.index); });
            });
}

// The bridge connects its slots to the model, the controller and the hosts while it is built, so
// it hears the signals it shares with the page before the page's handlers (connected after it).
void HomePage::_build_canvas_bridge() {
    HomeCanvasBridgeHooks hooks;
    hooks.request_beam_feed_switch = [this](const QString& zone_id) {
        return _sessions->request_beam_feed_switch(zone_id);
    };
    // The lambda's return type is deduced, so the bridge gets the records by value, while the
    // controller's callback gives a reference to them.
    hooks.zones_provider = [this] { return _zones.records(); };
    hooks.on_calibration_cleared = [this](const QString& zone_id) { _sessions->clear_zone(zone_id); };
    _home_canvas_bridge = _services.hosts->make_canvas_bridge(_canvas_surface, _calibration._canvas_ctrl,
                                                              std::move(hooks), this);
    if (!_home_canvas_bridge) throw std::runtime_error("the host factory did not make the canvas bridge");
    // The provider below captures this pointer, not the page. It does not notice when
    // _home_canvas_bridge is set to null, which is why the destructor replaces the provider before
    // deleting the bridge.
    HomeCanvasBridgeLink* bridge = _home_canvas_bridge;
    _canvas_surface->set_overlay_runtime(bridge->overlay_runtime());
    _canvas_surface->set_tracker_positions_provider([bridge] { return bridge->get_tracker_positions(); });
}

core::Json HomePage::external_mapping_targets() {
    return _mapping->list();
}

bool HomePage::apply_external_mapping_target(const core::Json& target, double value_0_127, bool trigger) {
    return _mapping->apply(target, value_0_127, trigger);
}

void HomePage::set_console_holds(const ConsoleHolds& holds) {
    if (fixture_info_panel) fixture_info_panel->set_console_holds(holds);
    if (tracking_settings) tracking_settings->set_console_holds(holds);
}

// Starts from the bridge's list and appends the page's five entries, so the bridge's own come
// first. The calibration panel adds no entry here.
std::vector<std::pair<QString, QObject*>> HomePage::qml_context_properties() const {
    std::vector<std::pair<QString, QObject*>> out = _home_canvas_bridge->qml_context_properties();
    out.insert(out.end(), {{QStringLiteral("homePresetsBridge"), presets_panel->bridge()},
                           {QStringLiteral("homeTrackersBridge"), trackers_panel->bridge()},
                           {QStringLiteral("homeTopologyBridge"), topology_panel->bridge()},
                           {QStringLiteral("selectedFixtureBridge"), fixture_info_panel->bridge()},
                           {QStringLiteral("trackingSettingsBridge"), tracking_settings->bridge()}});
    return out;
}

void HomePage::set_video_manager(video::VideoFeedManager* manager) {
    if (_home_canvas_bridge) _home_canvas_bridge->set_video_manager(manager);
}

// Does nothing without a bridge. The bridge is shut down while still attached; if that throws, the
// two detaching calls are skipped and the error goes to the caller. The bridge object and its
// pointer stay, so the destructor later repeats the detaching and does the delete.
void HomePage::shutdown_canvas() {
    if (!_home_canvas_bridge) return;
    _home_canvas_bridge->shutdown();
    _canvas_surface->set_overlay_runtime(nullptr);
    _canvas_surface->set_tracker_positions_provider({});
}

void HomePage::restart_canvas_video() {
    if (_home_canvas_bridge) _home_canvas_bridge->restart_video();
}

std::vector<std::pair<QString, QImage>> HomePage::latest_video_frames() const {
    if (!_home_canvas_bridge) return {};
    return _home_canvas_bridge->latest_video_frames();
}

// The page is the context object of each lambda, so Qt drops the connection when either the sender
// or the page is destroyed. Handlers that take signal arguments capture them by reference, which
// holds only because _guarded runs the body before it returns.
void HomePage::_connect_signals() {
    connect(_drive->timer(), &QTimer::timeout, this,
            [this] { _guarded("_tick_smoothing", [this] { _drive->tick(); }); });
    // Signal to signal: the page emits its own signal directly, with no handler name reported and
    // no exception caught at this point.
    connect(_drive, &TrackerDrive::rise_offsets_changed, this, &HomePage::rise_offsets_changed);

    // The handlers in the order they must run where several share a signal.
    connect(trackers_panel, &HomeTrackersLink::trackers_changed, this, [this](const QStringList& trackers) {
        _guarded("_on_trackers_changed", [&] { _roster->list_changed(trackers); });
    });
    // The signal's payload is not passed on; the roster is told only that the numbers changed.
    connect(trackers_panel, &HomeTrackersLink::tracker_numbers_changed, this, [this](const core::Json&) {
        _guarded("_on_tracker_numbers_changed", [this] { _roster->numbers_changed(); });
    });
    connect(trackers_panel, &HomeTrackersLink::tracker_renamed, this,
            [this](const QString& old_name, const QString& new_name) {
                _guarded("_on_tracker_renamed", [&] { _roster->renamed(old_name, new_name); });
            });
    connect(trackers_panel, &HomeTrackersLink::tracker_deleted, this, [this](const QString& name) {
        _guarded("_on_tracker_deleted", [&] { _roster->deleted(name); });
    });
    connect(trackers_panel, &HomeTrackersLink::tracker_color_changed, this,
            [this](const QString& name, const std::array<int, 3>& rgb) {
                _guarded("_on_tracker_color_changed", [&] { _roster->color_changed(name, rgb); });
            });
    connect(trackers_panel, &HomeTrackersLink::tracker_visibility_changed, this,
            [this](const QString& name, bool visible) {
                _guarded("_on_tracker_visibility_changed",
                         [&] { _roster->visibility_changed(name, visible); });
            });
    // The plan is the source of this map, so it takes the page's handler for the plan's own edits,
    // not the recall path that tells the plan.
    connect(topology_panel, &HomeTopologyLink::assignments_changed, this,
            [this](const core::Json& assignments) {
                _guarded("_on_assignments_changed", [&] { _on_assignments_changed(assignments); });
            });
    connect(topology_panel, &HomeTopologyLink::selected_fixture_changed, this,
            [this](const core::Json& fixture) {
                _guarded("_on_topology_fixture_selected", [&] { _on_topology_fixture_selected(fixture); });
            });
    connect(topology_panel, &HomeTopologyLink::layout_positions_changed, this,
            [this](const core::Json& layout) {
                _guarded("_on_topology_layout_positions_changed",
                         [&] { _on_topology_layout_positions_changed(layout); });
            });
    connect(presets_panel, &HomePresetsLink::snapshot_requested, this, [this](const QString& name) {
        _guarded("_on_snapshot_requested", [&] { _presets->snapshot(name); });
    });
    connect(presets_panel, &HomePresetsLink::preset_applied, this,
            [this](const QString& name, const QString& preset_id) {
                _guarded("_on_preset_applied", [&] { _presets->recall(name, preset_id); });
            });
    connect(presets_panel, &HomePresetsLink::preset_renamed, this,
            [this](const QString& old_name, const QString& new_name, const QString& preset_id) {
                _guarded("_on_preset_renamed", [&] { _presets->rename(old_name, new_name, preset_id); });
            });
    connect(presets_panel, &HomePresetsLink::preset_deleted, this,
            [this](const QString& name, const QString& preset_id) {
                _guarded("_on_preset_deleted", [&] { _presets->remove(name, preset_id); });
            });
    connect(presets_panel, &HomePresetsLink::preset_update_requested, this,
            [this](const QString& name, const QString& preset_id) {
                _guarded("_on_preset_update_requested", [&] { _presets->update(name, preset_id); });
            });
    // The numbers the signal carries are read again from the list.
    connect(presets_panel, &HomePresetsLink::preset_numbers_changed, this, [this](const core::Json&) {
        _guarded("_on_preset_numbers_changed", [this] { _presets->numbers_changed(); });
    });
    connect(presets_panel, &HomePresetsLink::preset_order_changed, this,
            [this](const QStringList& preset_ids) {
                _guarded("_on_preset_order_changed", [&] { _presets->order_changed(preset_ids); });
            });
    connect(fixture_info_panel, &HomeSelectedFixtureLink::state_changed, this,
            [this](const FixtureControls& state_map) {
                _guarded("_on_fixture_controls_changed", [&] { _on_fixture_controls_changed(state_map); });
            });
    connect(fixture_info_panel, &HomeSelectedFixtureLink::invert_toggled, this,
            [this](const QString& fx_id, const QString& attr) {
                _guarded("_on_fixture_invert_toggled", [&] { _on_fixture_invert_toggled(fx_id, attr); });
            });
    connect(calibration_panel, &HomeCalibrationLink::calibration_started, this, [this] {
        _guarded("_on_position_calibration_started", [this] { _sessions->position_started(); });
    });
    connect(calibration_panel, &HomeCalibrationLink::calibration_stopped, this, [this] {
        _guarded("_on_position_calibration_stopped", [this] {
            // The session ends first and the waiting question goes after it. Both calls share one
            // guarded body, so an exception from the first skips the second.
            _sessions->position_stopped();
            _withdraw_switch_question();
        });
    });
    connect(calibration_panel, &HomeCalibrationLink::restore_fixture_values, this, [this](int pan, int tilt) {
        _guarded("_on_restore_calib_values", [&] { _sessions->restore_values(pan, tilt); });
    });
    connect(tracking_settings, &HomeTrackingSettingsLink::beam_calibration_started, this,
            [this] { _guarded("_on_beam_calibration_started", [this] { _sessions->beam_started(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::beam_calibration_stopped, this, [this] {
        _guarded("_on_beam_calibration_stopped", [this] {
            _sessions->beam_stopped();
            _withdraw_switch_question();
        });
    });
    // A beam pick puts the fixture on the point's position-calibrated aim before the beam window
    // selects the point and restores its beam values there.
    connect(tracking_settings, &HomeTrackingSettingsLink::beam_point_picked, this, [this](int index) {
        // Reports the same handler name as the controller's mesh_point_selected connection and
        // makes the same call, so an identical failure from either path is logged once for both.
        _guarded("_on_mesh_point_selected", [&] { _sessions->mesh_point_selected(index); });
    });
    connect(tracking_settings, &HomeTrackingSettingsLink::beam_restore_values_requested, this,
            [this](const core::Json& values) {
                _guarded("_on_restore_beam_values", [&] { _sessions->restore_beam_values(values); });
            });
    connect(tracking_settings, &HomeTrackingSettingsLink::beam_dialog_opened, this,
            [this] { _guarded("_on_beam_dialog_opened", [this] { _sessions->beam_dialog_opened(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::beam_dialog_closed, this,
            [this] { _guarded("_on_beam_dialog_closed", [this] { _sessions->beam_dialog_closed(); }); });
    connect(_canvas_surface, &canvas::HomeCanvasModel::tracker_moved, this,
            [this](const QString& name, double nx, double ny) {
                _guarded("_on_tracker_moved", [&] { _drive->move(name, nx, ny); });
            });
    connect(_canvas_surface, &canvas::HomeCanvasModel::tracker_rise_changed, this,
            [this](const QString& name, int delta) {
                _guarded("_on_tracker_rise_changed", [&] { _drive->change_rise(name, delta); });
            });
    connect(_canvas_surface, &canvas::HomeCanvasModel::tracker_rise_reset, this, [this](const QString& name) {
        _guarded("_on_tracker_rise_reset", [&] { _drive->reset_rise(name); });
    });
    connect(_canvas_surface, &canvas::HomeCanvasModel::feed_selected, this, [this](const QString& zone_id) {
        _guarded("_on_canvas_feed_selected", [&] { _on_canvas_feed_selected(zone_id); });
    });
    connect(_canvas_surface, &canvas::HomeCanvasModel::feed_layout_changed, this,
            [this] { _guarded("_on_feed_layout_changed", [this] { _on_feed_layout_changed(); }); });
    connect(_canvas_surface, &canvas::HomeCanvasModel::feed_frames_changed, this,
            [this] { _guarded("_on_feed_frames_changed", [this] { _on_feed_frames_changed(); }); });
    connect(_canvas_surface, &canvas::HomeCanvasModel::feed_flip_changed, this,
            [this](const QString& zone_id, bool flip_h, bool flip_v) {
                _guarded("_on_feed_flip_changed", [&] { _on_feed_flip_changed(zone_id, flip_h, flip_v); });
            });
    connect(_canvas_surface, &canvas::HomeCanvasModel::feed_reset_transform, this,
            [this](const QString& zone_id) {
                _guarded("_on_feed_reset_transform", [&] { _on_feed_reset_transform(zone_id); });
            });
    connect(_canvas_surface, &canvas::HomeCanvasModel::layout_editing_finished, this,
            [this] { _guarded("exit_layout_edit", [this] { exit_layout_edit(); }); });
    connect(calibration_panel, &HomeCalibrationLink::calibration_data_changed, this,
            [this] { _guarded("_save_calib_state", [this] { _sessions->save(); }); });
    connect(calibration_panel, &HomeCalibrationLink::mesh_cleared, this,
            [this] { _guarded("_on_mesh_reset", [this] { _sessions->mesh_reset(); }); });
    // Two connections share offsets_changed, and their order here is their run order: the fixtures
    // are snapped, then the calibration is saved. Each has its own guard, so a snap that throws is
    // logged and the save still runs.
    connect(tracking_settings, &HomeTrackingSettingsLink::offsets_changed, this,
            [this] { _guarded("_snap_fixtures_to_trackers", [this] { _drive->snap(true); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::offsets_changed, this,
            [this] { _guarded("_save_calib_state", [this] { _sessions->save(); }); });
    // One global_settings_changed runs four of the page's handlers in turn: snap, save, rise
    // sensitivity, XY sensitivity. If the save throws, the two sensitivity calls still follow,
    // which a single joined handler would not give.
    connect(tracking_settings, &HomeTrackingSettingsLink::global_settings_changed, this,
            [this] { _guarded("_snap_fixtures_to_trackers", [this] { _drive->snap(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::global_settings_changed, this,
            [this] { _guarded("_save_calib_state", [this] { _sessions->save(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::global_settings_changed, this,
            [this] { _guarded("_sync_rise_sensitivity", [this] { _sync_rise_sensitivity(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::global_settings_changed, this,
            [this] { _guarded("_sync_xy_sensitivity", [this] { _sync_xy_sensitivity(); }); });
}

// The page owns the engine and the drive only borrows it. The assignment destroys the previous
// engine, so the drive must get the new pointer at once or it would keep a dangling one. Null is
// passed on as null and leaves every fixture counted as sent.
void HomePage::set_dmx_engine(std::unique_ptr<HomeEngineLink> engine) {
    _engine = std::move(engine);
    _drive->set_engine(_engine.get());
    // The remembered attenuation describes what the previous engine was handed; the new one has
    // been handed nothing yet.
    _tracking_state._engine_mask_attenuation.reset();
}

// Seconds as a double: a steady clock 1500 ms past its epoch gives 1.5. That epoch is arbitrary,
// so only differences between two readings mean anything. A clock from the services is returned
// unchanged and must count in seconds too.
double HomePage::_now() const {
    if (_services.monotonic_clock) return _services.monotonic_clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keeps exceptions from leaving a slot, which Qt does not support. Nothing is rolled back: what
// the body changed before it threw stays changed, and slots connected later to the same signal
// still run.
void HomePage::_guarded(const char* handler, const std::function<void()>& body) {
    // Called before the body, so a handler that then fails has been reported too. It stands
    // outside the try, so an exception from this hook goes on to the emitter.
    if (_services.handler_started) _services.handler_started(handler);
    try {
        body();
    } catch (const std::exception& error) {
        const std::string text = error.what();
        // The key joins handler and text with a control character, so different pairs do not run
        // together: "ab" with "c" and "a" with "bc" would otherwise both give "abc". A handler
        // that fails with two different texts is logged twice, and one that repeats the same text
        // once.
        logger().log_once(core::log::Level::Warning, std::string(handler) + "\x1f" + text,
                          std::string(handler) + " failed: " + text);
    } catch (...) {
        // Without a std::exception there is no text, so a question mark stands in for it in the
        // key, and all such failures of one handler share a single log line.
        logger().log_once(core::log::Level::Warning, std::string(handler) + "\x1f?",
                          std::string(handler) + " failed");
    }
}

}  // namespace spotwright::tracking
