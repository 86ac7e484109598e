// The checks after a project was opened: is its DMX interface here, its MIDI device connected, every
// fixture type it patches known? Reads only.
#pragma once

#include <QStringList>
#include <functional>
#include <vector>

#include "project_io/project.h"
#include "ui/qml_shell/models/network_config.h"

namespace spotwright::workspace {

// The warnings for `project`, in that order; none when all is well. `ipv4_nics` lists the interfaces
// here; `midi_input_ports` the MIDI input ports, and may throw (the device check is then skipped).
QStringList project_load_checks(const project_io::Project& project,
                                const std::function<std::vector<ui::qml_shell::NicInfo>()>& ipv4_nics,
                                const std::function<QStringList()>& midi_input_ports);

}  // namespace spotwright::workspace
