// Where the topology plan writes its nodes' names so that none lies over another name or over a
// node: beside its node on the first side with room, shortened where no side has room for the whole
// name, and left out where even a short one fits nowhere (the plan then shows the full name when the
// node is pointed at or selected). Every node of a group that can have a name gets one before any
// name of the group is made longer than the shortest: a row of close nodes reads as a row of short
// names, not as a few whole ones beside nodes with none. Pure; GUI thread or any.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <map>
#include <vector>

namespace spotwright::ui::qml_shell::plan_labels {

// The shortest a shortened name is made: a few letters and the ellipsis.
inline constexpr double LEAST_LABEL_WIDTH = 30.0;
// The room kept between a name and whatever lies beside it.
inline constexpr double LABEL_GAP = 2.0;

struct Node {
    QString key;
    // The node's box in plan pixels.
    QRectF box;
    // The width its whole name takes.
    double label_width = 0;
    // Try above the node before below it (trackers, whose band is at the top).
    bool above_first = false;
    // The names of a lower group are placed before those of a higher one (trackers before fixtures).
    int group = 0;
};

struct Spot {
    // The name's top-left corner in plan pixels and the width it is given (less than the name's own
    // when shortened).
    double x = 0;
    double y = 0;
    double width = 0;
    bool shown = false;
    friend bool operator==(const Spot&, const Spot&) = default;
};

// Places the names group by group, in the order of `nodes` within a group (the first come first),
// each `label_height` high, inside a plan of `plan` pixels: first each name at its shortest (the
// whole, three quarters, half or LEAST_LABEL_WIDTH, the first that fits), then each as long as it can
// be made where it then fits.
std::map<QString, Spot> place(const std::vector<Node>& nodes, QSizeF plan, double label_height);

}  // namespace spotwright::ui::qml_shell::plan_labels
