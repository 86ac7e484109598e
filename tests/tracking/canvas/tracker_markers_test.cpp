// The trackers' markers on the canvas: which marker a press takes, and where the name labels go so
// that they keep apart and on the stage.
#include "tracking/canvas/tracker_markers.h"

#include <gtest/gtest.h>

#include <QPointF>
#include <ostream>
#include <vector>

// Points in the failure messages as numbers.
void PrintTo(const QPointF& p, std::ostream* out) {
    *out << "(" << p.x() << ", " << p.y() << ")";
}

namespace {

using namespace spotwright::tracking::canvas;

TEST(TrackerMarkers, APressTakesTheNearestMarkerWithinItsReach) {
    const std::vector<QPointF> centres{{100, 100}, {130, 100}, {100, 100}};
    struct Row {
        const char* what;
        QPointF at;
        int taken;
    };
    const Row rows[] = {
        {"on two markers at one spot: the later", {100, 100}, 2},
        {"nearer the second", {118, 100}, 1},
        {"on the edge of the reach", {100, 100 + MARKER_REACH}, 2},
        {"just beyond it", {100, 100.01 + MARKER_REACH}, -1},
        {"far off", {400, 300}, -1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(nearest_within(centres, row.at, MARKER_REACH), row.taken) << row.what;
    EXPECT_EQ(nearest_within({}, {0, 0}, MARKER_REACH), -1);
}

std::vector<QPointF> offsets_of(const std::vector<LabelPlace>& places) {
    std::vector<QPointF> out;
    for (const LabelPlace& place : places) out.push_back(place.offset);
    return out;
}

constexpr double R = MARKER_REACH + LABEL_GAP;  // from a marker's centre to the labels round it
constexpr double W = 80;                        // the labels' width
constexpr double H = LABEL_HEIGHT;

TEST(TrackerMarkers, ALoneLabelTakesTheFirstPlaceThatStaysOnTheStage) {
    struct Row {
        const char* what;
        QPointF centre;
        QPointF offset;
    };
    const Row rows[] = {
        {"mid-stage: right, level", {400, 300}, {R, -H / 2}},
        {"at the right edge: left", {790, 300}, {-R - W, -H / 2}},
        {"at the top edge: below", {400, 5}, {-W / 2, R}},
        {"at the bottom edge: above", {400, 595}, {-W / 2, -R - H}},
        {"in the top-right corner: below on the left", {790, 5}, {-R - W, R - 6}},
        {"in the bottom-right corner: above on the left", {790, 595}, {-R - W, -R - H + 6}},
    };
    for (const Row& row : rows) {
        const std::vector<LabelledMarker> markers{{row.centre, W}};
        EXPECT_EQ(place_marker_labels(markers, 800, 600).at(0).offset, row.offset) << row.what;
    }
    // No place on a stage as small as the marker: the first place.
    const std::vector<LabelledMarker> cramped{{{10, 10}, W}};
    EXPECT_EQ(place_marker_labels(cramped, 20, 20).at(0).offset, QPointF(R, -H / 2));
    EXPECT_EQ(default_label_offset(), QPointF(R, -H / 2));
}

TEST(TrackerMarkers, LabelsKeepClearOfOtherMarkersAndOfLabelsPlacedBefore) {
    struct Row {
        const char* what;
        double stage_height;  // the stage is 800 wide
        std::vector<LabelledMarker> markers;
        std::vector<QPointF> offsets;
    };
    const Row rows[] = {
        {"the second marker stands where the first label would go",
         600,
         {{{400, 300}, W}, {{450, 300}, W}},
         {{-R - W, -H / 2}, {R, -H / 2}}},
        // The first label only touches the second marker's halo; the second would cover the first
        // label on the right, and only touches the first halo on the left.
        {"one marker just below the other",
         600,
         {{{400, 300}, W}, {{400, 310}, W}},
         {{R, -H / 2}, {-R - W, -H / 2}}},
        // A stage 60 high leaves each marker only its right and left places: the first label covers
        // the other marker rather than leave the stage, the second covers a marker rather than the
        // first label.
        {"a strip of a stage", 60, {{{100, 30}, W}, {{150, 30}, W}}, {{R, -H / 2}, {-R - W, -H / 2}}},
        {"no marker", 600, {}, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(offsets_of(place_marker_labels(row.markers, 800, row.stage_height)), row.offsets)
            << row.what;
    }
}

// A held tracker's long label where it would cover the next marker's: it takes a shorter form that
// fits beside its marker, and the neighbour's label keeps its place. Where even the shortest covers
// something, that one is taken, as a label of one form is.
TEST(TrackerMarkers, ALabelTooLongForItsPlaceTakesAShorterFormBeforeCoveringAnother) {
    constexpr double HELD = 300;
    constexpr double SHORTER = 160;
    constexpr double SHORTEST = 110;
    // The first marker at the left edge: its label can go right only; the second marker 250 px on.
    const std::vector<LabelledMarker> markers{{{30, 300}, HELD, {SHORTER, SHORTEST}}, {{280, 300}, W}};
    const std::vector<LabelPlace> places = place_marker_labels(markers, 800, 600);
    EXPECT_EQ(places.at(0), (LabelPlace{{R, -H / 2}, 1}));
    EXPECT_EQ(places.at(1), (LabelPlace{{R, -H / 2}, 0}));

    const std::vector<LabelledMarker> crowded{{{30, 30}, HELD, {SHORTER, SHORTEST}}, {{70, 30}, W}};
    EXPECT_EQ(place_marker_labels(crowded, 100, 60).at(0).form, 2u);
}

}  // namespace
