// Text helpers over UTF-8 bytes shared by every area: Unicode-aware trimming and the decoding of
// bytes from outside (files, sockets) that may not be valid UTF-8.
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

// "['a', 'b']": a list of names as log lines write it.
std::string _format_list(const std::vector<std::string>& items);

}  // namespace spotwright::core
