#include "ui/qml_shell/standin/home_hosts.h"

#include "ui/qml_shell/bridge/home_canvas_bridge.h"
#include "ui/qml_shell/pages/home_presets_host.h"
#include "ui/qml_shell/pages/home_selected_fixture_host.h"
#include "ui/qml_shell/pages/home_topology_host.h"
#include "ui/qml_shell/pages/home_trackers_host.h"
#include "ui/qml_shell/pages/home_tracking_settings_host.h"

namespace spotwright::ui::qml_shell {

using core::Json;
using core::JsonObject;
using namespace spotwright::ui::home;

namespace {

class Calibration : public HomeCalibrationLink {
public:
    using HomeCalibrationLink::HomeCalibrationLink;
    SharedTransforms get_transforms() const override { return nullptr; }
    void set_active_zone(const QString&) override {}
    void load_zone(const Json&) override {}
    void load_save_data(const Json&) override {}
    Json get_save_data() const override {
        return JsonObject{{"mesh_points", Json::array()},
                          {"calib_data", Json::object()},
                          {"completed_fixtures", Json::array()}};
    }
    QList<QPointF> mesh_points() const override { return _mesh; }
    void set_mesh_points(const QList<QPointF>& points) override { _mesh = points; }
    void on_mesh_changed(const QList<QPointF>& points) override { _mesh = points; }
    void on_point_clicked(int) override {}
    bool is_mesh_editing() const override { return false; }
    std::string current_fixture_id() const override { return {}; }
    std::optional<std::pair<double, double>> get_fixture_point_values(const std::string&,
                                                                      int) const override {
        return std::nullopt;
    }
    bool isVisible() const override { return false; }
    void on_fixture_values_changed(std::int64_t, std::int64_t) override {}
    bool is_calibrating() const override { return false; }
    bool set_current_fixture(const std::string&, const QString&, bool) override { return true; }
    // No window: nothing is asked.
    bool request_calibration_switch_guard(const QString&, std::function<void()>,
                                          std::function<void()>) override {
        return false;
    }
    void show() override {}
    void raise_() override {}
    void activateWindow() override {}

private:
    QList<QPointF> _mesh;
};

}  // namespace

HomePresetsLink* StandinHomeHosts::make_presets_panel(QObject* parent) {
    return new QmlHomePresetsHost(parent);
}
HomeTrackersLink* StandinHomeHosts::make_trackers_panel(QObject* parent) {
    return make_home_trackers_host(parent);
}
HomeSelectedFixtureLink* StandinHomeHosts::make_fixture_info_panel(QObject* parent) {
    return make_selected_fixture_host(parent);
}
HomeTrackingSettingsLink* StandinHomeHosts::make_tracking_settings(QObject* parent) {
    return new QmlHomeTrackingSettingsHost(parent);
}
HomeTopologyLink* StandinHomeHosts::make_topology_panel(QObject* parent) {
    return make_home_topology_host(parent);
}
HomeCalibrationLink* StandinHomeHosts::make_calibration_panel(QObject* parent, RestoreMeshCallback) {
    return new Calibration(parent);
}
HomeCanvasBridgeLink* StandinHomeHosts::make_canvas_bridge(home::canvas::HomeCanvasModel* canvas,
                                                           home::canvas::HomeCanvasController* controller,
                                                           HomeCanvasBridgeHooks hooks, QObject* parent) {
    return make_home_canvas_bridge(canvas, controller, std::move(hooks.request_beam_feed_switch),
                                   std::move(hooks.zones_provider), std::move(hooks.on_calibration_cleared),
                                   parent);
}

HomePageServices standin_home_page_services() {
    HomePageServices services;
    services.hosts = std::make_shared<StandinHomeHosts>();
    return services;
}

}  // namespace spotwright::ui::qml_shell
