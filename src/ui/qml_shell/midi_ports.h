// The MIDI input ports present now, through RtMidi.
#pragma once

#include <QStringList>

namespace spotwright::ui::qml_shell {

// The names of the MIDI input ports, in RtMidi's order. Throws when the MIDI input facility is
// missing or fails (no sequencer on this machine, for one).
QStringList midi_input_port_names();

}  // namespace spotwright::ui::qml_shell
