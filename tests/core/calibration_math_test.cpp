#include "core/calibration_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace spotwright::core::calibration_math {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------------------------
// Triangulation and fit

struct FitCase {
    const char* name;
    PointRows points;
    std::vector<Triangle> triangles;
    std::vector<Edge> hull;
};

const std::vector<FitCase> FIT_CASES = {
    {"one triangle", {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}, {{0, 1, 2}}, {{0, 1}, {1, 2}, {0, 2}}},
    // The fourth corner lies on the circumcircle of (0, 1, 2); the inclusive tolerance makes that
    // triangle bad, so the diagonal runs 1-3 and not 0-2.
    {"square, co-circular corners",
     {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}},
     {{0, 1, 3}, {1, 2, 3}},
     {{0, 1}, {0, 3}, {1, 2}, {2, 3}}},
    {"square with centre",
     {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}},
     {{0, 1, 4}, {0, 3, 4}, {1, 2, 4}, {2, 3, 4}},
     {{0, 1}, {0, 3}, {1, 2}, {2, 3}}},
    {"3x3 grid row by row",
     {{0, 0}, {0.5, 0}, {1, 0}, {0, 0.5}, {0.5, 0.5}, {1, 0.5}, {0, 1}, {0.5, 1}, {1, 1}},
     {{0, 1, 4}, {0, 3, 4}, {1, 2, 5}, {1, 4, 5}, {3, 4, 7}, {3, 6, 7}, {4, 5, 8}, {4, 7, 8}},
     {{0, 1}, {0, 3}, {1, 2}, {2, 5}, {3, 6}, {6, 7}, {5, 8}, {7, 8}}},
    // The flat triangle (0, 2, 3) along the hull edge 2-3 would need a circumcircle that takes in a
    // super-triangle vertex, so it is never formed and the outline bends in to point 0.
    {"thin hull triangle missing",
     {{0.5, 0.5}, {0.05, 0.02}, {0.05, 1.0}, {0.95, 0.02}},
     {{0, 1, 2}, {0, 1, 3}},
     {{1, 2}, {0, 2}, {1, 3}, {0, 3}}},
    {"repeated point replaces the earlier one",
     {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}, {0.9, 0.1}},
     {{0, 2, 3}},
     {{0, 2}, {2, 3}, {0, 3}}},
    // Two sets whose outline triangles depend on the exact size and shape of the super-triangle: a
    // vertex of it lies inside the circumcircle of (0, 3, 4) resp. (2, 3, 4) only when it is smaller
    // (or, for the first, shaped otherwise) resp. at its own size.
    {"super-triangle reach keeps (0, 3, 4)",
     {{0.08, 0.69}, {0.91, 0.19}, {0.68, 0.66}, {0.57, 0.28}, {0.49, 0.35}},
     {{1, 2, 3}, {0, 2, 4}, {0, 3, 4}, {2, 3, 4}},
     {{1, 2}, {1, 3}, {0, 2}, {0, 3}}},
    {"super-triangle reach drops (2, 3, 4)",
     {{0.91, 0.39}, {0.62, 0.56}, {0.92, 0.23}, {0.11, 0.92}, {0.7, 0.43}},
     {{0, 1, 3}, {0, 1, 4}, {0, 2, 4}, {1, 3, 4}},
     {{0, 3}, {0, 2}, {2, 4}, {3, 4}}},
    // With the upper or the right vertex at 19 or 21 times dmax instead of 20, the same triangles
    // come out in another order.
    {"super-triangle reach of the upper and right vertices",
     {{0.47, 0.19}, {0.95, 0.11}, {0.75, 0.3}, {0.24, 0.86}, {0.48, 0.63}, {0.9, 0.43}},
     {{0, 1, 2}, {0, 2, 4}, {0, 3, 4}, {3, 4, 5}, {1, 2, 5}, {2, 4, 5}},
     {{0, 1}, {0, 3}, {3, 5}, {1, 5}}},
    // With the two lower vertices a little less than dmax below the box, the thin (0, 2, 3) is formed.
    {"super-triangle base one dmax below the box",
     {{0.92, 0.13}, {0.65, 0.82}, {0.63, 0.25}, {0.35, 0.36}},
     {{0, 1, 2}, {1, 2, 3}},
     {{0, 1}, {0, 2}, {2, 3}, {1, 3}}},
    // The super-triangle's vertex numbering (left, top, right) sorts the hole's outline edges, and so
    // the order in which the new triangles are appended.
    {"super-triangle vertex order sets the triangle order",
     {{0.82, 0.3}, {0.66, 0.49}, {0.77, 0.62}, {0.84, 0.74}},
     {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}},
     {{0, 1}, {1, 3}, {0, 3}}},
    // The fourth corner moved outwards: its squared distance from the circumcentre of (0, 1, 2)
    // exceeds r² by 3e-11 (inside the absolute tolerance) and by 1.2e-10 (outside it).
    {"corner just outside the circle, within the tolerance",
     {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2 - 5e-11, 0.8}},
     {{0, 1, 3}, {1, 2, 3}},
     {{0, 1}, {0, 3}, {1, 2}, {2, 3}}},
    {"corner just outside the circle, beyond the tolerance",
     {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2 - 2e-10, 0.8}},
     {{0, 1, 2}, {0, 2, 3}},
     {{0, 1}, {1, 2}, {2, 3}, {0, 3}}},
    {"one point", {{0.5, 0.5}}, {}, {}},
    {"two points", {{0.1, 0.2}, {0.8, 0.7}}, {}, {}},
    {"three on a horizontal line", {{0, 0}, {0.5, 0}, {1, 0}}, {}, {}},
    {"four on a horizontal line, shuffled", {{0.7, 0.3}, {0.1, 0.3}, {0.9, 0.3}, {0.4, 0.3}}, {}, {}},
    {"vertical line", {{0.2, 0.9}, {0.2, 0.1}, {0.2, 0.5}}, {}, {}},
    {"diagonal line", {{0, 0}, {0.25, 0.25}, {0.5, 0.5}, {1, 1}}, {}, {}},
    // On y = 0.3x + 0.1 in decimals; in binary D is about -1.4e-17, not 0.
    {"line through inexact decimals", {{0.1, 0.13}, {0.7, 0.31}, {0.3, 0.19}}, {}, {}},
};

TEST(CalibrationFit, TrianglesAndHullInOrder) {
    for (const auto& c : FIT_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::bowyer_watson(c.points), c.triangles);
        PointRows dst(c.points.size(), Point2{0.25, 0.75});
        const TransformRecord record = delaunay_fit(c.points, dst);
        EXPECT_EQ(record.triangles, c.triangles);
        EXPECT_EQ(record.hull, c.hull);
        EXPECT_EQ(record.src, c.points);
        EXPECT_EQ(record.dst, dst);
    }
}

TEST(CalibrationFit, NoPointsFails) {
    EXPECT_THROW(detail::bowyer_watson({}), CalibrationMathError);
    EXPECT_THROW(delaunay_fit({}, {}), CalibrationMathError);
}

TEST(CalibrationFit, RecordKeepsItsOwnCopies) {
    PointRows src{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}};
    PointRows dst{{0.1, 0.2}, {0.3, 0.4}, {0.5, 0.6}};
    const TransformRecord record = delaunay_fit(src, dst);
    src[0] = {0.7, 0.7};
    dst[0] = {0.9, 0.9};
    EXPECT_EQ(record.src[0], (Point2{0.1, 0.1}));
    EXPECT_EQ(record.dst[0], (Point2{0.1, 0.2}));
}

TEST(CalibrationFit, RecordJsonForm) {
    const TransformRecord record =
        delaunay_fit({{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}}, {{0, 0}, {1, 0}, {0.5, 1}});
    EXPECT_EQ(dump_json(record.to_json()),
              R"({"triangles": [[0, 1, 2]], "src": [[0.1, 0.1], [0.9, 0.1], [0.5, 0.9]], )"
              R"("dst": [[0.0, 0.0], [1.0, 0.0], [0.5, 1.0]], "hull": [[0, 1], [1, 2], [0, 2]]})");
}

// ---------------------------------------------------------------------------------------------
// Point in triangle

TEST(PointInTriangle, WeightsAndTolerance) {
    // Corners a = (0, 0), b = (1, 0), c = (0, 1): the weights of b and c are x and y.
    struct Case {
        const char* name;
        double px, py;
        bool inside;
        double wa, wb, wc;
    };
    const Case cases[] = {
        {"centroid", 1.0 / 3, 1.0 / 3, true, 1.0 / 3, 1.0 / 3, 1.0 / 3},
        {"corner a", 0, 0, true, 1, 0, 0},
        {"on edge b-c", 0.5, 0.5, true, 0, 0.5, 0.5},
        {"beyond edge b-c by less than the tolerance", 0.5 + 2.5e-11, 0.5 + 2.5e-11, true, -5e-11,
         0.5 + 2.5e-11, 0.5 + 2.5e-11},
        {"beyond edge b-c by more than the tolerance", 0.5 + 1e-10, 0.5 + 1e-10, false, -2e-10, 0.5 + 1e-10,
         0.5 + 1e-10},
        {"outside by less than the tolerance", -5e-11, 0.5, true, 0.5 + 5e-11, -5e-11, 0.5},
        {"outside by more than the tolerance", -2e-10, 0.5, false, 0.5 + 2e-10, -2e-10, 0.5},
        {"beyond the far edge", 0.6, 0.6, false, -0.2, 0.6, 0.6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TriangleHit hit = detail::point_in_triangle(c.px, c.py, 0, 0, 1, 0, 0, 1);
        EXPECT_EQ(hit.inside, c.inside);
        EXPECT_NEAR(hit.w_a, c.wa, 1e-15);
        EXPECT_NEAR(hit.w_b, c.wb, 1e-15);
        EXPECT_NEAR(hit.w_c, c.wc, 1e-15);
    }
}

TEST(PointInTriangle, DegenerateAndNaN) {
    for (const auto& tri :
         {std::array<double, 6>{0, 0, 0.5, 0.5, 1, 1}, std::array<double, 6>{0.3, 0.3, 0.3, 0.3, 0.3, 0.3},
          std::array<double, 6>{0.1, 0.13, 0.7, 0.31, 0.3, 0.19}}) {
        const TriangleHit hit =
            detail::point_in_triangle(0.5, 0.5, tri[0], tri[1], tri[2], tri[3], tri[4], tri[5]);
        EXPECT_FALSE(hit.inside);
        EXPECT_EQ(hit.w_a, 0.0);
        EXPECT_EQ(hit.w_b, 0.0);
        EXPECT_EQ(hit.w_c, 0.0);
    }
    // Slivers of height h over the base (0, 0)-(1, 0): denom is about h², so h = 3e-8 is degenerate and
    // h = 1e-7 (denom 1e-14) is a proper triangle that holds the point.
    EXPECT_FALSE(detail::point_in_triangle(0.5, 1e-8, 0, 0, 1, 0, 0.5, 3e-8).inside);
    const TriangleHit sliver = detail::point_in_triangle(0.5, 1e-8, 0, 0, 1, 0, 0.5, 1e-7);
    EXPECT_TRUE(sliver.inside);
    EXPECT_NEAR(sliver.w_c, 0.1, 1e-6);
    EXPECT_FALSE(detail::point_in_triangle(NaN, 0.2, 0, 0, 1, 0, 0, 1).inside);
    EXPECT_FALSE(detail::point_in_triangle(0.2, INF, 0, 0, 1, 0, 0, 1).inside);
}

// ---------------------------------------------------------------------------------------------
// Evaluation

TransformRecord square_record() {
    return delaunay_fit({{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}},
                        {{0.30, 0.40}, {0.70, 0.40}, {0.70, 0.60}, {0.30, 0.60}});
}

struct EvalCase {
    const char* name;
    double x, y;
    double pan, tilt;
};

TEST(ApplyTransform, SquareExamples) {
    const TransformRecord tr = square_record();
    ASSERT_EQ(tr.triangles, (std::vector<Triangle>{{0, 1, 3}, {1, 2, 3}}));
    const EvalCase cases[] = {
        {"centre on the shared diagonal", 0.5, 0.5, 0.5, 0.5},
        {"inside (0, 1, 3)", 0.35, 0.25, 0.4, 0.4 + 1.0 / 60},
        {"corner 2", 0.8, 0.8, 0.70, 0.60},
        {"left of edge 0-3", 0.0, 0.5, 0.30, 0.50},
        {"right of edge 1-2", 1.0, 0.5, 0.70, 0.50},
        {"corner tie goes to the first hull edge", 0.0, 0.0, 0.30, 0.40},
        {"beyond the end of the nearest edge", 0.9, 1.0, 0.70, 0.60},
        {"above edge 2-3", 0.35, 0.95, 0.40, 0.60},
        {"NaN x", NaN, 0.5, 0.30, 0.40},
        {"NaN y", 0.5, NaN, 0.30, 0.40},
        {"infinite x", INF, 0.5, 0.30, 0.40},
        {"minus infinite y", 0.5, -INF, 0.30, 0.40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PanTilt r = apply_transform(tr, c.x, c.y);
        EXPECT_NEAR(r.pan_norm, c.pan, 1e-12);
        EXPECT_NEAR(r.tilt_norm, c.tilt, 1e-12);
        EXPECT_EQ(apply_homography(tr, c.x, c.y), r);
    }
}

TEST(ApplyTransform, FirstContainingTriangleWins) {
    // Two overlapping triangles that both hold (0.6, 0.2) but blend it differently: the one listed
    // first answers.
    TransformRecord tr{
        {{0, 1, 2}, {0, 1, 3}}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 0}, {0, 0}, {1, 1}, {0.5, 0.5}}, {}};
    EXPECT_NEAR(apply_transform(tr, 0.6, 0.2).pan_norm, 0.2, 1e-12);
    std::swap(tr.triangles[0], tr.triangles[1]);
    EXPECT_NEAR(apply_transform(tr, 0.6, 0.2).pan_norm, 0.1, 1e-12);
}

TEST(ApplyTransform, ClampsAndFallbacks) {
    struct Case {
        const char* name;
        TransformRecord tr;
        double x, y;
        double pan, tilt;
    };
    const PointRows tri_src{{0, 0}, {1, 0}, {0, 1}};
    const Case cases[] = {
        {"blend above 1 and below 0 is clamped",
         {{{0, 1, 2}}, tri_src, {{1.5, -0.5}, {1.5, -0.5}, {1.5, -0.5}}, {}},
         0.2,
         0.2,
         1.0,
         0.0},
        {"a NaN blend comes out as 1.0",
         {{{0, 1, 2}}, tri_src, {{NaN, 0.5}, {0, 0.5}, {0, 0.5}}, {}},
         0.2,
         0.2,
         1.0,
         0.5},
        {"slightly outside within tolerance counts as inside",
         {{{0, 1, 2}}, tri_src, {{0, 0}, {1, 1}, {0, 0}}, {}},
         0.5,
         -5e-11,
         0.5,
         0.5},
        {"no triangles, empty hull: row 0 unclamped",
         {{}, tri_src, {{1.5, -0.2}, {0, 0}, {0, 0}}, {}},
         0.1,
         0.1,
         1.5,
         -0.2},
        {"no triangles, hull given: projection",
         {{}, tri_src, {{0, 0}, {1, 1}, {0, 0}}, {{0, 1}}},
         0.25,
         5,
         0.25,
         0.25},
        {"degenerate triangle contains nothing",
         {{{0, 1, 2}}, {{0, 0}, {0.5, 0.5}, {1, 1}}, {{0.9, 0.9}, {0, 0}, {0, 0}}, {}},
         0.5,
         0.5,
         0.9,
         0.9},
        {"zero-length edge is measured from its first end",
         {{}, {{0.5, 0.5}, {0.5, 0.5}, {0, 0}}, {{0, 0}, {0.2, 0.8}, {0.6, 0.4}}, {{1, 0}, {2, 2}}},
         0.4,
         0.4,
         0.2,
         0.8},
        {"edge shorter than 1e-15 squared counts as a point",
         {{}, {{0.5, 0.5}, {0.5 + 1e-8, 0.5}}, {{0.2, 0.8}, {0.6, 0.4}}, {{0, 1}}},
         0.6,
         0.5,
         0.2,
         0.8},
        {"hull blend is clamped", {{}, tri_src, {{2, -1}, {2, -1}, {0, 0}}, {{0, 1}}}, 0.5, -1, 1.0, 0.0},
        {"equal distances keep the earlier edge",
         {{},
          {{0, 0}, {1, 0}, {0, 2}, {1, 2}},
          {{0.1, 0.1}, {0.3, 0.3}, {0.7, 0.7}, {0.9, 0.9}},
          {{0, 1}, {2, 3}}},
         0.5,
         1,
         0.2,
         0.2},
        {"equal distances keep the earlier edge, reversed",
         {{},
          {{0, 0}, {1, 0}, {0, 2}, {1, 2}},
          {{0.1, 0.1}, {0.3, 0.3}, {0.7, 0.7}, {0.9, 0.9}},
          {{2, 3}, {0, 1}}},
         0.5,
         1,
         0.8,
         0.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PanTilt r = apply_transform(c.tr, c.x, c.y);
        EXPECT_NEAR(r.pan_norm, c.pan, 1e-12);
        EXPECT_NEAR(r.tilt_norm, c.tilt, 1e-12);
    }
}

TEST(ApplyTransform, NotchIsProjectedOntoTheOutline) {
    // The outline [(1, 2), (0, 2), (1, 3), (0, 3)] bends in to point 0 where the thin triangle
    // (0, 2, 3) is missing. (0.5, 0.505) lies in that notch, inside the convex hull but outside every
    // triangle; edge 0-2 is nearest.
    const TransformRecord tr = delaunay_fit({{0.5, 0.5}, {0.05, 0.02}, {0.05, 1.0}, {0.95, 0.02}},
                                            {{0.5, 0.5}, {0.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}});
    const double x = 0.5, y = 0.505;
    for (const auto& [i0, i1, i2] : tr.triangles) {
        const auto& a = tr.src[i0];
        const auto& b = tr.src[i1];
        const auto& c = tr.src[i2];
        ASSERT_FALSE(detail::point_in_triangle(x, y, a[0], a[1], b[0], b[1], c[0], c[1]).inside);
    }
    // Foot of the perpendicular on 0-2: a = (0.5, 0.5), ab = (-0.45, 0.5).
    const double t = (0.005 * 0.5) / (0.45 * 0.45 + 0.5 * 0.5);
    const PanTilt r = apply_transform(tr, x, y);
    EXPECT_NEAR(r.pan_norm, 0.5 * (1 - t), 1e-12);
    EXPECT_NEAR(r.tilt_norm, 0.5 * (1 - t) + 1.0 * t, 1e-12);
}

TEST(ApplyTransform, MalformedRecordsFail) {
    const TransformRecord good = square_record();
    TransformRecord bad_triangle = good;
    bad_triangle.triangles[0] = {0, 1, 7};
    TransformRecord negative = good;
    negative.triangles[1] = {-1, 2, 3};
    TransformRecord short_dst = good;
    short_dst.dst.resize(2);
    TransformRecord bad_hull = good;
    bad_hull.hull[2] = {1, 9};
    TransformRecord empty_dst = good;
    empty_dst.triangles.clear();
    empty_dst.dst.clear();

    EXPECT_THROW(apply_transform(bad_triangle, 0.5, 0.5), CalibrationMathError);
    EXPECT_THROW(apply_transform(negative, 0.75, 0.7), CalibrationMathError);
    EXPECT_THROW(apply_transform(short_dst, 0.75, 0.7), CalibrationMathError);  // dst rows 2 and 3 missing
    EXPECT_THROW(apply_transform(bad_hull, 0.0, 0.5), CalibrationMathError);
    EXPECT_THROW(apply_transform(empty_dst, 0.5, 0.5), CalibrationMathError);
    // A broken hull is only read for points outside every triangle.
    EXPECT_NO_THROW(apply_transform(bad_hull, 0.5, 0.5));
}

// ---------------------------------------------------------------------------------------------
// Properties over random point sets

bool circle_strictly_contains(const PointRows& p, const Triangle& t, const Point2& q) {
    const auto [ax, ay] = p[t[0]];
    const auto [bx, by] = p[t[1]];
    const auto [cx, cy] = p[t[2]];
    const double d = 2.0 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    const double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) +
                       (cx * cx + cy * cy) * (ay - by)) /
                      d;
    const double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) +
                       (cx * cx + cy * cy) * (bx - ax)) /
                      d;
    const double r2 = (ax - ux) * (ax - ux) + (ay - uy) * (ay - uy);
    return (q[0] - ux) * (q[0] - ux) + (q[1] - uy) * (q[1] - uy) < r2 - 1e-9;
}

TEST(CalibrationProperties, RandomMeshes) {
    std::mt19937 rng(20261221);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int n = 3 + round % 30;
        PointRows src(n), dst(n);
        for (int i = 0; i < n; ++i) {
            src[i] = {unit(rng), unit(rng)};
            dst[i] = {unit(rng), unit(rng)};
        }
        const TransformRecord tr = delaunay_fit(src, dst);
        ASSERT_FALSE(tr.triangles.empty());

        std::vector<int> uses(n, 0);
        for (const auto& t : tr.triangles) {
            ASSERT_TRUE(t[0] < t[1] && t[1] < t[2] && t[2] < n);
            for (int v : t) ++uses[v];
            // Delaunay: no input point lies clearly inside a triangle's circumcircle.
            for (const auto& q : src) ASSERT_FALSE(circle_strictly_contains(src, t, q));
        }

        // Every hull edge belongs to exactly one triangle.
        for (const auto& [i, j] : tr.hull) {
            ASSERT_LT(i, j);
            int owners = 0;
            for (const auto& t : tr.triangles)
                owners += (std::find(t.begin(), t.end(), i) != t.end()) &&
                          (std::find(t.begin(), t.end(), j) != t.end());
            ASSERT_EQ(owners, 1);
        }

        // Control points map onto their recorded targets.
        for (int i = 0; i < n; ++i) {
            if (uses[i] == 0) continue;
            const PanTilt r = apply_transform(tr, src[i][0], src[i][1]);
            EXPECT_NEAR(r.pan_norm, dst[i][0], 1e-12) << "point " << i;
            EXPECT_NEAR(r.tilt_norm, dst[i][1], 1e-12) << "point " << i;
        }

        // Weights add up to one and rebuild the point; answers stay in 0..1 inside and outside.
        for (int k = 0; k < 40; ++k) {
            const double x = unit(rng) * 1.4 - 0.2, y = unit(rng) * 1.4 - 0.2;
            const Triangle& t = tr.triangles[k % tr.triangles.size()];
            const auto& a = src[t[0]];
            const auto& b = src[t[1]];
            const auto& c = src[t[2]];
            const TriangleHit hit = detail::point_in_triangle(x, y, a[0], a[1], b[0], b[1], c[0], c[1]);
            EXPECT_NEAR(hit.w_a + hit.w_b + hit.w_c, 1.0, 1e-9);
            EXPECT_NEAR(hit.w_a * a[0] + hit.w_b * b[0] + hit.w_c * c[0], x, 1e-9);
            EXPECT_NEAR(hit.w_a * a[1] + hit.w_b * b[1] + hit.w_c * c[1], y, 1e-9);
            if (hit.inside) {
                EXPECT_GE(std::min({hit.w_a, hit.w_b, hit.w_c}), -1e-10);
            }
            const PanTilt r = apply_transform(tr, x, y);
            EXPECT_TRUE(r.pan_norm >= 0.0 && r.pan_norm <= 1.0 && r.tilt_norm >= 0.0 && r.tilt_norm <= 1.0);
        }
    }
}

}  // namespace
}  // namespace spotwright::core::calibration_math
