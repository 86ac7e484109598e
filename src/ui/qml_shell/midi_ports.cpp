/*
 * Creates a short-lived RtMidi input on each call to list the port names, without opening any of
 * the ports.
 */
#include "ui/qml_shell/midi_ports.h"

#include <rtmidi/RtMidi.h>

namespace spotwright::ui::qml_shell {

QStringList midi_input_port_names() {
    RtMidiIn input;
    QStringList names;
    const unsigned int count = input.getPortCount();
    for (unsigned int i = 0; i < count; ++i) names.push_back(QString::fromStdString(input.getPortName(i)));
    return names;
}

}  // namespace spotwright::ui::qml_shell
