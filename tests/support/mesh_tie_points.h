// A calibration mesh whose nearest neighbours tie, shared by the edge builder's and the mesh widget's tests.
#pragma once

#include <QList>
#include <QPointF>

namespace spotwright::test::mesh {

// Eight points where point 0 has four neighbours at one distance (points 1 to 4) and point 4 has
// three closer ones of its own (points 5 to 7).
inline const QList<QPointF> TIE_POINTS{{0.5, 0.5},  {0.25, 0.5},  {0.75, 0.5},   {0.5, 0.25},
                                       {0.5, 0.75}, {0.5, 0.875}, {0.375, 0.75}, {0.625, 0.75}};

}  // namespace spotwright::test::mesh
