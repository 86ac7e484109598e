// The home presets list: its model, the bridge's commands, dialogs and signal orders, the host, and
// the list on a real home page (duplicate names kept apart by id).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include "core/json.h"
#include "support/home_test_support.h"
#include "support/qml_page.h"
#include "support/quick_window_support.h"
#include "ui/qml_shell/bridge/home_panels/home_presets_bridge.h"
#include "ui/qml_shell/models/home_presets_model.h"
#include "ui/qml_shell/pages/home_presets_host.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::test::home {
namespace {

using core::parse_json;
using ui::qml_shell::HomePresetsBridge;
using ui::qml_shell::HomePresetsModel;
using ui::qml_shell::QmlHomePresetsHost;

// Reads the rows through the model's own accessor, so the result shows row order as well as
// content.
QStringList row_names(const HomePresetsModel& model) {
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row) out << model.name_at(row);
    return out;
}

// Ids and names differ on purpose: after a move or rename, the expected values show whether a
// signal carried the id, the name or the position.
Json abc() {
    return parse_json(R"([{"preset_id": "1", "name": "A"}, {"preset_id": "2", "name": "B"},
                          {"preset_id": "3", "name": "C"}])");
}

// Every signal of the bridge as one line, in emission order.
struct BridgeLog {
    // The lambdas capture `this` and the connections have no receiver object to end them, so a log
    // must stay where it was built and the bridge must not emit once it is gone. Tests create it
    // after loading the bridge, which keeps the first load out of the log.
    explicit BridgeLog(HomePresetsBridge& bridge) {
        using B = HomePresetsBridge;
        QObject::connect(&bridge, &B::snapshotRequested, [this](const QString& n) { add("snapshot " + n); });
        QObject::connect(&bridge, &B::presetApplied,
                         [this](const QString& n, const QString& id) { add("applied " + n + " " + id); });
        QObject::connect(&bridge, &B::presetUpdateRequested,
                         [this](const QString& n, const QString& id) { add("update " + n + " " + id); });
        QObject::connect(&bridge, &B::presetRenamed,
                         [this](const QString& o, const QString& n, const QString& id) {
                             add("renamed " + o + " -> " + n + " " + id);
                         });
        QObject::connect(&bridge, &B::presetDeleted,
                         [this](const QString& n, const QString& id) { add("deleted " + n + " " + id); });
        QObject::connect(&bridge, &B::presetOrderChanged,
                         [this](const QStringList& ids) { add("order " + ids.join(",")); });
        QObject::connect(&bridge, &B::presetNumbersChanged, [this](const Json& numbers) {
            add("numbers " + QString::fromStdString(core::dump_json(numbers)));
        });
        // Neither change signal is logged with a value, so a test checks the draft or the
        // selection through the bridge's getter.
        QObject::connect(&bridge, &B::_nameChanged, [this] { add("draft"); });
        QObject::connect(&bridge, &B::_selectedNameChanged, [this] { add("selected"); });
        QObject::connect(&bridge, &B::alertRequested,
                         [this](const QString& t, const QString& b, const QString& s) {
                             add("alert " + t + " / " + b + " / " + s);
                         });
        QObject::connect(&bridge, &B::confirmRequested,
                         [this](const QString& t, const QString& b, const QString& label, const QString& s) {
                             add("confirm " + t + " / " + b + " / " + label + " / " + s);
                         });
        QObject::connect(&bridge, &B::inputRequested,
                         [this](const QString& t, const QString& l, const QString& p, const QString& v) {
                             add("input " + t + " / " + l + " / " + p + " / " + v);
                         });
    }
    void add(const QString& line) { lines.push_back(line.toStdString()); }
    // Returns the lines and leaves the log empty, so each check covers what was emitted since the
    // one before.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
    std::vector<std::string> lines;
};

TEST(HomePresetsModel, LoadsTrimmedRowsUniqueById) {
    HomePresetsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &HomePresetsModel::modelReset);
    // Ids are trimmed but keep their case: " a " repeats "a" and is dropped, while "A" is a row of
    // its own. The blank-named "b" is dropped without claiming its id, so the later "b" gets in.
    // The 7 and the entry without an id are skipped, numbers become text, and "intro" may stand
    // beside "Intro" because loading compares ids, not names.
    model.load_items(parse_json(R"([
        {"preset_id": "a", "name": " Intro "}, 7, {"preset_id": " a ", "name": "blank-differing id"},
        {"preset_id": "A", "name": "case-differing id"}, {"preset_id": "b", "name": "   "},
        {"preset_id": "b", "name": "named later"}, {"preset_id": "c", "name": "intro"},
        {"name": "no id"}, {"preset_id": 5, "name": 6}])"));
    EXPECT_EQ(row_names(model), (QStringList{"Intro", "case-differing id", "named later", "intro", "6"}));
    EXPECT_EQ(model.ordered_ids(), (QStringList{"a", "A", "b", "c", "5"}));
    EXPECT_EQ(model.data(model.index(0, 0), HomePresetsModel::PresetIdRole).toString(), "a");
    EXPECT_FALSE(model.data(model.index(0, 0)).isValid()) << "display role";
    // The roles start at Qt::UserRole + 1, which is 257. QML delegates reach the data by these
    // names, so changing a name breaks its bindings.
    EXPECT_EQ(model.roleNames(), (QHash<int, QByteArray>{{257, "presetId"}, {258, "name"}}));

    model.load_items(Json());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(resets.count(), 2) << "every load resets, also an empty one";
}

TEST(HomePresetsModel, MovesRenamesAndRemovesOneRow) {
    struct Move {
        int src, dst, qt_destination;
        QStringList after;
    };
    // Qt gives a move's destination as the row before which the moved one is inserted, counted
    // before the move. Moving down therefore reports dst + 1 (0 to 2 gives 3), while moving up
    // reports dst itself (2 to 0 gives 0). The model's own `dst` is the final row.
    const Move MOVES[] = {{0, 2, 3, {"B", "C", "A"}}, {2, 0, 0, {"C", "A", "B"}}, {0, 1, 2, {"B", "A", "C"}}};
    for (const Move& m : MOVES) {
        HomePresetsModel model;
        model.load_items(abc());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QSignalSpy moved(&model, &HomePresetsModel::rowsAboutToBeMoved);
        EXPECT_TRUE(model.moveRow(m.src, m.dst));
        ASSERT_EQ(moved.count(), 1);
        // Argument 4 of rowsAboutToBeMoved is the destination row, after the source parent, first
        // row, last row and destination parent.
        EXPECT_EQ(moved.at(0).at(4).toInt(), m.qt_destination) << m.src << " -> " << m.dst;
        EXPECT_EQ(row_names(model), m.after);
    }

    HomePresetsModel model;
    model.load_items(abc());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A move onto itself, from a negative row or to a row past the end is refused. Qt does not
    // accept a move of a row onto its own place, so the model has to catch that case before it
    // announces anything.
    for (const auto& [src, dst] : std::vector<std::pair<int, int>>{{1, 1}, {-1, 0}, {0, 3}})
        EXPECT_FALSE(model.moveRow(src, dst));

    // Names are compared trimmed and without regard to case. The second argument is a row to leave
    // out, so "b" is not found when row 1, which holds B, is excluded; -1 excludes none. A blank
    // name never counts as present.
    EXPECT_TRUE(model.contains_name(" b "));
    EXPECT_FALSE(model.contains_name("b", 1));
    EXPECT_TRUE(model.contains_name("b", -1));
    EXPECT_FALSE(model.contains_name("  "));
    // The result pairs success with the old name. A refusal returns an empty name, whether the
    // cause is a clash with another row or a row out of range.
    EXPECT_EQ(model.rename_preset(0, "c"), std::make_pair(false, QString()))
        << "another row's name in other case";
    EXPECT_EQ(model.rename_preset(-1, "X"), std::make_pair(false, QString()));
    EXPECT_EQ(model.rename_preset(3, "X"), std::make_pair(false, QString()));
    QSignalSpy changed(&model, &HomePresetsModel::dataChanged);
    // The row being renamed is left out of the clash check, so A may become "a". The new name is
    // stored trimmed.
    EXPECT_EQ(model.rename_preset(0, " a "), std::make_pair(true, QString("A")))
        << "its own name in other case";
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(qvariant_cast<QList<int>>(changed.at(0).at(2)), QList<int>{HomePresetsModel::NameRole});

    // Removal returns the id and name of the row that went, since the caller can't look them up
    // afterwards. Row 3 is past the end, so both come back empty and the list is unchanged.
    EXPECT_EQ(model.remove_preset(3), std::make_pair(QString(), QString()));
    EXPECT_EQ(model.remove_preset(1), std::make_pair(QString("2"), QString("B")));
    EXPECT_EQ(row_names(model), (QStringList{"a", "C"}));
}

TEST(HomePresetsBridge, AddPresetTrimsRefusesDuplicatesAndClearsTheDraftFirst) {
    HomePresetsBridge bridge;
    bridge.load_data(parse_json(R"([{"preset_id": "1", "name": "Chorus"}])"));
    BridgeLog log(bridge);

    // A blank draft is refused without an alert, a duplicate with one. Both refusals leave the
    // draft as typed, so the user can correct it.
    bridge.setDraftName("   ");
    EXPECT_FALSE(bridge.addPreset());
    EXPECT_EQ(bridge.draftName(), "   ");
    bridge.setDraftName("chorus");
    EXPECT_FALSE(bridge.addPreset());
    EXPECT_EQ(bridge.draftName(), "chorus");
    bridge.setDraftName(" Verse 1 ");
    EXPECT_TRUE(bridge.addPreset());
    EXPECT_EQ(bridge.draftName(), "");
    // The first two lines are the drafts being set, then comes the alert for "chorus". The last
    // two "draft" lines are " Verse 1 " being set and then cleared, and the clearing comes before
    // the snapshot request, so whoever handles that request already sees an empty field.
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"draft", "draft",
                                        "alert Duplicate Preset / Preset name must be unique. / warning",
                                        "draft", "draft", "snapshot Verse 1"}));
    EXPECT_EQ(bridge.rowForName("Verse 1"), -1) << "the row comes with the page's reload";
    // The lookup trims its argument but respects case, unlike the duplicate check, which refused
    // "chorus" above.
    EXPECT_EQ(bridge.rowForName(" Chorus "), 0);
    EXPECT_EQ(bridge.rowForName("chorus"), -1);

    // The selection is stored trimmed, so the second call changes nothing and the log holds a
    // single "selected". The name need not belong to a row: the list has just Chorus.
    bridge.setSelectedName(" A ");
    bridge.setSelectedName("A");
    EXPECT_EQ(bridge.selectedName(), "A");
    // Row 5 does not exist and is ignored without a signal, so the log goes straight on to row 0.
    bridge.applyPresetRow(5);
    bridge.applyPresetRow(0);
    bridge.updatePreset(0);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"selected", "applied Chorus 1", "update Chorus 1"}));
}

TEST(HomePresetsBridge, MoveRenameAndDeleteEmitInOrder) {
    HomePresetsBridge bridge;
    bridge.load_data(abc());
    BridgeLog log(bridge);

    // Moving A from row 0 to row 2 gives B, C, A. The order goes out as ids (2,3,1) and the
    // numbers as positions counted from 1. The move of row 1 onto itself emits nothing.
    bridge.movePresetRow(0, 2);
    bridge.movePresetRow(1, 1);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"order 2,3,1", R"(numbers {"B": 1, "C": 2, "A": 3})"}));

    // The rows are now B, C, A. " B " trims to the name row 0 already has, so it is refused
    // without an alert, as is row 7, which does not exist. "c" clashes with C and brings the one
    // alert. "b" is a real change of case and goes through.
    EXPECT_FALSE(bridge.renamePresetTo(0, " B "));
    EXPECT_FALSE(bridge.renamePresetTo(0, "c"));
    EXPECT_FALSE(bridge.renamePresetTo(7, "X"));
    EXPECT_TRUE(bridge.renamePresetTo(0, "b"));
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"alert Duplicate Preset / Preset name must be unique. / warning",
                                        "renamed B -> b 2", R"(numbers {"b": 1, "C": 2, "A": 3})"}));

    // The question alone removes nothing. On acceptance the deletion is reported first, then the
    // order and the numbers of the rows that remain.
    bridge.deletePreset(1);
    bridge.handleConfirmAccepted();
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"confirm Delete Preset / Delete preset 'C'? / Delete / danger",
                                        "deleted C 3", "order 2,1", R"(numbers {"b": 1, "A": 2})"}));
}

TEST(HomePresetsBridge, DeleteRowsCleansTheListAndAsksOnce) {
    HomePresetsBridge bridge;
    bridge.load_data(parse_json(R"([{"preset_id": "p0", "name": "Zero"}, {"preset_id": "p1", "name": "One"},
        {"preset_id": "p2", "name": "Two"}, {"preset_id": "p3", "name": "Three"}, {"preset_id": "p4", "name": "Four"}])"));
    BridgeLog log(bridge);

    // Duplicates and rows out of range are dropped, which leaves 3 and 1, so the question says 2
    // presets. The rows then go from the highest down, Three before One, and the order and numbers
    // are sent once, after both.
    bridge.deletePresetRows({3, 1, 3, -2, 10});
    EXPECT_EQ(log.take(),
              std::vector<std::string>{"confirm Delete Presets / Delete 2 presets? / Delete / danger"});
    bridge.handleConfirmAccepted();
    EXPECT_EQ(log.take(), (std::vector<std::string>{"deleted Three p3", "deleted One p1", "order p0,p2,p4",
                                                    R"(numbers {"Zero": 1, "Two": 2, "Four": 3})"}));

    // Zero, Two and Four remain. 2.7 is cut to 2, which is Four (rounding to 3 would leave the
    // list), and 8 is dropped. With one row left, the question is the singular one that names the
    // preset.
    bridge.deletePresetRows({2.7, 8});
    EXPECT_EQ(log.take(),
              std::vector<std::string>{"confirm Delete Preset / Delete preset 'Four'? / Delete / danger"});
    // Rejecting discards the pending deletion, so the acceptance that follows finds nothing to
    // run.
    bridge.handleConfirmRejected();
    bridge.handleConfirmAccepted();
    // With three rows left, 3 and 9 are out of range. One entry that is not a number refuses the
    // whole list: {0, "x"} asks nothing, although row 0 exists.
    for (const QVariantList& nothing : {QVariantList{}, QVariantList{-1, -5}, QVariantList{3, 9},
                                        QVariantList{0, QString("x")}, QVariantList{QVariantMap{}}}) {
        bridge.deletePresetRows(nothing);
    }
    EXPECT_TRUE(log.take().empty()) << "no dialog, nothing removed";
    EXPECT_EQ(bridge.model()->rowCount(), 3);
}

// The answer acts on the preset it asked about: after a reload that moved it, after a reload
// without it.
TEST(HomePresetsBridge, AnAnswerActsOnThePresetItAskedAbout) {
    HomePresetsBridge bridge;
    bridge.load_data(abc());
    BridgeLog log(bridge);

    // The question is about B, in row 1. The reload puts A in that row, so a deletion by
    // remembered row would remove the wrong preset.
    bridge.deletePreset(1);
    bridge.load_data(parse_json(R"([{"preset_id": "2", "name": "B"}, {"preset_id": "1", "name": "A"},
                                    {"preset_id": "3", "name": "C"}])"));
    bridge.handleConfirmAccepted();
    EXPECT_EQ(row_names(*bridge.model()), (QStringList{"A", "C"}));

    // The question covers A and C, and the reload drops A. The answer removes what is left of the
    // two, and New survives although it now stands in row 1, one of the rows asked about.
    bridge.deletePresetRows({0, 1});
    bridge.load_data(parse_json(R"([{"preset_id": "3", "name": "C"}, {"preset_id": "9", "name": "New"}])"));
    bridge.handleConfirmAccepted();
    EXPECT_EQ(row_names(*bridge.model()), (QStringList{"New"})) << "only C was still there";

    // New moves from row 0 to row 1 while the input is open, and the rename follows it there by
    // its id.
    bridge.renamePreset(0);
    bridge.load_data(
        parse_json(R"([{"preset_id": "8", "name": "Other"}, {"preset_id": "9", "name": "New"}])"));
    bridge.handleInputConfirmed("  Renamed ");
    EXPECT_EQ(row_names(*bridge.model()), (QStringList{"Other", "Renamed"}));
    // Here the preset asked about, Other, is gone. The answer does nothing, and Renamed, now in
    // row 0, keeps its name.
    bridge.renamePreset(0);
    bridge.load_data(parse_json(R"([{"preset_id": "9", "name": "Renamed"}])"));
    bridge.handleInputConfirmed("Gone");
    EXPECT_EQ(row_names(*bridge.model()), (QStringList{"Renamed"}));

    const std::vector<std::string> lines = log.take();
    // The reloads add no lines of their own: order and numbers follow a user's change, not a load.
    // The last field of each input line is the current name, offered as the starting value, and
    // the final question has no line after it because its answer found no preset.
    const std::vector<std::string> expected{"confirm Delete Preset / Delete preset 'B'? / Delete / danger",
                                            "deleted B 2",
                                            "order 1,3",
                                            R"(numbers {"A": 1, "C": 2})",
                                            "confirm Delete Presets / Delete 2 presets? / Delete / danger",
                                            "deleted C 3",
                                            "order 9",
                                            R"(numbers {"New": 1})",
                                            "input Rename Preset / Preset name /  / New",
                                            "renamed New -> Renamed 9",
                                            R"(numbers {"Other": 1, "Renamed": 2})",
                                            "input Rename Preset / Preset name /  / Other"};
    EXPECT_EQ(lines, expected);
}

TEST(HomePresetsBridge, DialogAnswersRunOnlyTheirOwnCallbackOnce) {
    HomePresetsBridge bridge;
    bridge.load_data(abc());
    BridgeLog log(bridge);
    // With no question open, each of these answers is ignored.
    bridge.handleConfirmAccepted();
    bridge.handleInputConfirmed("x");
    bridge.handleInputRejected();
    bridge.deletePreset(0);
    bridge.deletePreset(2);  // replaces the first question
    // The rename waits beside the open deletion, since the confirm and input dialogs each keep
    // their own pending action. The first acceptance deletes C and uses up its action, the second
    // finds none, and the rename of B still runs when its answer comes.
    bridge.renamePreset(1);
    bridge.handleConfirmAccepted();
    bridge.handleConfirmAccepted();
    EXPECT_EQ(row_names(*bridge.model()), (QStringList{"A", "B"})) << "only the second question's preset";
    bridge.handleInputConfirmed(" Bee ");
    EXPECT_EQ(row_names(*bridge.model()), (QStringList{"A", "Bee"})) << "the input stayed pending";
}

TEST(QmlHomePresetsHost, ReEmitsAndReadsTheReloadedListInsideTheSignals) {
    QmlHomePresetsHost host;
    host.set_presets(
        parse_json(R"([{"preset_id": "1", "name": "A", "mapping": {}}, 3, {"preset_id": "2", "name": "B"},
                                    {"preset_id": "3", "name": "C"}])"));
    // The entry 3 is not an object and is skipped without using up a number, so B is 2 and C is 3.
    EXPECT_EQ(host.get_numbers(),
              (std::vector<std::pair<QString, std::int64_t>>{{"A", 1}, {"B", 2}, {"C", 3}}));
    // A value that is not a list is refused before any row changes.
    EXPECT_THROW(host.set_presets(Json(5)), std::invalid_argument);
    EXPECT_EQ(host.bridge()->model()->rowCount(), 3) << "a refused load keeps the rows";

    std::vector<std::string> seen;
    // The handler reloads in the opposite order, C before A. The order and numbers must be read
    // from the model after this signal returns: values worked out beforehand would give "order
    // 1,3" and overwrite the reloaded order.
    QObject::connect(&host, &QmlHomePresetsHost::preset_deleted, [&](const QString& name, const QString& id) {
        seen.push_back("deleted " + name.toStdString() + " " + id.toStdString());
        // The runtime reloads from its records inside the signal.
        host.set_presets(parse_json(R"([{"preset_id": "3", "name": "C"}, {"preset_id": "1", "name": "A"}])"));
    });
    QObject::connect(&host, &QmlHomePresetsHost::preset_order_changed,
                     [&](const QStringList& ids) { seen.push_back("order " + ids.join(",").toStdString()); });
    QObject::connect(&host, &QmlHomePresetsHost::preset_numbers_changed,
                     [&](const Json& numbers) { seen.push_back("numbers " + core::dump_json(numbers)); });
    host.bridge()->deletePreset(1);
    host.bridge()->handleConfirmAccepted();
    EXPECT_EQ(seen, (std::vector<std::string>{"deleted B 2", "order 3,1", R"(numbers {"C": 1, "A": 2})"}));

    QSignalSpy alerts(host.bridge(), &HomePresetsBridge::alertRequested);
    host.show_duplicate_preset_warning();
    EXPECT_EQ(alerts.count(), 1);
    QSignalSpy selected(host.bridge(), &HomePresetsBridge::_selectedNameChanged);
    // " C " and "C" are the same selection once trimmed, and the null string clears it: two
    // changes from three calls.
    host.select_preset(" C ");
    host.select_preset("C");
    host.select_preset(QString());
    EXPECT_EQ(selected.count(), 2);
}

// The real list on a real page: two presets named alike stay apart by id.
class RealPresetsHosts : public FakeHosts {
public:
    HomePresetsLink* make_presets_panel(QObject* parent) override {
        made.emplace_back("presets");
        host = new QmlHomePresetsHost(parent);
        return host;
    }
    // The page's parent object may delete the host, and the pointer then reads null. It is set
    // when the page asks for the panel, so it is valid once the HomeRig is built.
    QPointer<QmlHomePresetsHost> host;
};

TEST(HomePresetsOnThePage, DuplicateNamesAreDeletedAndRecalledById) {
    auto hosts = std::make_shared<RealPresetsHosts>();
    HomeRig rig(hosts);
    // The records are written straight into the page's state, which does not tell the panel, so
    // the host is given the same list by hand. The mappings T1 and T2 show which of the two A
    // presets was recalled.
    rig.p().presets() = parse_json(R"([{"preset_id": "p1", "name": "A", "mapping": {"1": "T1"}},
                                        {"preset_id": "p2", "name": "A", "mapping": {"1": "T2"}},
                                        {"preset_id": "p3", "name": "B", "mapping": {}}])");
    hosts->host->set_presets(rig.p().presets());
    HomePresetsBridge& bridge = *hosts->host->bridge();

    bridge.applyPresetRow(1);
    EXPECT_EQ(rig.topology().assignments(), parse_json(R"({"1": "T2"})")) << "the second A's mapping";
    EXPECT_EQ(bridge.recalledPresetId(), "p2") << "the list marks the preset recalled last";
    // A mapping's recall is marked the same way.
    ASSERT_TRUE(rig.page->apply_external_mapping_target(
        parse_json(R"({"type": "preset", "preset_id": "p3"})"), 127, true));
    EXPECT_EQ(bridge.recalledPresetId(), "p3");
    bridge.applyPresetRow(1);
    EXPECT_EQ(bridge.recalledPresetId(), "p2");

    // Row 1 is p2, the second A. Deleting by name could take p1 instead, so the checks below look
    // at the ids that remain, and at B, which moves up from number 3 to 2.
    bridge.deletePreset(1);
    bridge.handleConfirmAccepted();
    EXPECT_EQ(bridge.recalledPresetId(), "") << "a deleted preset is no longer marked";
    ASSERT_EQ(rig.p().presets().as_array().size(), 2u);
    EXPECT_EQ(rig.p().presets().at(0).at("preset_id"), Json("p1"));
    EXPECT_EQ(rig.p().presets().at(1).at("number"), Json(2));
    EXPECT_EQ(row_names(*bridge.model()), (QStringList{"A", "B"}));

    bridge.setDraftName("Finale");
    // With a page listening, the snapshot request is handled inside this call: the page stores the
    // preset and reloads the list, so the row is there on return. On a bridge alone no row
    // appears.
    EXPECT_TRUE(bridge.addPreset());
    ASSERT_EQ(bridge.model()->rowCount(), 3);
    EXPECT_EQ(bridge.model()->name_at(2), "Finale");
    EXPECT_EQ(rig.p().presets().at(2).at("name"), Json("Finale"));
    EXPECT_EQ(rig.p().presets().at(2).at("number"), Json(3));
}

// The state the list's row shows beside its name ("" for none).
QString row_state(QQuickItem* list, int row) {
    QQuickItem* delegate = nullptr;
    // The list is called through the meta-object because Qt keeps the C++ class of ListView
    // private. A row without a delegate gives null, which leads to the same "" as a mark that is
    // not visible.
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, row));
    QQuickItem* mark = delegate ? test::quick::find_visual_item(delegate, u"stateText"_qs) : nullptr;
    return mark && mark->isVisible() ? mark->property("text").toString() : QString();
}

// The panel from its QML file on the real page: Store at the keyboard adds a row numbered after
// the last, Enter on a row recalls it, Delete asks through the bridge.
TEST(HomePresetsPanel, StoreRecallAndDeleteFromTheKeyboard) {
    auto hosts = std::make_shared<RealPresetsHosts>();
    HomeRig rig(hosts);
    // The name contains markup characters so that the checks below can show it arrives unchanged
    // in the selection and in the delete question.
    rig.p().presets() = parse_json(R"([{"preset_id": "p1", "name": "Intro <b>", "mapping": {"1": "T1"}}])");
    hosts->host->set_presets(rig.p().presets());
    HomePresetsBridge& bridge = *hosts->host->bridge();

    QmlPage page;
    QQuickView& view = page.view;
    // The bridge is published before the file is loaded, so the panel's bindings find it when they
    // are first evaluated.
    page.publish(u"homePresetsBridge"_qs, &bridge);
    ASSERT_NO_FATAL_FAILURE(page.load(u"spotwright/home/HomePresetsPanel.qml"_qs, QSize(320, 420)));

    ASSERT_NO_FATAL_FAILURE(page.focus(u"presetNameField"_qs));
    page.type(u"Finale"_qs);
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(rig.p().presets().as_array().size(), 2u);
    EXPECT_EQ(rig.p().presets().at(1).at("name"), Json("Finale"));
    EXPECT_EQ(rig.p().presets().at(1).at("number"), Json(2));
    EXPECT_EQ(bridge.draftName(), "");

    QQuickItem* list = page.item(u"presetList"_qs);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("count").toInt(), 2);
    // Changing the current row is enough to select its preset in the bridge. The focus is set so
    // that the Return and Delete keys below reach the list, not the name field.
    list->setProperty("currentIndex", 0);
    list->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_EQ(bridge.selectedName(), "Intro <b>");
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(rig.topology().assignments(), parse_json(R"({"1": "T1"})"));
    // The recalled row says so; the other does not.
    test::quick::settle(&view);
    const auto state_of = [&](int row) { return row_state(list, row); };
    EXPECT_EQ(state_of(0), u"\u25b6 Recalled"_qs);
    EXPECT_EQ(state_of(1), QString());

    QSignalSpy confirms(&bridge, &HomePresetsBridge::confirmRequested);
    // The key press only asks. The panel is loaded without the program's dialogs, so the test
    // reads the question from the signal and answers it on the bridge itself.
    QTest::keyClick(&view, Qt::Key_Delete);
    ASSERT_EQ(confirms.count(), 1);
    EXPECT_EQ(confirms.at(0).at(1).toString(), "Delete preset 'Intro <b>'?");
    bridge.handleConfirmAccepted();
    EXPECT_EQ(list->property("count").toInt(), 1);
    EXPECT_EQ(rig.p().presets().at(0).at("name"), Json("Finale"));
}

// Another show opened over one whose "Drum solo" was recalled: its own presets of the same ids and
// names show none recalled and none picked; the same show loaded again keeps its mark.
TEST(HomePresetsPanel, AnotherShowKeepsNothingOfTheRecallBefore) {
    auto hosts = std::make_shared<RealPresetsHosts>();
    HomeRig rig(hosts);
    // The same tracking section is used for all three loads, so ids, names and mappings can't tell
    // the shows apart. Only the load argument does.
    const Json tracking = parse_json(R"({"trackers": ["T1"], "presets": [
        {"preset_id": "p1", "name": "Drum solo", "mapping": {"1": "T1"}},
        {"preset_id": "p2", "name": "Ballad", "mapping": {}}]})");
    const Json patch = parse_json(R"({"fixtures": [{"fixture_id": "1", "fixture_type_id": "spot",
        "mode_name": "Default", "patch_universe": 1, "patch_channel": 1}]})");
    rig.page->set_project_sections(patch, tracking);
    HomePresetsBridge& bridge = *hosts->host->bridge();

    QmlPage page;
    QQuickView& view = page.view;
    page.publish(u"homePresetsBridge"_qs, &bridge);
    ASSERT_NO_FATAL_FAILURE(page.load(u"spotwright/home/HomePresetsPanel.qml"_qs, QSize(320, 420)));
    QQuickItem* list = page.item(u"presetList"_qs);
    ASSERT_NE(list, nullptr);
    list->setProperty("currentIndex", 0);
    list->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&view, Qt::Key_Return);
    test::quick::settle(&view);
    const auto state_of = [&](int row) { return row_state(list, row); };
    ASSERT_EQ(state_of(0), u"\u25b6 Recalled"_qs);

    // Without the last argument the load does not count as another project, so the recall mark and
    // the selection survive the reload.
    rig.page->set_project_sections(patch, tracking);  // the same show again
    test::quick::settle(&view);
    EXPECT_EQ(state_of(0), u"\u25b6 Recalled"_qs);
    EXPECT_EQ(bridge.selectedName(), u"Drum solo"_qs);

    rig.page->set_project_sections(patch, tracking, Json(), Json(), tracking::ProjectLoad::OtherProject);
    test::quick::settle(&view);
    EXPECT_EQ(state_of(0), QString()) << "the closed show's recall is marked in the other";
    EXPECT_EQ(bridge.recalledPresetId(), QString());
    EXPECT_EQ(bridge.selectedName(), QString());
    // Clearing the bridge's selection would not be enough: if the list kept its current row,
    // Return would recall that row's preset in the new show. The key press below checks exactly
    // this.
    EXPECT_EQ(list->property("currentIndex").toInt(), -1) << "a row of the other show is picked";
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(bridge.recalledPresetId(), QString()) << "Enter recalled a preset nobody picked";
}

}  // namespace
}  // namespace spotwright::test::home
