// Names as the program compares them: without the white space Qt's QString::trimmed() removes at
// either end, and in Qt's full lower-case mapping for comparisons that ignore case (attribute names,
// tracker and preset names). Texts are UTF-8 in the std::string forms.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace spotwright::core {

// The text without surrounding white space; the empty text stays empty.
QString trimmed_text(const QString& text);
std::string trimmed_text(std::string_view text);

// trimmed_text in lower case: the key under which names compare ignoring case and surrounding
// blanks. A plain ASCII text takes a short way with the same result.
QString trimmed_lower(const QString& text);
std::string trimmed_lower(std::string_view text);

}  // namespace spotwright::core
