/*
 * Trims and filters byte strings that should be UTF-8 but may not be. valid_sequence_length()
 * alone decides what is well formed; the decoder and the dropping filter both advance by its
 * answer, or by one byte where it gives 0. strip_text() goes through code points and back,
 * carrying invalid bytes as lone low surrogates, which no well-formed sequence decodes to, so the
 * round trip loses nothing. No state is kept between calls.
 */
#include "core/text.h"

namespace spotwright::core {

namespace {

// A byte that is not part of a valid sequence decodes to U+DC80..U+DCFF, so that encoding gives the
// same bytes back.
constexpr char32_t ESCAPED_BYTE = 0xDC00;

// Length of the well-formed UTF-8 sequence starting at `i`, or 0 when the byte there starts none.
std::size_t valid_sequence_length(std::string_view s, std::size_t i) {
    // char may be signed, in which case bytes from 0x80 up would compare as negative numbers.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII; like stray
    // continuation bytes and 0xF5 and above, they end in the 0 branch.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) lo = 0xA0;  // no overlong forms
        if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) lo = 0x90;  // no overlong forms
        if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Must come before the continuation bytes are read: "E2 82" at the end of the text asks for
    // three bytes and would run past it.
    if (i + len > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return len;
}

std::u32string decode_utf8_escaping(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        const std::size_t len = valid_sequence_length(text, i);
        if (len == 0) {
            // Only this byte is escaped, 0xE9 as U+DCE9 for example, and decoding resumes at the
            // next one.
            out.push_back(ESCAPED_BYTE + b0);
            i += 1;
            continue;
        }
        // Keeps the payload bits of the lead byte; each later byte adds six. E2 82 AC goes 0x2,
        // 0x82, 0x20AC, the euro sign.
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // Has to be the first test: U+DCE9 would otherwise fall into the three-byte branch and not
    // come back as the single byte 0xE9.
    if (cp >= ESCAPED_BYTE + 0x80 && cp <= ESCAPED_BYTE + 0xFF) {
        out.push_back(static_cast<char>(cp - ESCAPED_BYTE));
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// White space as text tools commonly strip it: ASCII controls 9-13 and 28-31, the space, NEL,
// NBSP and the Unicode space separators.
bool is_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string strip_text(std::string_view text) {
    const std::u32string cps = decode_utf8_escaping(text);
    // `begin` and `end` close in from both sides and never cross; text of nothing but white space
    // leaves them equal and gives an empty result.
    std::size_t begin = 0;
    std::size_t end = cps.size();
    while (begin < end && is_space(cps[begin])) ++begin;
    while (end > begin && is_space(cps[end - 1])) --end;
    // Nothing to trim, so the input is copied without encoding it again.
    if (begin == 0 && end == cps.size()) return std::string(text);
    std::string out;
    for (std::size_t i = begin; i < end; ++i) append_utf8(out, cps[i]);
    return out;
}

std::string decode_utf8_dropping_invalid(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t len = valid_sequence_length(bytes, i);
        if (len == 0) {
            // Skips one byte rather than the length the lead byte promised, so a valid character
            // right after a broken sequence survives: E2 41 gives "A".
            ++i;
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

// Names are not escaped, so a quote inside one appears as it is; an empty list gives "[]".
std::string format_name_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += "'" + items[i] + "'";
    }
    return out + "]";
}

}  // namespace spotwright::core
