// The program's home panel hosts: the real presets list, tracker list, selected-fixture panel, plan,
// tracking settings, position calibration window and canvas bridge.
#pragma once

#include <memory>

#include "tracking/home_links.h"

namespace spotwright::ui::qml_shell {

class ProgramHomeHosts : public tracking::HomeHostFactory {
public:
    tracking::HomePresetsLink* make_presets_panel(QObject* parent) override;
    tracking::HomeTrackersLink* make_trackers_panel(QObject* parent) override;
    tracking::HomeSelectedFixtureLink* make_fixture_info_panel(QObject* parent) override;
    tracking::HomeTrackingSettingsLink* make_tracking_settings(QObject* parent) override;
    tracking::HomeTopologyLink* make_topology_panel(QObject* parent) override;
    tracking::HomeCalibrationLink* make_calibration_panel(
        QObject* parent, tracking::RestoreMeshCallback restore_mesh_cb) override;
    tracking::HomeCanvasBridgeLink* make_canvas_bridge(tracking::canvas::HomeCanvasModel* canvas,
                                                       tracking::HomeCanvasController* controller,
                                                       tracking::HomeCanvasBridgeHooks hooks,
                                                       QObject* parent) override;
};

// The home page's services for the program: these hosts and the steady clock.
tracking::HomePageServices program_home_page_services();

}  // namespace spotwright::ui::qml_shell
