// Default grid, centred new-feed rect, automatic layout and layout-mode inference.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/json.h"
#include "tracking/canvas/layout_defaults.h"

namespace {

using spotwright::core::parse_json;
using namespace spotwright::tracking::canvas;

// Checks the pure layout functions, which work in canvas fractions from 0 to 1, against rects
// worked out by hand. The tests go from the default grid and the centred new-feed rect to the row
// partitions, and then to the automatic layout that chooses among such partitions. The last two
// cover how a stored zone list is read as "auto" or "custom", and where new trackers land.
constexpr double R16_9 = 1.7777777777777777;

void expect_rect(const LayoutRect& actual, const LayoutRect& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.w, expected.w, 1e-12);
    EXPECT_NEAR(actual.h, expected.h, 1e-12);
}

// The size check has to be an ASSERT, since the loop indexes both lists. It leaves only this
// helper; the calling test goes on with its next case.
void expect_rects(const std::vector<LayoutRect>& actual, const std::vector<LayoutRect>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        expect_rect(actual[i], expected[i]);
    }
}

TEST(LayoutDefaults, DefaultGridDependsOnlyOnTheCount) {
    struct Case {
        int index, total;
        LayoutRect rect;
    };
    const double third = 1.0 / 3.0;
    // Index 4 of 5 falls in a grid of three columns and two rows, at column 1, row 1: x = 1/3, y =
    // 0.5. A total of 1 or less gives the whole canvas whatever the index. Past the end, two feeds
    // go on to the right (x = 1.0), while five go on to a new row (y = 1.0).
    const Case cases[] = {
        {0, 1, {0, 0, 1, 1}},
        {0, 0, {0, 0, 1, 1}},
        {3, -2, {0, 0, 1, 1}},
        {1, 2, {0.5, 0.0, 0.5, 1.0}},
        {2, 3, {0.0, 0.5, 0.5, 0.5}},
        {3, 3, {0.5, 0.5, 0.5, 0.5}},  // the empty fourth cell
        {4, 5, {third, 0.5, third, 0.5}},
        {6, 7, {0.0, 2 * third, third, third}},
        {-3, 4, {0.0, 0.0, 0.5, 0.5}},
        {11, 12, {2 * third, 0.75, third, 0.25}},
        {2, 2, {1.0, 0.0, 0.5, 1.0}},  // past the end: not clamped
        {6, 5, {0.0, 1.0, third, 0.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << "/" << c.total);
        expect_rect(default_canvas_rect(c.index, c.total), c.rect);
    }
}

TEST(LayoutDefaults, CenteredNewFeedRectKeepsItsAspect) {
    // The longer side gets the size, 0.5 by default, and the other follows from the aspect: at
    // 16:9 the height is 0.5 / (16/9) = 0.28125 and y is (1 - 0.28125) / 2 = 0.359375.
    expect_rect(centered_new_feed_rect(), {0.25, 0.359375, 0.5, 0.28125});
    expect_rect(centered_new_feed_rect(1.0), {0.25, 0.25, 0.5, 0.5});
    expect_rect(centered_new_feed_rect(0.5), {0.375, 0.25, 0.25, 0.5});
    // A size above 1 is cut to 1, so aspect 0.5 gives 0.5 x 1.0.
    expect_rect(centered_new_feed_rect(0.5, 2.0), {0.25, 0.0, 0.5, 1.0});
    // A zero, missing or negative aspect gives the default 16:9 rect.
    for (std::optional<double> bad :
         {std::optional<double>(0.0), std::optional<double>(), std::optional<double>(-2.0)}) {
        expect_rect(centered_new_feed_rect(bad), centered_new_feed_rect());
    }
    // Sizes below 0.1 are raised to 0.1, and the rect stays centred at (1 - 0.1) / 2 = 0.45.
    expect_rect(centered_new_feed_rect(1.0, 0.05), {0.45, 0.45, 0.1, 0.1});
    expect_rect(centered_new_feed_rect(1.0, 0.0), {0.45, 0.45, 0.1, 0.1});
}

TEST(LayoutDefaults, FittedCenteredRect) {
    expect_rect(detail::fitted_centered_rect(0.75, 0, 0, 1, 1), {0.125, 0.0, 0.75, 1.0});
    expect_rect(detail::fitted_centered_rect(2.0, 0, 0, 1, 1), {0.0, 0.25, 1.0, 0.5});
    // An aspect of 0.05 still gets a width of 0.1, so a very narrow feed does not shrink to a
    // sliver.
    expect_rect(detail::fitted_centered_rect(0.05, 0, 0, 1, 1), {0.45, 0.0, 0.1, 1.0});
}

TEST(LayoutDefaults, RowPartitionCandidates) {
    using P = std::vector<RowPartition>;
    // The order of the candidates matters, because the automatic layout keeps the first of equally
    // good ones.
    EXPECT_EQ(
        detail::row_partitions(4),
        (P{{{0, 1, 2, 3}}, {{0, 1}, {2, 3}}, {{0, 1, 2}, {3}}, {{0}, {1, 2, 3}}, {{0}, {1}, {2}, {3}}}));
    // Five and seven feeds have a single candidate: rows of three, with the rest in the last row.
    EXPECT_EQ(detail::row_partitions(5), (P{{{0, 1, 2}, {3, 4}}}));
    EXPECT_EQ(detail::row_partitions(7), (P{{{0, 1, 2}, {3, 4, 5}, {6}}}));
    EXPECT_EQ(detail::row_partitions(1), (P{{{0}}}));
    // No feeds still give one candidate, a partition without rows, not an empty list.
    EXPECT_EQ(detail::row_partitions(0), (P{{}}));
}

TEST(LayoutDefaults, AutoLayoutPicksTheLargestUndistortedCover) {
    struct Case {
        const char* what;
        std::vector<double> aspects;
        std::optional<double> canvas;
        std::vector<LayoutRect> rects;
    };
    const double third = 1.0 / 3.0;
    // At full height a 9:16 feed takes (9/16) / (16/9) = 0.31640625 of a 16:9 canvas's width. Two
    // of them leave 0.3671875 free, half of it, 0.18359375, on the left.
    const double r0 = 0.18359375, n9_16 = 0.31640625;
    // Rows are stretched to one common width. For three 16:9 feeds in rows of two and one, a width
    // W gives heights W/2 and W, so 1.5 W = 1 and W = 2/3, centred at x = 1/6. That covers 2/3 of
    // the canvas, where a single row would cover 1/3.
    const Case cases[] = {
        {"none", {}, R16_9, {}},
        {"one 4:3", {4.0 / 3.0}, R16_9, {{0.125, 0.0, 0.75, 1.0}}},
        {"one 16:9", {R16_9}, R16_9, {{0, 0, 1, 1}}},
        {"two 16:9: one row wins the tie",
         {R16_9, R16_9},
         R16_9,
         {{0.0, 0.25, 0.5, 0.5}, {0.5, 0.25, 0.5, 0.5}}},
        {"three 16:9: first of the equal pair",
         {R16_9, R16_9, R16_9},
         R16_9,
         {{1.0 / 6, 0.0, third, third}, {0.5, 0.0, third, third}, {1.0 / 6, third, 2 * third, 2 * third}}},
        {"four 16:9: 2 x 2",
         {R16_9, R16_9, R16_9, R16_9},
         R16_9,
         {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}},
        {"five 16:9: rows of three and two",
         {R16_9, R16_9, R16_9, R16_9, R16_9},
         R16_9,
         {{0, 1.0 / 12, third, third},
          {third, 1.0 / 12, third, third},
          {2 * third, 1.0 / 12, third, third},
          {0, 5.0 / 12, 0.5, 0.5},
          {0.5, 5.0 / 12, 0.5, 0.5}}},
        {"two 9:16", {9.0 / 16.0, 9.0 / 16.0}, R16_9, {{r0, 0.0, n9_16, 1.0}, {0.5, 0.0, n9_16, 1.0}}},
        {"16:9 beside 4:3",
         {R16_9, 4.0 / 3.0},
         R16_9,
         {{0.0, 3.0 / 14, 4.0 / 7, 4.0 / 7}, {4.0 / 7, 3.0 / 14, 3.0 / 7, 4.0 / 7}}},
        {"null canvas aspect is 16:9", {4.0 / 3.0}, std::nullopt, {{0.125, 0.0, 0.75, 1.0}}},
        {"zero canvas aspect is 16:9", {4.0 / 3.0}, 0.0, {{0.125, 0.0, 0.75, 1.0}}},
        {"infinite aspect falls back to fitted rects",
         {std::numeric_limits<double>::infinity(), R16_9},
         R16_9,
         {{0.0, 0.5, 1.0, 0.0}, {0, 0, 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_rects(auto_layout_rects(c.aspects, c.canvas), c.rects);
    }
    // Zero and negative source aspects are both normalised to 0.1.
    expect_rects(auto_layout_rects({0.0, R16_9}, R16_9), auto_layout_rects({-1.0, R16_9}, R16_9));
}

TEST(LayoutDefaults, InferLayoutMode) {
    struct Case {
        const char* zones;
        const char* mode;
    };
    // Entries that are not objects are skipped. Rect and rotation may be off by 0.0001 and still
    // count as default, but any positive crop, even 0.00001, means "custom". Two empty zones are
    // "custom" because a missing rect is not taken for the zone's grid cell.
    const Case cases[] = {
        {"null", "auto"},
        {"[]", "auto"},
        {"[1, \"x\", null]", "auto"},
        {"[{}, {}]", "custom"},
        {"[{}]", "auto"},
        {R"([{"canvas_rect": {"x": 0.00005, "y": 0, "w": 1, "h": 1}}])", "auto"},
        {R"([{"canvas_rect": {"x": 0.0002}}])", "custom"},
        {R"([{"rotation_deg": 0.0001}])", "auto"},
        {R"([{"rotation_deg": -0.0002}])", "custom"},
        {R"([{"crop": {"left": 0.00001}}])", "custom"},
        {R"([{"crop": {"left": -0.5}}])", "auto"},
        {R"([{"canvas_rect": {"w": "1.0"}}, 7])", "auto"},
        {R"([{"canvas_rect": {"w": 0.5}, "crop": [1]}])", "custom"},  // the crop is never consulted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zones);
        EXPECT_EQ(infer_layout_mode(parse_json(c.zones)), QString::fromLatin1(c.mode));
    }
    EXPECT_ANY_THROW(infer_layout_mode(parse_json(R"([{"canvas_rect": [1]}])")));
    // With the rect at its default the crop does get read, so here the malformed one throws.
    EXPECT_ANY_THROW(infer_layout_mode(parse_json(R"([{"crop": [1]}])")));
    EXPECT_ANY_THROW(infer_layout_mode(parse_json(R"([{"rotation_deg": "a"}])")));
}

// New trackers go to the middle, then round it, each at least the spacing from all before; when the
// canvas is full the spot farthest from the others is given.
TEST(LayoutDefaults, NewTrackersLandApart) {
    std::vector<QPointF> taken;
    for (int i = 0; i < 12; ++i) {
        const QPointF spot = free_tracker_spot(taken);
        EXPECT_GT(spot.x(), 0.0);
        EXPECT_LT(spot.x(), 1.0);
        EXPECT_GT(spot.y(), 0.0);
        EXPECT_LT(spot.y(), 1.0);
        // Compares with all the spots so far, not just the last one, as the list grows by one each
        // round.
        for (const QPointF& other : taken)
            EXPECT_GE(std::hypot(spot.x() - other.x(), spot.y() - other.y()), NEW_TRACKER_SPACING) << i;
        taken.push_back(spot);
    }
    EXPECT_EQ(taken.front(), QPointF(0.5, 0.5));
    // A tracker the operator moved next to the middle keeps the next one off it.
    const QPointF beside = free_tracker_spot({QPointF(0.52, 0.5)});
    EXPECT_GE(std::hypot(beside.x() - 0.52, beside.y() - 0.5), NEW_TRACKER_SPACING);
}

}  // namespace
