// Patch addresses: reading and printing universe.channel text, the fit test, the occupied-channel
// map, the overlap walk and the search for a free start address.
#include "core/fixtures/patching.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace spotwright::core::patching {
namespace {

// The largest universe, channel and count, used to show that the address arithmetic does not
// overflow.
constexpr std::int64_t MAX64 = std::numeric_limits<std::int64_t>::max();

// The arguments run universe, channel, count, while PatchedFixture takes the count before the
// universe and channel. All of them are the same integer type, so a swap would compile.
PatchedFixture at(std::int64_t universe, std::int64_t channel, std::int64_t channels, std::int64_t id = 1) {
    return PatchedFixture{id, "F" + std::to_string(id), "spot", "Default", channels, universe, channel};
}

TEST(PatchAddressText, ParseAcceptsAndRejectsInTestOrder) {
    struct Case {
        const char* text;
        std::int64_t universe;  // 0: a failure with `message`
        std::int64_t channel;
        const char* message;
    };
    // The text is split at its first dot, so "1.2.3" becomes "1" and "2.3", and the second half is
    // what the message quotes. Both halves are converted before either range is tested, which is
    // why "0.x" complains about 'x' and not about universe 0. Spaces around the halves, leading
    // zeros and a plus sign are accepted.
    const Case cases[] = {
        {"1.001", 1, 1, nullptr},
        {"  2.512  ", 2, 512, nullptr},
        {"3 . 7", 3, 7, nullptr},
        {"999.1", 999, 1, nullptr},
        {"01.001", 1, 1, nullptr},
        {"+4.+8", 4, 8, nullptr},
        {"1", 0, 0, MSG_INVALID_FORMAT},
        {"", 0, 0, MSG_INVALID_FORMAT},
        {"0.5", 0, 0, MSG_UNIVERSE_RANGE},
        {"-1.5", 0, 0, MSG_UNIVERSE_RANGE},
        {"1.0", 0, 0, MSG_CHANNEL_RANGE},
        {"1.513", 0, 0, MSG_CHANNEL_RANGE},
        {"1.-5", 0, 0, MSG_CHANNEL_RANGE},
        {"0.0", 0, 0, MSG_UNIVERSE_RANGE},  // the universe is tested first
        {"1.2.3", 0, 0, "invalid literal for int() with base 10: '2.3'"},
        {"1.", 0, 0, "invalid literal for int() with base 10: ''"},
        {".5", 0, 0, "invalid literal for int() with base 10: ''"},
        {"0.x", 0, 0, "invalid literal for int() with base 10: 'x'"},  // conversion before range
    };
    for (const auto& c : cases) {
        // Valid universes start at 1, which leaves 0 free to mark the rows that must throw.
        if (c.universe) {
            EXPECT_EQ(parse_u_ch(c.text), PatchAddress(c.universe, c.channel)) << c.text;
            continue;
        }
        try {
            parse_u_ch(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const PatchAddressError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

TEST(PatchAddressText, FormatPadsTheChannelToThreePlaces) {
    // Three places is a minimum width, so 1000 keeps its four digits. The sign takes one of the
    // places, so -5 prints as "-05".
    EXPECT_EQ(fmt_u_ch(1, 1), "1.001");
    EXPECT_EQ(fmt_u_ch(3, 45), "3.045");
    EXPECT_EQ(fmt_u_ch(12, 512), "12.512");
    EXPECT_EQ(fmt_u_ch(1, 1000), "1.1000");
    EXPECT_EQ(fmt_u_ch(1, -5), "1.-05");
    EXPECT_EQ(fmt_u_ch(MAX64, 0), "9223372036854775807.000");
}

TEST(PatchFit, FixtureFitsInUniverse) {
    struct Case {
        std::int64_t start, channels;
        bool fits;
    };
    // A fixture fits when start + channels - 1 is at most 512: 505 with 8 channels ends on 512,
    // while 506 ends on 513. A count of zero or less fits at any start, even 0 or 600. With a
    // count of MAX64, adding the start first would overflow, so the test has to be arranged to
    // avoid that sum.
    const Case cases[] = {
        {1, 512, true},  {2, 512, false},   {505, 8, true},      {506, 8, false}, {512, 1, true},
        {513, 1, false}, {0, 1, false},     {1, 0, true},        {0, 0, true},    {600, 0, true},
        {600, -3, true}, {1, MAX64, false}, {512, MAX64, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixture_fits_in_universe(c.start, c.channels), c.fits) << c.start << " + " << c.channels;
}

TEST(PatchFit, OccupiedIntervalsSkipClipAndSort) {
    const auto occupied = occupied_intervals({
        at(1, 100, 0),               // no channels
        at(0, 1, 4),                 // universe 0
        at(1, 513, 1),               // starts past 512
        at(1, 510, 10),              // clipped to 512
        at(1, 20, 5), at(1, 20, 5),  // two equal intervals stay two
        at(MAX64, 1, MAX64),         // no overflow
    });
    // Universe 0 must leave no entry at all, not an empty one; the two entries are universes 1 and
    // MAX64.
    ASSERT_EQ(occupied.size(), 2u);
    using Intervals = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // The row at 510 with 10 channels would end on 519 and is cut to 512. The rows were given with
    // 510 before 20, so the order here comes from sorting.
    EXPECT_EQ(occupied.at(1), (Intervals{{20, 24}, {20, 24}, {510, 512}}));
    EXPECT_EQ(occupied.at(MAX64), (Intervals{{1, 512}}));
}

TEST(PatchFit, OverlapWalkTreatsRangesAsClosed) {
    using Intervals = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Both ends belong to a range: 1-10 and 11-20 are neighbours, while 1-10 and 10-20 share
    // channel 10.
    EXPECT_FALSE(interval_overlaps(Intervals{{1, 10}}, 11, 20));
    EXPECT_TRUE(interval_overlaps(Intervals{{1, 10}}, 10, 20));
    EXPECT_FALSE(interval_overlaps(Intervals{{1, 5}, {30, 40}}, 6, 29));
    EXPECT_TRUE(interval_overlaps(Intervals{{1, 5}, {30, 40}}, 6, 30));
    EXPECT_FALSE(interval_overlaps(Intervals{}, 1, 512));
}

TEST(PatchFit, AdvanceMovesOnOrWrapsAndSaturates) {
    EXPECT_EQ(advance_patch_address(1, 1, 16), PatchAddress(1, 17));
    EXPECT_EQ(advance_patch_address(1, 497, 16), PatchAddress(2, 1));    // 513 would end at 528
    EXPECT_EQ(advance_patch_address(1, 481, 16), PatchAddress(1, 497));  // ends on 512
    // A universe or channel below 1 is raised to 1, and a count of zero or less moves nothing, as
    // the next line shows as well.
    EXPECT_EQ(advance_patch_address(0, -5, 0), PatchAddress(1, 1));
    EXPECT_EQ(advance_patch_address(3, 40, -2), PatchAddress(3, 40));
    EXPECT_EQ(advance_patch_address(1, 1, 513), PatchAddress(2, 1));
    // The highest universe has no successor, so wrapping stays in it and returns to channel 1.
    EXPECT_EQ(advance_patch_address(MAX64, 1, 512), PatchAddress(MAX64, 1));
    EXPECT_EQ(advance_patch_address(1, MAX64, MAX64), PatchAddress(2, 1));
}

// A start universe of 1 lets the search begin at the lowest universe in use, so rows in 3 and 4
// give 3.011; a higher one is taken as given. A count outside 1 to 512 can be placed nowhere, and
// the answer is then channel 1 of the start universe, whether or not it is in use.
TEST(PatchSuggestion, FindsTheFirstStartWhereTheWholeBlockFits) {
    struct Case {
        const char* name;
        std::vector<PatchedFixture> rows;
        std::int64_t channels, qty, start_universe;
        PatchAddress expected;
    };
    std::vector<PatchedFixture> full_universe_3;
    full_universe_3.push_back(at(3, 1, 512));
    // With 21-25 used, two fixtures of 10 fill 1-20, but three need 1-30 and move to 26. Six
    // fixtures of 100 may start at 1.001, the sixth going to universe 2, yet the first one must
    // fit where it starts: after 1-500, 20 channels from 501 would end on 520. In the last case, a
    // block starting at 1.002 or later puts its second fixture on 2.001, which is used. From 2.002
    // it takes 2-257 and then two halves of universe 3.
    const Case cases[] = {
        {"empty patch", {}, 10, 1, 1, {1, 1}},
        {"after one row", {at(1, 1, 10)}, 10, 1, 1, {1, 11}},
        {"gap that holds the block", {at(1, 21, 5)}, 10, 2, 1, {1, 1}},
        {"gap too small for three", {at(1, 21, 5)}, 10, 3, 1, {1, 26}},
        {"block wraps into universe 2", {}, 100, 6, 1, {1, 1}},
        {"first fixture never wraps", {at(1, 1, 500)}, 20, 1, 1, {2, 1}},
        {"search starts at the lowest used universe", full_universe_3, 1, 1, 1, {4, 1}},
        {"start universe above 1 is kept", {at(1, 1, 10)}, 1, 1, 2, {2, 1}},
        {"zero channels", {at(1, 1, 10)}, 0, 1, 1, {1, 1}},
        {"513 channels", {at(1, 1, 10)}, 513, 1, 1, {1, 1}},
        {"zero channels from universe 5", {at(1, 1, 10)}, 0, 1, 5, {5, 1}},
        {"513 channels from universe 5", {}, 513, 1, 5, {5, 1}},
        {"start universe 0 counts as 1", {}, 0, 1, 0, {1, 1}},
        {"rows in universes 3 and 4 only", {at(3, 1, 10), at(4, 1, 10)}, 16, 1, 1, {3, 11}},
        {"block runs into a used universe", {at(1, 1, 1), at(2, 1, 1)}, 256, 3, 1, {2, 2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(suggest_patch_start(c.rows, c.channels, c.qty, c.start_universe), c.expected) << c.name;
}

TEST(PatchSuggestion, TheHighestUniverseNeitherOverflowsNorStalls) {
    // A full last universe: nothing can start in it, and nothing lies beyond it.
    EXPECT_EQ(suggest_patch_start({at(MAX64, 1, 512)}, 16, 4), PatchAddress(MAX64, 1));
    // Four fixtures of 16 from channel 17 end on 80, so the block stays inside the last universe.
    EXPECT_EQ(suggest_patch_start({at(MAX64, 1, 16)}, 16, 4), PatchAddress(MAX64, 17));
    EXPECT_EQ(suggest_patch_start({at(1, 1, 512), at(MAX64, 1, 512)}, 16, 4), PatchAddress(2, 1));
    // A huge block walks through the empty universes by counting.
    EXPECT_EQ(
        suggest_patch_start({at(1, 1, 16), at(1'000'000'000, 1, 1)}, 1, std::numeric_limits<int>::max()),
        PatchAddress(1, 17));
    // At 512 channels each fixture fills one universe, so MAX64 - 2 of them end just before the
    // used universe and one more reaches it. Stepping through them one by one would never finish.
    EXPECT_TRUE(block_fits(occupied_intervals({at(MAX64 - 1, 1, 1)}), 1, 1, 512, MAX64 - 2));
    EXPECT_FALSE(block_fits(occupied_intervals({at(MAX64 - 1, 1, 1)}), 1, 1, 512, MAX64 - 1));
}

// The channels a block placed by the advance rule occupies, as (universe, first, last).
std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> block_ranges(PatchAddress start,
                                                                               std::int64_t channels,
                                                                               std::int64_t qty) {
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> out;
    auto [universe, channel] = start;
    for (std::int64_t i = 0; i < qty; ++i) {
        // This matters for the first fixture alone; for later ones the advance below has already
        // wrapped to a place that fits.
        if (!fixture_fits_in_universe(channel, channels)) {
            ++universe;
            channel = 1;
        }
        out.emplace_back(universe, channel, channel + channels - 1);
        std::tie(universe, channel) = advance_patch_address(universe, channel, channels);
    }
    return out;
}

TEST(PatchSuggestion, SeededRandomPatchesGetABlockThatTouchesNoUsedChannel) {
    // The fixed seed repeats the same rounds on every run of one build, so a round number in a
    // failure can be reproduced. Another standard library or compiler may draw other rows.
    std::mt19937 random(4711);
    for (int round = 0; round < 300; ++round) {
        std::vector<PatchedFixture> rows;
        const int count = std::uniform_int_distribution<int>(0, 30)(random);
        for (int i = 0; i < count; ++i) {
            // The ranges reach past the valid ones on purpose: universe 0, channels below 1 or
            // above 512 and counts of -1 and 0 give rows that must not influence the result.
            rows.push_back(at(std::uniform_int_distribution<std::int64_t>(0, 4)(random),
                              std::uniform_int_distribution<std::int64_t>(-2, 530)(random),
                              std::uniform_int_distribution<std::int64_t>(-1, 300)(random), i + 1));
        }
        // Counts stay within 1 to 512, because outside that the suggestion is a fixed answer that
        // promises no free channels.
        const std::int64_t channels = std::uniform_int_distribution<std::int64_t>(1, 512)(random);
        const std::int64_t qty = std::uniform_int_distribution<std::int64_t>(1, 12)(random);
        const PatchAddress start = suggest_patch_start(rows, channels, qty);
        for (const auto& [universe, first, last] : block_ranges(start, channels, qty)) {
            ASSERT_GE(first, 1);
            ASSERT_LE(last, 512) << "round " << round;
            for (const PatchedFixture& row : rows) {
                // These rows occupy nothing, by the same rule that occupied_intervals follows.
                // Universe 0 needs no test here, as a block never lies in it.
                if (row.channels < 1 || row.patch_channel < 1 || row.patch_channel > 512) continue;
                if (row.patch_universe != universe) continue;
                // A row running past the end is cut at 512, so one at 500 with 100 channels blocks
                // 500-512.
                const std::int64_t row_last =
                    std::min<std::int64_t>(row.patch_channel + row.channels - 1, 512);
                // Two closed ranges are apart exactly when one ends before the other begins.
                EXPECT_TRUE(last < row.patch_channel || first > row_last)
                    << "round " << round << ": block at " << fmt_u_ch(universe, first) << " meets fixture "
                    << row.fixture_id;
            }
        }
    }
}

}  // namespace
}  // namespace spotwright::core::patching
