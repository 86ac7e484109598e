/*
 * Makes the concrete object behind each link the home page works with, and packs the factory into
 * the page's services. The page sees the link types alone, so a panel can be replaced here without
 * touching it. The caller's `parent` is handed on in every make function.
 */
#include "ui/qml_shell/pages/home_hosts.h"

#include "ui/qml_shell/bridge/canvas/home_canvas_bridge.h"
#include "ui/qml_shell/pages/calibration_host_link.h"
#include "ui/qml_shell/pages/home_presets_host.h"
#include "ui/qml_shell/pages/home_selected_fixture_host.h"
#include "ui/qml_shell/pages/home_topology_host.h"
#include "ui/qml_shell/pages/home_trackers_host.h"
#include "ui/qml_shell/pages/home_tracking_settings_host.h"

namespace spotwright::ui::qml_shell {

using namespace spotwright::tracking;

HomePresetsLink* ProgramHomeHosts::make_presets_panel(QObject* parent) {
    return new QmlHomePresetsHost(parent);
}
HomeTrackersLink* ProgramHomeHosts::make_trackers_panel(QObject* parent) {
    return make_home_trackers_host(parent);
}
// No catalog provider is passed, so the panel falls back on the fixture library's catalog.
HomeSelectedFixtureLink* ProgramHomeHosts::make_fixture_info_panel(QObject* parent) {
    return make_selected_fixture_host(parent);
}
HomeTrackingSettingsLink* ProgramHomeHosts::make_tracking_settings(QObject* parent) {
    return new QmlHomeTrackingSettingsHost(parent);
}
HomeTopologyLink* ProgramHomeHosts::make_topology_panel(QObject* parent) {
    return make_home_topology_host(parent);
}
// The window's page is loaded during this call, so a page that fails to load throws from here.
HomeCalibrationLink* ProgramHomeHosts::make_calibration_panel(QObject* parent,
                                                              RestoreMeshCallback restore_mesh_cb) {
    return new CalibrationHostLink(parent, std::move(restore_mesh_cb));
}
HomeCanvasBridgeLink* ProgramHomeHosts::make_canvas_bridge(tracking::canvas::HomeCanvasModel* canvas,
                                                           tracking::HomeCanvasController* controller,
                                                           HomeCanvasBridgeHooks hooks, QObject* parent) {
    // The hooks go over by position, so their order must match the parameters of
    // make_home_canvas_bridge.
    return make_home_canvas_bridge(canvas, controller, std::move(hooks.request_beam_feed_switch),
                                   std::move(hooks.zones_provider), std::move(hooks.on_calibration_cleared),
                                   parent);
}

HomePageServices program_home_page_services() {
    HomePageServices services;
    // Only the factory is set; the other services keep their defaults. Copies of the services
    // share this one factory.
    services.hosts = std::make_shared<ProgramHomeHosts>();
    return services;
}

}  // namespace spotwright::ui::qml_shell
