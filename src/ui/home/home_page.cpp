// The home page's frame: construction in the order the page's parts depend on each other, and the
// signal wiring, one connection per row in the order the handlers must run.
#include "ui/home/home_page.h"

#include <chrono>
#include <stdexcept>

#include "core/log.h"

namespace spotwright::ui::home {

namespace {

core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.home.page");
    return instance;
}

}  // namespace

HomePage::HomePage(HomePageServices services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    if (!_services.hosts) throw std::invalid_argument("HomePage needs a host factory");
    _drive._smooth_timer = new QTimer(this);
    _drive._smooth_timer->setTimerType(Qt::PreciseTimer);
    _drive._smooth_timer->setInterval(SMOOTH_INTERVAL_MS);
    _init_qml_home_runtime();
    _connect_signals();
    _sync_rise_sensitivity();
    _sync_xy_sensitivity();
}

// The canvas model is a member and goes before the Qt children: the bridge, which holds the model,
// goes first, and the controller lets go of its meshes and of the hosts' signals.
HomePage::~HomePage() {
    if (_home_canvas_bridge) {
        _canvas_surface->set_overlay_runtime(nullptr);
        _canvas_surface->set_tracker_positions_provider({});
        delete _home_canvas_bridge;
        _home_canvas_bridge = nullptr;
    }
    if (_calibration._canvas_ctrl) _calibration._canvas_ctrl->shutdown();
}

void HomePage::_init_qml_home_runtime() {
    canvas = std::make_unique<canvas::HomeCanvasModel>();
    _canvas_surface = canvas.get();
    HomeHostFactory& factory = *_services.hosts;
    presets_panel = factory.make_presets_panel(this);
    trackers_panel = factory.make_trackers_panel(this);
    fixture_info_panel = factory.make_fixture_info_panel(this);
    tracking_settings = factory.make_tracking_settings(this);
    topology_panel = factory.make_topology_panel(this);
    calibration_panel = factory.make_calibration_panel(
        this, [this](const QList<QPointF>& points) { _restore_mesh_points_before_close(points); });
    if (!presets_panel || !trackers_panel || !fixture_info_panel || !tracking_settings || !topology_panel ||
        !calibration_panel) {
        throw std::runtime_error("the host factory did not make every home panel host");
    }
    _calib_dialog = calibration_panel;
    connect(_calib_dialog, &HomeCalibrationLink::finished, this,
            [this](int) { _guarded("_on_calib_dialog_finished", [this] { _on_calib_dialog_finished(); }); });
    _build_canvas_ctrl();
    _build_canvas_bridge();
}

// The bridge connects its slots to the model, the controller and the hosts while it is built, so
// it hears the signals it shares with the page before the page's handlers (connected after it).
void HomePage::_build_canvas_bridge() {
    HomeCanvasBridgeHooks hooks;
    hooks.request_beam_feed_switch = [this](const QString& zone_id) {
        return _request_beam_feed_switch(zone_id);
    };
    hooks.zones_provider = [this] { return _hub._zones; };
    hooks.on_calibration_cleared = [this](const QString& zone_id) { _clear_zone_calibration(zone_id); };
    _home_canvas_bridge = _services.hosts->make_canvas_bridge(_canvas_surface, _calibration._canvas_ctrl,
                                                              std::move(hooks), this);
    if (!_home_canvas_bridge) throw std::runtime_error("the host factory did not make the canvas bridge");
    HomeCanvasBridgeLink* bridge = _home_canvas_bridge;
    _canvas_surface->set_overlay_runtime(bridge->overlay_runtime());
    _canvas_surface->set_tracker_positions_provider([bridge] { return bridge->get_tracker_positions(); });
}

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

void HomePage::shutdown_canvas() {
    if (!_home_canvas_bridge) return;
    _home_canvas_bridge->shutdown();
    _canvas_surface->set_overlay_runtime(nullptr);
    _canvas_surface->set_tracker_positions_provider({});
}

std::vector<std::pair<QString, QImage>> HomePage::latest_video_frames() const {
    if (!_home_canvas_bridge) return {};
    return _home_canvas_bridge->latest_video_frames();
}

void HomePage::_connect_signals() {
    connect(_drive._smooth_timer, &QTimer::timeout, this,
            [this] { _guarded("_tick_smoothing", [this] { _tick_smoothing(); }); });

    // The handlers in the order they must run where several share a signal.
    connect(trackers_panel, &HomeTrackersLink::trackers_changed, this, [this](const QStringList& trackers) {
        _guarded("_on_trackers_changed", [&] { _on_trackers_changed(trackers); });
    });
    connect(trackers_panel, &HomeTrackersLink::tracker_numbers_changed, this, [this](const core::Json&) {
        _guarded("_on_tracker_numbers_changed", [this] { _on_tracker_numbers_changed(); });
    });
    connect(trackers_panel, &HomeTrackersLink::tracker_renamed, this,
            [this](const QString& old_name, const QString& new_name) {
                _guarded("_on_tracker_renamed", [&] { _on_tracker_renamed(old_name, new_name); });
            });
    connect(trackers_panel, &HomeTrackersLink::tracker_deleted, this, [this](const QString& name) {
        _guarded("_on_tracker_deleted", [&] { _on_tracker_deleted(name); });
    });
    connect(trackers_panel, &HomeTrackersLink::tracker_color_changed, this,
            [this](const QString& name, const std::array<int, 3>& rgb) {
                _guarded("_on_tracker_color_changed", [&] { _on_tracker_color_changed(name, rgb); });
            });
    connect(trackers_panel, &HomeTrackersLink::tracker_visibility_changed, this,
            [this](const QString& name, bool visible) {
                _guarded("_on_tracker_visibility_changed",
                         [&] { _on_tracker_visibility_changed(name, visible); });
            });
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
        _guarded("_on_snapshot_requested", [&] { _on_snapshot_requested(name); });
    });
    connect(presets_panel, &HomePresetsLink::preset_applied, this,
            [this](const QString& name, const QString& preset_id) {
                _guarded("_on_preset_applied", [&] { _on_preset_applied(name, preset_id); });
            });
    connect(presets_panel, &HomePresetsLink::preset_renamed, this,
            [this](const QString& old_name, const QString& new_name, const QString& preset_id) {
                _guarded("_on_preset_renamed", [&] { _on_preset_renamed(old_name, new_name, preset_id); });
            });
    connect(presets_panel, &HomePresetsLink::preset_deleted, this,
            [this](const QString& name, const QString& preset_id) {
                _guarded("_on_preset_deleted", [&] { _on_preset_deleted(name, preset_id); });
            });
    connect(presets_panel, &HomePresetsLink::preset_update_requested, this,
            [this](const QString& name, const QString& preset_id) {
                _guarded("_on_preset_update_requested",
                         [&] { _on_preset_update_requested(name, preset_id); });
            });
    // The numbers the signal carries are read again from the list.
    connect(presets_panel, &HomePresetsLink::preset_numbers_changed, this, [this](const core::Json&) {
        _guarded("_on_preset_numbers_changed", [this] { _on_preset_numbers_changed(); });
    });
    connect(presets_panel, &HomePresetsLink::preset_order_changed, this,
            [this](const QStringList& preset_ids) {
                _guarded("_on_preset_order_changed", [&] { _on_preset_order_changed(preset_ids); });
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
        _guarded("_on_position_calibration_started", [this] { _on_position_calibration_started(); });
    });
    connect(calibration_panel, &HomeCalibrationLink::calibration_stopped, this, [this] {
        _guarded("_on_position_calibration_stopped", [this] { _on_position_calibration_stopped(); });
    });
    connect(calibration_panel, &HomeCalibrationLink::restore_fixture_values, this, [this](int pan, int tilt) {
        _guarded("_on_restore_calib_values", [&] { _on_restore_calib_values(pan, tilt); });
    });
    connect(tracking_settings, &HomeTrackingSettingsLink::beam_calibration_started, this,
            [this] { _guarded("_on_beam_calibration_started", [this] { _on_beam_calibration_started(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::beam_calibration_stopped, this,
            [this] { _guarded("_on_beam_calibration_stopped", [this] { _on_beam_calibration_stopped(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::beam_restore_values_requested, this,
            [this](const core::Json& values) {
                _guarded("_on_restore_beam_values", [&] { _on_restore_beam_values(values); });
            });
    connect(tracking_settings, &HomeTrackingSettingsLink::beam_dialog_opened, this,
            [this] { _guarded("_on_beam_dialog_opened", [this] { _on_beam_dialog_opened(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::beam_dialog_closed, this,
            [this] { _guarded("_on_beam_dialog_closed", [this] { _on_beam_dialog_closed(); }); });
    connect(_canvas_surface, &canvas::HomeCanvasModel::tracker_moved, this,
            [this](const QString& name, double nx, double ny) {
                _guarded("_on_tracker_moved", [&] { _on_tracker_moved(name, nx, ny); });
            });
    connect(_canvas_surface, &canvas::HomeCanvasModel::tracker_rise_changed, this,
            [this](const QString& name, int delta) {
                _guarded("_on_tracker_rise_changed", [&] { _on_tracker_rise_changed(name, delta); });
            });
    connect(_canvas_surface, &canvas::HomeCanvasModel::tracker_rise_reset, this, [this](const QString& name) {
        _guarded("_on_tracker_rise_reset", [&] { _on_tracker_rise_reset(name); });
    });
    connect(_canvas_surface, &canvas::HomeCanvasModel::feed_selected, this, [this](const QString& zone_id) {
        _guarded("_on_canvas_feed_selected", [&] { _on_canvas_feed_selected(zone_id); });
    });
    connect(_canvas_surface, &canvas::HomeCanvasModel::feed_layout_changed, this,
            [this] { _guarded("_on_feed_layout_changed", [this] { _on_feed_layout_changed(); }); });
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
            [this] { _guarded("_save_calib_state", [this] { _save_calib_state(); }); });
    connect(calibration_panel, &HomeCalibrationLink::mesh_cleared, this,
            [this] { _guarded("_on_mesh_reset", [this] { _on_mesh_reset(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::offsets_changed, this,
            [this] { _guarded("_snap_fixtures_to_trackers", [this] { _snap_fixtures_to_trackers(true); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::offsets_changed, this,
            [this] { _guarded("_save_calib_state", [this] { _save_calib_state(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::global_settings_changed, this,
            [this] { _guarded("_snap_fixtures_to_trackers", [this] { _snap_fixtures_to_trackers(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::global_settings_changed, this,
            [this] { _guarded("_save_calib_state", [this] { _save_calib_state(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::global_settings_changed, this,
            [this] { _guarded("_sync_rise_sensitivity", [this] { _sync_rise_sensitivity(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::global_settings_changed, this,
            [this] { _guarded("_sync_xy_sensitivity", [this] { _sync_xy_sensitivity(); }); });
}

void HomePage::set_dmx_engine(std::unique_ptr<HomeEngineLink> engine) {
    _hub._dmx_engine = std::move(engine);
    _tracking_state._engine_mask_attenuation.reset();
}

double HomePage::_now() const {
    if (_services.monotonic_clock) return _services.monotonic_clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void HomePage::_guarded(const char* handler, const std::function<void()>& body) {
    if (_services.handler_started) _services.handler_started(handler);
    try {
        body();
    } catch (const std::exception& error) {
        const std::string text = error.what();
        logger().log_once(core::log::Level::Warning, std::string(handler) + "\x1f" + text,
                          std::string(handler) + " failed: " + text);
    } catch (...) {
        logger().log_once(core::log::Level::Warning, std::string(handler) + "\x1f?",
                          std::string(handler) + " failed");
    }
}

}  // namespace spotwright::ui::home
