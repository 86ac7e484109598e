#include "ui/qml_shell/bridge/home_panels/plan_labels.h"

#include <algorithm>
#include <array>
#include <optional>

namespace spotwright::ui::qml_shell::plan_labels {

namespace {

// The plan's edge a name keeps off.
constexpr double EDGE = 2.0;

bool overlaps(const QRectF& a, const QRectF& b, double gap) {
    return a.adjusted(-gap, -gap, gap, gap).intersects(b);
}

}  // namespace

std::map<QString, Spot> place(const std::vector<Node>& nodes, QSizeF plan, double label_height) {
    std::map<QString, Spot> out;
    std::vector<QRectF> taken;
    const auto free_at = [&](const QRectF& rect, const QString& own) {
        if (rect.left() < EDGE - 0.01 || rect.right() > plan.width() - EDGE + 0.01 || rect.top() < -0.01 ||
            rect.bottom() > plan.height() + 0.01)
            return false;
        for (const QRectF& other : taken)
            if (overlaps(rect, other, LABEL_GAP)) return false;
        for (const Node& node : nodes)
            if (node.key != own && overlaps(rect, node.box, LABEL_GAP)) return false;
        return true;
    };
    const auto spot_for = [&](const Node& node, double width) -> std::optional<QRectF> {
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
                if (const QRectF rect(x, y, width, label_height); free_at(rect, node.key)) return rect;
        const double middle = b.center().y() - label_height / 2;
        for (const double x : {b.right() + LABEL_GAP + 1, b.left() - LABEL_GAP - 1 - width})
            if (const QRectF rect(x, middle, width, label_height); free_at(rect, node.key)) return rect;
        return std::nullopt;
    };
    for (const Node& node : nodes) {
        const double whole = std::max(0.0, node.label_width);
        std::vector<double> widths{whole};
        for (const double share : {0.75, 0.5})
            if (whole * share > LEAST_LABEL_WIDTH) widths.push_back(whole * share);
        if (whole > LEAST_LABEL_WIDTH) widths.push_back(LEAST_LABEL_WIDTH);
        Spot spot;
        for (const double width : widths) {
            if (const std::optional<QRectF> rect = spot_for(node, width)) {
                spot = {rect->x(), rect->y(), width, true};
                taken.push_back(*rect);
                break;
            }
        }
        out[node.key] = spot;
    }
    return out;
}

}  // namespace spotwright::ui::qml_shell::plan_labels
