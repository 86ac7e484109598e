// Numbers and large objects as the JSON reader meets them in files from elsewhere.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "core/json.h"

namespace spotwright::core {
namespace {

// Comparing bits tells -0.0 from 0.0, which == treats as equal.
std::uint64_t bits_of(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

TEST(JsonNumbers, FloatsReadAsPythonReadsThemBitForBit) {
    // Expected bits as Python's json.loads gives them.
    struct Case {
        const char* text;
        std::uint64_t bits;
    };
    // Going out of range is not an error: a number too large becomes infinity and one too small
    // becomes zero, both keeping their sign. The table also covers the smallest subnormal (bits
    // 1), the smallest normal number and the largest finite one.
    const Case cases[] = {
        {"1.018184444867445e-334", 0x0000000000000000},  // crashed the old reader
        {"0e53", 0x0000000000000000},
        {"5e-324", 0x0000000000000001},
        {"2.4703282292062327e-324", 0x0000000000000000},  // just below half the smallest: zero
        {"2.4703282292062328e-324", 0x0000000000000001},
        {"2.2250738585072014e-308", 0x0010000000000000},
        {"1.7976931348623157e308", 0x7fefffffffffffff},
        {"1.7976931348623159e308", 0x7ff0000000000000},
        {"1e309", 0x7ff0000000000000},
        {"-1e309", 0xfff0000000000000},
        {"1e99999999999999999999", 0x7ff0000000000000},
        {"1e-400", 0x0000000000000000},
        {"-1e-400", 0x8000000000000000},
        {"0.1", 0x3fb999999999999a},
        {"0.30000000000000004", 0x3fd3333333333334},
        {"-0.0", 0x8000000000000000},
        {"1E+2", 0x4059000000000000},
        {"123456789012345678.5e-3", 0x42dc12218377de6b},
        // An integer beyond 64 bits becomes the nearest float.
        {"1234567890123456789012345678901234567890", 0x480d064903ae06e0},
        {"18446744073709551616", 0x43f0000000000000},
        {"-9223372036854775809", 0xc3e0000000000000},
    };
    for (const auto& c : cases) {
        const Json value = parse_json(c.text);
        // The type matters as well as the value: 18446744073709551616 has no point or exponent,
        // yet must be held as a double because it is 2^64, one more than 64 bits can hold.
        ASSERT_TRUE(value.is_double()) << c.text;
        EXPECT_EQ(bits_of(value.as_double()), c.bits) << c.text;
    }
    // Three hundred zeros after the point before the first digit, then an exponent that brings it
    // back into range.
    const std::string long_fraction = "0." + std::string(300, '0') + "1e10";
    // The value is 1e-301 times 1e10, or 1e-291, well inside the normal range. The digits and the
    // exponent have to be weighed together, not cut off after a fixed number of places.
    EXPECT_EQ(bits_of(parse_json(long_fraction).as_double()), 0x0383f559e7bee6c1u);
}

TEST(JsonNumbers, IntegersAndTokens) {
    // Without a point or exponent this is an integer, so the sign of zero is lost; "-0.0" in the
    // test above keeps it.
    EXPECT_EQ(parse_json("-0").as_int(), 0);
    // The two ends of the 64-bit range stay exact integers; one step below this one is read as a
    // double.
    EXPECT_EQ(parse_json("-9223372036854775808").as_int(), INT64_MIN);
    EXPECT_EQ(parse_json("9223372036854775807").as_int(), INT64_MAX);
    EXPECT_TRUE(std::isnan(parse_json("NaN").as_double()));
    EXPECT_EQ(parse_json("[Infinity, -Infinity]").at(1).as_double(),
              -std::numeric_limits<double>::infinity());
}

TEST(JsonNumbers, RefusesEveryOtherFormWithItsPosition) {
    struct Case {
        std::string text;
        std::size_t offset;
    };
    // Offsets count from zero and often mark the first character that cannot continue the number:
    // in "01" the 0 is complete and the 1 is left over, and in "1." a digit is missing at the end.
    // Others mark the start of the token, as with "-NaN" and the 400 nines, which are refused
    // although 1e309 reads as infinity.
    const Case cases[] = {
        {"Inf", 0},
        {"Infe66", 0},
        {"-Inf", 1},
        {"[1, Infinitye5]", 12},
        {"NaNe3", 3},
        {"-NaN", 0},
        {"nan", 0},
        {"01", 1},
        {"1.", 2},
        {"[1.e5]", 3},
        {".5", 0},
        {"+1", 0},
        {"1e", 2},
        {"1e+", 3},
        {"-", 0},
        {"0x10", 1},
        {"{\"a\": 1_000}", 7},
        // An integer too large even for a float.
        {std::string(400, '9'), 0},
    };
    for (const auto& c : cases) {
        // The exception is caught by hand because its offset has to be read. ADD_FAILURE records
        // the failure without throwing, so it does not land in the handler.
        try {
            parse_json(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const JsonParseError& e) {
            EXPECT_EQ(e.offset(), c.offset) << c.text << ": " << e.what();
        }
    }
}

TEST(JsonNumbers, RandomDoublesRoundTripThroughWriteAndRead) {
    // The fixed seed makes a failing value come up again on the next run.
    std::mt19937_64 random(20260115);
    JsonArray values;
    for (int i = 0; i < 20000; ++i) {
        // Any bit pattern can come up, infinities included. NaN is left out because the token NaN
        // cannot carry its payload bits through the text.
        const double value = std::bit_cast<double>(random());
        if (!std::isnan(value)) values.emplace_back(value);
    }
    // Uniform bits seldom give everyday magnitudes or subnormals; add some of each.
    std::uniform_real_distribution<double> everyday(-1000.0, 1000.0);
    for (int i = 0; i < 5000; ++i) values.emplace_back(everyday(random));
    // The mask keeps the sign and the 52 fraction bits and clears the exponent, which leaves a
    // subnormal or a zero of either sign.
    for (int i = 0; i < 2000; ++i)
        values.emplace_back(std::bit_cast<double>(random() & 0x800fffffffffffffULL));

    const Json back = parse_json(dump_json(Json(values)));
    // The sizes must match before the loop indexes both lists by the same i.
    ASSERT_EQ(back.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(bits_of(back.at(i).as_double()), bits_of(values[i].as_double()))
            << format_json_double(values[i].as_double());
    }
}

TEST(JsonObjects, RepeatedKeysInALargeObjectKeepTheFirstPlaceAndTheLastValue) {
    // Enough members that the reader indexes the keys; repeats come before and after that point.
    std::string text = "{\"k0\": 0, \"k1\": 1, \"k0\": 100";
    for (int i = 2; i < 40; ++i) text += ", \"k" + std::to_string(i) + "\": " + std::to_string(i);
    // k0 has now been given 0, 100 and 200, and the repeat of k39 hits the member added last, so
    // both ends of the object are looked up.
    text += ", \"k1\": 101, \"k39\": 139, \"k0\": 200}";
    const JsonObject object = parse_json(text).as_object();
    // The 44 members written hold 40 different keys, so a repeat must replace a value and never
    // append.
    ASSERT_EQ(object.size(), 40u);
    std::size_t position = 0;
    for (const auto& [key, value] : object) {
        // The key order must still be k0 to k39; a repeat that moved its key to the end would
        // break this at position 0.
        EXPECT_EQ(key, "k" + std::to_string(position));
        ++position;
    }
    EXPECT_EQ(object.at("k0").as_int(), 200);
    EXPECT_EQ(object.at("k1").as_int(), 101);
    EXPECT_EQ(object.at("k39").as_int(), 139);
    EXPECT_EQ(object.at("k20").as_int(), 20);
}

TEST(JsonObjects, LargeObjectsCompareByContentInAnyOrder) {
    JsonObject forward;
    JsonObject backward;
    for (int i = 0; i < 100; ++i) forward.set("k" + std::to_string(i), i);
    for (int i = 99; i >= 0; --i) backward.set("k" + std::to_string(i), i);
    // Insertion order is kept for iteration but plays no part in equality.
    EXPECT_EQ(forward, backward);
    backward.set("k50", 5.5);
    EXPECT_FALSE(forward == backward);
    backward.erase("k50");
    // Both objects have 100 members again, and the new one holds the 50 that k50 had, so only a
    // comparison of keys can tell them apart.
    backward.set("other", 50);
    EXPECT_FALSE(forward == backward);
}

}  // namespace
}  // namespace spotwright::core
