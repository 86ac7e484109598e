// The trackers' markers as the QML home canvas draws them, in pixels of the canvas pane: which
// marker a press takes, and where each marker's name label goes so that the labels keep apart.
// Pure geometry; any thread may call it.
#pragma once

#include <QPointF>
#include <cstddef>
#include <span>
#include <vector>

namespace spotwright::tracking::canvas {

// Radius of a marker's halo as drawn: a press anywhere inside takes its tracker (a finger's width).
inline constexpr double MARKER_REACH = 22.0;
// A label's height, and the gap between a marker's halo and the labels placed round it.
inline constexpr double LABEL_HEIGHT = 24.0;
inline constexpr double LABEL_GAP = 4.0;
// What a label's place costs, summed over what it does: leave the stage, cover a label placed
// before it, cover another marker (each label and marker counted once). With ten markers or fewer,
// leaving the stage costs more than covering everything else, and covering one label more than
// covering every marker.
inline constexpr int LABEL_OFF_STAGE_COST = 1000;
inline constexpr int LABEL_OVER_LABEL_COST = 100;
inline constexpr int LABEL_OVER_MARKER_COST = 10;

// The index of the centre nearest to `at` within `reach` (the edge included; of equally near ones
// the later), or -1 when none is that near.
int nearest_within(std::span<const QPointF> centres, QPointF at, double reach);

// The first place tried for a label, right of its marker and level with it: where a lone marker's
// label goes.
QPointF default_label_offset();

struct LabelledMarker {
    QPointF centre;
    double label_width = 0.0;
    // The widths of the label's shorter forms, each narrower than the one before (a held tracker's
    // without the operator's address, then without "held by", then without the operator): where the
    // whole label would cover another, a shorter one is taken.
    std::vector<double> shorter_widths = {};
};

struct LabelPlace {
    // The label's top-left corner relative to the marker's centre.
    QPointF offset;
    // The form placed: 0 the whole label, n the n-th of its shorter forms.
    std::size_t form = 0;
    friend bool operator==(const LabelPlace&, const LabelPlace&) = default;
};

// Each marker's label place, in marker order. First every label in its shortest form, in that order:
// each takes the first of its places round the marker (right, left, below, above, then the four
// corners, then further below and above) that costs nothing, else the first of the cheapest. Then
// each, in that order, takes the widest of its longer forms that has a place costing nothing among
// all the others. A label counts as covering what it overlaps with some area; an edge shared is no
// overlap. A marker with one form keeps the place the first round gave it.
std::vector<LabelPlace> place_marker_labels(std::span<const LabelledMarker> markers, double stage_width,
                                            double stage_height);

}  // namespace spotwright::tracking::canvas
