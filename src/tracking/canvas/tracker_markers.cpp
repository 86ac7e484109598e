/*
 * Finds the marker nearest a point and chooses places for the markers' labels so that they keep
 * clear of each other, of other markers and of the stage's edge where they can. Labels are placed
 * in two passes: first each gets its shortest form at the cheapest place, then each is lengthened
 * if a longer form fits at no cost. Both passes try the same list of places and share one cost
 * function and the rectangles placed so far, so the order of the markers affects the result.
 */
#include "tracking/canvas/tracker_markers.h"

#include <QRectF>
#include <array>
#include <limits>

namespace spotwright::tracking::canvas {

// Returns -1 when nothing is in reach. The reach itself counts and a tie goes to the later centre:
// with centres at (0, 0) and (10, 0), the point (5, 0) and reach 5 give index 1.
int nearest_within(std::span<const QPointF> centres, QPointF at, double reach) {
    int best = -1;
    double best_d2 = reach * reach;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double dx = centres[i].x() - at.x();
        const double dy = centres[i].y() - at.y();
        const double d2 = dx * dx + dy * dy;
        if (d2 <= best_d2) {
            best_d2 = d2;
            best = static_cast<int>(i);
        }
    }
    return best;
}

QPointF default_label_offset() {
    return {MARKER_REACH + LABEL_GAP, -LABEL_HEIGHT / 2};
}

namespace {

// Overlap with some area: rectangles that only touch do not overlap.
bool overlaps(const QRectF& a, const QRectF& b) {
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

// The places tried round a marker, in order: top-left corners relative to its centre for a label of
// width w, r the halo's reach with the gap.
std::array<QPointF, 10> label_places(double w, double r) {
    const double h = LABEL_HEIGHT;
    // Right, left, below and above come first, then the corners, moved 6 towards the marker's
    // height, then a second row below and above with a gap of 2. Each place at most touches the
    // marker's own halo, which does not count as overlap.
    return {{default_label_offset(),
             {-r - w, -h / 2},
             {-w / 2, r},
             {-w / 2, -r - h},
             {r, r - 6},
             {r, -r - h + 6},
             {-r - w, r - 6},
             {-r - w, -r - h + 6},
             {-w / 2, r + h + 2},
             {-w / 2, -r - 2 * h - 2}}};
}

}  // namespace

std::vector<LabelPlace> place_marker_labels(std::span<const LabelledMarker> markers, double stage_width,
                                            double stage_height) {
    const double r = MARKER_REACH + LABEL_GAP;
    std::vector<QRectF> halos;
    halos.reserve(markers.size());
    for (const LabelledMarker& m : markers)
        halos.emplace_back(m.centre - QPointF(r, r), QSizeF(2 * r, 2 * r));
    // Form 0 is the full label and form k is shorter_widths[k - 1], so the last entry is taken as
    // the shortest. With no shorter widths the only form is 0.
    const auto width_of = [&](std::size_t i, std::size_t form) {
        return form == 0 ? markers[i].label_width : markers[i].shorter_widths[form - 1];
    };
    // What `rect`, marker i's label, costs among the labels of `others` (the first `count` of them).
    std::vector<QRectF> placed(markers.size());
    const auto cost_of = [&](const QRectF& rect, std::size_t i, std::size_t count) {
        int cost = 0;
        if (rect.left() < 0 || rect.top() < 0 || rect.right() > stage_width || rect.bottom() > stage_height)
            cost += LABEL_OFF_STAGE_COST;
        for (std::size_t j = 0; j < count; ++j)
            if (j != i && overlaps(rect, placed[j])) cost += LABEL_OVER_LABEL_COST;
        for (std::size_t j = 0; j < halos.size(); ++j)
            if (j != i && overlaps(rect, halos[j])) cost += LABEL_OVER_MARKER_COST;
        return cost;
    };
    std::vector<LabelPlace> out(markers.size());
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const LabelledMarker& m = markers[i];
        const std::size_t shortest = m.shorter_widths.size();
        const double w = width_of(i, shortest);
        QRectF best;
        int best_cost = std::numeric_limits<int>::max();
        for (const QPointF& place : label_places(w, r)) {
            const QRectF rect(m.centre + place, QSizeF(w, LABEL_HEIGHT));
            // Only labels already placed are counted, but the halos of all other markers are,
            // since their centres are known from the start.
            const int cost = cost_of(rect, i, i);
            // Equal costs keep the earlier place. A crowded label still gets the least bad place,
            // so no marker goes without one.
            if (cost < best_cost) {
                best_cost = cost;
                best = rect;
            }
            if (cost == 0) break;
        }
        placed[i] = best;
        out[i] = {best.topLeft() - m.centre, shortest};
    }
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const LabelledMarker& m = markers[i];
        bool grown = false;
        // Longer forms are tried from the full one down, now against every label. One that fits
        // nowhere at no cost leaves the first pass's choice standing.
        for (std::size_t form = 0; form < out[i].form && !grown; ++form) {
            const double w = width_of(i, form);
            for (const QPointF& place : label_places(w, r)) {
                const QRectF rect(m.centre + place, QSizeF(w, LABEL_HEIGHT));
                if (cost_of(rect, i, markers.size()) != 0) continue;
                // Stored at once, so that the markers after this one are checked against the
                // longer label.
                placed[i] = rect;
                out[i] = {place, form};
                grown = true;
                break;
            }
        }
    }
    return out;
}

}  // namespace spotwright::tracking::canvas
