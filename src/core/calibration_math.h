// Calibration math: the map from normalised image points of a zone (feed-local, 0..1 across the full
// video frame) to normalised pan and tilt of one fixture.
//
// A calibration is a set of control points, each an image point with the values the fixture took
// there. The fit triangulates the image points (Bowyer-Watson Delaunay) and keeps the outline of the
// triangulated area; evaluation blends the three targets of the first triangle that holds a point
// (barycentric weights) and, outside every triangle, blends the two targets of the nearest outline
// edge. Everything here is pure arithmetic on doubles: no state, no Qt, no locks. Called on the GUI
// thread; any thread would do.
//
// The triangle order of a fit is behaviour, not an accident: evaluation takes the first triangle in
// that order that contains the point, so points on a shared edge go to the earlier triangle.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"

namespace spotwright::core::calibration_math {

// The log channel of this module (only compute_transforms_from_calib_data writes to it).
inline constexpr const char* LOGGER_NAME = "core.calibration_math";

// Fixed numbers of the triangulation and the tests below.
inline constexpr double SUPER_TRIANGLE_PAD = 1e-06;   // added to each bounding-box extent
inline constexpr double SUPER_TRIANGLE_SCALE = 20.0;  // super-triangle reach, in multiples of dmax
inline constexpr double DEGENERATE_EPS = 1e-15;       // |D|, |denom| or edge length² below this: degenerate
inline constexpr double CIRCUMCIRCLE_TOLERANCE = 1e-10;  // added to r² (absolute, inclusive test)
inline constexpr double BARYCENTRIC_TOLERANCE = 1e-10;   // inside test slack, in barycentric units

// Raised for a malformed transform record (an index outside the rows, a row without two columns) and
// for a triangulation without points.
class CalibrationMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of a point array: column 0 is x (or pan), column 1 is y (or tilt).
using Point2 = std::array<double, 2>;
// N rows of two doubles.
using PointRows = std::vector<Point2>;
// Row indices of three control points, ascending as the fit writes them.
using Triangle = std::array<int, 3>;
// Row indices of the two ends of an outline edge, the smaller first; edges are not oriented.
using Edge = std::array<int, 2>;

// The per-fixture calibration map. Made whole by delaunay_fit and only read afterwards; held in
// memory per zone and fixture and rebuilt from the stored calibration points, never saved.
//   triangles: the triangulation of src in triangulation order (empty for fewer than three points or
//              points on one line);
//   src:       row r = image point (x, y) of control point r (a copy of the fit's argument);
//   dst:       row r = target of control point r (normalised pan, tilt for a position calibration;
//              other normalised values for other callers);
//   hull:      every edge that exactly one triangle uses, in first-seen order. It follows the
//              triangles actually produced, so it can bend inwards where thin triangles along the
//              convex hull are missing.
struct TransformRecord {
    std::vector<Triangle> triangles;
    PointRows src;
    PointRows dst;
    std::vector<Edge> hull;

    friend bool operator==(const TransformRecord&, const TransformRecord&) = default;

    // The record as a JSON object with the keys "triangles", "src", "dst", "hull" (lists of lists), for
    // diagnostics and for handing a record to QML.
    Json to_json() const;
};

// Normalised pan and tilt (or the two normalised values of another calibration), in that order.
struct PanTilt {
    double pan_norm = 0.0;
    double tilt_norm = 0.0;

    friend bool operator==(const PanTilt&, const PanTilt&) = default;
};

// The answer of the point-in-triangle test: whether the point counts as inside, and its barycentric
// weights with respect to the corners a, b and c (adding up to 1, apart from rounding; all 0.0 for a
// degenerate triangle). The weights are given whether or not the point is inside.
struct TriangleHit {
    bool inside = false;
    double w_a = 0.0;
    double w_b = 0.0;
    double w_c = 0.0;
};

namespace detail {
// Delaunay triangulation of the points by Bowyer-Watson, inserting the points in input order into a
// finite super-triangle. Returns index triples (i < j < k, all < N) in working-list order. One or two
// points, or points all on one line, give an empty list; a point repeated later in the input takes
// the place of the earlier one, whose index then appears in no triangle. Thin triangles along the
// convex hull whose circumcircle would reach a super-triangle vertex are not formed.
// Throws CalibrationMathError for an empty point list.
std::vector<Triangle> bowyer_watson(const PointRows& points);
}  // namespace detail

// Fits a transform record to N control points: triangulates src, derives the outline edges and keeps
// copies of src and dst. Validates nothing (callers pass at least three rows and equal row counts);
// fails only as bowyer_watson does (no points).
TransformRecord delaunay_fit(const PointRows& src, const PointRows& dst);

namespace detail {
// Point-in-triangle test with barycentric weights for the point (px, py) and corners a, b, c. A
// triangle whose doubled area squared is below DEGENERATE_EPS contains nothing. The inside test is
// inclusive with BARYCENTRIC_TOLERANCE slack; a NaN weight fails it.
TriangleHit point_in_triangle(double px, double py, double ax, double ay, double bx, double by, double cx,
                              double cy);
}  // namespace detail

// Evaluates a transform record at the image point (x, y). Inside a triangle: the barycentric blend
// of its three targets, clamped to 0..1 (a NaN blend comes out as 1.0). Outside every triangle: the
// blend of the two targets of the nearest hull edge at the foot of the perpendicular (limited to the
// edge), clamped; of edges at equal distance the earlier one wins. With no usable hull edge (empty
// hull, or a NaN or infinite point) the answer is row 0 of dst as stored, unclamped.
// Throws CalibrationMathError for an index outside the rows of src or dst (an empty dst included,
// once the outline is consulted). Costs one linear scan of the triangles, plus one of the hull when
// the point lies outside.
PanTilt apply_transform(const TransformRecord& tr, double x, double y);

// A second name for apply_transform: the very same function.
inline constexpr auto& apply_homography = apply_transform;

// Fixture id (text) -> its transform record.
using FixtureTransforms = std::map<std::string, TransformRecord>;

// The fit used by compute_transforms_from_calib_data: (src, dst) -> record.
using FitFunction = std::function<TransformRecord(const PointRows& src, const PointRows& dst)>;

// Builds the transform records of one zone from its calibration record, an object with
//   "mesh_points":        [[x, y], ...] in feed-local coordinates (entries with fewer than two
//                         elements are dropped, and the rest renumbered 0, 1, ...);
//   "calib_data":         {fixture id: {point index (decimal text): [pan, tilt] (16-bit)}};
//   "completed_fixtures": [fixture id, ...].
// Absent, null or empty fields count as empty; a calibration record that is not an object counts as
// an empty one. Every completed fixture with at least three usable points (an index naming a kept mesh
// point) gets a record fitted to those points, with the targets pan / 65535.0 and tilt / 65535.0.
// A fit that fails is logged as a warning naming the fixture, and that fixture is left out.
// Throws (CalibrationMathError, or ConversionError from core/loose_values.h) for a malformed record: a mesh
// entry that is not a list, a point map that is not an object, a point value with fewer than two elements, or
// an index, pan, tilt or coordinate that does not convert to a number; no partial result is returned.
FixtureTransforms compute_transforms_from_calib_data(const Json& calib_data);
// The same with the fit passed in (the default is delaunay_fit).
FixtureTransforms compute_transforms_from_calib_data(const Json& calib_data, const FitFunction& fit);

}  // namespace spotwright::core::calibration_math

namespace spotwright::core {
// The calibration names the core component offers at its top level.
using calibration_math::apply_homography;
using calibration_math::apply_transform;
using calibration_math::compute_transforms_from_calib_data;
}  // namespace spotwright::core
