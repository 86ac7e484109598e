#include "tracking/canvas/mesh_edges.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace spotwright::tracking::canvas {

std::set<MeshEdge> compute_mesh_edges(std::span<const QPointF> points) {
    std::set<MeshEdge> edges;
    const int n = static_cast<int>(points.size());
    if (n < 2) return edges;
    const int k = std::min(KNN, n - 1);
    std::vector<std::pair<double, int>> candidates;
    candidates.reserve(static_cast<std::size_t>(n - 1));
    for (int i = 0; i < n; ++i) {
        const QPointF& a = points[static_cast<std::size_t>(i)];
        candidates.clear();
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const QPointF& b = points[static_cast<std::size_t>(j)];
            const double dx = a.x() - b.x();
            const double dy = a.y() - b.y();
            const double d = dx * dx + dy * dy;
            // A point with a NaN coordinate sorts last, so the ordering stays a strict weak one.
            candidates.emplace_back(std::isnan(d) ? std::numeric_limits<double>::infinity() : d, j);
        }
        // Pairs order by distance, then by index, so a tie goes to the lower index.
        std::partial_sort(candidates.begin(), candidates.begin() + k, candidates.end());
        for (int c = 0; c < k; ++c) {
            const int j = candidates[static_cast<std::size_t>(c)].second;
            edges.emplace(std::min(i, j), std::max(i, j));
        }
    }
    return edges;
}

}  // namespace spotwright::tracking::canvas
