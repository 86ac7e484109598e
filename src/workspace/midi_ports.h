// The MIDI input ports present now, through the mappings controller's MIDI port layer.
#pragma once

#include <QStringList>

#include "external/mappings/midi_backend.h"

namespace spotwright::workspace {

// The names of the MIDI input ports, in the port layer's order. Throws when the MIDI input facility
// is missing (no sequencer on this machine, for one) or fails.
QStringList midi_input_port_names(external::MidiBackend& backend);

}  // namespace spotwright::workspace
