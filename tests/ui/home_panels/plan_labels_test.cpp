// The plan's names: beside their nodes where there is room, shortened or left out where there is
// none, never over another name or a node, always inside the plan; and the booth's show of six
// trackers and twenty fixtures at their default places read that way through the bridge.
#include "ui/qml_shell/bridge/home_panels/plan_labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"

namespace spotwright::ui::qml_shell::plan_labels {
namespace {

constexpr double LABEL_HEIGHT = 14;

// Every shown name lies in the plan and clear of every other name and of every node but its own.
void expect_clear(const std::vector<Node>& nodes, const std::map<QString, Spot>& spots, QSizeF plan) {
    std::vector<std::pair<QString, QRectF>> shown;
    for (const auto& [key, spot] : spots)
        if (spot.shown) shown.emplace_back(key, QRectF(spot.x, spot.y, spot.width, LABEL_HEIGHT));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& [key, rect] = shown[i];
        EXPECT_TRUE(QRectF(QPointF(0, 0), plan).contains(rect)) << key.toStdString();
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(rect.intersects(shown[j].second))
                << key.toStdString() << " over " << shown[j].first.toStdString();
        for (const Node& node : nodes)
            if (node.key != key) {
                EXPECT_FALSE(rect.intersects(node.box))
                    << key.toStdString() << " over node " << node.key.toStdString();
            }
    }
}

Node at(const char* key, double x, double y, double width, bool tracker = false) {
    const double reach = tracker ? 11 : 9;
    return {QString::fromLatin1(key), QRectF(x - reach, y - reach, 2 * reach, 2 * reach), width, tracker};
}

TEST(PlanLabels, ANameWithRoomSitsWholeBelowAFixtureAndAboveATracker) {
    const QSizeF plan(300, 160);
    const std::vector<Node> nodes{at("fixture", 100, 100, 60), at("tracker", 200, 40, 70, true)};
    const auto spots = place(nodes, plan, LABEL_HEIGHT);
    EXPECT_EQ(spots.at(u"fixture"_qs), (Spot{70, 111, 60, true}));
    EXPECT_EQ(spots.at(u"tracker"_qs), (Spot{165, 13, 70, true}));
    expect_clear(nodes, spots, plan);
}

// A row of nodes closer than their names are long: each name goes where it fits, shortened where it
// must be, and one that fits nowhere is left out; none lies over another, and a name with room
// beside it is made longer than the shortest. Near an edge a name moves in from it.
TEST(PlanLabels, CrowdedNodesNeverWriteOverEachOther) {
    const QSizeF plan(290, 150);
    std::vector<Node> nodes;
    for (const double y : {40.0, 75.0, 110.0})
        for (int i = 0; i < 9; ++i)
            nodes.push_back(
                at((std::to_string(int(y)) + "/" + std::to_string(i)).c_str(), 20 + i * 31, y, 120));
    const auto spots = place(nodes, plan, LABEL_HEIGHT);
    expect_clear(nodes, spots, plan);
    int longer = 0;
    int short_of_whole = 0;
    for (const auto& [key, spot] : spots) {
        if (spot.shown) {
            EXPECT_GE(spot.width, LEAST_LABEL_WIDTH) << key.toStdString();
            longer += spot.width > LEAST_LABEL_WIDTH;
        }
        short_of_whole += !spot.shown || spot.width < 120;
    }
    EXPECT_GT(longer, 0);
    EXPECT_GT(short_of_whole, 0) << "no room for every whole name";
    const std::vector<Node> edge{at("left", 4, 50, 80)};
    EXPECT_GE(place(edge, plan, LABEL_HEIGHT).at(u"left"_qs).x, 2.0);
}

// The show of the booth: six trackers with long names, twenty fixtures in four types, all at their
// default places, on the plan as it is at 1280 x 800 and at 1920 x 1080: no tracker's disc on
// another's, and every tracker's name reads, whole or shortened.
TEST(PlanLabels, TheBoothsShowReadsOnThePlanAtItsDefaultPlaces) {
    TopologyBridge bridge;
    core::JsonArray fixtures;
    for (int id = 1; id <= 20; ++id)
        fixtures.emplace_back(core::JsonObject{{"fixture_id", std::to_string(id)},
                                               {"name", "Profile front of house " + std::to_string(id)}});
    core::JsonArray trackers;
    for (const char* name :
         {"Lead vocal", "Guitar", "Backing vocals", "Keys and synths", "Drums", "Bass guitar"})
        trackers.emplace_back(name);
    bridge.set_data(core::Json(fixtures), core::Json(trackers), core::Json());
    QVariantMap tracker_widths;
    for (const auto& name : trackers) tracker_widths.insert(QString::fromStdString(name.as_string()), 96);
    QVariantMap fixture_widths;
    for (int id = 1; id <= 20; ++id) fixture_widths.insert(QString::number(id), 150);
    constexpr double TRACKER_RADIUS = 11;
    for (const QSizeF plan : {QSizeF(274, 88), QSizeF(342, 159)}) {
        SCOPED_TRACE(std::to_string(plan.width()));
        const QVariantList discs = bridge.trackerNodeList();
        for (qsizetype i = 0; i < discs.size(); ++i)
            for (qsizetype j = i + 1; j < discs.size(); ++j) {
                const QVariantMap a = discs[i].toMap();
                const QVariantMap b = discs[j].toMap();
                const double dx = (a.value(u"x"_qs).toDouble() - b.value(u"x"_qs).toDouble()) * plan.width();
                const double dy = (a.value(u"y"_qs).toDouble() - b.value(u"y"_qs).toDouble()) * plan.height();
                EXPECT_GT(std::hypot(dx, dy), 2 * TRACKER_RADIUS)
                    << a.value(u"name"_qs).toString().toStdString() << " on "
                    << b.value(u"name"_qs).toString().toStdString();
            }
        const QVariantMap spots = bridge.placeNodeLabels({{u"width"_qs, plan.width()},
                                                          {u"height"_qs, plan.height()},
                                                          {u"trackerRadius"_qs, TRACKER_RADIUS + 4},
                                                          {u"fixtureHalf"_qs, 9 + 4},
                                                          {u"labelHeight"_qs, LABEL_HEIGHT}},
                                                         tracker_widths, fixture_widths);
        ASSERT_EQ(spots.size(), 26);
        std::vector<QRectF> shown;
        for (const QVariant& value : spots) {
            const QVariantMap spot = value.toMap();
            if (!spot.value(u"shown"_qs).toBool()) continue;
            const QRectF rect(spot.value(u"x"_qs).toDouble(), spot.value(u"y"_qs).toDouble(),
                              spot.value(u"width"_qs).toDouble(), LABEL_HEIGHT);
            for (const QRectF& other : shown) EXPECT_FALSE(rect.intersects(other));
            EXPECT_TRUE(QRectF(QPointF(0, 0), plan).contains(rect));
            shown.push_back(rect);
        }
        for (const auto& name : trackers)
            EXPECT_TRUE(spots.value(u"tracker:"_qs + QString::fromStdString(name.as_string()))
                            .toMap()
                            .value(u"shown"_qs)
                            .toBool())
                << name.as_string();
    }
}

}  // namespace
}  // namespace spotwright::ui::qml_shell::plan_labels
