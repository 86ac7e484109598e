// Text helpers over UTF-8 bytes shared by every area: Unicode-aware trimming and the decoding of
// bytes from outside (files, sockets) that may not be valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace spotwright::core {

// The text with white space (Unicode's: blanks, tabs, line breaks, no-break spaces, the space
// separators) removed from both ends. Bytes that are not valid UTF-8 are kept as they stand.
std::string strip_text(std::string_view text);

// The bytes with every byte that does not belong to a well-formed UTF-8 sequence removed: stray
// continuation bytes, truncated sequences, overlong forms, surrogates (U+D800..U+DFFF) and anything
// above U+10FFFF. Nothing is put in their place; the valid sequences stay as they are, so the result
// is always valid UTF-8.
std::string decode_utf8_dropping_invalid(std::string_view bytes);

}  // namespace spotwright::core
