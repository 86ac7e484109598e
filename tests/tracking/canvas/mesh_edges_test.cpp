// The mesh web: which pairs of points the edge builder joins.
#include "tracking/canvas/mesh_edges.h"

#include <gtest/gtest.h>

#include <QList>
#include <QPointF>
#include <set>

#include "support/mesh_tie_points.h"

namespace {

using spotwright::tracking::canvas::compute_mesh_edges;
using spotwright::tracking::canvas::MeshEdge;
using Edges = std::set<MeshEdge>;

Edges edges_of(const QList<QPointF>& pts) {
    return compute_mesh_edges(
        std::span<const QPointF>(pts.constData(), static_cast<std::size_t>(pts.size())));
}

TEST(MeshEdges, JoinsEachPointToItsThreeNearest) {
    struct Row {
        const char* what;
        QList<QPointF> points;
        Edges edges;
    };
    const Row rows[] = {
        {"no point", {}, {}},
        {"one point", {{0.5, 0.5}}, {}},
        {"two points", {{0.1, 0.1}, {0.9, 0.8}}, {{0, 1}}},
        {"two points on one spot", {{0.3, 0.3}, {0.3, 0.3}}, {{0, 1}}},
        {"three points", {{0.0, 0.0}, {1.0, 0.0}, {0.0, 0.01}}, {{0, 1}, {0, 2}, {1, 2}}},
        {"four points, far apart or not",
         {{0.0, 0.0}, {0.01, 0.0}, {1.0, 1.0}, {0.0, 0.02}},
         {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}},
        // Every pair but the two ends.
        {"five in a row",
         {{0.0, 0.5}, {0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}, {1.0, 0.5}},
         {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}},
        // Point 0 has four neighbours at one distance and takes the three lowest; point 4 has
        // closer ones of its own.
        {"a four-way tie goes to the lower indices",
         spotwright::test::mesh::TIE_POINTS,
         {spotwright::test::mesh::TIE_EDGES.begin(), spotwright::test::mesh::TIE_EDGES.end()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(edges_of(row.points), row.edges);
    }
}

}  // namespace
