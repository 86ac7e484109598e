#include "core/text.h"

#include <gtest/gtest.h>

using spotwright::core::decode_utf8_dropping_invalid;
using spotwright::core::strip_text;

TEST(Text, StripRemovesUnicodeWhiteSpaceAndKeepsInvalidBytes) {
    struct Case {
        const char* text;
        const char* stripped;
    };
    const Case cases[] = {
        {"  name \t\r\n", "name"},
        {"\u00a0\u2003name\u3000\u2028",
         "name"},  // no-break space, em space, ideographic space, line separator
        {"a b", "a b"},
        {" \xff name \xfe ", "\xff name \xfe"},  // invalid bytes are text, not white space
        {"\xc0\xa0x", "\xc0\xa0x"},              // an overlong space is no space
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_text(c.text), c.stripped) << c.text;
}

TEST(Text, DroppingDecoderKeepsEveryWellFormedSequenceAndNothingElse) {
    struct Case {
        std::string bytes;
        std::string kept;
    };
    const Case cases[] = {
        {"plain \u00e9\u2014\U0001F600", "plain \u00e9\u2014\U0001F600"},
        {"a\xff"
         "b",
         "ab"},
        {"\x80\xbf"
         "x",
         "x"},               // stray continuation bytes
        {"a\xe2\x82", "a"},  // truncated at the end
        {"\xe2\x82"
         "A",
         "A"},  // truncated before an ASCII byte, which stays
        {"\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf"
         "ok",
         "ok"},  // overlong forms
        {"\xed\xa0\x80\xed\xbf\xbf"
         "s",
         "s"},                                     // surrogates
        {"\xf4\x90\x80\x80z", "z"},                // above U+10FFFF
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},  // U+10FFFF itself
        {std::string("n\0ul", 4), std::string("n\0ul", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8_dropping_invalid(c.bytes), c.kept) << c.bytes;
}

TEST(Text, NameKeyStripsAndFoldsCaseFully) {
    using spotwright::core::name_key;
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"Spot", " SPOT ", true},           {"Straße", "STRASSE", true},  // full folding: ß is ss
        {"ΣΊΣΥΦΟΣ", "σίσυφος", true},                                     // final sigma
        {"Spot 1", "Spot  1", false},                                     // inner blanks count
        {"\u00a0Wash\u2003", "wash", true}, {"Spot", "Spots", false},
    };
    for (const auto& c : cases) EXPECT_EQ(name_key(c.a) == name_key(c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(name_key("  "), "");
    EXPECT_EQ(name_key("Ab\xff"), "ab\uFFFD");
}

TEST(Text, LowerTextUsesTheFullLowerCaseMapping) {
    using spotwright::core::lower_text;
    EXPECT_EQ(lower_text("ÆON — Beam"), "æon — beam");
    EXPECT_EQ(lower_text("İ"), "i\u0307");  // one capital, two code points in lower case
    EXPECT_EQ(lower_text("STRASSE ß"), "strasse ß");
    EXPECT_EQ(lower_text(""), "");
}

TEST(Text, AsciiTrimAndLowerTouchOnlyAsciiBytes) {
    using spotwright::core::lowered_ascii;
    using spotwright::core::trimmed_ascii;
    struct Case {
        const char* text;
        const char* trimmed;
        const char* lowered;
    };
    const Case cases[] = {
        {" \t\r\n\f\vRTSP://Cam \v", "RTSP://Cam", " \t\r\n\f\vrtsp://cam \v"},
        {"\u00a0Caller\u00a0", "\u00a0Caller\u00a0", "\u00a0caller\u00a0"},  // a no-break space stays
        {"ÉCRAN", "ÉCRAN", "Écran"},                                         // only A-Z is lowered
        {"   ", "", "   "},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmed_ascii(c.text), c.trimmed) << c.text;
        EXPECT_EQ(lowered_ascii(c.text), c.lowered) << c.text;
    }
}
