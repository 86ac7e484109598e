// Text helpers over UTF-8 bytes shared by every area: Unicode-aware trimming and the decoding of
// bytes from outside (files, sockets) that may not be valid UTF-8, and the plain ASCII trim and
// lower-case of the worker children (inline: the stream module links nothing of this library).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spotwright::core {

// The text with white space (Unicode's: blanks, tabs, line breaks, no-break spaces, the space
// separators) removed from both ends. Bytes that are not valid UTF-8 are kept as they stand.
std::string strip_text(std::string_view text);

// The bytes with every byte that does not belong to a well-formed UTF-8 sequence removed: stray
// continuation bytes, truncated sequences, overlong forms, surrogates (U+D800..U+DFFF) and anything
// above U+10FFFF. Nothing is put in their place; the valid sequences stay as they are, so the result
// is always valid UTF-8.
std::string decode_utf8_dropping_invalid(std::string_view bytes);

// The key under which two names count as the same name: the name stripped as by strip_text, then
// fully case-folded by Unicode's rules (ICU), so "Spot" and " SPOT " meet and "Straße" meets
// "STRASSE". Every check for unique names goes through it. Invalid UTF-8 bytes become U+FFFD.
std::string name_key(std::string_view name);

// The text with Unicode's full lower-case mapping (ICU, no locale rules), for sorting by label.
// Invalid UTF-8 bytes become U+FFFD.
std::string lower_text(std::string_view text);

// The text without the ASCII blanks (space, tab, line feed, carriage return, form feed, vertical
// tab) at either end; every other byte stays.
inline std::string trimmed_ascii(std::string_view text) {
    constexpr std::string_view BLANKS = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(BLANKS) - first + 1));
}

// The text with the ASCII capitals A-Z lower-cased; every other byte stays.
inline std::string lowered_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// "['a', 'b']": a list of names as log lines write it.
std::string format_name_list(const std::vector<std::string>& items);

}  // namespace spotwright::core
