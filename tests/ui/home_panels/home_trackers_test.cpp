// The home tracker list: its model (loading, moves, bounds), the bridge's commands and dialog
// flows with their signal order, answers that follow their tracker by name, and the host.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "core/json.h"
#include "panel_signal_recorder.h"
#include "ui/qml_shell/bridge/home_panels/home_trackers_bridge.h"
#include "ui/qml_shell/models/home_trackers_model.h"
#include "ui/qml_shell/pages/home_trackers_host.h"

namespace spotwright::test {
namespace {

using core::Json;
using core::parse_json;
using tracking::canvas::Rgb;
using ui::qml_shell::HomeTrackersBridge;
using ui::qml_shell::HomeTrackersModel;
using ui::qml_shell::QmlHomeTrackersHost;

using Tester = QAbstractItemModelTester;
// In this mode the tester reports a broken model contract through qFatal, which ends the process.
// A test therefore checks its row signals just by keeping a Tester alive, with no assertion of its
// own.
constexpr auto FATAL = QAbstractItemModelTester::FailureReportingMode::Fatal;

// Keeps order, blanks, case and repeats as given, since cleaning the list is left to the model
// under test.
Json names_of(std::initializer_list<const char*> names) {
    core::JsonArray out;
    for (const char* name : names) out.emplace_back(name);
    return out;
}

// One row as a view would read it, so an expected list can be written as plain values.
struct Shown {
    QString name;
    Rgb rgb;
    bool visible;
};

// Reads through rowCount, index and data with the roles, the way a delegate does, so a role wired
// to the wrong value shows up as well as a wrongly stored one.
std::vector<Shown> rows_of(const HomeTrackersModel& model) {
    std::vector<Shown> out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i, 0);
        out.push_back({model.data(at, HomeTrackersModel::NameRole).toString(),
                       {model.data(at, HomeTrackersModel::RedRole).toInt(),
                        model.data(at, HomeTrackersModel::GreenRole).toInt(),
                        model.data(at, HomeTrackersModel::BlueRole).toInt()},
                       model.data(at, HomeTrackersModel::VisibleRole).toBool()});
    }
    return out;
}

// Nine entries become six rows: " Alpha " is trimmed, "alpha" repeats it when case is ignored, the
// two blanks go, and the number 7 becomes the name "7". Colours and visibility are then looked up
// by the exact name kept, so the entries under "alpha" (black, hidden) do not reach Alpha.
TEST(HomeTrackersModel, LoadTrimsDropsRepeatsAndReadsColoursAndVisibility) {
    HomeTrackersModel model;
    Tester tester(&model, FATAL);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.load_items(parse_json(R"([" Alpha ", "alpha", "", "   ", "Beta", "Gamma", "Delta", "Eps", 7])"),
                     parse_json(R"({"Alpha": [300, -5, 12.9], "Beta": [1, 2], "Gamma": [1, null, 3],
                                    "Delta": [1, 2, 3, 4], "Eps": ["4", "x", 6], "7": [9, 9, 9],
                                    "alpha": [0, 0, 0]})"),
                     parse_json(R"({"Beta": null, "Gamma": 0, "Delta": "yes", "alpha": false})"));
    // The whole list is replaced under one reset and not row by row.
    ASSERT_EQ(reset.count(), 1);
    // Alpha is grey for 300 and -5, Beta for having two components, Gamma for its null and Eps for
    // "x". Delta has one component too many and keeps the first three. For visibility, null and
    // "yes" read as shown, while 0 hides Gamma.
    const std::vector<Shown> rows = rows_of(model);
    // Colours and visibility by the tracking section's rules: components within 0..255, true or
    // false; what they cannot take reads as grey and shown.
    const std::vector<Shown> expected{{"Alpha", {200, 200, 200}, true},  {"Beta", {200, 200, 200}, true},
                                      {"Gamma", {200, 200, 200}, false}, {"Delta", {1, 2, 3}, true},
                                      {"Eps", {200, 200, 200}, true},    {"7", {9, 9, 9}, true}};
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].rgb, expected[i].rgb) << rows[i].name.toStdString();
        EXPECT_EQ(rows[i].visible, expected[i].visible) << rows[i].name.toStdString();
    }
    // A bad colour component leaves the list replaced, never the previous project's rows.
    model.load_items(names_of({"Solo"}), parse_json(R"({"Solo": [NaN, 1, 2]})"), Json());
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(rows_of(model)[0].rgb, (Rgb{200, 200, 200}));
    model.load_items(Json(), Json(), Json());
    EXPECT_EQ(model.rowCount(), 0);
    // The load of three nulls counts too: an absent list empties the model and still announces a
    // reset.
    EXPECT_EQ(reset.count(), 3);

    // On an empty model index(0, 0) is itself invalid, and data answers that with an invalid
    // QVariant.
    EXPECT_FALSE(model.data(model.index(0, 0)).isValid());
    // Qt::UserRole is 256, so 261 is UserRole + 5. QML binds to the text, other code to the
    // number, and both have to stay paired.
    EXPECT_EQ(model.roleNames().value(261), "visible");
}

// Names are compared trimmed and without case. The operations report through their return value: a
// refused row gives an empty string, a successful call the name of the tracker it touched.
TEST(HomeTrackersModel, RowOperationsKeepNamesUniqueAndRefuseBadRows) {
    HomeTrackersModel model;
    Tester tester(&model, FATAL);
    model.load_items(names_of({"Alpha", "Beta"}), Json(), Json());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(model.add_tracker(" alpha ", {1, 2, 3}));
    EXPECT_FALSE(model.add_tracker("   ", {1, 2, 3}));
    EXPECT_TRUE(model.add_tracker(" Gamma ", {1, 2, 3}));
    EXPECT_EQ(model.names(), (QStringList{"Alpha", "Beta", "Gamma"}));

    // A rename gives success and the old name. The row being renamed is left out of the uniqueness
    // check, otherwise a tracker could not change the case of its own name.
    EXPECT_EQ(model.rename_tracker(0, "ALPHA"), std::make_pair(true, QString("Alpha")));
    // Row 0 is now "ALPHA", so "alpha" is taken for row 1; a refusal carries no old name.
    EXPECT_EQ(model.rename_tracker(1, "alpha"), std::make_pair(false, QString()));
    ASSERT_EQ(changed.count(), 1);
    // Argument 2 of dataChanged is the list of roles; a rename names five of them.
    EXPECT_EQ(qvariant_cast<QList<int>>(changed.at(0).at(2)).size(), 5);

    // The list has three rows here, so 3 is the first row past the end and -1 the last one before
    // the start.
    for (int bad : {-1, 3}) {
        EXPECT_EQ(model.remove_tracker(bad), "");
        EXPECT_EQ(model.set_color(bad, {0, 0, 0}), "");
        EXPECT_EQ(model.set_visible(bad, false), "");
        EXPECT_EQ(model.name_at(bad), "");
    }
    // Still the one signal from the rename: refused calls must not wake the views.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model.contains_name("  "));
    // The second argument is a row to skip. Row 0 holds the only match, so with it left out the
    // name is free.
    EXPECT_FALSE(model.contains_name("alpha", 0));
    // Beta is visible already and its name comes back all the same; an empty answer stands for a
    // bad row, not for an unchanged value.
    EXPECT_EQ(model.set_visible(1, true), "Beta");
    EXPECT_EQ(model.remove_tracker(1), "Beta");
    EXPECT_EQ(model.names(), (QStringList{"ALPHA", "Gamma"}));
}

// moveRow takes the row where the tracker ends up, while Qt's beginMoveRows wants the row it is
// put in front of, counted before it is taken out. Moving down therefore needs one more: 0 to 2 is
// announced as 3. Moving up needs nothing added: 2 to 0 stays 0.
TEST(HomeTrackersModel, MoveRowAnnouncesQtsDestination) {
    struct Case {
        int src, dst;
        bool moved;
        // The destination row Qt is told; -1 where no move is expected, and then it is not
        // compared.
        int qt_dst;
        QStringList after;
    };
    const Case cases[] = {{0, 2, true, 3, {"B", "C", "A"}},
                          {2, 0, true, 0, {"C", "A", "B"}},
                          {1, 1, false, -1, {"A", "B", "C"}},
                          {-1, 0, false, -1, {"A", "B", "C"}},
                          {0, 3, false, -1, {"A", "B", "C"}}};
    for (const Case& c : cases) {
        HomeTrackersModel model;
        Tester tester(&model, FATAL);
        model.load_items(names_of({"A", "B", "C"}), Json(), Json());
        // beginMoveRows emits this signal, with the destination row as its fifth argument, so the
        // spy sees exactly what the model handed to Qt.
        QSignalSpy moved(&model, &QAbstractItemModel::rowsAboutToBeMoved);
        EXPECT_EQ(model.moveRow(c.src, c.dst), c.moved) << c.src << "->" << c.dst;
        EXPECT_EQ(model.names(), c.after) << c.src << "->" << c.dst;
        ASSERT_EQ(moved.count(), c.moved ? 1 : 0);
        if (c.moved) {
            EXPECT_EQ(moved.at(0).at(4).toInt(), c.qt_dst);
        }
    }
}

// A bridge whose colour dialog is a lambda that notes its arguments and returns the prepared
// answer. That lambda uses members declared after the bridge, so it may only run once the rig is
// fully built.
struct BridgeRig {
    BridgeRig()
        : bridge(nullptr, [this](const QColor& initial, QWidget*, const QString& title) {
              dialog_titles << title;
              dialog_initial = initial;
              if (during_dialog) during_dialog();
              return answer;
          }) {
        // Bridge and model write into the same list, which lets a test check the order between row
        // signals and bridge signals.
        recorder.watch(bridge, HomeTrackersBridge::staticMetaObject);
        recorder.watch_model(*bridge.model());
        // Keeps only the latest question; an empty list means none was asked.
        QObject::connect(
            &bridge, &HomeTrackersBridge::confirmRequested,
            [this](const QString& title, const QString& body, const QString& label, const QString& severity) {
                confirm = {title, body, label, severity};
            });
        QObject::connect(&bridge, &HomeTrackersBridge::trackerDeleted,
                         [this](const QString& name) { deleted << name; });
    }
    void load(std::initializer_list<const char*> names) { bridge.load_data(names_of(names)); }

    HomeTrackersBridge bridge;
    PanelSignalRecorder recorder;
    QStringList confirm;
    QStringList deleted;
    QStringList dialog_titles;
    QColor dialog_initial;
    // A default QColor is invalid, which the bridge takes as a cancelled dialog.
    QColor answer;
    // Runs while the bridge is still waiting for the dialog's result, to change the list under it.
    std::function<void()> during_dialog;
};

TEST(HomeTrackersBridge, AddTakesTheTrimmedDraftAndAPaletteColour) {
    BridgeRig rig;
    Tester tester(rig.bridge.model(), FATAL);
    // With an empty list the expected colour is written out in numbers, so a change to the palette
    // or to its starting point shows up here.
    EXPECT_EQ(rig.bridge._next_palette_color(), (Rgb{244, 63, 94}));
    rig.bridge.setDraftName("  Lead  ");
    // Drops what setting the draft recorded, leaving only the signals of addTracker.
    rig.recorder.events.clear();
    EXPECT_TRUE(rig.bridge.addTracker());
    // The row goes in first, then the draft is emptied (_nameChanged), and only then do the list
    // signals go out, so their listeners find the new tracker in place.
    EXPECT_EQ(rig.recorder.events,
              (QStringList{"rowsInserted", "_nameChanged", "trackersChanged", "trackerNumbersChanged"}));
    EXPECT_EQ(rig.bridge.trackers(), QStringList{"Lead"});
    EXPECT_EQ(rig.bridge.draftName(), "");

    QSignalSpy alert(&rig.bridge, &HomeTrackersBridge::alertRequested);
    rig.bridge.setDraftName("LEAD");
    EXPECT_FALSE(rig.bridge.addTracker());
    ASSERT_EQ(alert.count(), 1);
    EXPECT_EQ(alert.at(0).at(0).toString(), "Duplicate Tracker");
    EXPECT_EQ(alert.at(0).at(1).toString(), "Tracker name must be unique.");
    // A refused add leaves the draft as typed, while a successful one empties it.
    EXPECT_EQ(rig.bridge.draftName(), "LEAD");

    // Twelve palette colours in use give entry 0; one more colour besides makes it entry 1.
    core::JsonArray names;
    core::JsonObject colors;
    for (std::size_t i = 0; i < tracking::canvas::TRACKER_PALETTE.size(); ++i) {
        const Rgb& c = tracking::canvas::TRACKER_PALETTE[i];
        names.emplace_back("T" + std::to_string(i));
        colors.set("T" + std::to_string(i), core::JsonArray{c[0], c[1], c[2]});
    }
    rig.bridge.load_data(Json(names), Json(colors));
    EXPECT_EQ(rig.bridge._next_palette_color(), tracking::canvas::TRACKER_PALETTE[0]);
    names.emplace_back("Other");
    colors.set("Other", core::JsonArray{1, 2, 3});
    rig.bridge.load_data(Json(names), Json(colors));
    EXPECT_EQ(rig.bridge._next_palette_color(), tracking::canvas::TRACKER_PALETTE[1]);
}

TEST(HomeTrackersBridge, MovesAndVisibilityAnnounceTheOrderState) {
    BridgeRig rig;
    rig.load({"A", "B", "C"});
    QSignalSpy numbers(&rig.bridge, &HomeTrackersBridge::trackerNumbersChanged);
    rig.bridge.moveTrackerRow(0, 2);
    // Only the last three events count, as the load before them was recorded too.
    EXPECT_EQ(rig.recorder.events.mid(rig.recorder.events.size() - 3),
              (QStringList{"rowsMoved", "trackersChanged", "trackerNumbersChanged"}));
    // The payload maps each name to its position counted from 1. After A has moved to the end, B
    // is 1, C is 2 and A is 3.
    EXPECT_EQ(qvariant_cast<Json>(numbers.at(0).at(0)), parse_json(R"({"B": 1, "C": 2, "A": 3})"));
    rig.recorder.events.clear();
    // A move onto the same row and a row that does not exist are both silent.
    rig.bridge.moveTrackerRow(1, 1);
    rig.bridge.setTrackerVisible(7, false);
    EXPECT_TRUE(rig.recorder.events.isEmpty());
    // Row 0 is visible already, yet the call is announced: unlike a move, setting visibility does
    // not compare with the old value.
    rig.bridge.setTrackerVisible(0, true);
    EXPECT_EQ(rig.recorder.events,
              (QStringList{"dataChanged", "trackerVisibilityChanged", "trackerNumbersChanged"}));
}

// The rows are cleaned before the question is asked: {2, 2, -1, 0} comes down to 2 and 0, so the
// text says two trackers. Fractions are cut, 2.9 to 2 and 0.2 to 0. One entry that is no number
// cancels the whole request, even beside a valid 0. Removal starts at the highest row so the lower
// row numbers stay right, hence C before A.
TEST(HomeTrackersBridge, DeleteRowsAsksWithTheCountAndRemovesFromTheHighestRow) {
    struct Case {
        QVariantList rows;
        int count;
        QStringList confirm;
        QStringList deleted;
    };
    const QString several = "Delete 2 trackers?\n\nAssignments using these trackers will be cleared.";
    const QString single = "Delete tracker 'B'?\n\nAssignments using this tracker will be cleared.";
    const Case cases[] = {
        {{2, 2, -1, 0}, 5, {"Delete Trackers", several, "Delete", "danger"}, {"C", "A"}},
        {{1, 7}, 3, {"Delete Tracker", single, "Delete", "danger"}, {"B"}},
        {{2.9, 0.2}, 5, {"Delete Trackers", several, "Delete", "danger"}, {"C", "A"}},
        {{}, 3, {}, {}},
        {{-1, -4}, 3, {}, {}},
        {{5, 9}, 3, {}, {}},
        {{0, QStringLiteral("word")}, 3, {}, {}},
    };
    for (const Case& c : cases) {
        BridgeRig rig;
        rig.bridge.load_data(c.count == 5 ? names_of({"A", "B", "C", "D", "E"}) : names_of({"A", "B", "C"}));
        rig.bridge.deleteTrackerRows(c.rows);
        EXPECT_EQ(rig.confirm, c.confirm);
        rig.recorder.events.clear();
        // Also called where nothing was asked; accepting must then remove nothing.
        rig.bridge.handleConfirmAccepted();
        EXPECT_EQ(rig.deleted, c.deleted);
        if (!c.deleted.isEmpty()) {
            // All rows leave the model before the first trackerDeleted, so a listener never finds
            // a half emptied list. The two list signals follow once, however many rows went.
            QStringList expected;
            for (int i = 0; i < c.deleted.size(); ++i) expected << "rowsRemoved";
            for (int i = 0; i < c.deleted.size(); ++i) expected << "trackerDeleted";
            expected << "trackersChanged"
                     << "trackerNumbersChanged";
            EXPECT_EQ(rig.recorder.events, expected);
        }
    }
}

// An answer acts on the tracker it asked about, found by its name in the list as it stands then.
TEST(HomeTrackersBridge, AnswersFollowTheirTrackerThroughReloadsAndMoves) {
    BridgeRig rig;
    rig.load({"A", "B", "C"});
    rig.bridge.deleteTracker(1);
    // The question was about B in row 1. After this load row 1 holds A, which an answer by row
    // would have deleted.
    rig.load({"C", "A", "B"});
    rig.bridge.handleConfirmAccepted();
    EXPECT_EQ(rig.deleted, QStringList{"B"});
    EXPECT_EQ(rig.bridge.trackers(), (QStringList{"C", "A"}));

    rig.deleted.clear();
    rig.bridge.deleteTrackerRows({0, 1});
    // Neither A nor B is left. The rows 0 and 1 still exist but belong to other trackers, so
    // nothing may go.
    rig.load({"X", "Y"});
    rig.bridge.handleConfirmAccepted();
    EXPECT_TRUE(rig.deleted.isEmpty());
    EXPECT_EQ(rig.bridge.trackers(), (QStringList{"X", "Y"}));

    // Of the two asked about one is still there, now at another row.
    rig.bridge.deleteTrackerRows({0, 1});
    rig.load({"Z", "Y"});
    rig.bridge.handleConfirmAccepted();
    EXPECT_EQ(rig.deleted, QStringList{"Y"});

    QSignalSpy renamed(&rig.bridge, &HomeTrackersBridge::trackerRenamed);
    QSignalSpy alert(&rig.bridge, &HomeTrackersBridge::alertRequested);
    rig.load({"A", "B", "C"});
    rig.bridge.renameTracker(0);
    // A leaves row 0 while its rename is still open. The answer has to find it in row 2, and is
    // trimmed before it is stored.
    rig.bridge.moveTrackerRow(0, 2);
    rig.bridge.handleInputConfirmed("  Lead ");
    EXPECT_EQ(rig.bridge.trackers(), (QStringList{"B", "C", "Lead"}));
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed.at(0).at(0).toString(), "A");
    rig.bridge.renameTracker(0);
    // B, the tracker asked about, is gone. "lead" matches Lead without case, so the duplicate is
    // reported and no tracker is renamed.
    rig.load({"C", "Lead"});
    rig.bridge.handleInputConfirmed("lead");
    EXPECT_EQ(alert.count(), 1) << "a name another tracker holds is still reported";
    EXPECT_EQ(rig.bridge.trackers(), (QStringList{"C", "Lead"}));
    EXPECT_EQ(renamed.count(), 1);
}

// The bridge has to remember the name before it opens the dialog, since the list can change before
// the dialog returns.
TEST(HomeTrackersBridge, PickColorStoresOnTheTrackerItAskedFor) {
    BridgeRig rig;
    rig.bridge.load_data(names_of({"A", "B"}), parse_json(R"({"B": [1, 2, 3]})"));
    QSignalSpy colored(&rig.bridge, &HomeTrackersBridge::trackerColorChanged);
    rig.answer = QColor(10, 20, 30);
    rig.during_dialog = [&] { rig.load({"B", "A"}); };  // B moves up while the dialog is open
    rig.bridge.pickColor(1);
    EXPECT_EQ(rig.dialog_titles, QStringList{"Color for B"});
    EXPECT_EQ(rig.dialog_initial, QColor(1, 2, 3));
    ASSERT_EQ(colored.count(), 1);
    EXPECT_EQ(colored.at(0).at(0).toString(), "B");
    EXPECT_EQ(qvariant_cast<Rgb>(colored.at(0).at(1)), (Rgb{10, 20, 30}));
    EXPECT_EQ(rig.bridge.colors()[0], std::make_pair(QString("B"), Rgb{10, 20, 30}));
    // The reload carried no colours, so both rows were grey when the dialog closed. A is now in
    // row 1, the row first asked for, and has stayed grey.
    EXPECT_EQ(rig.bridge.colors()[1].second, (Rgb{200, 200, 200}));

    rig.during_dialog = [&] { rig.load({"C"}); };  // A is gone when the dialog closes
    rig.bridge.pickColor(1);
    EXPECT_EQ(rig.bridge.colors()[0].second, (Rgb{200, 200, 200}));
    EXPECT_EQ(colored.count(), 1);

    // An empty function, which the dialog lambda tests for before calling.
    rig.during_dialog = nullptr;
    rig.answer = QColor();  // cancelled
    rig.bridge.pickColor(0);
    rig.bridge.pickColor(5);  // no such row: no dialog
    EXPECT_EQ(colored.count(), 1);
    // Dialogs opened for B, A and C. The cancelled one counts; row 5 opened none.
    EXPECT_EQ(rig.dialog_titles.size(), 3);
}

// Checks the host through the link's own signals and getters, with its bridge driven directly as
// the panel would drive it.
TEST(QmlHomeTrackersHost, PassesTheBridgeSignalsOnAndNumbersByPosition) {
    QmlHomeTrackersHost host(nullptr, [](const QColor&, QWidget*, const QString&) { return QColor(); });
    PanelSignalRecorder recorder;
    // Watching by the link's meta-object records the signals declared there and not those the host
    // might add.
    recorder.watch(host, tracking::HomeTrackersLink::staticMetaObject);
    host.set_trackers({"A", "B", "C"}, parse_json(R"({"A": [1, 2, 3]})"), parse_json(R"({"A": 9})"),
                      parse_json(R"({"B": false})"));
    // Filling the panel is no edit by the user, so nothing is passed on.
    EXPECT_TRUE(recorder.events.isEmpty());
    // The stored number 9 for A is ignored; a number follows from the position alone.
    EXPECT_EQ(host.get_numbers(), parse_json(R"({"A": 1, "B": 2, "C": 3})"));
    EXPECT_EQ(host.get_color("A"), (Rgb{1, 2, 3}));
    // Getters match the name exactly, unlike the check for duplicates; an unknown name gives the
    // default grey.
    EXPECT_EQ(host.get_color("a"), (Rgb{200, 200, 200}));
    EXPECT_EQ(host.get_visibility()[1], std::make_pair(QString("B"), false));

    host.bridge()->deleteTrackerRows({0, 2});
    host.bridge()->handleConfirmAccepted();
    // One tracker_deleted for each tracker, then each list signal once for the whole batch.
    EXPECT_EQ(recorder.events, (QStringList{"tracker_deleted", "tracker_deleted", "trackers_changed",
                                            "tracker_numbers_changed"}));
}

}  // namespace
}  // namespace spotwright::test
