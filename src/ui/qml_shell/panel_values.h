// How the home side panels read loosely typed values: the text form of an id or a name (a text as it
// stands, anything else as Python's str() prints it) and of a record's field.
#pragma once

#include <QString>
#include <string_view>

#include "core/json.h"
#include "core/py_convert.h"

namespace spotwright::ui::qml_shell {

inline QString text_form(const core::Json& value) {
    return QString::fromStdString(value.is_string() ? value.as_string() : core::py_str(value));
}

// The field's text form; the empty text when the record has no such field (or is no record).
inline QString field_text(const core::Json& record, std::string_view key) {
    const core::Json* found = record.is_object() ? record.find(key) : nullptr;
    return found ? text_form(*found) : QString();
}

}  // namespace spotwright::ui::qml_shell
