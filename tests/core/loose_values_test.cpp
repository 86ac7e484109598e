/*
 * Pins how Json values turn into numbers, truth values and text by Python's rules, and how halves
 * are rounded. The loose_ functions answer a failed conversion with an empty optional, while
 * to_int and to_float throw a ConversionError with a fixed message. The tests walk tables of
 * inputs, and most print the row's text on failure so that the bad row can be found.
 */
#include "core/loose_values.h"

#include <gtest/gtest.h>

#include <cmath>

namespace spotwright::core {
namespace {

TEST(LooseValues, FloatAndIntFollowPythonRules) {
    // Numbers are cut toward zero, so 2.9 gives 2 and -2.9 gives -2, but text must be a whole
    // number already: "2.5" has no integer. A single underscore between digits is allowed and a
    // double one is not. 1e300 is a valid float but far too large for 64 bits.
    const struct {
        Json input;
        std::optional<double> as_float;
        std::optional<std::int64_t> as_int;
    } cases[] = {
        {Json(3), 3.0, 3},
        {Json(2.9), 2.9, 2},
        {Json(-2.9), -2.9, -2},
        {Json(true), 1.0, 1},
        {Json(" 12 "), 12.0, 12},
        {Json("+7"), 7.0, 7},
        {Json("1_000"), 1000.0, 1000},
        {Json("1__0"), std::nullopt, std::nullopt},
        {Json("2.5"), 2.5, std::nullopt},
        {Json("1e3"), 1000.0, std::nullopt},
        {Json(".5"), 0.5, std::nullopt},
        {Json("abc"), std::nullopt, std::nullopt},
        {Json(""), std::nullopt, std::nullopt},
        {Json("0x10"), std::nullopt, std::nullopt},
        {Json(nullptr), std::nullopt, std::nullopt},
        {Json::array(), std::nullopt, std::nullopt},
        {Json(1e300), 1e300, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(loose_float(c.input), c.as_float) << dump_json(c.input);
        EXPECT_EQ(loose_int(c.input), c.as_int) << dump_json(c.input);
    }
    EXPECT_TRUE(std::isnan(*loose_float(Json("NaN"))));
    EXPECT_EQ(*loose_float(Json("-inf")), -HUGE_VAL);
    EXPECT_EQ(*loose_float(Json("Infinity")), HUGE_VAL);
    EXPECT_EQ(loose_int(std::nan("")), std::nullopt);
    EXPECT_EQ(loose_int(HUGE_VAL), std::nullopt);
    // This is 2^63, one more than the largest 64-bit integer. The negative value below is exactly
    // the smallest one and still fits.
    EXPECT_EQ(loose_int(9223372036854775808.0), std::nullopt);
    EXPECT_EQ(loose_int(-9223372036854775808.0), INT64_MIN);
}

TEST(LooseValues, ThrowingFormsSayWhatFailed) {
    const struct {
        Json input;
        const char* message;
    } cases[] = {
        {Json(std::nan("")), "cannot convert float NaN to integer"},
        {Json(HUGE_VAL), "cannot convert float infinity to integer"},
        {Json("x"), "invalid literal for int() with base 10: 'x'"},
        {Json(nullptr),
         "int() argument must be a string, a bytes-like object or a real number, not 'NoneType'"},
    };
    for (const auto& c : cases) {
        try {
            to_int(c.input);
            // Reached only if nothing was thrown.
            ADD_FAILURE() << c.message;
        } catch (const ConversionError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    try {
        to_float(Json("x"));
        ADD_FAILURE();
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "could not convert string to float: 'x'");
    }
}

// The text differs from JSON output: None, True, nan and -inf. NaN and a single space count as
// true, while zero, empty text and empty containers count as false.
TEST(LooseValues, StrAndTruth) {
    const struct {
        Json value;
        const char* text;
        bool truth;
    } cases[] = {
        {Json(nullptr), "None", false},
        {Json(true), "True", true},
        {Json(false), "False", false},
        {Json(0), "0", false},
        {Json(-7), "-7", true},
        {Json(0.0), "0.0", false},
        {Json(7.5), "7.5", true},
        {Json(1e16), "1e+16", true},
        {Json(std::nan("")), "nan", true},
        {Json(-HUGE_VAL), "-inf", true},
        {Json(""), "", false},
        {Json(" "), " ", true},
        {Json::array(), "[]", false},
        {Json(JsonArray{Json(1)}), "[1]", true},
        {Json::object(), "{}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_text(c.value), c.text);
        EXPECT_EQ(truthy(c.value), c.truth) << c.text;
    }
}

TEST(LooseValues, ReprQuotesAndEscapesLikePython) {
    const std::pair<std::string, std::string> cases[] = {
        {"2nd", "'2nd'"},
        {"", "''"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"a\"b'c", "'a\"b\\'c'"},
        {"back\\slash", "'back\\\\slash'"},
        {"tab\there\nnl\rcr", "'tab\\there\\nnl\\rcr'"},
        {std::string("nul\0bell\x07", 9) + "\x7f", "'nul\\x00bell\\x07\\x7f'"},
        {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x92\xa1", "'caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x92\xa1'"},
        {"nb\xc2\xa0sp", "'nb\\xa0sp'"},
        {"zw\xe2\x80\x8bsp", "'zw\\u200bsp'"},
        {"c1\xc2\x85", "'c1\\x85'"},
        {"bad\xff", "'bad\\xff'"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(quoted_text(text), expected) << text;
}

TEST(LooseValues, RoundHalvesToEven) {
    // Exact halves go to the even neighbour, so 127.5 and 128.5 both give 128. 2.4999 and 2.5001
    // are not halves and go to the nearest whole number.
    const std::pair<double, double> cases[] = {{0.5, 0.0},    {1.5, 2.0},     {2.5, 2.0},
                                               {-0.5, -0.0},  {-1.5, -2.0},   {2.4999, 2.0},
                                               {2.5001, 3.0}, {127.5, 128.0}, {128.5, 128.0}};
    for (const auto& [input, expected] : cases) EXPECT_EQ(round_half_even(input), expected) << input;
}

}  // namespace
}  // namespace spotwright::core
