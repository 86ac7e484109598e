// Stand-in home panel hosts: each keeps what the home page hands it and answers from that; no panel
// is shown. The factory makes one of each for the program's home page.
#pragma once

#include <memory>

#include "ui/home/home_links.h"

namespace spotwright::ui::qml_shell {

class StandinHomeHosts : public home::HomeHostFactory {
public:
    home::HomePresetsLink* make_presets_panel(QObject* parent) override;
    home::HomeTrackersLink* make_trackers_panel(QObject* parent) override;
    home::HomeSelectedFixtureLink* make_fixture_info_panel(QObject* parent) override;
    home::HomeTrackingSettingsLink* make_tracking_settings(QObject* parent) override;
    home::HomeTopologyLink* make_topology_panel(QObject* parent) override;
    home::HomeCalibrationLink* make_calibration_panel(QObject* parent,
                                                      home::RestoreMeshCallback restore_mesh_cb) override;
};

// The home page's services for the program: these hosts and the steady clock.
home::HomePageServices standin_home_page_services();

}  // namespace spotwright::ui::qml_shell
