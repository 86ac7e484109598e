// A calibration mesh whose nearest neighbours tie, and the web the edge builder makes of it: shared by
// the edge builder's, the canvas bridge's and the mesh widget's tests.
#pragma once

#include <QList>
#include <QPointF>
#include <utility>
#include <vector>

namespace spotwright::test::mesh {

// Eight points where point 0 has four neighbours at one distance (points 1 to 4) and point 4 has
// three closer ones of its own (points 5 to 7).
inline const QList<QPointF> TIE_POINTS{{0.5, 0.5},  {0.25, 0.5},  {0.75, 0.5},   {0.5, 0.25},
                                       {0.5, 0.75}, {0.5, 0.875}, {0.375, 0.75}, {0.625, 0.75}};

// The edges of TIE_POINTS by point index, lower index first, in ascending order: point 0 takes the
// three lowest of its four tied neighbours, point 4 its closer ones of its own.
inline const std::vector<std::pair<int, int>> TIE_EDGES{
    {0, 1}, {0, 2}, {0, 3}, {1, 3}, {1, 6}, {2, 3}, {2, 7}, {4, 5}, {4, 6}, {4, 7}, {5, 6}, {5, 7}, {6, 7}};

}  // namespace spotwright::test::mesh
