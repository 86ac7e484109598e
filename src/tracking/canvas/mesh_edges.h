// The web of lines that shows a calibration mesh: each point is joined to its KNN nearest other
// points. The lines are for display only; the calibration maps come from their own triangulation.
#pragma once

#include <QPointF>
#include <set>
#include <span>
#include <utility>

namespace spotwright::tracking::canvas {

// Neighbours joined to each point.
inline constexpr int KNN = 3;

// An edge as the indices (i, j) of its two points in the input list, i < j.
using MeshEdge = std::pair<int, int>;

// Joins each point to its min(KNN, n - 1) nearest others by squared Euclidean distance, x and y
// weighted alike and in the caller's unit; of equally distant points the lower index comes first.
// The result is the union over all points: every point has at least that many edges, some more.
// Fewer than two points give no edge. Pure; any thread may call it.
std::set<MeshEdge> compute_mesh_edges(std::span<const QPointF> points);

}  // namespace spotwright::tracking::canvas
