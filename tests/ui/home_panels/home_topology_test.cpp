// The home topology plan: the fixture list model, the bridge's intake, node lists, assignments,
// selection, colours and positions with their signal order, the layout record, and the host.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "core/json.h"
#include "panel_signal_recorder.h"
#include "support/log_capture.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"
#include "ui/qml_shell/models/home_topology_model.h"
#include "ui/qml_shell/pages/home_topology_host.h"

namespace spotwright::test {
namespace {

using core::Json;
using core::parse_json;
using ui::qml_shell::HomeTopologyModel;
using ui::qml_shell::PlanPosition;
using ui::qml_shell::QmlHomeTopologyHost;
using ui::qml_shell::TopologyBridge;

using Tester = QAbstractItemModelTester;
// In this mode the tester ends the run at the first breach of the item model rules, such as a
// wrong signal around a change, where a logged warning could pass unseen.
constexpr auto FATAL = QAbstractItemModelTester::FailureReportingMode::Fatal;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Flattens the model to one "id|name|tracker" string per row, so one comparison covers content and
// order. A row without a tracker ends in a bar, as in "A|First|".
QStringList model_rows(const HomeTopologyModel& model) {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i, 0);
        out << model.data(at, HomeTopologyModel::FixtureIdRole).toString() + "|" +
                   model.data(at, HomeTopologyModel::NameRole).toString() + "|" +
                   model.data(at, HomeTopologyModel::TrackerRole).toString();
    }
    return out;
}

Json fixtures(std::initializer_list<const char*> ids) {
    core::JsonArray out;
    for (const char* id : ids)
        out.emplace_back(core::JsonObject{{"fixture_id", id}, {"name", std::string("Spot ") + id}});
    return out;
}

Json names(std::initializer_list<const char*> list) {
    core::JsonArray out;
    for (const char* name : list) out.emplace_back(name);
    return out;
}

TEST(HomeTopologyModel, LoadsOneRowPerIdAndAssignsByRow) {
    HomeTopologyModel model;
    // Attached before the first load, so the resets and changes below are checked as well as the
    // final rows.
    Tester tester(&model, FATAL);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.load_items(
        parse_json(R"([{"fixture_id": " A ", "name": " First "}, {"fixture_id": "A", "name": "Other"},
        "C", {"name": "no id"}, {"fixture_id": 7, "name": "  "}, {"fixture_id": "8"}])"),
        parse_json(R"({"7": " T1 ", " A ": "T2", "8": "T3"})"));
    // Six entries leave three rows. Ids are trimmed and the first of two equal ids wins, while the
    // bare "C" and the entry without an id are dropped. The number 7 becomes the id "7", and a
    // blank or missing name falls back to the id. Assignment values are trimmed but their keys are
    // not, so " A " does not reach fixture A and its tracker stays empty.
    EXPECT_EQ(model_rows(model), (QStringList{"A|First|", "7|7|T1", "8|8|T3"}));
    // The lookup trims its argument but minds the case, and a blank id is never found.
    EXPECT_EQ(model.index_of_fixture(" 7 "), 1);
    EXPECT_EQ(model.index_of_fixture("a"), -1);
    EXPECT_EQ(model.index_of_fixture("  "), -1);
    EXPECT_EQ(model.fixture_id_at(3), "");
    EXPECT_EQ(model.fixture_id_at(-1), "");

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(model.set_assignment(-1, "T"));
    EXPECT_FALSE(model.set_assignment(3, "T"));
    // Neither of these two calls alters the shown tracker, yet both return true and signal a
    // change. The rows -1 and 3 before them lie outside 0 to 2 and are refused without a signal.
    EXPECT_TRUE(model.set_assignment(0, "  "));
    EXPECT_TRUE(model.set_assignment(1, "T1"));
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(qvariant_cast<QList<int>>(changed.at(0).at(2)), QList<int>{HomeTopologyModel::TrackerRole});
    // A null value loads as an empty list and still resets the model, which makes the second reset
    // counted below.
    model.load_items(Json());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 2);
    EXPECT_FALSE(model.data(QModelIndex(), HomeTopologyModel::NameRole).isValid());
}

TEST(TopologyPositions, DefaultPlacesFillRowsFromTheLeft) {
    // One row of the table: at[i] is the index of a node among total nodes, and expected[i] is the
    // place it must get, so both lists need the same length.
    struct Case {
        bool fixture;
        int total;
        std::vector<PlanPosition> expected;  // the first and the last, and any given in between
        std::vector<int> at;
    };
    // Places run from 0.1 to 0.9. Of 3 fixtures the second sits at 0.1 + 0.8 / 2 = 0.5. Of 13
    // fixtures, 7 go in the first row, so steps are 0.8 / 6 and index 11, the fifth in row two,
    // lands at 0.1 + 4 * 0.1333 = 0.6333. Of 16 trackers, 8 go in a row and the second row is
    // shifted by half a step, 0.8 / 15 = 0.0533, so it starts at 0.1533 and the first row ends at
    // 0.8467.
    const Case cases[] = {
        {true, 1, {{0.1, 0.64}}, {0}},
        {true, 3, {{0.1, 0.64}, {0.5, 0.64}, {0.9, 0.64}}, {0, 1, 2}},
        // More than a row: two rows at the band's ends, as wide as they need, so no node lies on
        // another in the plan at its smallest.
        {true, 8, {{0.3667, 0.64}, {0.9, 0.64}, {0.3667, 0.88}, {0.9, 0.88}}, {1, 3, 5, 7}},
        {true, 13, {{0.6333, 0.88}, {0.7667, 0.88}}, {11, 12}},
        {true, 20, {{0.6333, 0.64}, {0.1, 0.88}, {0.9, 0.88}}, {6, 10, 19}},
        {false, 1, {{0.1, 0.36}}, {0}},
        {false, 2, {{0.1, 0.36}, {0.9, 0.36}}, {0, 1}},
        // The booth's six in one row: none below another.
        {false, 6, {{0.1, 0.36}, {0.26, 0.36}, {0.74, 0.36}, {0.9, 0.36}}, {0, 1, 4, 5}},
        // More than a row holds: the next row half a place on.
        {false, 16, {{0.8467, 0.16}, {0.1533, 0.44}, {0.9, 0.44}}, {7, 8, 15}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < c.at.size(); ++i) {
            const PlanPosition got = c.fixture ? ui::qml_shell::detail::default_fixture_xy(c.at[i], c.total)
                                               : ui::qml_shell::detail::default_tracker_xy(c.at[i], c.total);
            // The places are rounded before the comparison because the table gives thirds and the
            // like to four digits, such as 0.3667 for 0.1 + 0.8 / 3.
            EXPECT_DOUBLE_EQ(ui::qml_shell::round4(got.first), c.expected[i].first)
                << (c.fixture ? "fixture " : "tracker ") << c.at[i] << " of " << c.total;
            EXPECT_DOUBLE_EQ(ui::qml_shell::round4(got.second), c.expected[i].second)
                << (c.fixture ? "fixture " : "tracker ") << c.at[i] << " of " << c.total;
        }
    }
    // NaN fails ordinary comparisons, so its result is pinned here: it becomes the upper limit,
    // and minus infinity the lower one. Neither may leave the function as it came in.
    EXPECT_DOUBLE_EQ(ui::qml_shell::detail::clamp01(NaN), 0.98);
    EXPECT_DOUBLE_EQ(ui::qml_shell::detail::clamp01(-std::numeric_limits<double>::infinity()), 0.02);
}

TEST(TopologyPositions, RoundsAsTheRecordIsWritten) {
    // 0.03125 is exact in binary and lies midway between two four-digit values; it goes to the
    // even one, 0.0312, and not up to 0.0313. 0.123449 is rounded once, to 0.1234: going through
    // 0.12345 first could push it up.
    const std::pair<double, double> cases[] = {{0.03125, 0.0312}, {0.123449, 0.1234}, {0.12346, 0.1235}};
    for (const auto& [in, out] : cases) EXPECT_DOUBLE_EQ(ui::qml_shell::round4(in), out) << in;
}

TEST(TopologyPositions, TheReaderTakesWhatReadsAndSkipsTheRest) {
    LogCapture logs;
    TopologyBridge bridge;
    // The order of these eight ids matters, as a skipped fixture falls back to the default place
    // of its index. Eight fixtures make two rows of four, so "d" at index 3 gets [0.9, 0.64] and
    // "k" at index 7 gets [0.9, 0.88].
    bridge.set_data(fixtures({"a", "b", "c", "d", "e", "f", "g", "k"}), Json(), Json());
    bridge.set_layout_positions(parse_json(R"({"fixtures": {
        "a": [1.5, -3], "b": [0.3, 0.4, 9], "c": ["0.3", "0.4"], "d": [0.3], "e": {"x": 0.3, "y": 0.4},
        "f": [NaN, 0.5], "k": ["a", 0.4], "ghost": [0.5, 0.5], "": [0.5, 0.5]}, "other": 1})"));
    const Json record = bridge.layout_positions();
    // A reference into the local copy in record, so it stays good while the bridge is changed
    // further down.
    const Json& got = record.at("fixtures");
    // Out-of-range numbers are pulled to the limits 0.98 and 0.02. In the next two, a third number
    // is ignored and numbers written as strings are read.
    EXPECT_EQ(got.at("a"), parse_json("[0.98, 0.02]"));
    EXPECT_EQ(got.at("b"), parse_json("[0.3, 0.4]"));
    EXPECT_EQ(got.at("c"), parse_json("[0.3, 0.4]"));
    EXPECT_EQ(got.at("d"), parse_json("[0.9, 0.64]")) << "skipped: its default";
    EXPECT_EQ(got.at("e"), parse_json("[0.1, 0.88]")) << "skipped: its default";
    EXPECT_EQ(got.at("f"), parse_json("[0.3667, 0.88]")) << "NaN is no place: its default";
    EXPECT_EQ(got.at("k"), parse_json("[0.9, 0.88]"));
    // Fixtures without a given place are in the record too, and the unknown "ghost" and the empty
    // id are not.
    EXPECT_EQ(got.as_object().keys(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "k"}));
    EXPECT_EQ(logs.count("Could not parse position for key 'k', skipping"), 1);
    EXPECT_EQ(logs.count("Could not parse position for key 'f', skipping"), 1);
    // The two messages are for pairs whose numbers cannot be used, "f" and "k". An entry of the
    // wrong shape, such as the short "d" or the object "e", is skipped without a message.
    EXPECT_EQ(logs.count("Could not parse position"), 2);

    // A value of the wrong type throws and null is quietly ignored; after either one the record is
    // what it was before the call.
    EXPECT_THROW(bridge.set_layout_positions(Json("not a record")), core::JsonTypeError);
    EXPECT_EQ(bridge.layout_positions(), record);
    bridge.set_layout_positions(Json());
    EXPECT_EQ(bridge.layout_positions(), record);
}

TEST(TopologyBridge, WritesTheRecordOfTheDefaultPlan) {
    TopologyBridge bridge;
    // Compared as text, because that also pins the key order, the spacing and the way numbers are
    // written. Both sections are there even when the bridge holds nothing.
    EXPECT_EQ(core::dump_json(bridge.layout_positions()), R"({"fixtures": {}, "trackers": {}})");
    bridge.set_data(fixtures({"1", "2"}), names({"A"}), Json());
    EXPECT_EQ(core::dump_json(bridge.layout_positions()),
              R"({"fixtures": {"1": [0.1, 0.64], "2": [0.9, 0.64]}, "trackers": {"A": [0.1, 0.36]}})");
}

TEST(TopologyBridge, TrackerColoursAreClampedAndUnreadableOnesDrop) {
    LogCapture logs;
    TopologyBridge bridge;
    bridge.set_data(Json(), names({"A", "B", "C", "D"}), Json());
    bridge.set_tracker_colors(parse_json(R"({" A ": [300, -5, 12.7], "B": [1, 2], "C": ["red", 0, 0],
                                             "D": ["7", 8, 9, 10], "Ghost": [1, 1, 1]})"));
    const QVariantList list = bridge.trackerColorList();
    ASSERT_EQ(list.size(), 4);
    // Picks the three channels out of one map of the list, so a colour can be compared in one go.
    auto rgb = [&](int i) {
        const QVariantMap m = list[i].toMap();
        return std::array<int, 3>{m["r"].toInt(), m["g"].toInt(), m["b"].toInt()};
    };
    // The key " A " is trimmed to find its tracker, then 300 becomes 255, -5 becomes 0 and 12.7
    // loses its fraction.
    EXPECT_EQ(rgb(0), (std::array<int, 3>{255, 0, 12}));
    // A tracker whose colour was dropped keeps its entry, with the grey 200, 200, 200. B has too
    // few channels and goes without a message, while the unreadable "red" of C logs one. D shows
    // that a numeric string counts and a fourth channel is ignored.
    EXPECT_EQ(rgb(1), (std::array<int, 3>{200, 200, 200}));
    EXPECT_EQ(rgb(2), (std::array<int, 3>{200, 200, 200}));
    EXPECT_EQ(rgb(3), (std::array<int, 3>{7, 8, 9}));
    EXPECT_EQ(logs.count("Could not parse color for key 'C', skipping"), 1);
    EXPECT_EQ(logs.count("Could not parse color"), 1);
    EXPECT_EQ(bridge.trackerNodeList()[0].toMap()["r"].toInt(), 255);
}

TEST(TopologyBridge, NodeListsShowTrimmedIdsNamesAssignmentsAndPlaces) {
    TopologyBridge bridge;
    bridge.set_data(parse_json(R"([{"fixture_id": 7, "name": " Spot A ", "dmx": 1}, "text", {"name": "no id"},
                                   {"fixture_id": "5"}, {"fixture_id": "5", "name": "twin"}])"),
                    names({" A ", "", "  ", "B", "A"}), parse_json(R"({"7": "B", " 5 ": "A", "x": " "})"));
    // Names are trimmed and blanks removed, but equal names stay: " A " and "A" both appear.
    EXPECT_EQ(bridge.trackerNames(), (QStringList{"A", "B", "A"}));
    const QVariantList nodes = bridge.fixtureNodeList();
    // The plan's node list keeps both entries with id 5, while the model below has one row per id
    // and so counts 2.
    ASSERT_EQ(nodes.size(), 3);
    EXPECT_EQ(nodes[0].toMap()["fixtureId"].toString(), "7");
    EXPECT_EQ(nodes[0].toMap()["name"].toString(), "Spot A");
    EXPECT_EQ(nodes[0].toMap()["tracker"].toString(), "B");
    EXPECT_EQ(nodes[1].toMap()["tracker"].toString(), "") << "an untrimmed key does not name fixture 5";
    EXPECT_EQ(nodes[2].toMap()["name"].toString(), "twin");
    EXPECT_EQ(bridge.model()->rowCount(), 2);
    // Assignments with a blank tracker are dropped, but keys are kept exactly as given. " 5 "
    // therefore stays in the record without reaching fixture 5.
    EXPECT_EQ(bridge.assignments(), parse_json(R"({"7": "B", " 5 ": "A"})"));
    // The lookup trims the id and returns the first of the twins, in the record's own form: no
    // name is filled in, and fields the plan does not use, such as "dmx", are still there. An id
    // that finds nothing gives a null pointer.
    ASSERT_NE(bridge.fixture_by_id(" 5 "), nullptr);
    EXPECT_EQ(*bridge.fixture_by_id("5"), parse_json(R"({"fixture_id": "5"})"));
    EXPECT_EQ(bridge.fixture_by_id("7")->at("dmx"), Json(1));
    EXPECT_EQ(bridge.fixture_by_id(""), nullptr);

    // A new place is held back until the commit, so the list still shows the default 0.1;
    // afterwards it shows 0.123456 rounded to 0.1235.
    bridge.setFixtureNodePos("7", 0.123456, 0.5);
    EXPECT_DOUBLE_EQ(bridge.fixtureNodeList()[0].toMap()["x"].toDouble(), 0.1) << "not before the commit";
    bridge.commitPositions();
    EXPECT_DOUBLE_EQ(bridge.fixtureNodeList()[0].toMap()["x"].toDouble(), 0.1235);
}

// A bridge with two fixtures and two trackers whose signals are recorded by name in the order they
// come. The events of the first load are cleared, so a test sees what it caused itself.
struct RecorderRig {
    RecorderRig() {
        recorder.watch(bridge, TopologyBridge::staticMetaObject);
        recorder.watch_model(*bridge.model());
        // Keeps the id of the announced fixture, or "none" when the signal carries an invalid
        // value, so tests can tell an empty announcement from no announcement.
        QObject::connect(&bridge, &TopologyBridge::selectedFixtureChanged, [this](const QVariant& fixture) {
            payloads << (fixture.isValid() ? QString::fromStdString(
                                                 qvariant_cast<Json>(fixture).at("fixture_id").as_string())
                                           : QStringLiteral("none"));
        });
        bridge.set_data(fixtures({"1", "2"}), names({"A", "B"}), Json());
        recorder.events.clear();
    }
    // Hands over the events and leaves the list empty, so the next call returns just what came in
    // between.
    QStringList take() { return std::exchange(recorder.events, {}); }

    TopologyBridge bridge;
    PanelSignalRecorder recorder;
    QStringList payloads;
};

TEST(TopologyBridge, IntakeAndAssignmentSignalsComeInOrder) {
    RecorderRig rig;
    Tester tester(rig.bridge.model(), FATAL);
    rig.bridge.set_data(fixtures({"1", "2"}), names({"A"}), parse_json(R"({"1": "A"})"));
    // A full load resets the model first and ends with viewReset. The load of trackers alone,
    // next, signals the lists first, resets the model last and sends no viewReset.
    EXPECT_EQ(rig.take(), (QStringList{"modelReset", "_fixtureNodeListChanged", "_trackerNodeListChanged",
                                       "_trackerNamesChanged", "_trackerColorListChanged", "viewReset"}));
    rig.bridge.set_trackers_only(names({"B"}));
    EXPECT_EQ(rig.take(), (QStringList{"_fixtureNodeListChanged", "_trackerNodeListChanged",
                                       "_trackerNamesChanged", "_trackerColorListChanged", "modelReset"}));
    // Fixture 1 keeps tracker A although A is no longer among the names.
    EXPECT_EQ(rig.bridge.fixtureNodeList()[0].toMap()["tracker"].toString(), "A") << "assignments stay";

    QSignalSpy assigned(&rig.bridge, &TopologyBridge::assignmentsChanged);
    // Both arguments are trimmed. The row and the lists are signalled before assignmentsChanged,
    // which comes last with the complete new record.
    rig.bridge.assignFixture(" 2 ", " B ");
    EXPECT_EQ(rig.take(), (QStringList{"dataChanged", "_fixtureNodeListChanged", "_trackerNodeListChanged",
                                       "assignmentsChanged"}));
    EXPECT_EQ(qvariant_cast<Json>(assigned.at(0).at(0)), parse_json(R"({"1": "A", "2": "B"})"));
    // An empty tracker name takes the fixture out of the record instead of storing a blank.
    rig.bridge.assignFixture("1", "");
    EXPECT_EQ(qvariant_cast<Json>(assigned.at(1).at(0)), parse_json(R"({"2": "B"})"));
    rig.bridge.assignFixture("  ", "B");
    // The program's own way in replaces all assignments and does not send assignmentsChanged. The
    // list below therefore holds four events from clearing fixture 1, none from the blank id, and
    // four from this call: one dataChanged per row and the two node lists.
    rig.bridge.apply_assignments(parse_json(R"({"1": "B", "": "A", "2": "  "})"));
    EXPECT_EQ(rig.take(), (QStringList{"dataChanged", "_fixtureNodeListChanged", "_trackerNodeListChanged",
                                       "assignmentsChanged", "dataChanged", "dataChanged",
                                       "_fixtureNodeListChanged", "_trackerNodeListChanged"}));
    EXPECT_EQ(assigned.count(), 2);
    EXPECT_EQ(model_rows(*rig.bridge.model()), (QStringList{"1|Spot 1|B", "2|Spot 2|"}));
}

TEST(TopologyBridge, SelectionRowsEmitTheirSignalsInOrder) {
    // One action with the signals, payloads and selection it must leave. The steps run on a single
    // bridge, each starting from the selection the one before it left, so moving or removing one
    // changes what the next must emit.
    struct Step {
        const char* what;
        std::function<void(TopologyBridge&)> run;
        QStringList events;
        QStringList payloads;
        QString fixture, tracker;
    };
    const QString fid = "_selectedFixtureIdChanged";
    const QString tn = "_selectedTrackerNameChanged";
    const QString sel = "selectedFixtureChanged";
    // Picking a fixture announces it even when it is already selected, while picking the same
    // tracker again is silent. Choosing one kind clears the other. An unknown id such as "9" stays
    // selected but is announced as "none". The program's setter signals both names even for a
    // fixture already selected, and its false argument holds back just selectedFixtureChanged.
    // Losing the selected fixture in a new load clears the selection without a selection signal.
    const std::vector<Step> steps{
        {"select fixture",
         [](TopologyBridge& b) { b.selectFixtureId(" 1 "); },
         {fid, tn, sel},
         {"1"},
         "1",
         ""},
        {"same fixture again", [](TopologyBridge& b) { b.selectFixtureId("1"); }, {sel}, {"1"}, "1", ""},
        {"fixture to tracker",
         [](TopologyBridge& b) { b.selectTrackerName("A"); },
         {tn, fid, sel},
         {"none"},
         "",
         "A"},
        {"same tracker", [](TopologyBridge& b) { b.selectTrackerName(" A "); }, {}, {}, "", "A"},
        {"empty fixture id",
         [](TopologyBridge& b) { b.selectFixtureId(""); },
         {fid, tn, sel},
         {"none"},
         "",
         ""},
        {"tracker from none", [](TopologyBridge& b) { b.selectTrackerName("B"); }, {tn}, {}, "", "B"},
        {"empty tracker name", [](TopologyBridge& b) { b.selectTrackerName(""); }, {tn}, {}, "", ""},
        {"empty name, nothing", [](TopologyBridge& b) { b.selectTrackerName(""); }, {}, {}, "", ""},
        {"clear with nothing", [](TopologyBridge& b) { b.clearSelection(); }, {}, {}, "", ""},
        {"unknown fixture",
         [](TopologyBridge& b) { b.selectFixtureId("9"); },
         {fid, tn, sel},
         {"none"},
         "9",
         ""},
        {"clear", [](TopologyBridge& b) { b.clearSelection(); }, {fid, tn, sel}, {"none"}, "", ""},
        {"program side, quiet",
         [](TopologyBridge& b) { b.set_selected_fixture("2", false); },
         {fid, tn},
         {},
         "2",
         ""},
        {"program side",
         [](TopologyBridge& b) { b.set_selected_fixture("2"); },
         {fid, tn, sel},
         {"2"},
         "2",
         ""},
        {"fixture removed",
         [](TopologyBridge& b) { b.set_data(fixtures({"1"}), names({"A"}), Json()); },
         {"modelReset", "_fixtureNodeListChanged", "_trackerNodeListChanged", "_trackerNamesChanged",
          "_trackerColorListChanged", "viewReset"},
         {},
         "",
         ""},
    };
    RecorderRig rig;
    for (const Step& step : steps) {
        // take() empties the events but not the payloads, so these are cleared by hand before the
        // step runs.
        rig.payloads.clear();
        step.run(rig.bridge);
        EXPECT_EQ(rig.take(), step.events) << step.what;
        EXPECT_EQ(rig.payloads, step.payloads) << step.what;
        EXPECT_EQ(rig.bridge.selectedFixtureId(), step.fixture) << step.what;
        EXPECT_EQ(rig.bridge.selectedTrackerName(), step.tracker) << step.what;
    }
}

TEST(TopologyBridge, DragsShowOnlyAfterTheCommitWhichEmitsTheRecordOnce) {
    RecorderRig rig;
    QSignalSpy layout(&rig.bridge, &TopologyBridge::layoutPositionsChanged);
    rig.bridge.setFixtureNodePos("1", 1.2, -0.5);
    rig.bridge.setTrackerNodePos(" A ", 0.5, 0.5);
    rig.bridge.setFixtureNodePos("   ", 0.5, 0.5);
    rig.bridge.setFixtureNodePos("ghost", 0.5, 0.5);
    // Four moves and no signal so far: the accepted ones wait for the commit, and the blank and
    // unknown ids leave no trace in the record below.
    EXPECT_TRUE(rig.take().isEmpty());
    rig.bridge.commitPositions();
    EXPECT_EQ(rig.take(),
              (QStringList{"_fixtureNodeListChanged", "_trackerNodeListChanged", "layoutPositionsChanged"}));
    ASSERT_EQ(layout.count(), 1);
    // The payload is the whole plan and not just what moved. Fixture 1 is clamped from (1.2, -0.5)
    // to [0.98, 0.02], while fixture 2 and tracker B appear at their default places.
    EXPECT_EQ(
        core::dump_json(qvariant_cast<Json>(layout.at(0).at(0))),
        R"({"fixtures": {"1": [0.98, 0.02], "2": [0.9, 0.64]}, "trackers": {"A": [0.5, 0.5], "B": [0.9, 0.36]}})");
}

TEST(QmlHomeTopologyHost, ForwardsAndPassesTheValueSignalsOn) {
    QmlHomeTopologyHost host;
    PanelSignalRecorder recorder;
    // Watches the signals declared by the link interface, which are the ones the rest of the
    // program would connect to.
    recorder.watch(host, tracking::HomeTopologyLink::staticMetaObject);
    host.set_data(fixtures({"1", "2"}), {"A", "B"}, parse_json(R"({"2": "B"})"));
    host.set_trackers_only({"A", "B", "C"});
    host.set_tracker_colors(std::vector<std::pair<QString, std::array<int, 3>>>{{"A", {1, 2, 3}}});
    host.apply_assignments(parse_json(R"({"1": "A"})"));
    // A record with just one section is accepted; C takes its place from it, as the last lines
    // confirm.
    host.set_layout_positions(parse_json(R"({"trackers": {"C": [0.5, 0.5]}})"));
    host.set_selected_fixture("1", false);
    // Everything up to here came from the program's side, and none of it is echoed back. The false
    // argument is needed for the selection, which by default does announce itself.
    EXPECT_TRUE(recorder.events.isEmpty());

    QSignalSpy assigned(&host, &QmlHomeTopologyHost::assignments_changed);
    host.bridge()->assignFixture("2", "C");
    ASSERT_EQ(assigned.count(), 1);
    EXPECT_EQ(qvariant_cast<Json>(assigned.at(0).at(0)), host.assignments());
    // Fixture 2 no longer has B, because apply_assignments replaced the first record as a whole; C
    // is what the bridge has just added.
    EXPECT_EQ(host.assignments(), parse_json(R"({"1": "A", "2": "C"})"));

    QSignalSpy selected(&host, &QmlHomeTopologyHost::selected_fixture_changed);
    host.set_selected_fixture("2");
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(qvariant_cast<Json>(selected.at(0).at(0)), host.fixture_by_id("2"));
    // Where the bridge answers an unknown id with a null pointer, the host gives a null value.
    EXPECT_TRUE(host.fixture_by_id("9").is_null());
    // No node was moved since the positions were set, yet the commit still sends the layout
    // signal.
    host.bridge()->commitPositions();
    EXPECT_EQ(recorder.events,
              (QStringList{"assignments_changed", "selected_fixture_changed", "layout_positions_changed"}));
    EXPECT_EQ(host.layout_positions().at("trackers").at("C"), parse_json("[0.5, 0.5]"));
    EXPECT_EQ(host.bridge()->trackerColorList()[0].toMap()["b"].toInt(), 3);
}

}  // namespace
}  // namespace spotwright::test
