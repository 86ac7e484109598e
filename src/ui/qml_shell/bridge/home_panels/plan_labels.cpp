#include "ui/qml_shell/bridge/home_panels/plan_labels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace spotwright::ui::qml_shell::plan_labels {

namespace {

// The plan's edge a name keeps off.
constexpr double EDGE = 2.0;
// How much shorter each try to make a name longer than its shortest is.
constexpr double GROW_STEP = 2.0;

bool overlaps(const QRectF& a, const QRectF& b, double gap) {
    return a.adjusted(-gap, -gap, gap, gap).intersects(b);
}

}  // namespace

std::map<QString, Spot> place(const std::vector<Node>& nodes, QSizeF plan, double label_height) {
    std::map<QString, Spot> out;
    // The names placed so far, by node.
    std::map<std::size_t, QRectF> taken;
    const auto free_at = [&](const QRectF& rect, std::size_t own) {
        if (rect.left() < EDGE - 0.01 || rect.right() > plan.width() - EDGE + 0.01 || rect.top() < -0.01 ||
            rect.bottom() > plan.height() + 0.01)
            return false;
        for (const auto& [index, other] : taken)
            if (index != own && overlaps(rect, other, LABEL_GAP)) return false;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (i != own && nodes[i].key != nodes[own].key && overlaps(rect, nodes[i].box, LABEL_GAP))
                return false;
        return true;
    };
    const auto spot_for = [&](std::size_t index, double width) -> std::optional<QRectF> {
        const Node& node = nodes[index];
        const QRectF& b = node.box;
        // Above and below it is centred on the node, else starts or ends at the node's side, moved in
        // from the plan's sides; beside it, it is centred on the node's middle.
        const auto inside = [&](double x) { return std::clamp(x, EDGE, plan.width() - EDGE - width); };
        const std::array<double, 3> xs{inside(b.center().x() - width / 2), inside(b.left()),
                                       inside(b.right() - width)};
        const double above = b.top() - LABEL_GAP - label_height;
        const double below = b.bottom() + LABEL_GAP;
        for (const double y : node.above_first ? std::array{above, below} : std::array{below, above})
            for (const double x : xs)
                if (const QRectF rect(x, y, width, label_height); free_at(rect, index)) return rect;
        const double middle = b.center().y() - label_height / 2;
        for (const double x : {b.right() + LABEL_GAP + 1, b.left() - LABEL_GAP - 1 - width})
            if (const QRectF rect(x, middle, width, label_height); free_at(rect, index)) return rect;
        return std::nullopt;
    };
    // The widths a node's name is tried at, the whole first.
    const auto widths_of = [](const Node& node) {
        const double whole = std::isfinite(node.label_width) ? std::max(0.0, node.label_width) : 0.0;
        std::vector<double> widths{whole};
        for (const double share : {0.75, 0.5})
            if (whole * share > LEAST_LABEL_WIDTH) widths.push_back(whole * share);
        if (whole > LEAST_LABEL_WIDTH) widths.push_back(LEAST_LABEL_WIDTH);
        return widths;
    };
    std::vector<int> groups;
    for (const Node& node : nodes) groups.push_back(node.group);
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    std::vector<double> given(nodes.size(), 0.0);
    for (const int group : groups) {
        // Each name at its shortest.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].group != group) continue;
            const double shortest = widths_of(nodes[i]).back();
            if (const std::optional<QRectF> rect = spot_for(i, shortest)) {
                taken[i] = *rect;
                given[i] = shortest;
            }
        }
        // Then each as long as it fits, wherever round its node that is: the whole name, else the
        // widest short of it, a step at a time.
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].group != group || !taken.contains(i)) continue;
            // No name is made wider than the plan, however long it is.
            const double widest = std::min(widths_of(nodes[i]).front(), plan.width() - 2 * EDGE);
            for (double width = widest; width > given[i];
                 width = std::min(width - GROW_STEP, std::floor(width))) {
                if (const std::optional<QRectF> rect = spot_for(i, width)) {
                    taken[i] = *rect;
                    given[i] = width;
                    break;
                }
            }
        }
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto found = taken.find(i);
        out[nodes[i].key] =
            found == taken.end() ? Spot{} : Spot{found->second.x(), found->second.y(), given[i], true};
    }
    return out;
}

}  // namespace spotwright::ui::qml_shell::plan_labels
