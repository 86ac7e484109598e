// The section that the saving child of the crash test writes: a counter and a payload whose length
// and content follow from it, so a file that holds a mix of two saves cannot pass as either.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"

namespace spotwright::project_io::testing {

inline constexpr const char* CRASH_PROBE_KEY = "crash_probe";

inline std::string crash_probe_payload(std::int64_t counter) {
    // 40 to 100 KB of letters that compress poorly, so each save writes several file blocks.
    const std::size_t length = 40000 + static_cast<std::size_t>(counter % 61) * 1000;
    std::string text(length, 'a');
    std::uint64_t state = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(counter);
    for (char& c : text) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>('a' + state % 26);
    }
    return text;
}

inline core::Json crash_probe_section(std::int64_t counter) {
    return core::JsonObject{{"counter", counter}, {"payload", crash_probe_payload(counter)}};
}

}  // namespace spotwright::project_io::testing
