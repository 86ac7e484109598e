/*
 * Checks the readers that turn one JSON value into a typed value, or into nothing plus a short
 * reason. A reader writes its reason into a string the caller passes in and leaves that string
 * alone on success, so the tests clear it wherever they compare it after a success. The later
 * tests join such a reason with the place and the printed value into the sentence shown for a
 * refused file.
 */
#include "core/entry_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace spotwright::core {
namespace {

TEST(EntryValues, WholeNumbersInRangeOrWhyNot) {
    // 4294967297 is 2^32 + 1 and would pass as 1 if it were cut to 32 bits before the range check.
    // 1e308 does not fit 64 bits either, so the range has to be checked while the value is still a
    // double. Numbers written as text count, with spaces around them too, but true does not count
    // as 1 here.
    const struct {
        Json input;
        std::optional<std::int64_t> read;
        const char* why;
    } cases[] = {
        {Json(1), 1, ""},
        {Json(63999), 63999, ""},
        {Json(7.0), 7, ""},
        {Json(" 12 "), 12, ""},
        {Json("5.0"), 5, ""},
        {Json(0), std::nullopt, "not between 1 and 63999"},
        {Json(-1), std::nullopt, "not between 1 and 63999"},
        {Json(64000), std::nullopt, "not between 1 and 63999"},
        {Json(4294967297LL), std::nullopt, "not between 1 and 63999"},
        {Json(1e308), std::nullopt, "not between 1 and 63999"},
        {Json(-1e308), std::nullopt, "not between 1 and 63999"},
        {Json(2.5), std::nullopt, "not a whole number"},
        {Json(std::nan("")), std::nullopt, "not a finite number"},
        {Json(HUGE_VAL), std::nullopt, "not a finite number"},
        {Json("nan"), std::nullopt, "not a finite number"},
        {Json(true), std::nullopt, "not a number"},
        {Json("abc"), std::nullopt, "not a number"},
        {Json(""), std::nullopt, "not a number"},
        {Json(nullptr), std::nullopt, "not a number"},
        {Json::array(), std::nullopt, "not a number"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so the reason of an earlier refusal cannot show up in a
        // case that succeeds.
        std::string why;
        EXPECT_EQ(read_whole_in(c.input, 1, 63999, why), c.read) << dump_json(c.input);
        EXPECT_EQ(why, c.why) << dump_json(c.input);
    }
}

TEST(EntryValues, FiniteNumbersFlagsAndTexts) {
    std::string why;
    EXPECT_EQ(read_finite(Json("0.25"), why), 0.25);
    EXPECT_EQ(read_finite_in(Json(0.5), 0.0, 1.0, why), 0.5);
    EXPECT_EQ(read_finite_in(Json(1e308), 0.0, 1.0, why), std::nullopt);
    // The bounds are doubles but are printed without a decimal part.
    EXPECT_EQ(why, "not between 0 and 1");
    EXPECT_EQ(read_finite(Json(-HUGE_VAL), why), std::nullopt);
    EXPECT_EQ(why, "not a finite number");

    // Only the two booleans and the numbers 1 and 0 are flags. The text "false" is refused, as a
    // reader that took any non-empty text as true would turn it into its opposite.
    const struct {
        Json input;
        std::optional<bool> read;
    } flags[] = {{Json(true), true}, {Json(false), false}, {Json(1), true},     {Json(0), false},
                 {Json(2), {}},      {Json("abc"), {}},    {Json("false"), {}}, {Json(nullptr), {}}};
    for (const auto& f : flags) {
        why.clear();
        EXPECT_EQ(read_flag(f.input, why), f.read) << dump_json(f.input);
        EXPECT_EQ(why, f.read ? "" : "not true or false") << dump_json(f.input);
    }

    EXPECT_EQ(read_text(Json("Desk"), why), "Desk");
    EXPECT_EQ(read_text(Json(5), why), std::nullopt);
    EXPECT_EQ(why, "not a text");
    EXPECT_EQ(entry_value_text("local_universe", Json(-1)), "local_universe: -1");
}

TEST(EntryValues, ChoicesAndTheWordsOfARefusal) {
    constexpr std::string_view DIRECTIONS[] = {"out", "in"};
    constexpr std::string_view MODES[] = {"broadcast", "unicast", "multicast"};
    std::string why;
    EXPECT_EQ(read_choice(Json("in"), DIRECTIONS, why), "in");
    // A choice has to match exactly. Capitals and a leading space are refused, although the number
    // readers accept spaces around a text.
    for (const Json& bad : {Json("OUT"), Json(" in"), Json(12345), Json::array()}) {
        why.clear();
        EXPECT_EQ(read_choice(bad, DIRECTIONS, why), std::nullopt) << dump_json(bad);
        EXPECT_EQ(why, R"(not "out" or "in")");
    }
    EXPECT_EQ(read_choice(Json(""), MODES, why), std::nullopt);
    EXPECT_EQ(why, R"(not "broadcast", "unicast" or "multicast")");

    EXPECT_EQ(list_entry("universes", 2, parse_json(R"({"name": "Desk"})")), R"(universes[2] "Desk")");
    // The name is added only when the entry is a record that has one; the number 5 leaves just the
    // index.
    EXPECT_EQ(list_entry("universes", 0, Json(5)), "universes[0]");
    EXPECT_EQ(refusal_text("network", {"universes", printed_value(Json("abc")), WHY_NOT_A_LIST}),
              R"(network, universes, "abc" is not a list; the file was not opened.)");
    // With an empty entry the colon follows the section directly, and with an empty section, as
    // below, the sentence starts at the value.
    EXPECT_EQ(refusal_text("tracking", {"", "[]", WHY_NOT_A_RECORD}),
              "tracking: [] is not a record; the file was not opened.");
    EXPECT_EQ(refusal_text("", {"", entry_value_text("schema_version", Json("abc")), WHY_NOT_A_NUMBER}),
              R"(schema_version: "abc" is not a number; the file was not opened.)");

    // A long value (a whole section of the wrong shape) is cut.
    const std::string whole = dump_json(Json(std::string(100, 'x')));
    // The text prints as 102 characters with its quotes. The three dots count towards the limit,
    // and the closing quote is lost in the cut.
    EXPECT_EQ(printed_value(Json(std::string(100, 'x'))), whole.substr(0, PRINTED_VALUE_MAX - 3) + "...");
    // The 6 is the length of "name: "; the limit covers the value and not its label.
    EXPECT_EQ(entry_value_text("name", Json(std::string(100, 'x'))).size(), 6 + PRINTED_VALUE_MAX);
}

}  // namespace
}  // namespace spotwright::core
