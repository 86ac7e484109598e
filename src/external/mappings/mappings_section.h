// The project's "external_mappings" section: which MIDI control or note and which channel of the DMX
// control universe drives which target (a preset, a fixture attribute or a fixture's pan/tilt offset).
//
// Canonical form (every key always present, in this order):
//   {"midi": {"enabled": bool, "device_name": text, "bindings": [binding...]},
//    "dmx_in": {"enabled": bool, "bindings": [binding...]}}
//   binding: {"target": target, "input": input}
//   target: {"type": "preset", ["preset_id"], "name"} | {"type": "fixture_attr", "fixture_id", "attr"}
//           | {"type": "fixture_offset", "fixture_id", "offset": "pan_offset"|"tilt_offset"}
//   input: {"kind": "cc"|"note", "channel": 1..16, "number": 0..127} | {"kind": "dmx", "channel": 1..512}
// At most one binding per target id on each side (the first wins); inputs are never compared.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/entry_values.h"
#include "core/json.h"

namespace spotwright::external {

class MappingsSectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The canonical section from any stored value, and what it could not take. Null, false, 0, empty
// text and an empty record give the empty section (both sides off, no device, no bindings). A side
// that is no record counts as empty; a switch that is not true or false (1 or 0) is off; a device
// name that is no text is none; a binding that is no record, whose target or input does not read
// (texts for its names, whole numbers within range: MIDI channel 1..16 and number 0..127, DMX
// channel 1..512), or that binds a target a binding before it binds, is left out. Each such value is
// named under its side ("midi bindings[2]") with the value as the section holds it. Any other
// value that is not a record (a list, a text, a number) throws MappingsSectionError. The result
// shares nothing with the argument, and normalising it again gives an equal record.
struct MappingsSectionRead {
    core::Json section;
    core::EntryProblems problems;
};
MappingsSectionRead read_external_mappings_section(const core::Json& sec);
// The canonical section alone.
core::Json normalize_external_mappings_section(const core::Json& sec);

// The key that identifies a target: "preset:<id>", "preset_name:<lower name>",
// "fixture_attr:<fixture>:<attr>", "fixture_offset:<fixture>:<offset>"; empty text for any other
// type. Validates nothing else ({"type": "preset"} gives "preset_name:").
std::string mapping_target_id(const core::Json& target);

namespace detail {
// "<kind>:<channel>:<number>" with channel 1 and number 0 when absent. Throws core::ConversionError
// when the channel or number has no integer value.
std::string input_id(const core::Json& inp);

// The integer value bounded to 0..127; 0 (with a debug line) for a value without one.
int clamp_midi(const core::Json& v);
}  // namespace detail

// Shared conversions of this area: the text form trimmed (and lower-cased), and a record member.
std::string mapping_text(const core::Json* value, bool lower = false);
const core::Json* mapping_member(const core::Json& record, std::string_view key);
// The member when it counts as true, otherwise an empty record (the "absent or empty" default).
// Refers into `record`, so it reads in place; a temporary record is refused.
const core::Json& record_or_empty_member(const core::Json& record, std::string_view key);
const core::Json& record_or_empty_member(core::Json&& record, std::string_view key) = delete;

}  // namespace spotwright::external
