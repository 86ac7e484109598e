// A value of a message as the control channel writes it, for tests that compare one field's text.
#pragma once

#include <string>

#include "core/json.h"

namespace spotwright::remote::testing {

// In the control channel's form (remote::encode_json): compact, ASCII only.
inline std::string written(const core::Json& value) {
    return core::dump_json(value, {.ensure_ascii = true, .item_separator = ",", .key_separator = ":"});
}

}  // namespace spotwright::remote::testing
