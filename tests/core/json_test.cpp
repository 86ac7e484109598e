/*
 * Pins the exact text the JSON writer produces, the input the parser takes and refuses, and how
 * values compare, report access errors and convert to and from QVariant. The writer tests dump a
 * value and compare whole strings, so one changed space or a different key order fails them. The
 * reader tests go through parse_json, and the round trip dumps the parsed value again, which ties
 * both halves together. The tests share no state, and sample_document builds a fresh value for
 * each of the two layout tests.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_qvariant.h"

namespace spotwright::core {
namespace {

// Puts nested and empty containers, an integer, a double, null and true side by side. "zeta" is
// set before "alpha" so that a writer that sorted its keys would fail both layout tests.
Json sample_document() {
    JsonObject inner;
    inner.set("zeta", 1);
    inner.set("alpha", JsonArray{Json(1.5), Json(nullptr), Json(true)});
    JsonObject root;
    root.set("name", "Stage left");
    root.set("inner", inner);
    root.set("empty_list", Json::array());
    root.set("empty_map", Json::object());
    return root;
}

TEST(JsonWrite, IndentedLayoutMatchesTheFileFormat) {
    EXPECT_EQ(dump_json_pretty(sample_document()),
              "{\n"
              "  \"name\": \"Stage left\",\n"
              "  \"inner\": {\n"
              "    \"zeta\": 1,\n"
              "    \"alpha\": [\n"
              "      1.5,\n"
              "      null,\n"
              "      true\n"
              "    ]\n"
              "  },\n"
              "  \"empty_list\": [],\n"
              "  \"empty_map\": {}\n"
              "}");
}

TEST(JsonWrite, CompactLayoutUsesCommaSpaceAndColonSpace) {
    EXPECT_EQ(dump_json(sample_document()),
              "{\"name\": \"Stage left\", \"inner\": {\"zeta\": 1, \"alpha\": [1.5, null, true]}, "
              "\"empty_list\": [], \"empty_map\": {}}");
    // Only the two separators are replaced, so every space the default layout adds has to come
    // from them.
    JsonWriteOptions tight;
    tight.item_separator = ",";
    tight.key_separator = ":";
    EXPECT_EQ(dump_json(Json(JsonObject{{"a", 1}, {"b", JsonArray{Json(2), Json(3)}}}), tight),
              "{\"a\":1,\"b\":[2,3]}");
}

TEST(JsonWrite, FloatsAlwaysShowAFractionOrAnExponent) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {0.25, "0.25"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {123456789.125, "123456789.125"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {65535.0, "65535.0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_json_double(c.value), c.text) << c.text;
        // A dumped value must match the bare formatter, also for NaN and the infinities, which
        // standard JSON has no form for.
        EXPECT_EQ(dump_json(Json(c.value)), c.text);
    }
}

TEST(JsonWrite, StringEscapes) {
    const struct {
        const char* input;
        bool ensure_ascii;
        const char* text;
    } cases[] = {
        {"quote\" back\\ nl\n cr\r tab\t", true, R"("quote\" back\\ nl\n cr\r tab\t")"},
        {"\b\f\x01\x1f", true, R"("\b\f\u0001\u001f")"},
        {"\x7f", true, R"("\u007f")"},
        {"\x7f", false, "\"\x7f\""},
        {"caf\xc3\xa9", true, R"("caf\u00e9")"},
        {"caf\xc3\xa9", false, "\"caf\xc3\xa9\""},
        {"\xe2\x82\xac", true, R"("\u20ac")"},
        // U+1F600 becomes a surrogate pair.
        {"\xf0\x9f\x98\x80", true, R"("\ud83d\ude00")"},
        {"\xf0\x9f\x98\x80", false, "\"\xf0\x9f\x98\x80\""},
        // A byte that is not UTF-8 is written as the replacement character, never passed through.
        {"a\xff"
         "b",
         true, R"("a\ufffdb")"},
        {"/slash", true, R"("/slash")"},
    };
    for (const auto& c : cases) {
        JsonWriteOptions options;
        options.ensure_ascii = c.ensure_ascii;
        EXPECT_EQ(dump_json(Json(c.input), options), c.text) << c.text;
    }
    // The length of 5 keeps the zero byte and the x behind it; without it the string would end
    // after "nul".
    EXPECT_EQ(dump_json(Json(std::string("nul\0x", 5))), R"("nul\u0000x")");
}

TEST(JsonRead, KeepsKeyOrderThroughARoundTrip) {
    const std::string text =
        "{\n  \"z\": 1,\n  \"a\": {\n    \"m\": [\n      1.0,\n      2\n    ],\n    \"b\": NaN\n  },\n"
        "  \"c\": -Infinity\n}";
    // The text is already in the pretty layout, so the dump below can be compared with it byte for
    // byte.
    const Json value = parse_json(text);
    EXPECT_EQ(value.as_object().keys(), (std::vector<std::string>{"z", "a", "c"}));
    EXPECT_TRUE(value.at("z").is_int());
    EXPECT_TRUE(value.at("a").at("m").at(0).is_double());
    // NaN is unequal to itself, so isnan is needed here.
    EXPECT_TRUE(std::isnan(value.at("a").at("b").as_double()));
    EXPECT_EQ(dump_json_pretty(value), text);
}

TEST(JsonRead, ValuesAndEscapes) {
    EXPECT_EQ(parse_json(R"("\u00e9\ud83d\ude00")").as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(parse_json("  [1, 2.5, \"x\", null, false]  ").size(), 5u);
    EXPECT_EQ(parse_json("9223372036854775807").as_int(), INT64_MAX);
    // 18446744073709551615 is 2^64 - 1 and does not fit a signed 64-bit integer. It becomes a
    // double instead of wrapping or being refused.
    EXPECT_TRUE(parse_json("18446744073709551615").is_double());
    EXPECT_EQ(parse_json("Infinity").as_double(), std::numeric_limits<double>::infinity());
    // A repeated key keeps its first position and takes the last value.
    const Json repeated = parse_json(R"({"a": 1, "b": 2, "a": 3})");
    EXPECT_EQ(repeated.as_object().keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(repeated.at("a").as_int(), 3);
}

// The 600 brackets are balanced, so only their depth can be the reason for refusal. The last three
// texts carry a zero byte: in the one of length 9 it follows the eight characters of a complete
// object, and a parser that stopped at it would wrongly accept the text.
TEST(JsonRead, RejectsMalformedInput) {
    const std::string bad[] = {
        "",
        "{",
        "[1, 2",
        "{\"a\" 1}",
        "{'a': 1}",
        "[1,]",
        "tru",
        "{} trailing",
        "\"unterminated",
        "\"bad \xff utf8\"",
        "\xef\xbb\xbf{}",  // a byte-order mark is not JSON
        "\"\\ud800\"",     // a lone surrogate
        std::string(600, '[') + std::string(600, ']'),
        std::string("{\"a\": 1}\0 garbage", 18),
        std::string("{\"a\": 1}\0", 9),
        std::string("\"a\0b\"", 5),
    };
    for (const auto& text : bad) {
        EXPECT_THROW(parse_json(text), JsonParseError) << text.substr(0, 40);
    }
}

// Integers and doubles compare by number, also inside arrays, so [2.0] equals [2]. Booleans and
// strings are never equal to the number they resemble.
TEST(JsonValue, EqualityIgnoresMemberOrderAndIntFloat) {
    EXPECT_EQ(parse_json(R"({"a": 1, "b": [2.0]})"), parse_json(R"({"b": [2], "a": 1.0})"));
    EXPECT_FALSE(parse_json(R"({"a": 1})") == parse_json(R"({"a": 1, "b": 2})"));
    EXPECT_FALSE(parse_json("NaN") == parse_json("NaN"));
    EXPECT_FALSE(Json(true) == Json(1));
    EXPECT_FALSE(Json("1") == Json(1));
}

TEST(JsonValue, AccessErrorsAreTypeErrors) {
    const Json value = parse_json(R"({"a": [1]})");
    EXPECT_THROW(value.at("missing"), JsonTypeError);
    // An index past the end raises the same error type as a missing key or a wrong type, while
    // find reports a missing key with a null pointer.
    EXPECT_THROW(value.at("a").at(3), JsonTypeError);
    EXPECT_THROW(value.at("a").as_string(), JsonTypeError);
    EXPECT_EQ(value.find("missing"), nullptr);
    Json object;
    object["x"]["y"] = 2;  // null turns into objects on the way
    EXPECT_EQ(dump_json(object), R"({"x": {"y": 2}})");
}

// The pointer leads into the document itself, so writing 9 through it shows up in the dump. 7.0,
// true and "7" are not converted and give null.
TEST(JsonValue, IntIfGivesOnlyAHeldInteger) {
    Json value = parse_json(R"({"i": 7, "f": 7.0, "b": true, "s": "7"})");
    for (const char* key : {"f", "b", "s"}) EXPECT_EQ(value.find(key)->int_if(), nullptr) << key;
    *value.find("i")->int_if() = 9;
    EXPECT_EQ(dump_json(value), R"({"i": 9, "f": 7.0, "b": true, "s": "7"})");
}

TEST(JsonQVariant, ConvertsBothWays) {
    const Json value = parse_json(R"({"n": 3, "f": 0.5, "s": "t", "l": [true, null], "o": {"k": "v"}})");
    const QVariant variant = json_to_qvariant(value);
    const QVariantMap map = variant.toMap();
    EXPECT_EQ(map.value("n").toLongLong(), 3);
    EXPECT_DOUBLE_EQ(map.value("f").toDouble(), 0.5);
    EXPECT_EQ(map.value("l").toList().size(), 2);
    // A QVariantMap sorts its keys, so the order n, f, s, l, o is lost on the way; the comparison
    // holds because Json equality ignores member order.
    EXPECT_EQ(qvariant_to_json(variant), value);
}

}  // namespace
}  // namespace spotwright::core
