// Per-fixture transforms built from a zone's stored calibration record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/calibration_math.h"
#include "core/json.h"
#include "support/log_capture.h"

namespace spotwright::core::calibration_math {
namespace {

// A fragment of a JSON object without its braces, so a user puts "{" in front and a comma behind.
// Points 0 to 2 form a triangle and point 3 lies inside it. A fixture aimed at 0 to 2 therefore
// gives one triangle, and a fixture aimed at all four gives three.
const char* const MESH = R"("mesh_points": [[0.1, 0.1], [0.9, 0.1], [0.5, 0.9], [0.5, 0.5]])";

// Runs with the default fit. A test that needs another fit has to call
// compute_transforms_from_calib_data itself.
FixtureTransforms compute(const std::string& text) {
    return compute_transforms_from_calib_data(parse_json(text));
}

TEST(CalibrationTransforms, NothingToCompute) {
    // Each text lacks one thing the computation needs: the record, a mesh point, the completed
    // list or the calibration data. An empty result is the answer in each case, not an exception.
    // In the fifth text the key "x" would throw if it were read, so the early return on an empty
    // mesh has to come before the point maps are converted.
    const char* const cases[] = {
        R"({})",
        R"(null)",
        R"({"mesh_points": [], "calib_data": {"1": {"0": [1, 2], "1": [3, 4], "2": [5, 6]}}, "completed_fixtures": ["1"]})",
        R"({"mesh_points": null, "calib_data": {"1": {"0": [1, 2], "1": [3, 4], "2": [5, 6]}}, "completed_fixtures": ["1"]})",
        // Nothing after the mesh is read when no mesh point survives, not even malformed data.
        R"({"mesh_points": [[0.1], []], "calib_data": {"1": {"x": [1, 2]}}, "completed_fixtures": ["1"]})",
        R"({"mesh_points": [[0.1, 0.1], [0.9, 0.1], [0.5, 0.9]], "calib_data": {"1": {"0": [1, 2], "1": [3, 4], "2": [5, 6]}}})",
        R"({"mesh_points": [[0.1, 0.1], [0.9, 0.1], [0.5, 0.9]], "completed_fixtures": ["1"]})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(compute(text).empty());
    }
}

TEST(CalibrationTransforms, BuildsNormalisedRecordsForCompletedFixtures) {
    // Has to exist before the call. The last check of this test then shows that leaving out
    // fixtures 10 and 11 logs nothing.
    test::LogCapture captured;
    const auto result = compute(std::string("{") + MESH + R"(,
        "calib_data": {
            "7": {"0": [0, 65535], "1": [65535, 0], "2": [32768, 100]},
            "8": {"0": [1, 1], "1": [2, 2], "2": [3, 3], "3": [70000, -1]},
            "9": {"0": [1, 1], "1": [2, 2], "2": [3, 3]},
            "10": {"0": [1, 1], "1": [2, 2]}},
        "completed_fixtures": [7, "8", "7", "10", "11"]})");
    // 9 is not completed; 10 has two points; 11 has no point map.
    ASSERT_EQ(result.size(), 2u);
    // The completed list holds the number 7 and the text "7"; both name the map key "7" and give
    // one record.
    ASSERT_TRUE(result.contains("7"));
    const TransformRecord& r7 = result.at("7");
    EXPECT_EQ(r7.src, (PointRows{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}));
    // Values are divided by 65535, so 65535 becomes exactly 1.0. The expected side does the same
    // division, which is why an exact comparison of doubles holds here.
    EXPECT_EQ(r7.dst, (PointRows{{0.0, 1.0}, {1.0, 0.0}, {32768 / 65535.0, 100 / 65535.0}}));
    EXPECT_EQ(r7.triangles, (std::vector<Triangle>{{0, 1, 2}}));
    EXPECT_EQ(result.at("8").src.size(), 4u);
    // Values beyond 16 bits are divided, not clamped.
    EXPECT_EQ(result.at("8").dst[3], (Point2{70000 / 65535.0, -1 / 65535.0}));
    // Mesh point 3 at (0.5, 0.5) is inside the triangle of the other three, so each of the three
    // triangles has it as a corner.
    EXPECT_EQ(result.at("8").triangles.size(), 3u);
    EXPECT_TRUE(captured.lines().empty());
}

TEST(CalibrationTransforms, IndicesFollowTheKeptMeshPoints) {
    // [0.5] is dropped, so index 2 names (0.5, 0.9); 3 and -1 name nothing and do not count.
    const auto result = compute(R"({
        "mesh_points": [[0.1, 0.1], [0.5], [0.9, 0.1], [0.5, 0.9, 7]],
        "calib_data": {
            "a": {"3": [9, 9], "0": [1, 1], "-1": [9, 9], "1": [2, 2], "2": [3, 3]},
            "b": {"0": [1, 1], "1": [2, 2], "3": [3, 3], "-1": [4, 4]}},
        "completed_fixtures": ["a", "b"]})");
    // Fixture b has four entries, but only 0 and 1 name a kept point. Two points are below the
    // minimum of three, so b gets no record.
    ASSERT_EQ(result.size(), 1u);
    const TransformRecord& a = result.at("a");
    // The entries "3" and "-1" leave no gap in the rows, and the third number of [0.5, 0.9, 7] is
    // ignored.
    EXPECT_EQ(a.src, (PointRows{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}));
    EXPECT_EQ(
        a.dst,
        (PointRows{{1 / 65535.0, 1 / 65535.0}, {2 / 65535.0, 2 / 65535.0}, {3 / 65535.0, 3 / 65535.0}}));
}

TEST(CalibrationTransforms, LenientConversionsAndDuplicateIndices) {
    // Text coordinates, padded and zero-led index texts, float pan and tilt truncated toward zero;
    // " 1" and "01" both name point 1, so the later value wins in the earlier place.
    const auto result = compute(R"({
        "mesh_points": [["0.1", " 0.1 "], [0.9, 0.1], [0.5, 0.9]],
        "calib_data": {"f": {" 1": [5, 5], "0": [100.9, -0.5], "01": [200, 300], "2": [7, "8"]}},
        "completed_fixtures": ["f"]})");
    ASSERT_EQ(result.size(), 1u);
    const TransformRecord& f = result.at("f");
    // Rows follow the order of the entries in the point map, not the mesh index. " 1" is written
    // first, so (0.9, 0.1) leads. This needs a JSON object that keeps its key order.
    EXPECT_EQ(f.src, (PointRows{{0.9, 0.1}, {0.1, 0.1}, {0.5, 0.9}}));
    // The first row holds [200, 300] from "01", placed where " 1" stood. In the second, 100.9 is
    // cut to 100 and -0.5 to 0 before the division.
    EXPECT_EQ(f.dst,
              (PointRows{{200 / 65535.0, 300 / 65535.0}, {100 / 65535.0, 0.0}, {7 / 65535.0, 8 / 65535.0}}));
}

// Points on one line span no area, so there is neither a triangle nor a hull. The fit does not
// count this as a failure, so code that receives a record must not assume that it has triangles.
TEST(CalibrationTransforms, CollinearPointsStillGiveARecord) {
    const auto result = compute(R"({
        "mesh_points": [[0.1, 0.5], [0.5, 0.5], [0.9, 0.5]],
        "calib_data": {"1": {"0": [0, 0], "1": [100, 100], "2": [200, 200]}},
        "completed_fixtures": ["1"]})");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(result.at("1").triangles.empty());
    EXPECT_TRUE(result.at("1").hull.empty());
}

// A fault anywhere in the mesh or the point maps throws, and no partial result comes back. A mesh
// point with too few numbers is merely dropped, while one that is no list, or holds a value that
// is no number, is a fault.
TEST(CalibrationTransforms, MalformedRecordsFailTheWholeCall) {
    // A good, completed fixture stands beside the bad one, so a call that skipped the bad fixture
    // would return a record and fail the test.
    const std::string ok_fixture = R"("1": {"0": [1, 1], "1": [2, 2], "2": [3, 3]})";
    const std::string cases[] = {
        R"({"mesh_points": [[0.1, 0.1], 5], "calib_data": {)" + ok_fixture +
            R"(}, "completed_fixtures": ["1"]})",
        R"({"mesh_points": [[0.1, "abc"]], "calib_data": {)" + ok_fixture +
            R"(}, "completed_fixtures": ["1"]})",
        R"({"mesh_points": [[0.1, null]]})",
        // The faults below sit in fixture 2, which is not even completed.
        std::string("{") + MESH + R"(, "calib_data": {)" + ok_fixture +
            R"(, "2": {"a": [1, 1]}}, "completed_fixtures": ["1"]})",
        std::string("{") + MESH + R"(, "calib_data": {)" + ok_fixture +
            R"(, "2": {"1.5": [1, 1]}}, "completed_fixtures": ["1"]})",
        std::string("{") + MESH + R"(, "calib_data": {)" + ok_fixture +
            R"(, "2": {"1": [1]}}, "completed_fixtures": ["1"]})",
        std::string("{") + MESH + R"(, "calib_data": {)" + ok_fixture +
            R"(, "2": {"1": 5}}, "completed_fixtures": ["1"]})",
        std::string("{") + MESH + R"(, "calib_data": {)" + ok_fixture +
            R"(, "2": {"1": ["x", 1]}}, "completed_fixtures": ["1"]})",
        std::string("{") + MESH + R"(, "calib_data": {)" + ok_fixture +
            R"(, "2": {"1": [NaN, 1]}}, "completed_fixtures": ["1"]})",
        std::string("{") + MESH + R"(, "calib_data": {)" + ok_fixture +
            R"(, "2": {"1": [1, Infinity]}}, "completed_fixtures": ["1"]})",
        std::string("{") + MESH + R"(, "calib_data": {)" + ok_fixture +
            R"(, "2": [[1, 1]]}, "completed_fixtures": ["1"]})",
        std::string("{") + MESH + R"(, "calib_data": {)" + ok_fixture +
            R"(, "2": null}, "completed_fixtures": ["1"]})",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        // EXPECT_THROW also accepts classes derived from std::runtime_error.
        EXPECT_THROW(compute(text), std::runtime_error);
    }
}

TEST(CalibrationTransforms, FailedFitIsLoggedOnceAndSkipped) {
    test::LogCapture captured;
    int calls = 0;
    // Fails for the fixture whose first pan is 1, which arrives here already divided as 1/65535.
    // The fixture "good" starts at pan 5 and goes on to the real fit.
    const FitFunction fit = [&](const PointRows& src, const PointRows& dst) {
        ++calls;
        if (dst[0][0] == 1 / 65535.0) throw CalibrationMathError("boom");
        return delaunay_fit(src, dst);
    };
    const auto result = compute_transforms_from_calib_data(parse_json(std::string("{") + MESH + R"(,
        "calib_data": {"bad": {"0": [1, 0], "1": [2, 0], "2": [3, 0]}, "good": {"0": [5, 0], "1": [6, 0], "2": [7, 0]}},
        "completed_fixtures": ["bad", "good", "bad"]})"),
                                                           fit);
    // "bad" is listed twice but fitted once: one call for it and one for "good". Without dropping
    // the repeat there would be three calls and two warnings.
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_TRUE(result.contains("good"));
    const auto lines = captured.lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the start of the line, so a result of 0 means that
    // the line begins with this text.
    EXPECT_EQ(lines[0].rfind("WARNING core.calibration_math: Delaunay fit failed for fixture 'bad'", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find("boom"), std::string::npos) << lines[0];
}

TEST(CalibrationTransforms, EndToEndEvaluation) {
    // A stored square calibration evaluates through to 16-bit pan and tilt at the centre.
    const auto result = compute(R"({
        "mesh_points": [[0.2, 0.2], [0.8, 0.2], [0.8, 0.8], [0.2, 0.8]],
        "calib_data": {"3": {"0": [10000, 20000], "1": [30000, 20000], "2": [30000, 40000], "3": [10000, 40000]}},
        "completed_fixtures": [3]})");
    ASSERT_TRUE(result.contains("3"));
    // The centre is halfway between 0.2 and 0.8 on both axes, so pan is halfway from 10000 to
    // 30000 and tilt halfway from 20000 to 40000. Pan changes only with x and tilt only with y, so
    // the answer is the same whichever diagonal splits the square.
    const PanTilt r = apply_transform(result.at("3"), 0.5, 0.5);
    EXPECT_NEAR(r.pan_norm * 65535, 20000, 1e-6);
    EXPECT_NEAR(r.tilt_norm * 65535, 30000, 1e-6);
}

}  // namespace
}  // namespace spotwright::core::calibration_math
