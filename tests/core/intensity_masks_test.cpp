/*
 * Follows rectangular dimming masks from their stored JSON form to the amount they dim at a point.
 * Two ways of reading are held apart: from_dict and masks_from_json convert what they can and
 * throw on a number they cannot read, while leave_out_unreadable_masks edits the raw array in
 * place, under stricter ranges, and reports what it removed. Masks that have been read go to
 * compute_mask_attenuation, which takes the strongest single_mask_attenuation result at the point.
 * The test of point_in_quad stands apart and depends on the order of the corners.
 */
#include "core/intensity_masks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "core/json.h"

namespace spotwright::core::intensity_masks {
namespace {

// regex_match has to consume the whole string, so a ninth digit, an upper-case letter or an empty
// id fails.
bool is_mask_id(const std::string& id) {
    return std::regex_match(id, std::regex("[0-9a-f]{8}"));
}

TEST(IntensityMask, DefaultsAndFreshIds) {
    const IntensityMask a;
    const IntensityMask b;
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.cx, 0.5);
    EXPECT_EQ(a.cy, 0.5);
    EXPECT_EQ(a.width, 0.15);
    EXPECT_EQ(a.height, 0.1);
    EXPECT_EQ(a.rotation, 0.0);
    EXPECT_EQ(a.feather, 0.3);
    EXPECT_TRUE(is_mask_id(a.id)) << a.id;
    EXPECT_NE(a.id, b.id);
    // Equality includes the id, so two masks of identical shape still differ. Tests that compare
    // masks therefore set the id themselves.
    EXPECT_NE(a, b);
    // Naming some fields leaves the others to their default initialisers, so an id is still
    // generated here. Writing .id = "" is what suppresses it.
    const IntensityMask named{.name = "Stage left", .cx = 0.2};
    EXPECT_TRUE(is_mask_id(named.id));
    EXPECT_EQ(named.cy, 0.5);
}

TEST(IntensityMask, RecordFormRoundTrip) {
    const IntensityMask mask{.id = "0a1b2c3d",
                             .name = "Desk",
                             .cx = 0.25,
                             .cy = 0.75,
                             .width = 0.5,
                             .height = 0.125,
                             .rotation = -30.0,
                             .feather = 0.0};
    // Comparing the text fixes the key order and the form of the numbers too: whole values keep
    // their decimal point, as in -30.0. The fractions chosen are exact in binary, so they print
    // short.
    EXPECT_EQ(dump_json(mask.to_dict()),
              R"({"id": "0a1b2c3d", "name": "Desk", "cx": 0.25, "cy": 0.75, "width": 0.5, "height": 0.125, )"
              R"("rotation": -30.0, "feather": 0.0})");
    // This holds only if from_dict keeps a given id instead of making a fresh one, because the id
    // takes part in the comparison.
    EXPECT_EQ(IntensityMask::from_dict(mask.to_dict()), mask);

    const std::vector<IntensityMask> masks{mask, IntensityMask{.id = "ffffffff"}};
    const Json list = masks_to_json(masks);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(1).at("id").as_string(), "ffffffff");
    EXPECT_EQ(masks_from_json(list), masks);
}

TEST(IntensityMask, ReadingRecordForms) {
    struct Case {
        const char* text;
        IntensityMask expected;  // id ignored when empty and "id" is absent
    };
    // Feather is brought into 0 to 1 on reading (1.7 becomes 1.0, -0.2 becomes 0.0, and "nan" ends
    // at 1.0), but width and height pass unchanged even when negative. Numbers may come as text
    // with blanks around them, and a numeric name or id becomes text.
    const Case cases[] = {
        {R"({})", {.id = ""}},
        {R"({"feather": 1.7})", {.id = "", .feather = 1.0}},
        {R"({"feather": -0.2})", {.id = "", .feather = 0.0}},
        {R"({"feather": "nan"})", {.id = "", .feather = 1.0}},
        {R"({"width": -0.3, "height": 0})", {.id = "", .width = -0.3, .height = 0.0}},
        {R"({"cx": "0.25", "cy": " 1e-1 ", "rotation": 45})",
         {.id = "", .cx = 0.25, .cy = 0.1, .rotation = 45.0}},
        {R"({"id": "", "name": 5, "other": [1]})", {.id = "", .name = "5"}},
        {R"({"id": 12, "name": "A"})", {.id = "12", .name = "A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Json d = parse_json(c.text);
        IntensityMask m = IntensityMask::from_dict(d);
        // A generated id cannot be predicted, so its form is checked and it is then cleared to
        // match the expected mask. A record that has "id": "" skips this branch and must keep the
        // empty id.
        if (!d.contains("id")) {
            EXPECT_TRUE(is_mask_id(m.id)) << m.id;
            m.id.clear();
        }
        EXPECT_EQ(m, c.expected);
    }
    // A default stands in only for an absent key. A key that is present with null, a list, an
    // object or non-numeric text throws.
    for (const char* bad :
         {R"({"cx": "left"})", R"({"width": null})", R"({"feather": [0.1]})", R"({"rotation": {}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(IntensityMask::from_dict(parse_json(bad)), std::runtime_error);
    }
}

TEST(IntensityMask, ReadingListForms) {
    EXPECT_TRUE(masks_from_json().empty());
    EXPECT_TRUE(masks_from_json(Json()).empty());
    EXPECT_TRUE(masks_from_json(parse_json("[]")).empty());

    // Entries that are not objects are skipped without an error, and the masks around them keep
    // their order.
    const auto masks =
        masks_from_json(parse_json(R"([{"name": "A"}, 5, "text", null, [1, 2], {"name": "B"}])"));
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0].name, "A");
    EXPECT_EQ(masks[1].name, "B");

    // One object with an unreadable number makes the whole call throw; the good mask before it is
    // not returned.
    EXPECT_THROW(masks_from_json(parse_json(R"([{"name": "A"}, {"cy": "x"}])")), std::runtime_error);
}

// A stored list by the rules the check of an opened project reads it with: a mask whose numbers do
// not read (it would dim nothing where it stands, or everything) goes whole; an id or a name goes
// alone.
TEST(IntensityMask, StoredListsLeaveOutWhatTheirRulesCannotTake) {
    // The name repeats the id so that a report can be matched to its mask by label. The fixed
    // values lie within the accepted ranges, which leaves the key changed by a case as the sole
    // cause of a problem.
    const auto mask = [](const char* id, double cx) {
        return Json(JsonObject{{"id", id},
                               {"name", id},
                               {"cx", cx},
                               {"cy", 0.9},
                               {"width", 0.05},
                               {"height", 0.05},
                               {"rotation", 0.0},
                               {"feather", 0.3}});
    };
    // These rules are stricter than those of from_dict: a width of -0.3 or a feather of 1.7 costs
    // the mask its place here, though from_dict would accept both. In the name case the label is
    // just masks[1], since 5 is no text to quote.
    const struct {
        const char* key;
        Json value;
        const char* entry;
        const char* shown;
        const char* why;
        bool whole;
    } cases[] = {
        {"cx", Json(std::nan("")), "masks[1] \"B\"", "cx: NaN", "not a finite number", true},
        {"cy", Json(1e308), "masks[1] \"B\"", "cy: 1e+308", "not between -1 and 2", true},
        {"width", Json(-0.3), "masks[1] \"B\"", "width: -0.3", "not between 0 and 2", true},
        {"rotation", Json("abc"), "masks[1] \"B\"", "rotation: \"abc\"", "not a number", true},
        {"feather", Json(1.7), "masks[1] \"B\"", "feather: 1.7", "not between 0 and 1", true},
        {"height", Json(nullptr), "masks[1] \"B\"", "height: null", "not a number", true},
        {"name", Json(5), "masks[1]", "name: 5", "not a text", false},
        {"id", Json("A"), "masks[1] \"B\"", "id: \"A\"", "the id of an earlier mask", false},
    };
    for (const auto& c : cases) {
        JsonArray masks{mask("A", 0.1), mask("B", 0.8)};
        masks[1].as_object().set(c.key, c.value);
        // The array is changed in place, so the size and key checks below look at what is left of
        // the same list.
        const EntryProblems problems = leave_out_unreadable_masks(masks);
        ASSERT_EQ(problems.size(), 1u) << c.shown;
        EXPECT_EQ(problems[0].entry, c.entry) << c.shown;
        EXPECT_EQ(problems[0].value, c.shown);
        EXPECT_EQ(problems[0].why, c.why) << c.shown;
        // The size must be asserted before masks[1] is touched, because a list cut to one entry
        // has no such element.
        ASSERT_EQ(masks.size(), c.whole ? 1u : 2u) << c.shown;
        if (!c.whole) {
            EXPECT_FALSE(masks[1].contains(c.key)) << c.shown;
        }
    }
    // The reports come in list order, and both entries go, since a mask needs its position and
    // size to be kept.
    JsonArray others{Json(5), Json(JsonObject{{"name", "Bare"}})};
    const EntryProblems problems = leave_out_unreadable_masks(others);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].why, "not a record");
    EXPECT_EQ(problems[1].why, "a mask without cx, cy, width or height");
    EXPECT_TRUE(others.empty());
}

TEST(MaskAttenuation, SingleMask) {
    struct Case {
        const char* name;
        IntensityMask mask;
        double nx, ny;
        double expected;
    };
    const IntensityMask def{.id = "m"};
    // With the centre at 0 and a half width of 0.5, the point nx = 0.5 gives d = 1 without
    // rounding. A hard edge jumps from 1 to 0 there, so a tiny error could flip the result.
    const IntensityMask hard{.id = "m", .cx = 0.0, .width = 1.0, .feather = 0.0};
    const IntensityMask soft{.id = "m", .feather = 1.0};
    const IntensityMask turned{.id = "m", .width = 0.4, .height = 0.1, .rotation = 90.0};
    // The point used with this mask lies 0.15 from the centre along the 30 degree direction: 0.15
    // / 0.2 gives d = 0.75, inside. Its mirror image is about 0.13 off the long axis, far beyond
    // the half height of 0.01, so a wrong sign of rotation shows.
    const IntensityMask tilted{.id = "m", .width = 0.4, .height = 0.02, .rotation = 30.0, .feather = 0.0};
    const double c30 = std::cos(std::numbers::pi / 6), s30 = std::sin(std::numbers::pi / 6);
    // Here d is the larger of the two offsets along the mask's own axes, each divided by half the
    // size on that axis. The result is (1 - d) / feather, held to 0 to 1: at nx = 0.56375, d =
    // 0.06375 / 0.075 = 0.85 and 0.15 / 0.3 = 0.5.
    const Case cases[] = {
        {"centre", def, 0.5, 0.5, 1.0},
        {"solid up to d = 0.7 (d = 0.5)", def, 0.5375, 0.5, 1.0},
        {"half way across the feather (d = 0.85)", def, 0.56375, 0.5, 0.5},
        {"towards a corner the larger ratio decides (d = 0.8 on both axes)", def, 0.56, 0.54, 2.0 / 3},
        {"right of the mask", def, 0.6, 0.5, 0.0},
        {"below the mask", def, 0.5, 0.56, 0.0},
        {"on the outline", def, 0.575, 0.5, 0.0},
        {"hard edge: the outline is solid", hard, 0.5, 0.5, 1.0},
        {"hard edge: just beyond", hard, 0.5000001, 0.5, 0.0},
        {"feather 1: centre", soft, 0.5, 0.5, 1.0},
        {"feather 1: half way along x", soft, 0.5375, 0.5, 0.5},
        {"feather 1: half way along y", soft, 0.5, 0.525, 0.5},
        {"turned 90: long axis vertical", turned, 0.5, 0.6, 1.0},
        {"turned 90: short axis horizontal", turned, 0.6, 0.5, 0.0},
        {"positive rotation turns +x toward +y", tilted, 0.5 + 0.15 * c30, 0.5 + 0.15 * s30, 1.0},
        {"and not toward -y", tilted, 0.5 + 0.15 * c30, 0.5 - 0.15 * s30, 0.0},
        {"zero width", IntensityMask{.id = "m", .width = 0.0}, 0.5, 0.5, 0.0},
        {"negative height", IntensityMask{.id = "m", .height = -0.1}, 0.5, 0.5, 0.0},
        {"NaN width", IntensityMask{.id = "m", .width = std::nan("")}, 0.5, 0.5, 0.0},
        {"feather above 1 acts as 1", IntensityMask{.id = "m", .feather = 4.0}, 0.5375, 0.5, 0.5},
        {"negative feather acts as a hard edge", IntensityMask{.id = "m", .feather = -1.0}, 0.57, 0.5, 1.0},
        {"infinitely far", def, std::numeric_limits<double>::infinity(), 0.5, 0.0},
        // A point or mask that is not a number lies nowhere, so it dims nothing (a turn of an
        // infinite offset also makes a NaN coordinate along the other axis).
        {"infinitely far below", def, 0.5, std::numeric_limits<double>::infinity(), 0.0},
        {"NaN point", def, std::nan(""), 0.5, 0.0},
        {"NaN centre", IntensityMask{.id = "m", .cx = std::nan("")}, 0.9, 0.9, 0.0},
        {"NaN rotation", IntensityMask{.id = "m", .rotation = std::nan("")}, 0.9, 0.9, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A NaN result fails here as well, since no comparison with NaN holds.
        EXPECT_NEAR(detail::single_mask_attenuation(c.mask, c.nx, c.ny), c.expected, 1e-9);
        // A list of one mask must give the same value as that mask alone.
        EXPECT_NEAR(compute_mask_attenuation({c.mask}, c.nx, c.ny), c.expected, 1e-9);
    }
}

TEST(MaskAttenuation, StrongestMaskWins) {
    // With feather 1 the attenuation is 1 - d; at (0.5, 0.5) these give 0.4 and 0.7.
    const IntensityMask weak{.id = "w", .cx = 0.2, .width = 1.0, .height = 1.0, .feather = 1.0};
    // The centre is 0.15 from the point and half the width is 0.5, so d = 0.3; for the weak mask
    // it is 0.3 / 0.5 = 0.6.
    const IntensityMask strong{.id = "s", .cx = 0.35, .width = 1.0, .height = 1.0, .feather = 1.0};
    const IntensityMask solid{.id = "x"};
    EXPECT_NEAR(compute_mask_attenuation({weak}, 0.5, 0.5), 0.4, 1e-12);
    // The masks do not add up, which would give 1.1, and swapping them changes nothing.
    EXPECT_NEAR(compute_mask_attenuation({weak, strong}, 0.5, 0.5), 0.7, 1e-12);
    EXPECT_NEAR(compute_mask_attenuation({strong, weak}, 0.5, 0.5), 0.7, 1e-12);
    EXPECT_EQ(compute_mask_attenuation({weak, solid, strong}, 0.5, 0.5), 1.0);
    EXPECT_EQ(compute_mask_attenuation({}, 0.5, 0.5), 0.0);
    EXPECT_EQ(compute_mask_attenuation({weak, strong}, 5.0, 5.0), 0.0);
}

TEST(MaskGeometry, PointInQuadTakesTheInsideAndTheBorderOfAClockwiseQuad) {
    // A rectangle turned a quarter, its corners clockwise on screen (y downward).
    const std::vector<QPointF> quad{{105, 30}, {105, 70}, {95, 70}, {95, 30}};
    // The winding is a precondition: the same rectangle listed the other way round does not even
    // contain its own centre.
    const std::vector<QPointF> reversed(quad.rbegin(), quad.rend());
    // These corners collapse onto the line y = 300. The cases fit a test of which side of each
    // edge a point is on, with zero counting as inside, so even x = 10, beyond the ends, passes.
    const std::vector<QPointF> flat{{340, 300}, {460, 300}, {460, 300}, {340, 300}};
    struct Case {
        const char* name;
        // A reference to one of the vectors above, which must outlive the table.
        const std::vector<QPointF>& corners;
        QPointF at;
        bool inside;
    };
    const Case cases[] = {
        {"centre", quad, {100, 50}, true},
        {"on an edge", quad, {105, 50}, true},
        {"on the far edge", quad, {100, 30}, true},
        {"a corner", quad, {95, 70}, true},
        {"just right", quad, {106, 50}, false},
        {"just above", quad, {100, 29}, false},
        {"just left of a corner", quad, {94.9, 70}, false},
        {"far off", quad, {120, 50}, false},
        {"counter-clockwise corners", reversed, {100, 50}, false},
        {"on a flat quad's line", flat, {400, 300}, true},
        {"on its line beyond its ends", flat, {10, 300}, true},
        {"beside a flat quad", flat, {400, 300.5}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(point_in_quad(c.at.x(), c.at.y(), c.corners), c.inside) << c.name;
}

}  // namespace
}  // namespace spotwright::core::intensity_masks
