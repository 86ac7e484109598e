// Typed points of the two home-canvas point spaces and conversions between them by zone id.
#pragma once

#include <QPointF>
#include <QString>

namespace spotwright::tracking::canvas {

// A point in canvas fractions.
struct CanvasNormPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const CanvasNormPoint&, const CanvasNormPoint&) = default;
};

// A point in one zone's feed-local coordinates.
struct FeedNormPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const FeedNormPoint&, const FeedNormPoint&) = default;
};

// Converts through any canvas object offering canvas_to_feed_local(zone_id, x, y) -> QPointF, such as
// HomeCanvasModel; its errors pass through unchanged.
template <typename Canvas>
FeedNormPoint canvas_to_feed(const Canvas& canvas_widget, const QString& zone_id, CanvasNormPoint p) {
    const QPointF result = canvas_widget.canvas_to_feed_local(zone_id, p.x, p.y);
    return {result.x(), result.y()};
}

// The same with feed_local_to_canvas(zone_id, x, y) -> QPointF.
template <typename Canvas>
CanvasNormPoint feed_to_canvas(const Canvas& canvas_widget, const QString& zone_id, FeedNormPoint p) {
    const QPointF result = canvas_widget.feed_local_to_canvas(zone_id, p.x, p.y);
    return {result.x(), result.y()};
}

}  // namespace spotwright::tracking::canvas
