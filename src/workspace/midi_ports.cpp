/*
 * Availability is checked before the ports are listed, so a missing backend raises its own
 * explanation instead of an empty list.
 */
#include "workspace/midi_ports.h"

namespace spotwright::workspace {

QStringList midi_input_port_names(external::MidiBackend& backend) {
    if (!backend.available()) throw external::MidiBackendError(backend.unavailable_text());
    QStringList names;
    for (const std::string& name : backend.list_inputs()) names.push_back(QString::fromStdString(name));
    return names;
}

}  // namespace spotwright::workspace
