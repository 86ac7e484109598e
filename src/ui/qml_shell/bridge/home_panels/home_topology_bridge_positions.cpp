// The topology plan's node positions: default places, keeping them in step with the fixtures and
// trackers, the drag slots and the layout record that the tracking section stores.
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"
#include "tracking/tracking_section_entries.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge_detail.h"
#include "ui/qml_shell/bridge/home_panels/plan_labels.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace {

// The readable positions of a stored map {key: [x, y, ...]}: a list of at least two numbers (or
// numeric texts), unclamped. Other values are skipped; one whose coordinates do not read logs a
// debug line. Not a map: empty.
PlanPositionMap clean_pos_map(const core::Json& raw);

}  // namespace

using topology_detail::logger;

namespace {

constexpr double LOWER = 0.02;
constexpr double UPPER = 0.98;

// Fixtures in one row of six or fewer at the top of their band; more in two rows at the band's ends,
// as wide as they need: the band is too low in the plan at its smallest for a third row between them
// that lies on neither.
constexpr int FIXTURES_PER_ROW = 6;
constexpr double FIXTURE_X0 = 0.1;
constexpr double FIXTURE_WIDTH = 0.8;
constexpr double FIXTURE_ROW_Y = 0.64;
constexpr double FIXTURE_LAST_ROW_Y = 0.88;

// Trackers in one row across the plan, low enough in their band for a name above each, while they
// are few enough to stand apart in the plan at its narrowest; more in rows of their own, each row
// moved half a place from the one above, so that no disc lies on another.
constexpr int TRACKERS_PER_ROW = 8;
constexpr double TRACKER_X0 = 0.1;
constexpr double TRACKER_WIDTH = 0.8;
constexpr double TRACKER_ROW_Y = 0.36;
constexpr double TRACKER_ROWS_TOP = 0.16;
constexpr double TRACKER_ROWS_SPAN = 0.28;

// Drops the entries whose key is not among `keys`, then gives each key its clamped place, or its
// default place by its position among the keys.
void sync_map(PlanPositionMap& map, const QStringList& keys, PlanPosition (*default_xy)(int, int)) {
    const QSet<QString> wanted(keys.begin(), keys.end());
    PlanPositionMap kept;
    for (const auto& [key, pos] : map) {
        if (wanted.contains(key)) kept.set(key, pos);
    }
    const int n = static_cast<int>(keys.size());
    for (int i = 0; i < n; ++i) {
        if (PlanPosition* pos = kept.find(keys[i])) {
            *pos = {detail::clamp01(pos->first), detail::clamp01(pos->second)};
        } else {
            kept.set(keys[i], default_xy(i, n));
        }
    }
    map = std::move(kept);
}

void merge(PlanPositionMap& into, const PlanPositionMap& from) {
    for (const auto& [key, pos] : from) into.set(key, pos);
}

core::Json record_of(const PlanPositionMap& map) {
    core::JsonObject out;
    for (const auto& [key, pos] : map)
        out.set(key.toStdString(), core::JsonArray{round4(pos.first), round4(pos.second)});
    return out;
}

}  // namespace

double detail::clamp01(double v) {
    const double upper = v < UPPER ? v : UPPER;
    return upper > LOWER ? upper : LOWER;
}

double round4(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", v);
    return std::strtod(text, nullptr);
}

namespace {

PlanPositionMap clean_pos_map(const core::Json& raw) {
    PlanPositionMap out;
    if (!raw.is_object()) return out;
    for (const auto& [key, value] : raw.as_object()) {
        if (!value.is_array() || value.size() < 2) continue;
        std::string why;
        if (const std::optional<std::array<double, 2>> at = tracking::read_plan_point(value, why)) {
            out.set(QString::fromStdString(key), {(*at)[0], (*at)[1]});
        } else {
            logger().debug("Could not parse position for key {}, skipping\n{}",
                           core::quoted_value(core::Json(key)), why);
        }
    }
    return out;
}

}  // namespace

PlanPosition detail::default_fixture_xy(int index, int total) {
    const int n = std::max(1, total);
    const int cols = n > FIXTURES_PER_ROW ? (n + 1) / 2 : n;
    const int col = index % cols;
    return {FIXTURE_X0 + FIXTURE_WIDTH * (static_cast<double>(col) / std::max(1, cols - 1)),
            index / cols == 0 ? FIXTURE_ROW_Y : FIXTURE_LAST_ROW_Y};
}

PlanPosition detail::default_tracker_xy(int index, int total) {
    const int n = std::max(1, total);
    const int rows = (n + TRACKERS_PER_ROW - 1) / TRACKERS_PER_ROW;
    const int cols = (n + rows - 1) / rows;
    const int row = index / cols;
    const int col = index % cols;
    if (rows == 1)
        return {TRACKER_X0 + TRACKER_WIDTH * (static_cast<double>(col) / std::max(1, cols - 1)),
                TRACKER_ROW_Y};
    const double step = TRACKER_WIDTH / (cols - 0.5);
    return {TRACKER_X0 + step * (col + 0.5 * (row % 2)),
            TRACKER_ROWS_TOP + TRACKER_ROWS_SPAN * (static_cast<double>(row) / (rows - 1))};
}

void TopologyBridge::_sync_positions() {
    sync_map(_fixture_pos, _fixture_keys(), detail::default_fixture_xy);
    sync_map(_tracker_pos, _trackers, detail::default_tracker_xy);
    if (!_selected_fixture_id.isEmpty() && !_fixture_pos.contains(_selected_fixture_id))
        _selected_fixture_id.clear();
}

void TopologyBridge::setFixtureNodePos(const QString& fixture_id, double x, double y) {
    const QString key = core::trimmed_text(fixture_id);
    if (!key.isEmpty()) _fixture_pos.set(key, {detail::clamp01(x), detail::clamp01(y)});
}

void TopologyBridge::setTrackerNodePos(const QString& name, double x, double y) {
    const QString key = core::trimmed_text(name);
    if (!key.isEmpty()) _tracker_pos.set(key, {detail::clamp01(x), detail::clamp01(y)});
}

QVariantMap TopologyBridge::placeNodeLabels(const QVariantMap& geometry, const QVariantMap& tracker_widths,
                                            const QVariantMap& fixture_widths) const {
    const QSizeF plan(geometry.value(QStringLiteral("width")).toDouble(),
                      geometry.value(QStringLiteral("height")).toDouble());
    const double radius = geometry.value(QStringLiteral("trackerRadius")).toDouble();
    const double half = geometry.value(QStringLiteral("fixtureHalf")).toDouble();
    const double label_height = geometry.value(QStringLiteral("labelHeight")).toDouble();
    if (plan.isEmpty() || label_height <= 0) return {};
    std::vector<plan_labels::Node> nodes;
    const auto add = [&](const QString& prefix, const PlanPositionMap& places, double reach,
                         const QVariantMap& widths, bool above_first, int group) {
        for (const auto& [key, pos] : places) {
            const QPointF at(pos.first * plan.width(), pos.second * plan.height());
            nodes.push_back({prefix + key, QRectF(at.x() - reach, at.y() - reach, 2 * reach, 2 * reach),
                             widths.value(key).toDouble(), above_first, group});
        }
    };
    // The trackers first: fewer, and the names the operator looks for.
    add(QStringLiteral("tracker:"), _tracker_pos, radius, tracker_widths, true, 0);
    add(QStringLiteral("fixture:"), _fixture_pos, half, fixture_widths, false, 1);
    QVariantMap out;
    for (const auto& [key, spot] : plan_labels::place(nodes, plan, label_height))
        out.insert(key, QVariantMap{{QStringLiteral("x"), spot.x},
                                    {QStringLiteral("y"), spot.y},
                                    {QStringLiteral("width"), spot.width},
                                    {QStringLiteral("shown"), spot.shown}});
    return out;
}

void TopologyBridge::commitPositions() {
    guarded([this] {
        _refresh_node_lists();
        emit layoutPositionsChanged(layout_positions());
    });
}

void TopologyBridge::set_layout_positions(const core::Json& payload) {
    if (!payload.is_null() && !payload.is_object())
        throw core::JsonTypeError("a layout record must be a map, not " + std::string(payload.type_name()));
    const core::Json empty;
    const core::Json* fixtures = payload.is_object() ? payload.find("fixtures") : nullptr;
    const core::Json* trackers = payload.is_object() ? payload.find("trackers") : nullptr;
    merge(_fixture_pos, clean_pos_map(fixtures ? *fixtures : empty));
    merge(_tracker_pos, clean_pos_map(trackers ? *trackers : empty));
    _sync_positions();
    _refresh_node_lists();
}

void TopologyBridge::clear_layout_positions() {
    _fixture_pos.clear();
    _tracker_pos.clear();
}

core::Json TopologyBridge::layout_positions() {
    _sync_positions();
    return core::JsonObject{{"fixtures", record_of(_fixture_pos)}, {"trackers", record_of(_tracker_pos)}};
}

}  // namespace spotwright::ui::qml_shell
