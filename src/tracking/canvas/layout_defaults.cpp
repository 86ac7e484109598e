/*
 * Computes where feeds and new trackers go on a canvas measured in fractions, and whether stored
 * zones count as automatically or manually laid out. For several feeds, auto_layout_rects divides
 * the source aspects by the canvas aspect, has rects_for_rows turn each partition from
 * row_partitions into rects and a covered area, and keeps the best candidate. A single feed, or a
 * search that yields no rects, goes through fitted_centered_rect instead. The grid, new-feed,
 * layout-mode and tracker functions stand apart from that path, and no state is kept between
 * calls.
 */
#include "tracking/canvas/layout_defaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/loose_values.h"

namespace spotwright::tracking::canvas {

namespace {

// The rects of one candidate (indexed like norm_aspects) and the area they cover; an empty list
// and -1.0 when the rows need no height.
std::pair<std::vector<LayoutRect>, double> rects_for_rows(const std::vector<double>& norm_aspects,
                                                          const RowPartition& rows);

}  // namespace

core::Json LayoutRect::to_json() const {
    return core::JsonObject{{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

LayoutRect default_canvas_rect(int index, int total) {
    const int i = std::max(0, index);
    const int n = std::max(0, total);
    if (n <= 1) return SINGLE_FEED_DEFAULT_RECT;
    if (n == 2) return {0.5 * i, 0.0, 0.5, 1.0};
    const int cols = n <= 4 ? 2 : 3;
    const int row = i / cols;
    const int col = i % cols;
    // Rounds up so a partly filled last row still gets its height: 5 zones in 3 columns give (5 +
    // 2) / 3 = 2 rows, and index 4 lands at x = 1/3, y = 1/2.
    const int rows = (n + cols - 1) / cols;
    return {static_cast<double>(col) / cols, static_cast<double>(row) / rows, 1.0 / cols, 1.0 / rows};
}

LayoutRect centered_new_feed_rect(std::optional<double> aspect_ratio, double max_size) {
    const double ar = (aspect_ratio && *aspect_ratio > 0) ? *aspect_ratio : DEFAULT_ASPECT;
    const double box = std::max(MIN_BOX_SIZE, std::min(1.0, max_size));
    double w = box;
    double h = box / ar;
    // Width is tried first, and height takes over for tall feeds. With a box of 0.5, an aspect of
    // 0.5 gives h = 1.0, so the rect becomes 0.25 wide and 0.5 high.
    if (h > box) {
        h = box;
        w = box * ar;
    }
    return {(1.0 - w) * 0.5, (1.0 - h) * 0.5, w, h};
}

LayoutRect detail::fitted_centered_rect(double norm_aspect, double x, double y, double w, double h) {
    const double a = std::max(MIN_ASPECT, norm_aspect);
    double target_w = w;
    double target_h = w / a;
    if (target_h > h) {
        target_h = h;
        target_w = h * a;
    }
    return {x + (w - target_w) * 0.5, y + (h - target_h) * 0.5, target_w, target_h};
}

// Every partition keeps the feeds in index order. The order of the candidates matters too: on
// equal area and equal row count, auto_layout_rects keeps the earlier one.
std::vector<RowPartition> detail::row_partitions(int n) {
    switch (n) {
        case 2:
            return {{{0, 1}}, {{0}, {1}}};
        case 3:
            return {{{0, 1, 2}}, {{0, 1}, {2}}, {{0}, {1, 2}}, {{0}, {1}, {2}}};
        case 4:
            return {
                {{0, 1, 2, 3}}, {{0, 1}, {2, 3}}, {{0, 1, 2}, {3}}, {{0}, {1, 2, 3}}, {{0}, {1}, {2}, {3}}};
        default:
            break;
    }
    RowPartition rows;
    for (int i = 0; i < n; i += FEEDS_PER_ROW) {
        std::vector<int> row;
        for (int k = i; k < std::min(i + FEEDS_PER_ROW, n); ++k) row.push_back(k);
        rows.push_back(std::move(row));
    }
    return {rows};
}

namespace {

std::pair<std::vector<LayoutRect>, double> rects_for_rows(const std::vector<double>& norm_aspects,
                                                          const RowPartition& rows) {
    std::vector<double> sums;
    for (const auto& row : rows) {
        double s = 0.0;
        // The heights below divide by this sum directly, which relies on the caller having raised
        // each aspect to at least MIN_ASPECT and on no row being empty.
        for (int i : row) s += norm_aspects[static_cast<std::size_t>(i)];
        sums.push_back(s);
    }
    double cap_sum = 0.0;
    for (double s : sums) cap_sum += 1.0 / std::max(MIN_ROW_ASPECT_SUM, s);
    // Written so that a NaN sum also ends here, as a comparison with it fails.
    if (!(cap_sum > 0)) return {{}, -1.0};

    std::vector<double> heights;
    double y = 0.0;
    // A row of aspect sum s fills the width at height 1 / s, so cap_sum is the total height with
    // all rows at full width. If that reaches 1, all rows shrink by the same factor to fill the
    // height exactly; otherwise they stay full width and the stack is centred vertically.
    if (cap_sum >= 1.0) {
        const double scale = 1.0 / cap_sum;
        for (double s : sums) heights.push_back(scale / s);
    } else {
        double total_h = 0.0;
        for (double s : sums) {
            heights.push_back(1.0 / s);
            total_h += 1.0 / s;
        }
        y = (1.0 - total_h) * 0.5;
    }

    // Indexed by feed rather than by row, so the rects come out in source order.
    std::vector<std::optional<LayoutRect>> slot_rects(norm_aspects.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double h = heights[r];
        double row_width = 0.0;
        for (int i : rows[r]) row_width += norm_aspects[static_cast<std::size_t>(i)] * h;
        // Rows shrunk to fit the height no longer span the canvas, so each is centred on its own.
        double x = (1.0 - row_width) * 0.5;
        for (int i : rows[r]) {
            const double w = norm_aspects[static_cast<std::size_t>(i)] * h;
            slot_rects[static_cast<std::size_t>(i)] = LayoutRect{x, y, w, h};
            x += w;
        }
        y += h;
    }
    std::vector<LayoutRect> rects;
    double score = 0.0;
    for (const auto& slot : slot_rects) {
        if (!slot) continue;
        rects.push_back(*slot);
        score += slot->w * slot->h;
    }
    return {rects, score};
}

}  // namespace

std::vector<LayoutRect> auto_layout_rects(const std::vector<double>& source_aspects,
                                          std::optional<double> canvas_aspect) {
    if (source_aspects.empty()) return {};
    double c = (canvas_aspect && *canvas_aspect != 0.0) ? *canvas_aspect : DEFAULT_ASPECT;
    // A negative or NaN canvas aspect ends up as MIN_ASPECT here; std::max returns its first
    // argument when the second is NaN, so the argument order matters.
    c = std::max(MIN_ASPECT, c);
    std::vector<double> norm_aspects;
    // Converts a pixel aspect into a ratio of canvas fractions: a 16:9 feed on a 16:9 canvas
    // becomes 1.0. Zero, negative and NaN source aspects become MIN_ASPECT.
    for (double a : source_aspects) norm_aspects.push_back(std::max(MIN_ASPECT, a / c));

    if (norm_aspects.size() == 1) return {detail::fitted_centered_rect(norm_aspects[0], 0.0, 0.0, 1.0, 1.0)};

    std::vector<LayoutRect> best_rects;
    double best_score = -1.0;
    std::size_t best_rows = 99;
    for (const auto& candidate : detail::row_partitions(static_cast<int>(norm_aspects.size()))) {
        auto [rects, score] = rects_for_rows(norm_aspects, candidate);
        const bool better = score > best_score + SCORE_TOLERANCE;
        // The tolerance keeps rounding noise from deciding. Two feeds of normalised aspect 1.0
        // cover 0.5 of the canvas both side by side and stacked, so the single row wins.
        const bool tie_fewer_rows =
            std::fabs(score - best_score) <= SCORE_TOLERANCE && candidate.size() < best_rows;
        if (better || tie_fewer_rows) {
            best_rects = std::move(rects);
            best_score = score;
            best_rows = candidate.size();
        }
    }
    if (!best_rects.empty()) return best_rects;

    // Keeps the promise of one rect per source when no candidate gave any; these rects all share
    // the canvas centre and overlap.
    std::vector<LayoutRect> fallback;
    for (double a : norm_aspects) fallback.push_back(detail::fitted_centered_rect(a, 0.0, 0.0, 1.0, 1.0));
    return fallback;
}

namespace {

// A member read as a double, `fallback` when it is absent.
double number_or(const core::JsonObject* record, std::string_view key, double fallback) {
    // A null record yields the fallback for every key, so a null canvas_rect reads as the full
    // canvas and a null crop as uncropped.
    if (record == nullptr) return fallback;
    const core::Json* value = record->find(key);
    return value == nullptr ? fallback : core::to_float(*value);
}

bool near(double value, double expected) {
    return std::fabs(value - expected) <= LAYOUT_MODE_TOLERANCE;
}

}  // namespace

QString infer_layout_mode(const core::Json& zones) {
    const QString auto_mode = QStringLiteral("auto");
    const QString custom_mode = QStringLiteral("custom");
    std::vector<const core::Json*> records;
    if (zones.is_array()) {
        for (const auto& entry : zones.as_array()) {
            if (entry.is_object()) records.push_back(&entry);
        }
    }
    if (records.empty()) return auto_mode;
    // Several zones count as custom without their geometry being read.
    if (records.size() > 1) return custom_mode;

    const core::Json& zone = *records.front();
    const core::JsonObject* rect = nested_record(zone, "canvas_rect");
    const bool is_full = near(number_or(rect, "x", 0.0), 0.0) && near(number_or(rect, "y", 0.0), 0.0) &&
                         near(number_or(rect, "w", 1.0), 1.0) && near(number_or(rect, "h", 1.0), 1.0);
    bool untouched = is_full;
    // The checks run in stages, so rotation is read only for a full rect and crop only for an
    // unturned one. The angle is not reduced to one turn: 360 counts as rotated.
    if (untouched) {
        const core::Json* rotation = member(zone, "rotation_deg");
        untouched = std::fabs(rotation == nullptr ? 0.0 : core::to_float(*rotation)) <= LAYOUT_MODE_TOLERANCE;
    }
    if (untouched) {
        const core::JsonObject* crop = nested_record(zone, "crop");
        for (const char* side : {"left", "top", "right", "bottom"}) {
            // Unlike rect and rotation, crop has no tolerance: any positive amount makes the
            // layout custom.
            if (number_or(crop, side, 0.0) > 0.0) {
                untouched = false;
                break;
            }
        }
    }
    return untouched ? auto_mode : custom_mode;
}

QPointF free_tracker_spot(const std::vector<QPointF>& taken) {
    // The middle, then rings of eight round it, each a step farther out, the horizontal ones first
    // (a stage is wider than high).
    std::vector<QPointF> spots{{0.5, 0.5}};
    for (int ring = 1; ring <= 4; ++ring) {
        const double dx = 0.11 * ring;
        const double dy = 0.1 * ring;
        for (const auto& [sx, sy] : std::initializer_list<std::pair<double, double>>{
                 {1, 0}, {-1, 0}, {0, -1}, {0, 1}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}}) {
            const QPointF spot(0.5 + sx * dx, 0.5 + sy * dy);
            // The fourth ring reaches x 0.06 to 0.94 and y 0.1 to 0.9, within these limits; a
            // fifth would lose all its spots here.
            if (spot.x() > 0.04 && spot.x() < 0.96 && spot.y() > 0.06 && spot.y() < 0.94)
                spots.push_back(spot);
        }
    }
    const auto nearest = [&](const QPointF& spot) {
        // With nothing taken the gap stays infinite, so the first spot, the middle, is returned at
        // once.
        double best = std::numeric_limits<double>::infinity();
        for (const QPointF& other : taken)
            best = std::min(best, std::hypot(spot.x() - other.x(), spot.y() - other.y()));
        return best;
    };
    QPointF farthest = spots.front();
    double farthest_gap = -1.0;
    for (const QPointF& spot : spots) {
        const double gap = nearest(spot);
        // Order decides, not distance: with one tracker at the middle, the next spot (0.61, 0.5)
        // has a gap of 0.11 and is taken.
        if (gap >= NEW_TRACKER_SPACING) return spot;
        // Strictly greater, so the earliest of equally distant spots is kept.
        if (gap > farthest_gap) {
            farthest_gap = gap;
            farthest = spot;
        }
    }
    return farthest;
}

}  // namespace spotwright::tracking::canvas
