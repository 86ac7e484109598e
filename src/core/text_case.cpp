/*
 * Maps the case of UTF-8 text through ICU, which works on UTF-16. Both public functions pass their
 * ICU call to map_case(), which converts the text, runs the mapping and converts the result back.
 * A failure at any of these steps yields an empty string, not an exception.
 */
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <string>
#include <vector>

#include "core/text.h"

namespace spotwright::core {

namespace {

std::u16string to_utf16(std::string_view text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    std::u16string out(text.size(), u'\0');  // UTF-16 never needs more units than UTF-8 has bytes
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    // ASCII text fills the buffer exactly, leaving no room for a terminator; ICU reports that as a
    // warning, which U_FAILURE does not count.
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string to_utf8(const std::u16string& text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Three bytes per unit are enough: a single unit needs at most three, and a surrogate pair
    // takes four for its two units.
    std::string out(text.size() * 3, '\0');
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Runs one of ICU's full case mappings, growing the buffer once when the mapping lengthens the text.
template <typename Mapping>
std::string map_case(std::string_view text, Mapping mapping) {
    const std::u16string source = to_utf16(text);
    if (source.empty()) return {};
    // Full mappings can lengthen text, as when folding turns "ß" into "ss", so the buffer starts
    // with room to spare.
    std::u16string out(source.size() * 3 + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = mapping(out.data(), static_cast<int32_t>(out.size()), source, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU returns the length it needs, so the second try fits.
        out.assign(static_cast<std::size_t>(length), u'\0');
        // ICU functions return at once when the status passed in is already a failure, so it must
        // be cleared before the retry.
        status = U_ZERO_ERROR;
        length = mapping(out.data(), static_cast<int32_t>(out.size()), source, &status);
    }
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return to_utf8(out);
}

}  // namespace

std::string name_key(std::string_view name) {
    // Stripping comes first, so " Straße " is folded as "Straße" and gives "strasse".
    return map_case(strip_text(name),
                    [](UChar* dest, int32_t capacity, const std::u16string& src, UErrorCode* status) {
                        return u_strFoldCase(dest, capacity, src.data(), static_cast<int32_t>(src.size()),
                                             U_FOLD_CASE_DEFAULT, status);
                    });
}

std::string lower_text(std::string_view text) {
    return map_case(text, [](UChar* dest, int32_t capacity, const std::u16string& src, UErrorCode* status) {
        // The empty locale name selects ICU's root rules, so "I" becomes "i" even on a system set
        // to Turkish. White space at the ends is kept, unlike in name_key().
        return u_strToLower(dest, capacity, src.data(), static_cast<int32_t>(src.size()), "", status);
    });
}

}  // namespace spotwright::core
