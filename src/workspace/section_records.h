// How the workspace reads the project's sections: what is absent, null or of another kind counts as
// an empty record or list, and a flag counts as set when its value is true in the Python sense.
#pragma once

#include <string_view>

#include "core/json.h"
#include "core/loose_values.h"

namespace spotwright::workspace::records {

inline core::Json record_or_empty(const core::Json& value) {
    return value.is_object() ? value : core::Json::object();
}

inline core::Json list_or_empty(const core::Json& value) {
    return value.is_array() ? value : core::Json::array();
}

// False for null, false, 0, 0.0, "", [] and {} (and for an absent value).
inline bool truthy(const core::Json* value) {
    return value != nullptr && core::truthy(*value);
}

// The value under `key` when it is truthy; null otherwise (missing, null, false, zero, empty).
inline const core::Json* truthy_member(const core::JsonObject& record, std::string_view key) {
    const core::Json* value = record.find(key);
    return truthy(value) ? value : nullptr;
}

// As above; null too when `record` is not a record.
inline const core::Json* truthy_member(const core::Json& record, std::string_view key) {
    return record.is_object() ? truthy_member(record.as_object(), key) : nullptr;
}

}  // namespace spotwright::workspace::records
