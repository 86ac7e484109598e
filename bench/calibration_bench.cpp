// Cost of the calibration fit and of evaluating a fitted transform, which the tracker drive does for
// every assigned fixture on every pointer move.
// bench-links: sw_core
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/calibration_math.h"
#include "core/intensity_masks.h"

namespace cm = spotwright::core::calibration_math;
namespace im = spotwright::core::intensity_masks;

namespace {

// A 6 x 4 calibration mesh over the image with a little jitter, as an operator would click it.
void make_mesh(cm::PointRows& src, cm::PointRows& dst) {
    // The seed is fixed, so every call yields the same 24 points and separate runs time the same
    // fit.
    std::mt19937 rng(24);
    // Neighbours stay apart: columns are 0.168 apart and two jitters close that by at most 0.06,
    // leaving 0.108. All points fall within x 0.05 to 0.95 and y 0.07 to 0.91.
    std::uniform_real_distribution<double> jitter(-0.03, 0.03);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 6; ++col) {
            const double x = 0.08 + col * 0.168 + jitter(rng);
            const double y = 0.1 + row * 0.26 + jitter(rng);
            src.push_back({x, y});
            // The target is an affine function of the source, so (0.5, 0.5) maps to (0.525, 0.49).
            dst.push_back({0.2 + 0.6 * x + 0.05 * y, 0.3 + 0.4 * y - 0.02 * x});
        }
    }
}

// Draws points at random and keeps those on the wanted side of the fitted mesh. It returns only
// once 1024 are found, so the range must overlap that side: with no triangles and outside_only
// false it would loop forever.
std::vector<cm::Point2> probe_points(double lo, double hi, bool outside_only, const cm::TransformRecord& tr) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(lo, hi);
    std::vector<cm::Point2> points;
    while (points.size() < 1024) {
        const cm::Point2 p{coord(rng), coord(rng)};
        bool inside = false;
        for (const auto& [a, b, c] : tr.triangles) {
            inside =
                inside || cm::detail::point_in_triangle(p[0], p[1], tr.src[a][0], tr.src[a][1], tr.src[b][0],
                                                        tr.src[b][1], tr.src[c][0], tr.src[c][1])
                              .inside;
        }
        // With outside_only false this keeps points that lie in some triangle, with true those
        // that lie in none.
        if (inside != outside_only) points.push_back(p);
    }
    return points;
}

void BM_Fit24Points(benchmark::State& state) {
    cm::PointRows src, dst;
    make_mesh(src, dst);
    for (auto _ : state) benchmark::DoNotOptimize(cm::delaunay_fit(src, dst));
}
BENCHMARK(BM_Fit24Points)->Unit(benchmark::kMicrosecond);

void BM_EvaluateInside(benchmark::State& state) {
    cm::PointRows src, dst;
    make_mesh(src, dst);
    const auto tr = cm::delaunay_fit(src, dst);
    const auto points = probe_points(0.0, 1.0, false, tr);
    std::size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index over the 1024 probes (1023 is followed by 0) without a division
        // in the timed loop; it relies on that count being a power of two.
        const auto& p = points[i++ & 1023];
        benchmark::DoNotOptimize(cm::apply_transform(tr, p[0], p[1]));
    }
    state.counters["triangles"] = static_cast<double>(tr.triangles.size());
}
BENCHMARK(BM_EvaluateInside)->Unit(benchmark::kNanosecond);

// Outside every triangle: the whole triangle list is scanned, then every outline edge.
void BM_EvaluateOutside(benchmark::State& state) {
    cm::PointRows src, dst;
    make_mesh(src, dst);
    const auto tr = cm::delaunay_fit(src, dst);
    // The mesh covers at most 0.9 x 0.84 = 0.756 of this 1.6 x 1.6 = 2.56 square, so most draws
    // are kept.
    const auto points = probe_points(-0.3, 1.3, true, tr);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = points[i++ & 1023];
        benchmark::DoNotOptimize(cm::apply_transform(tr, p[0], p[1]));
    }
    state.counters["hull_edges"] = static_cast<double>(tr.hull.size());
}
BENCHMARK(BM_EvaluateOutside)->Unit(benchmark::kNanosecond);

// One pointer move re-aiming 64 fixtures, each with its own 24-point calibration.
void BM_Reaim64Fixtures(benchmark::State& state) {
    cm::PointRows src, dst;
    make_mesh(src, dst);
    // One fit is copied 64 times, so all the fixtures hold equal maps.
    std::vector<cm::TransformRecord> records(64, cm::delaunay_fit(src, dst));
    std::mt19937 rng(3);
    // Reaches past the mesh on all sides, so the moves mix inside and outside evaluations.
    std::uniform_real_distribution<double> coord(-0.1, 1.1);
    std::vector<cm::Point2> moves(1024);
    for (auto& p : moves) p = {coord(rng), coord(rng)};
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = moves[i++ & 1023];
        // One iteration is 64 evaluations; the reported time is per pointer move, not per fixture.
        for (const auto& tr : records) benchmark::DoNotOptimize(cm::apply_transform(tr, p[0], p[1]));
    }
}
BENCHMARK(BM_Reaim64Fixtures)->Unit(benchmark::kMicrosecond);

void BM_MaskAttenuation8Masks(benchmark::State& state) {
    std::vector<im::IntensityMask> masks;
    // Centres run from x 0.1 to 0.8 and rotations from 0 to 105 degrees, so the masks differ.
    for (int k = 0; k < 8; ++k)
        masks.push_back({.id = "m", .cx = 0.1 + 0.1 * k, .cy = 0.5, .rotation = 15.0 * k});
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coord(0.0, 1.0);
    std::vector<cm::Point2> points(1024);
    for (auto& p : points) p = {coord(rng), coord(rng)};
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = points[i++ & 1023];
        benchmark::DoNotOptimize(im::compute_mask_attenuation(masks, p[0], p[1]));
    }
}
BENCHMARK(BM_MaskAttenuation8Masks)->Unit(benchmark::kNanosecond);

}  // namespace
