// The program's home panel hosts: the real presets list, tracker list, selected-fixture panel, plan,
// tracking settings, position calibration window and canvas bridge.
#pragma once

#include <memory>

#include "ui/home/home_links.h"

namespace spotwright::ui::qml_shell {

class ProgramHomeHosts : public home::HomeHostFactory {
public:
    home::HomePresetsLink* make_presets_panel(QObject* parent) override;
    home::HomeTrackersLink* make_trackers_panel(QObject* parent) override;
    home::HomeSelectedFixtureLink* make_fixture_info_panel(QObject* parent) override;
    home::HomeTrackingSettingsLink* make_tracking_settings(QObject* parent) override;
    home::HomeTopologyLink* make_topology_panel(QObject* parent) override;
    home::HomeCalibrationLink* make_calibration_panel(QObject* parent,
                                                      home::RestoreMeshCallback restore_mesh_cb) override;
    home::HomeCanvasBridgeLink* make_canvas_bridge(home::canvas::HomeCanvasModel* canvas,
                                                   home::HomeCanvasController* controller,
                                                   home::HomeCanvasBridgeHooks hooks,
                                                   QObject* parent) override;
};

// The home page's services for the program: these hosts and the steady clock.
home::HomePageServices program_home_page_services();

}  // namespace spotwright::ui::qml_shell
