// Where the topology plan writes its nodes' names so that none lies over another name or over a
// node: beside its node on the first side with room, shortened where no side has room for the whole
// name, and left out where even a short one fits nowhere (the plan then shows the full name when the
// node is pointed at or selected). Pure; GUI thread or any.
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

// Places the names in the order of `nodes` (the first come first), each `label_height` high, inside
// a plan of `plan` pixels.
std::map<QString, Spot> place(const std::vector<Node>& nodes, QSizeF plan, double label_height);

}  // namespace spotwright::ui::qml_shell::plan_labels
