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

HomePage::~HomePage() = default;

void HomePage::_init_qml_home_runtime() {
    canvas = std::make_unique<canvas::HomeCanvasModel>();
    _canvas_surface = canvas.get();
    HomeHostFactory& factory = *_services.hosts;
    presets_panel = factory.make_presets_panel(this);
    trackers_panel = factory.make_trackers_panel(this);
    fixture_info_panel = factory.make_fixture_info_panel(this);
    tracking_settings = factory.make_tracking_settings(this);
    topology_panel = factory.make_topology_panel(this);
    calibration_panel = factory.make_calibration_panel(this);
    if (!presets_panel || !trackers_panel || !fixture_info_panel || !tracking_settings || !topology_panel ||
        !calibration_panel) {
        throw std::runtime_error("the host factory did not make every home panel host");
    }
}

void HomePage::_connect_signals() {
    connect(_drive._smooth_timer, &QTimer::timeout, this,
            [this] { _guarded("_tick_smoothing", [this] { _tick_smoothing(); }); });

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
    connect(tracking_settings, &HomeTrackingSettingsLink::offsets_changed, this,
            [this] { _guarded("_snap_fixtures_to_trackers", [this] { _snap_fixtures_to_trackers(true); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::global_settings_changed, this,
            [this] { _guarded("_snap_fixtures_to_trackers", [this] { _snap_fixtures_to_trackers(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::global_settings_changed, this,
            [this] { _guarded("_sync_rise_sensitivity", [this] { _sync_rise_sensitivity(); }); });
    connect(tracking_settings, &HomeTrackingSettingsLink::global_settings_changed, this,
            [this] { _guarded("_sync_xy_sensitivity", [this] { _sync_xy_sensitivity(); }); });
}

void HomePage::set_dmx_engine(std::unique_ptr<HomeEngineLink> engine) {
    _hub._dmx_engine = std::move(engine);
}

double HomePage::_now() const {
    if (_services.monotonic_clock) return _services.monotonic_clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void HomePage::_guarded(const char* handler, const std::function<void()>& body) {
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
