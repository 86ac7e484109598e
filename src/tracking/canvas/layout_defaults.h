// Placement rules for zones on the home canvas: the default grid, the centred rect of a feed added
// to a custom layout, the automatic layout and the layout-mode inference for old projects.
//
// Pure functions of their arguments; every result is a new value owned by the caller. Rects are in
// canvas fractions, (x, y) the top-left corner, y growing downward; nothing is clamped to the canvas.
#pragma once

#include <QPointF>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "core/json.h"

namespace spotwright::tracking::canvas {

// The shape of a zone's `canvas_rect`.
struct LayoutRect {
    double x = 0.0;
    double y = 0.0;
    double w = 1.0;
    double h = 1.0;

    // {"x", "y", "w", "h"} in this order.
    core::Json to_json() const;
    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

// 16:9 as a double: the default aspect wherever none is known.
inline constexpr double DEFAULT_ASPECT = 1.7777777777777777;
inline constexpr LayoutRect SINGLE_FEED_DEFAULT_RECT{0.0, 0.0, 1.0, 1.0};

inline constexpr double NEW_FEED_MAX_SIZE = 0.5;
inline constexpr double MIN_BOX_SIZE = 0.1;
inline constexpr double MIN_ASPECT = 0.1;
inline constexpr double MIN_ROW_ASPECT_SUM = 1e-06;
inline constexpr double SCORE_TOLERANCE = 1e-09;
inline constexpr int FEEDS_PER_ROW = 3;
inline constexpr double LAYOUT_MODE_TOLERANCE = 0.0001;

// The cell of zone `index` in a grid that depends only on `total`: the whole canvas for one zone,
// two full-height halves for two, then 2 columns up to four zones and 3 columns above. The index is
// clamped only from below; an index past the end continues the grid beyond the canvas.
LayoutRect default_canvas_rect(int index, int total);

// The neutral centred rect of a feed added to a custom layout: its longer side is `max_size`
// (clamped to 0.1..1.0) and w / h = `aspect_ratio` (16:9 when absent or not positive).
LayoutRect centered_new_feed_rect(std::optional<double> aspect_ratio = DEFAULT_ASPECT,
                                  double max_size = NEW_FEED_MAX_SIZE);

// One undistorting rect per source aspect, in the same order, for a canvas of `canvas_aspect`
// (viewport width / height; 16:9 when absent or 0). The row partition that covers the largest area
// wins; among equal areas the one with fewer rows, then the earlier one.
std::vector<LayoutRect> auto_layout_rects(const std::vector<double>& source_aspects,
                                          std::optional<double> canvas_aspect);

// "auto" for no zone or a single untouched full-canvas zone (no rotation, no positive crop side),
// else "custom". Non-record entries of `zones` are ignored; a null `zones` counts as empty. Throws
// when a value that must be read as a number is not one.
QString infer_layout_mode(const core::Json& zones);

// Where a new tracker goes so it does not hide under another: the first spot of a fixed ring of
// spots round the middle of the canvas that lies at least NEW_TRACKER_SPACING (canvas fractions)
// from every `taken` position; the middle itself when nothing is taken, the spot farthest from the
// others when every spot is that close to one.
inline constexpr double NEW_TRACKER_SPACING = 0.09;
QPointF free_tracker_spot(const std::vector<QPointF>& taken);

// Building blocks of the automatic layout, visible for their tests.
using RowPartition = std::vector<std::vector<int>>;

namespace detail {
// The largest rect of normalised aspect max(0.1, norm_aspect) inside the box, centred in it.
LayoutRect fitted_centered_rect(double norm_aspect, double x, double y, double w, double h);
// The candidate row partitions for n feeds, in the order they are tried.
std::vector<RowPartition> row_partitions(int n);
}  // namespace detail

}  // namespace spotwright::tracking::canvas
