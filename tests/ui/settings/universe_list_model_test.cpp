// The universe mapping validation and the list model that shows the rows with their conflicts.
#include "ui/qml_shell/models/universe_list_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <string>
#include <vector>

#include "core/loose_values.h"

namespace spotwright::ui::qml_shell {
namespace {

using qml_shell::NetworkRow;

// Builds a row from the five values that decide most conflicts and leaves the rest at the defaults
// of NetworkRow, where a row is enabled. The universes are the first of a run: r("out", "artnet",
// 10, 3, 1) covers Art-Net universes 10 to 12 and local universes 1 to 3.
NetworkRow r(const char* direction, const char* protocol, std::int64_t universe, std::int64_t amount,
             std::int64_t local) {
    NetworkRow row;
    row.direction = direction;
    row.protocol = protocol;
    row.protocol_universe = universe;
    row.amount = amount;
    row.local_universe = local;
    return row;
}
// Like the two helpers after it, this takes the row by value and returns the changed copy, so
// calls can be nested, as in disabled(unicast(r(...), "")). The destination is stored as given,
// which lets the cases pass bad addresses.
NetworkRow unicast(NetworkRow row, const char* destination) {
    row.mode = "unicast";
    row.destination_ip = destination;
    return row;
}
NetworkRow disabled(NetworkRow row) {
    row.enabled = false;
    return row;
}
// Sets the priority whatever the protocol or direction, as the cases also need it on rows where it
// must be ignored.
NetworkRow with_priority(NetworkRow row, std::int64_t priority) {
    row.priority = priority;
    return row;
}

// The endings shared by the expected messages. The texts are compared in full, so a change of
// wording in the validation has to be made here too.
const std::string DUP_OUT = " — multiple rows write to the same universe.";
const std::string LOOP = " — same universe used for output and input.";

// positions holds indexes into rows as given, counting the disabled ones: with row 0 disabled and
// rows 1 and 2 on the same universe, the answer is {1, 2}. messages is compared with its order,
// and one message can stand for several rows.
struct ConflictCase {
    const char* what;
    std::vector<NetworkRow> rows;
    std::set<int> positions;
    std::vector<std::string> messages;
};

// Rows are checked alone for ranges, priority and destination, and against each other for shared
// universes. Two enabled rows of the same direction on one universe are a duplicate. An output and
// an input on one universe are a loop on Art-Net, while on sACN the pair is allowed. A protocol
// that is neither is named sACN in a duplicate message but Art-Net in a loop message, and it does
// get the loop check.
TEST(UniverseConflicts, GivesThePositionsAndTheMessagesInOrder) {
    // Messages about single rows come first, in row order, then duplicates, then loops. Duplicates
    // are ordered by where their universe first appears, not by where the clash is found. In
    // "order of first appearance" row 0 covers 10 to 12, so universe 12 is known before 5; the
    // clash on 5 is complete at row 2 and the one on 12 only at row 3, yet 12 is reported first.
    const ConflictCase cases[] = {
        {"empty", {}, {}, {}},
        {"duplicate output",
         {r("out", "artnet", 0, 1, 1), r("out", "artnet", 0, 1, 2)},
         {0, 1},
         {"Duplicate output on Art-Net protocol universe 0" + DUP_OUT}},
        {"sACN out and in", {r("out", "sacn", 5, 1, 1), r("in", "sacn", 5, 1, 2)}, {}, {}},
        {"Art-Net loop",
         {r("out", "artnet", 7, 1, 1), r("in", "artnet", 7, 1, 2)},
         {0, 1},
         {"DMX loop on Art-Net universe 7" + LOOP}},
        {"overlapping runs",
         {r("out", "artnet", 10, 3, 1), r("out", "artnet", 12, 1, 4)},
         {0, 1},
         {"Duplicate output on Art-Net protocol universe 12" + DUP_OUT}},
        {"overlapping runs, third row",
         {r("out", "artnet", 10, 3, 1), r("out", "artnet", 12, 1, 4), r("out", "artnet", 11, 2, 5)},
         {0, 1, 2},
         {"Duplicate output on Art-Net protocol universe 11" + DUP_OUT,
          "Duplicate output on Art-Net protocol universe 12" + DUP_OUT}},
        {"order of first appearance",
         {r("out", "artnet", 10, 3, 1), r("out", "artnet", 5, 1, 2), r("out", "artnet", 5, 1, 3),
          r("out", "artnet", 12, 1, 4)},
         {0, 1, 2, 3},
         {"Duplicate output on Art-Net protocol universe 12" + DUP_OUT,
          "Duplicate output on Art-Net protocol universe 5" + DUP_OUT}},
        {"Art-Net range",
         {r("out", "artnet", 32766, 3, 4)},
         {0},
         {"Local universe 4: Art-Net protocol universe 32766–32768 out of range 0–32767."}},
        {"sACN range",
         {r("out", "sacn", 0, 1, 2)},
         {0},
         {"Local universe 2: sACN protocol universe 0 out of range 1–63999."}},
        {"bounds pass",
         {r("out", "artnet", 0, 1, 1), r("out", "artnet", 32767, 1, 2), r("out", "sacn", 1, 1, 3),
          r("out", "sacn", 63999, 1, 4)},
         {},
         {}},
        {"Art-Net span",
         {r("out", "artnet", 32767, 2, 1)},
         {0},
         {"Local universe 1: Art-Net protocol universe 32767–32768 out of range 0–32767."}},
        {"amount 0 counts as one key",
         {r("out", "artnet", 4, 0, 1), r("out", "artnet", 5, 1, 2)},
         {0},
         {"Local universe 1: amount 0 must be at least 1."}},
        {"unicast without destination",
         {unicast(r("out", "artnet", 0, 1, 1), ""), unicast(r("out", "artnet", 1, 1, 1), "10.0.0"),
          unicast(r("out", "artnet", 2, 1, 1), " 10.0.0.1"),
          unicast(r("out", "artnet", 3, 1, 1), "192.168.1.300"),
          unicast(r("out", "artnet", 4, 1, 1), "10.0.0.1\n"),
          unicast(r("out", "artnet", 5, 1, 1), "10.0.0.1")},
         {0, 1, 2, 3, 4},
         std::vector<std::string>(5, "Local universe 1: unicast requires a valid destination IP.")},
        {"Unicast is not unicast",
         {[] {
             // The mode is compared exactly, so with a capital letter it is not unicast and needs
             // no destination. The protocol is treated differently: " ArtNet " is trimmed and
             // lowered before it is compared.
             NetworkRow row = r("out", "artnet", 0, 1, 1);
             row.mode = "Unicast";
             return row;
         }()},
         {},
         {}},
        {"an output row's destination that is no address",
         [] {
             // Two outputs and an input, none of them unicast, to show that a destination is
             // looked at outside unicast mode too.
             std::vector<NetworkRow> rows = {r("out", "artnet", 0, 1, 1), r("out", "artnet", 1, 1, 2),
                                             r("in", "artnet", 2, 1, 3)};
             // Three numbers are not an address, and this row is the one marked.
             rows[0].destination_ip = "10.0.0";
             // A broadcast address is a valid destination and passes.
             rows[1].destination_ip = "10.255.255.255";
             // The destination of an input row is not looked at, so even this text brings no
             // message.
             rows[2].destination_ip = "x";
             return rows;
         }(),
         {0},
         {"Local universe 1: destination IP \"10.0.0\" is not an address."}},
        {"unicast and range",
         {unicast(r("out", "artnet", -1, 1, 3), "")},
         {0},
         {"Local universe 3: unicast requires a valid destination IP.",
          "Local universe 3: Art-Net protocol universe -1 out of range 0–32767."}},
        {"protocol normalised",
         {r("out", " ArtNet ", 40000, 1, 1), r("out", "artnet", 40000, 1, 2)},
         {0, 1},
         {"Local universe 1: Art-Net protocol universe 40000 out of range 0–32767.",
          "Local universe 2: Art-Net protocol universe 40000 out of range 0–32767.",
          "Duplicate output on Art-Net protocol universe 40000" + DUP_OUT}},
        {"Art-Net and sACN apart", {r("out", "artnet", 3, 1, 1), r("out", "sacn", 3, 1, 2)}, {}, {}},
        {"direction other than out is input",
         {r("OUT", "artnet", 3, 1, 1), r("", "artnet", 3, 1, 2)},
         {0, 1},
         {"Duplicate input on Art-Net protocol universe 3 — multiple rows receive from the same universe."}},
        {"custom protocol duplicate",
         {r("out", "custom", 3, 1, 1), r("out", "custom", 3, 1, 2)},
         {0, 1},
         {"Duplicate output on sACN protocol universe 3" + DUP_OUT}},
        {"custom protocol loop",
         {r("out", "custom", 4, 1, 1), r("in", "custom", 4, 1, 2)},
         {0, 1},
         {"DMX loop on Art-Net universe 4" + LOOP}},
        {"disabled rows count in positions",
         {disabled(r("out", "artnet", 0, 1, 1)), r("out", "artnet", 0, 1, 2), r("out", "artnet", 0, 1, 3),
          disabled(unicast(r("out", "artnet", 9, 1, 4), ""))},
         {1, 2},
         {"Duplicate output on Art-Net protocol universe 0" + DUP_OUT}},
        {"three outputs, one message",
         {r("out", "artnet", 1, 1, 1), r("out", "artnet", 1, 1, 2), r("out", "artnet", 1, 1, 3)},
         {0, 1, 2},
         {"Duplicate output on Art-Net protocol universe 1" + DUP_OUT}},
        {"duplicate then loop",
         {r("out", "artnet", 1, 1, 1), r("out", "artnet", 1, 1, 2), r("in", "artnet", 1, 1, 3)},
         {0, 1, 2},
         {"Duplicate output on Art-Net protocol universe 1" + DUP_OUT,
          "DMX loop on Art-Net universe 1" + LOOP}},
        // What the engine cannot carry.
        {"local universes out of range",
         {r("out", "artnet", 0, 2, 63999), r("out", "artnet", 5, 1, 0)},
         {0, 1},
         {"Local universe 63999: local universes 63999–64000 out of range 1–63999.",
          "Local universe 0: local universes 0 out of range 1–63999."}},
        {"sACN priority out of range",
         {with_priority(r("out", "sacn", 1, 1, 1), 250), with_priority(r("in", "sacn", 2, 1, 2), 250),
          with_priority(r("out", "artnet", 2, 1, 3), 250)},
         {0},
         {"Local universe 1: sACN priority 250 out of range 0–200."}},
        {"one sender, two priorities",
         {with_priority(r("out", "sacn", 1, 1, 1), 150), with_priority(r("out", "sacn", 2, 1, 2), 150),
          with_priority(r("out", "sacn", 3, 1, 5), 90),
          unicast(with_priority(r("out", "sacn", 4, 1, 6), 90), "10.0.0.2")},
         {2},
         {"Local universe 5: sACN priority 90 differs from 150 of local universe 1 on the same sender."}},
    };
    // In the last case the three multicast rows share one sender, whose priority is set by its
    // first row: 150 from local universe 1. The third row asks for 90 and is marked alone. The
    // fourth also has 90 but goes to its own unicast destination, which makes it a separate
    // sender, so it passes.
    for (const ConflictCase& c : cases) {
        // Disabled rows are passed in as well; the function itself must skip them. A row with
        // amount 0 is still taken as covering one universe: in its case that is 4, so it does not
        // meet the row on 5.
        const ConflictResult got = detail::compute_conflicts(c.rows);
        // The case's name is printed with a failure, as all the cases share these two lines.
        EXPECT_EQ(got.rows, c.positions) << c.what;
        EXPECT_EQ(got.messages, c.messages) << c.what;
    }
}

// Listing every universe of such a run would take about a trillion entries, so the check must work
// without walking the run. It still has to find a real overlap inside it.
TEST(UniverseConflicts, AHugeAmountIsCheckedInBoundedTimeAndMemory) {
    // 2 to the power of 40 is 1099511627776. A run of that length starting at 1 ends at that same
    // number, which is the end shown in the messages below.
    const std::int64_t huge = std::int64_t(1) << 40;
    // The second row covers just universe 63999, which lies within the first row's run, so both
    // rows are marked. Their local universes, 1 onwards and 2, overlap as well, but that brings no
    // message.
    const ConflictResult got =
        detail::compute_conflicts({r("out", "sacn", 1, huge, 1), r("out", "sacn", 63999, 1, 2)});
    EXPECT_EQ(got.rows, (std::set<int>{0, 1}));
    EXPECT_EQ(got.messages,
              (std::vector<std::string>{
                  "Local universe 1: sACN protocol universe 1–1099511627776 out of range 1–63999.",
                  "Local universe 1: local universes 1–1099511627776 out of range 1–63999.",
                  "Duplicate output on sACN protocol universe 63999" + DUP_OUT}));
    // With the start and the amount both at the largest 64-bit value, the end of the run no longer
    // fits the type.
    const std::int64_t top = INT64_MAX;
    const ConflictResult edge = detail::compute_conflicts({r("out", "artnet", top, top, top)});
    EXPECT_EQ(edge.rows, std::set<int>{0});
    // Two messages are expected, one more than a single bad range would give; their wording is
    // left open here.
    EXPECT_EQ(edge.messages.size(), 2u);
}

// Universe 0 is valid for Art-Net but not for sACN, whose range starts at 1. An empty text means
// there is nothing to report, and an empty protocol is not checked, whatever the universe.
TEST(UniverseConflicts, ControlUniverseMessage) {
    EXPECT_EQ(control_universe_message("artnet", 40000),
              "Control input: Art-Net universe 40000 out of range 0–32767.");
    EXPECT_EQ(control_universe_message("sacn", 0), "Control input: sACN universe 0 out of range 1–63999.");
    EXPECT_EQ(control_universe_message("artnet", 0), "");
    EXPECT_EQ(control_universe_message("", -5), "");
}

// ---- the model -----------------------------------------------------------------------------------

// Every notification of the model, in order, as text.
class Recorder : public QObject {
public:
    // The recorder itself is the context of each connection, so they end when it is destroyed. It
    // has to be created after the model is filled if the log is to start empty.
    explicit Recorder(UniverseListModel& model) {
        connect(&model, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] { log.push_back("begin reset"); });
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { log.push_back("end reset"); });
        connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex&, int a, int b) { log.push_back(span("begin insert", a, b)); });
        connect(&model, &QAbstractItemModel::rowsInserted, this, [this] { log.push_back("end insert"); });
        connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this](const QModelIndex&, int a, int b) { log.push_back(span("begin remove", a, b)); });
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [this] { log.push_back("end remove"); });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& a, const QModelIndex& b, const QList<int>& roles) {
                    // The model is expected to announce changed rows one at a time, so the first
                    // and last index of a signal must be the same.
                    EXPECT_EQ(a, b);
                    // The role list tells the two kinds of change apart: 11 roles mean an edited
                    // row and are logged as "all", while role 267, hasConflict, on its own means
                    // that just the conflict mark changed. Anything else becomes " ?" and fails
                    // the comparison of the log.
                    log.push_back("data " + std::to_string(a.row()) +
                                  (roles.size() == 11         ? " all"
                                   : roles == QList<int>{267} ? " conflict"
                                                              : " ?"));
                });
        connect(&model, &UniverseListModel::conflictsChanged, this, [this] { log.push_back("conflicts"); });
    }
    static std::string span(const char* what, int a, int b) {
        return std::string(what) + " " + std::to_string(a) + "-" + std::to_string(b);
    }
    // Returns the log and leaves it empty, so each check sees what happened since the last call.
    // Called without using the result, it drops notifications that are not of interest.
    std::vector<std::string> take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// The rows of a stored section as the page lists them: one the file does not complete is off and
// names what the file lacks, as the engine, which does not send it, reads it; a new row keeps the
// defaults of a new row.
TEST(UniverseListModel, ARowTheFileDoesNotCompleteIsOffAndNamesWhatIsMissing) {
    // A row needs enabled, direction, protocol and mode to be complete. The first has them all,
    // the second lacks one, the third two and the fourth all four. The universe numbers and the
    // amount are not on that list: the first three rows leave them out and are not reported for
    // it.
    const NetworkPageSection section = read_network_section(core::parse_json(R"({"universes": [
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast"},
        {"direction": "out", "protocol": "sacn", "mode": "multicast"},
        {"enabled": true, "direction": "out"},
        {"local_universe": 5, "amount": 1, "protocol_universe": 31}]})"));
    UniverseListModel model(section.universes);
    // Role numbers are looked up by name. QHash::key gives 0 for a name it does not know, so a
    // renamed role would make the checks below read the wrong role instead of stopping here.
    const int enabled = model.roleNames().key("enabled");
    const int missing = model.roleNames().key("missingKeys");
    // The third row says "enabled": true in the file and is still shown as off, because protocol
    // and mode are missing.
    const std::pair<bool, QString> expected[] = {{true, u""_qs},
                                                 {false, u"enabled"_qs},
                                                 {false, u"protocol, mode"_qs},
                                                 {false, u"enabled, direction, protocol, mode"_qs}};
    ASSERT_EQ(model.rowCount(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model.data(model.index(i), enabled).toBool(), expected[i].first);
        EXPECT_EQ(model.data(model.index(i), missing).toString(), expected[i].second);
    }
    // The new row goes to the end, at index 4, and starts enabled with nothing missing, unlike an
    // empty object read from a file.
    model.add_row();
    EXPECT_TRUE(model.data(model.index(4), enabled).toBool());
    EXPECT_EQ(model.data(model.index(4), missing).toString(), u""_qs);

    // What the operator sets is missing no more, and the page is told.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Setting one key takes just that key off the list: protocol goes, mode stays.
    model.update_row(2, {{u"protocol"_qs, core::Json("artnet")}});
    EXPECT_EQ(model.data(model.index(2), missing).toString(), u"mode"_qs);
    ASSERT_FALSE(changed.isEmpty());
    // The third argument of dataChanged is the list of changed roles; a view refreshes the text
    // only if this role is in it.
    EXPECT_TRUE(changed.last().at(2).value<QList<int>>().contains(missing));
    model.update_row(1, {{u"enabled"_qs, core::Json(true)}});
    EXPECT_EQ(model.data(model.index(1), missing).toString(), u""_qs);
}

// A row the file spoils is off and tells what it did not take; a value the operator sets is the
// row's own, and the page is told.
TEST(UniverseListModel, ARowTellsWhatOfItsFileItDidNotTake) {
    // Both faults are of different kinds: local_universe has the right type but is out of range,
    // name has the wrong type. The problems are not listed in the order of the file, where
    // local_universe comes before name.
    const NetworkPageSection section = read_network_section(core::parse_json(R"({"universes": [
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "local_universe": -1,
         "name": 5}]})"));
    UniverseListModel model(section.universes);
    const int enabled = model.roleNames().key("enabled");
    const int problems = model.roleNames().key("problems");
    // The file says enabled is true, but a row with values that were not taken must not send until
    // the operator turns it on.
    EXPECT_FALSE(model.data(model.index(0), enabled).toBool());
    EXPECT_EQ(model.data(model.index(0), problems).toString(),
              u"name: 5 is not a text; local_universe: -1 is not between 1 and 63999"_qs);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // A valid value from the operator settles the problem of that field alone; the one about name
    // stays.
    model.update_row(0, {{u"local_universe"_qs, core::Json(2)}});
    EXPECT_EQ(model.data(model.index(0), problems).toString(), u"name: 5 is not a text"_qs);
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_TRUE(changed.last().at(2).value<QList<int>>().contains(problems));
    // Cleared so that the loop at the end looks at the signals of the next edit and not at those
    // of the one before.
    changed.clear();
    // The row can be turned on although the problem with its name was not settled. That edit does
    // not alter the problems text, so no signal may claim that it did.
    model.update_row(0, {{u"enabled"_qs, core::Json(true)}});
    EXPECT_TRUE(model.data(model.index(0), enabled).toBool());
    for (const QList<QVariant>& signal : changed)
        EXPECT_FALSE(signal.at(2).value<QList<int>>().contains(problems));
}

TEST(UniverseListModel, PassesTheModelTesterAndAnswersItsRoles) {
    UniverseListModel model({r("out", "artnet", 0, 1, 1), unicast(r("out", "sacn", 5, 1, 2), "10.0.0.9")});
    // The tester watches the model's signals and aborts the run on a breach of the item model
    // rules. It is created before the edits below so that it follows an insert, a change, a
    // removal and a reset.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QHash<int, QByteArray> roles = model.roleNames();
    // The 16 roles run from 257, one above Qt::UserRole, to 272. The numbers are fixed here along
    // with the names, and the loop below checks that 256 and 273, just outside, answer nothing.
    EXPECT_EQ(roles.size(), 16);
    EXPECT_EQ(roles.value(257), "name");
    EXPECT_EQ(roles.value(262), "destination_ip");
    EXPECT_EQ(roles.value(267), "hasConflict");
    EXPECT_EQ(roles.value(268), "senderPriority");
    EXPECT_EQ(roles.value(269), "senderRow");
    EXPECT_EQ(roles.value(270), "missingKeys");
    EXPECT_EQ(roles.value(271), "problems");
    EXPECT_EQ(model.data(model.index(1), 271).toString(), u""_qs);
    EXPECT_EQ(roles.value(272), "sentByShow");
    EXPECT_EQ(model.data(model.index(1), 270).toString(), u""_qs);
    // -1 means that the row shares its sender's priority with no other row; a unicast sACN row
    // sends on its own.
    EXPECT_EQ(model.data(model.index(1), 268).toLongLong(), -1) << "a sender of its own";
    EXPECT_EQ(model.data(model.index(1), 262).toString(), u"10.0.0.9"_qs);
    EXPECT_EQ(model.data(model.index(1), 265).toLongLong(), 5);
    EXPECT_EQ(model.data(model.index(1), 267).toBool(), false);
    for (int role : {int(Qt::DisplayRole), 256, 273})
        EXPECT_FALSE(model.data(model.index(0), role).isValid());
    // The model has two rows, so index 2 is invalid and must give an invalid QVariant rather than
    // reach past the end.
    EXPECT_FALSE(model.data(model.index(2), 257).isValid());

    model.add_row();
    model.update_row(2, {{u"protocol_universe"_qs, 5}, {u"protocol"_qs, "sacn"}});
    model.remove_row(0);
    model.reset_rows({r("in", "artnet", 3, 2, 1)});
    EXPECT_EQ(model.rowCount(), 1);

    // A model without rows has no conflicts and an empty message, not a missing one.
    const UniverseListModel empty;
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_FALSE(empty.has_conflicts());
    EXPECT_EQ(empty.conflict_message(), u""_qs);
}

// An enabled input row on universes an enabled output row of its protocol sends says which, as runs;
// every other row says nothing. An edit elsewhere that changes it is told to the row.
TEST(UniverseListModel, AnInputRowTheShowAlsoSendsSaysWhichUniverses) {
    // texts holds one entry for each row, in the same order; output rows are in it with an empty
    // text.
    struct Case {
        const char* what;
        std::vector<NetworkRow> rows;
        std::vector<QString> texts;
    };
    // In the first case the output covers 0 to 7 and the input 2 to 4, so the whole input run is
    // shared. In the second the outputs cover 1, 2 and 5 while the input asks for 1 to 6; the
    // shared universes fall into two runs, written "1–2, 5".
    const Case cases[] = {
        {"Art-Net run inside an output's",
         {r("out", "artnet", 0, 8, 1), r("in", "artnet", 2, 3, 20)},
         {u""_qs, u"2\u20134"_qs}},
        {"runs with gaps",
         {r("out", "sacn", 1, 2, 1), r("out", "sacn", 5, 1, 3), r("in", "sacn", 1, 6, 20)},
         {u""_qs, u""_qs, u"1\u20132, 5"_qs}},
        {"other protocol", {r("out", "sacn", 2, 1, 1), r("in", "artnet", 2, 1, 20)}, {u""_qs, u""_qs}},
        {"disabled output",
         {disabled(r("out", "artnet", 2, 1, 1)), r("in", "artnet", 2, 1, 20)},
         {u""_qs, u""_qs}},
        {"disabled input",
         {r("out", "artnet", 2, 1, 1), disabled(r("in", "artnet", 2, 1, 20))},
         {u""_qs, u""_qs}},
        {"several inputs on one output",
         {r("out", "artnet", 0, 100, 1), r("in", "artnet", 0, 1, 20), r("in", "artnet", 2, 1, 21),
          r("in", "artnet", 4, 1, 22)},
         {u""_qs, u"0"_qs, u"2"_qs, u"4"_qs}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text must be there right after construction, without any edit to bring it about.
        UniverseListModel model(c.rows);
        const int role = model.roleNames().key("sentByShow");
        for (int i = 0; i < model.rowCount(); ++i)
            EXPECT_EQ(model.data(model.index(i), role).toString(), c.texts[static_cast<std::size_t>(i)]) << i;
    }
    // Six universes make five runs: 1, 3, 5, 7 and 9–10. Four are written out and the rest are
    // counted as runs, not as universes, which is why it says 1 more and not 2.
    EXPECT_EQ(detail::universe_runs_text({1, 3, 5, 7, 9, 10}), "1, 3, 5, 7 and 1 more");

    UniverseListModel model({r("out", "artnet", 0, 1, 1), r("in", "artnet", 0, 1, 20)});
    const int role = model.roleNames().key("sentByShow");
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Moving the output from universe 0 to 7 empties the text of the input row, although that row
    // was not edited.
    model.update_row(0, {{u"protocol_universe"_qs, 7}});
    EXPECT_EQ(model.data(model.index(1), role).toString(), u""_qs);
    bool told = false;
    // All the signals are searched, since the edited row is announced as well and the order is not
    // at issue here. Argument 0 gives the row and argument 2 the roles.
    for (const QList<QVariant>& args : changed)
        told =
            told || (args.at(0).toModelIndex().row() == 1 && args.at(2).value<QList<int>>().contains(role));
    EXPECT_TRUE(told);
}

// The order checked throughout is: first the change of the row itself, then the conflict marks
// that changed, by ascending row, and last conflictsChanged if the messages are different. One
// model is carried through all the steps, so each starts from the rows the one before left behind.
TEST(UniverseListModel, NotifiesInTheOrderOfEachOperation) {
    UniverseListModel model(
        {r("out", "artnet", 0, 1, 1), r("out", "artnet", 1, 1, 2), r("out", "artnet", 2, 1, 3)});
    Recorder rec(model);

    model.add_row();  // the default row sends on Art-Net 0 like row 0: the first conflict
    EXPECT_EQ(rec.take(),
              (Log{"begin insert 3-3", "end insert", "data 0 conflict", "data 3 conflict", "conflicts"}));
    // The added row is exactly a default NetworkRow, which is how it comes to clash with row 0.
    EXPECT_EQ(model.to_list().back(), NetworkRow{});

    model.update_row(3, {{u"protocol_universe"_qs, "9"}});  // the last conflict goes
    // Row 3 appears twice, once for the edit and once for its mark. Row 0 was not edited but loses
    // its mark too. The text "9" was converted to a number on the way in.
    EXPECT_EQ(rec.take(), (Log{"data 3 all", "data 0 conflict", "data 3 conflict", "conflicts"}));

    // An unknown field is passed over without an error, and the row is still announced as edited.
    model.update_row(3, {{u"no_such_field"_qs, 1}});
    EXPECT_EQ(rec.take(), (Log{"data 3 all"}));

    // Row 3 now shares universe 1 with row 1. The log of this step is dropped, as it only prepares
    // the next ones.
    model.update_row(3, {{u"protocol_universe"_qs, 1}});
    rec.take();
    model.update_row(1, {{u"local_universe"_qs, 7}});  // the duplicate message names no local universe
    EXPECT_EQ(rec.take(), (Log{"data 1 all"}));
    // The value 2 alone would clash with row 2, but conflicts are worked out once the call has
    // reached its final value, 1. Nothing has changed by then, so no mark or message is announced.
    model.update_row(1, {{u"protocol_universe"_qs, 2}, {u"protocol_universe"_qs, 1}});
    EXPECT_EQ(rec.take(), (Log{"data 1 all"}));

    // New wording, same rows: only conflictsChanged besides the edited row.
    model.update_row(3, {{u"mode"_qs, "unicast"}});
    // Unicast without a destination adds a message for row 3, which was already marked for the
    // duplicate. The set of marked rows stays {1, 3}.
    EXPECT_EQ(rec.take(), (Log{"data 3 all", "conflicts"}));

    // The two indexes just outside the four rows: both calls return without a change or a signal.
    for (int bad : {-1, 4}) {
        model.update_row(bad, {{u"amount"_qs, 2}});
        model.remove_row(bad);
    }
    EXPECT_TRUE(rec.take().empty());

    // The fields are applied in the order given until one cannot be converted. The name before the
    // bad priority is kept, the amount after it is not reached and stays 1, and since the
    // exception leaves the call early, no signal is sent.
    EXPECT_THROW(model.update_row(0, {{u"name"_qs, "kept"}, {u"priority"_qs, "x"}, {u"amount"_qs, 3}}),
                 core::ConversionError);
    EXPECT_TRUE(rec.take().empty());
    EXPECT_EQ(model.to_list()[0].name, "kept");
    EXPECT_EQ(model.to_list()[0].amount, 1);

    // Old row 3 moves up to index 2. Its duplicate has gone with row 1, but it still has no
    // unicast destination and so stays marked. Index 1 is announced because the row there now has
    // no mark, index 2 because it has one.
    model.remove_row(1);  // old marks {1, 3}, new {2}: index 3 no longer exists
    EXPECT_EQ(rec.take(),
              (Log{"begin remove 1-1", "end remove", "data 1 conflict", "data 2 conflict", "conflicts"}));

    // A reset makes views read everything again, so no single marks are announced;
    // conflictsChanged still comes, because the message is now empty.
    model.reset_rows({});
    EXPECT_EQ(rec.take(), (Log{"begin reset", "end reset", "conflicts"}));
}

// The text "5" becomes a number, and 2.7 is cut to 2, not rounded to 3. Flags go by whether a
// value is empty or zero and not by its meaning, so 0 is false but the text "no" is true.
TEST(UniverseListModel, ConvertsIntegerAndFlagFields) {
    UniverseListModel model({NetworkRow{}});
    model.update_row(
        0,
        {{u"local_universe"_qs, "5"}, {u"amount"_qs, 2.7}, {u"enabled"_qs, 0}, {u"user_enabled"_qs, "no"}});
    const NetworkRow& row = model.to_list()[0];
    EXPECT_EQ(row.local_universe, 5);
    EXPECT_EQ(row.amount, 2);
    EXPECT_FALSE(row.enabled);
    EXPECT_TRUE(row.user_enabled);
}

// The five rows give at least five messages, one per row for the invalid sACN universe 0. The
// model joins the first three with line breaks and adds no hint that there are more, which keeps
// the text on the page short.
TEST(UniverseListModel, ShowsTheFirstThreeMessages) {
    std::vector<NetworkRow> rows;
    for (int i = 1; i <= 5; ++i) rows.push_back(r("out", "sacn", 0, 1, i));
    UniverseListModel model(rows);
    EXPECT_EQ(model.conflict_message(),
              u"Local universe 1: sACN protocol universe 0 out of range 1–63999.\n"
              u"Local universe 2: sACN protocol universe 0 out of range 1–63999.\n"
              u"Local universe 3: sACN protocol universe 0 out of range 1–63999."_qs);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
