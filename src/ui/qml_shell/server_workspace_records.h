// How the workspace reads the project's sections: what is absent, null or of another kind counts as
// an empty record or list, and a flag counts as set when its value is true in the Python sense.
#pragma once

#include "core/json.h"

namespace spotwright::ui::qml_shell::records {

inline core::Json record_or_empty(const core::Json& value) {
    return value.is_object() ? value : core::Json::object();
}

inline core::Json list_or_empty(const core::Json& value) {
    return value.is_array() ? value : core::Json::array();
}

// False for null, false, 0, 0.0, "", [] and {} (and for an absent value).
inline bool truthy(const core::Json* value) {
    if (value == nullptr) return false;
    switch (value->type()) {
        case core::Json::Type::Null:
            return false;
        case core::Json::Type::Bool:
            return value->as_bool();
        case core::Json::Type::Int:
            return value->as_int() != 0;
        case core::Json::Type::Double:
            return value->as_double() != 0.0;
        case core::Json::Type::String:
            return !value->as_string().empty();
        case core::Json::Type::Array:
            return !value->as_array().empty();
        case core::Json::Type::Object:
            return !value->as_object().empty();
    }
    return false;
}

}  // namespace spotwright::ui::qml_shell::records
