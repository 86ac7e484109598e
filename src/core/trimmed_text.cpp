/*
 * Trims and lower-cases names through Qt, with the UTF-8 forms converting to QString and back,
 * except that the lower-casing one handles pure ASCII bytes directly.
 */
#include "core/trimmed_text.h"

namespace spotwright::core {

namespace {

QString from_utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool is_ascii(std::string_view text) {
    // The bytes are read as unsigned: where plain char is signed, a UTF-8 byte such as 0xC3 would
    // be negative and pass as ASCII.
    for (const unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// The ASCII characters QString::trimmed() counts as white space.
bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

QString trimmed_text(const QString& text) {
    return text.trimmed();
}

std::string trimmed_text(std::string_view text) {
    return from_utf8(text).trimmed().toStdString();
}

QString trimmed_lower(const QString& text) {
    return text.trimmed().toLower();
}

std::string trimmed_lower(std::string_view text) {
    // A single byte outside ASCII sends the whole text through Qt, because the loop below maps
    // only A to Z.
    if (!is_ascii(text)) return from_utf8(text).trimmed().toLower().toStdString();
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

}  // namespace spotwright::core
