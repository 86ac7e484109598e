// Readers for loosely typed values in zone and calibration records: the conversions that zone
// loading, the transform guard and the tracker-position intake apply to a record's members.
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/json.h"
#include "core/py_convert.h"

namespace spotwright::ui::home::canvas {

// Thrown when a member cannot be read as the kind of value it must hold.
using ValueConversionError = core::ConversionError;

// Numbers are read with core::to_float and core::to_int (Python float() and int() rules).

// False for null, false, 0, 0.0, the empty text, an empty list and an empty record; true otherwise.
bool truth_value(const core::Json& value);

// The text form of a value: a text as it stands, numbers as the files write them, true/false, the
// empty text for null, and compact JSON for lists and records.
QString to_text(const core::Json& value);

// A quoted, printable form of a value for log lines: texts in single quotes, lists in brackets,
// records in braces, True/False/None.
std::string printable_repr(const core::Json& value);

// The member `key` of `record` when `record` is an object holding it, else nullptr.
const core::Json* member(const core::Json& record, std::string_view key);

// The sub-record `key` of `record`: nullptr when it is absent or has no truth value (null, empty);
// throws ValueConversionError when it is present, not empty and not a record.
const core::JsonObject* sub_record(const core::Json& record, std::string_view key);

}  // namespace spotwright::ui::home::canvas
