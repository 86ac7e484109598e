// How the server's handlers read the fields of a client message; not for other modules.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/loose_values.h"

namespace spotwright::remote::detail {

// The member as text; the empty text when it is absent or null.
inline std::string text_member(const core::JsonObject& msg, std::string_view key) {
    const core::Json* value = msg.find(key);
    if (value == nullptr || value->is_null()) return {};
    return core::display_text(*value);
}

}  // namespace spotwright::remote::detail
