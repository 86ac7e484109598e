// The one percent-decoding of the program: a file URL's path (core/file_names.h) and an RTSP
// address's user and password (the stream module's RTSP client) are read by it. Inline: the stream
// module links nothing of this library.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace spotwright::core {

// The bytes a percent-encoded text stands for: each "%" with the two hex digits after it (either
// case) becomes that byte, every other byte stays as it is. None where a "%" is not followed by two
// hex digits. The bytes may hold anything, a NUL too: the caller says what it refuses.
inline std::optional<std::string> percent_decoded(std::string_view text) {
    const auto hex_value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace spotwright::core
