// The patched fixture model: roles, the section's record form, row operations with their
// notifications, and the conflict state with its messages and announcements.
#include "ui/qml_shell/models/patched_fixture_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "core/loose_values.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::patching::PatchedFixture;

// Takes universe and channel before the footprint, while PatchedFixture wants the footprint first.
// Read fx(2, 1, 10, 16) as fixture 2 at 1.010 with 16 channels.
PatchedFixture fx(std::int64_t id, std::int64_t universe, std::int64_t channel, std::int64_t channels,
                  std::string name = {}) {
    // The default name comes from the id, so rows with different ids never clash by name unless a
    // test asks for it.
    if (name.empty()) name = "F" + std::to_string(id);
    return PatchedFixture{id, name, "spot", "Default", channels, universe, channel};
}

// Each model under test also runs under Qt's own model checks.
struct CheckedModel {
    // The tester is built from the model's address, so it is declared after the model and
    // destroyed before it. In Fatal mode a breach of the item model rules, such as a wrong insert
    // notification, aborts the run at once.
    explicit CheckedModel(std::vector<PatchedFixture> rows)
        : model(std::move(rows)), tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal) {}
    PatchedFixtureModel model;
    QAbstractItemModelTester tester;
};

std::vector<std::string> messages(const PatchedFixtureModel& model) {
    return model.conflict_messages();
}

TEST(PatchedFixtureModel, RolesAndData) {
    CheckedModel checked({fx(7, 2, 33, 16, "Spot 7")});
    const PatchedFixtureModel& model = checked.model;
    const auto roles = model.roleNames();
    // The role numbers are written out on purpose: they start at Qt::UserRole + 1, which is 257,
    // and inserting a role in the middle would shift those after it and fail here.
    EXPECT_EQ(roles.value(257), QByteArray("fixtureId"));
    EXPECT_EQ(roles.value(264), QByteArray("hasConflict"));
    EXPECT_EQ(roles.size(), 8);
    const QModelIndex row = model.index(0, 0);
    EXPECT_EQ(model.data(row, 257).toLongLong(), 7);
    EXPECT_EQ(model.data(row, 258).toString(), u"Spot 7"_qs);
    EXPECT_EQ(model.data(row, 259).toString(), u"spot"_qs);
    EXPECT_EQ(model.data(row, 260).toString(), u"Default"_qs);
    EXPECT_EQ(model.data(row, 261).toLongLong(), 16);
    EXPECT_EQ(model.data(row, 262).toLongLong(), 2);
    EXPECT_EQ(model.data(row, 263).toLongLong(), 33);
    EXPECT_EQ(model.data(row, 264).toBool(), false);
    // Three ways to ask for nothing: a role the model does not serve, the number just past the
    // last role, and a row past the end, for which index() gives an invalid index. Each yields an
    // invalid QVariant.
    EXPECT_FALSE(model.data(row, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.data(row, 265).isValid());
    EXPECT_FALSE(model.data(model.index(1, 0), 257).isValid());
}

// The page reads the patch as the engine places it: absent keys take their defaults, numeric texts
// and whole floats are numbers, and an entry the engine cannot place is no row.
TEST(PatchedFixtureModel, SectionReadsDefaultsAndConversions) {
    PatchedFixtureModel model;
    EXPECT_EQ(core::dump_json(model.to_section()), R"({"fixtures": []})");
    // Only the first two entries become rows. The others fail one by one: a channel of 1.9 is not
    // whole, true is not a number, channel 600 and universe 0 are out of range, a type or an id is
    // absent, the footprint "x" is no number, the id is null, the type is a number, and the last
    // entry is no object.
    model.load_section(core::parse_json(R"({"fixtures": [
        {"fixture_id": 7, "fixture_type_id": "spot"},
        {"fixture_id": "12", "fixture_type_id": "wash", "channels": "12", "patch_channel": 2.0,
         "patch_universe": " 3 ", "mode_name": "Ext", "extra": 1},
        {"fixture_id": 4, "fixture_type_id": "spot", "patch_channel": 1.9},
        {"fixture_id": 5, "fixture_type_id": "spot", "patch_universe": true},
        {"patch_channel": 600, "fixture_type_id": "spot", "fixture_id": 3, "name": " A "},
        {"fixture_id": 6, "fixture_type_id": "spot", "patch_universe": 0},
        {"fixture_id": 2},
        {"fixture_type_id": "spot"},
        {"fixture_id": 8, "fixture_type_id": "s", "channels": "x"},
        {"fixture_id": null, "fixture_type_id": "s"},
        {"fixture_id": 9, "fixture_type_id": 5},
        3
    ]})"));
    // Fixture 7 shows the defaults: its id as name, mode Default, no channels, address 1.001.
    // Fixture 12 shows the conversions: "12", 2.0 and " 3 " come out as plain integers, and the
    // unknown key extra is dropped.
    EXPECT_EQ(
        core::dump_json(model.to_section()),
        R"({"fixtures": [)"
        R"({"fixture_id": 7, "name": "7", "fixture_type_id": "spot", "mode_name": "Default", "channels": 0, "patch_universe": 1, "patch_channel": 1}, )"
        R"({"fixture_id": 12, "name": "12", "fixture_type_id": "wash", "mode_name": "Ext", "channels": 12, "patch_universe": 3, "patch_channel": 2}]})");
    // A null section or one without the key means an empty patch and clears the rows. A null under
    // the key itself is an error, as the next test shows.
    for (const char* empty : {"null", "{}", R"({"fixtures": []})", R"({"other": 1})"}) {
        model.load_section(core::parse_json(empty));
        EXPECT_EQ(model.rowCount(), 0) << empty;
    }
}

TEST(PatchedFixtureModel, ASectionThatCannotBeReadKeepsTheRows) {
    CheckedModel checked({fx(1, 1, 1, 4)});
    QSignalSpy resets(&checked.model, &QAbstractItemModel::modelReset);
    // The list is in turn an object, null, and missing because the section itself is an array.
    // Each must throw before the model is touched.
    for (const char* text : {R"({"fixtures": {"fixture_id": 2}})", R"({"fixtures": null})", R"([1])"}) {
        EXPECT_THROW(checked.model.load_section(core::parse_json(text)), std::runtime_error) << text;
        EXPECT_EQ(checked.model.to_list(), (std::vector<PatchedFixture>{fx(1, 1, 1, 4)})) << text;
    }
    // No reset may be announced either, since a view drops its selection and scroll state on one.
    EXPECT_EQ(resets.count(), 0);
}

TEST(PatchedFixtureModel, RowOperationsNotifyAndRecomputeOnlyForConflictFields) {
    CheckedModel checked({fx(1, 1, 1, 4), fx(2, 1, 5, 4), fx(3, 1, 9, 4)});
    PatchedFixtureModel& model = checked.model;
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy conflicts(&model, &PatchedFixtureModel::conflictsChanged);

    // The type plays no part in conflicts, so this gives a single dataChanged that names all eight
    // roles and no conflict signal.
    model.update_row(2, {.fixture_type_id = "wash"});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(changed[0][2].value<QList<int>>(), (QList<int>{257, 258, 259, 260, 261, 262, 263, 264}));
    // A name does count: row 2 now matches row 0. One signal for the edited row and one for each
    // of the two new marks bring the count from 1 to 4.
    model.update_row(2, {.name = "F1"});  // duplicates row 0's name
    EXPECT_EQ(changed.count(), 4);        // the row, then the marks of rows 0 and 2
    EXPECT_EQ(conflicts.count(), 1);
    // With three rows, -1 and 3 lie just outside either end. Such calls are ignored without a
    // signal.
    model.update_row(-1, {.name = "x"});
    model.update_row(3, {.name = "x"});
    model.remove_row(3);
    EXPECT_EQ(changed.count(), 4);

    model.add_row();
    ASSERT_EQ(inserted.count(), 1);
    // Argument 1 of rowsInserted is the first new row: 3, the end of a list of three.
    EXPECT_EQ(inserted[0][1].toInt(), 3);
    EXPECT_EQ(model.to_list().back(), PatchedFixtureModel::default_row());
    // Spells out the default row, so that a change to default_row() does not pass unseen through
    // the comparison above.
    EXPECT_EQ(model.to_list().back(), (PatchedFixture{0, "", "", "Default", 0, 1, 1}));
}

TEST(PatchedFixtureModel, ConflictMessagesInTheirOrder) {
    struct Case {
        const char* name;
        std::vector<PatchedFixture> rows;
        // These sets hold row numbers from 0, while the messages name fixture ids; in the cases
        // below the id is the row plus 1.
        std::set<int> address_rows, name_rows;
        std::vector<std::string> messages;
    };
    // Ranges include both ends: 16 channels from 1 end at 16, so a start at 17 is free and one at
    // 16 is not. A range past 512 is not clipped: 500 with 20 channels runs to 519 and still meets
    // 515 to 518. A footprint of 0 counts as its start channel in an overlap, yet alone at 700 it
    // fits. Messages on single fixtures come before overlaps. The INT64_MAX case fails if start
    // plus footprint is added without care for overflow.
    const Case cases[] = {
        {"overlap",
         {fx(1, 1, 1, 16), fx(2, 1, 10, 16)},
         {0, 1},
         {},
         {"Fixtures 1 and 2: patch overlap on universe 1."}},
        {"does not fit, and still overlaps",
         {fx(1, 1, 500, 20), fx(2, 1, 515, 4)},
         {0, 1},
         {},
         {"Fixture 1: patch 1.500 does not fit 20 channels within one universe.",
          "Fixture 2: patch 1.515 does not fit 4 channels within one universe.",
          "Fixtures 1 and 2: patch overlap on universe 1."}},
        {"names fold case and blanks",
         {fx(1, 1, 1, 1, "Spot 1"), fx(2, 1, 2, 1, "spot 1 ")},
         {},
         {0, 1},
         {"Duplicate fixture name \"Spot 1\"."}},
        {"label from the first row",
         {fx(1, 1, 1, 1, "spot 1 "), fx(2, 1, 2, 1, "Spot 1")},
         {},
         {0, 1},
         {"Duplicate fixture name \"spot 1\"."}},
        {"Spot against SPOT",
         {fx(1, 1, 1, 1, "Spot"), fx(2, 1, 2, 1, " SPOT ")},
         {},
         {0, 1},
         {"Duplicate fixture name \"Spot\"."}},
        {"full case folding",
         {fx(1, 1, 1, 1, "Straße"), fx(2, 1, 2, 1, "STRASSE")},
         {},
         {0, 1},
         {"Duplicate fixture name \"Straße\"."}},
        {"blank names never conflict",
         {fx(1, 1, 1, 1, " "), fx(2, 1, 2, 1, " "), fx(3, 1, 3, 1, "\t")},
         {},
         {},
         {}},
        {"zero channels occupy the start",
         {fx(1, 1, 1, 16), fx(2, 1, 5, 0)},
         {0, 1},
         {},
         {"Fixtures 1 and 2: patch overlap on universe 1."}},
        {"zero channels alone fit", {fx(1, 1, 700, 0)}, {}, {}, {}},
        {"adjacent ranges", {fx(1, 1, 1, 16), fx(2, 1, 17, 16)}, {}, {}, {}},
        {"one shared channel",
         {fx(1, 1, 1, 16), fx(2, 1, 16, 16)},
         {0, 1},
         {},
         {"Fixtures 1 and 2: patch overlap on universe 1."}},
        {"other universe", {fx(1, 1, 1, 16), fx(2, 2, 1, 16)}, {}, {}, {}},
        {"channel 0",
         {fx(1, 1, 0, 1)},
         {0},
         {},
         {"Fixture 1: patch 1.000 does not fit 1 channels within one universe."}},
        {"universes in order of first row",
         {fx(1, 2, 1, 4), fx(2, 1, 1, 4), fx(3, 2, 2, 4), fx(4, 1, 2, 4)},
         {0, 1, 2, 3},
         {},
         {"Fixtures 1 and 3: patch overlap on universe 2.",
          "Fixtures 2 and 4: patch overlap on universe 1."}},
        {"the highest universe and footprint",
         {fx(1, INT64_MAX, 1, INT64_MAX), fx(2, INT64_MAX, 512, 1)},
         {0, 1},
         {},
         {"Fixture 1: patch 9223372036854775807.001 does not fit 9223372036854775807 channels within one "
          "universe.",
          "Fixture 1: universe 9223372036854775807 is outside the universes 1–63999.",
          "Fixture 2: universe 9223372036854775807 is outside the universes 1–63999.",
          "Fixtures 1 and 2: patch overlap on universe 9223372036854775807."}},
        {"a universe the engine places nothing in",
         {fx(1, 64000, 1, 4), fx(2, 0, 1, 4), fx(3, 63999, 1, 4)},
         {0, 1},
         {},
         {"Fixture 1: universe 64000 is outside the universes 1–63999.",
          "Fixture 2: universe 0 is outside the universes 1–63999."}},
    };
    for (const auto& c : cases) {
        // Each case gets its own model, filled by the constructor, so the conflict state must be
        // right before any edit is made.
        CheckedModel checked(c.rows);
        const PatchedFixtureModel& model = checked.model;
        EXPECT_EQ(model.address_conflict_rows(), c.address_rows) << c.name;
        EXPECT_EQ(model.name_conflict_rows(), c.name_rows) << c.name;
        EXPECT_EQ(messages(model), c.messages) << c.name;
        EXPECT_EQ(model.has_conflicts(), !c.messages.empty()) << c.name;
        EXPECT_EQ(model.has_address_conflicts(), !c.address_rows.empty()) << c.name;
        EXPECT_EQ(model.has_name_conflicts(), !c.name_rows.empty()) << c.name;
        for (int row = 0; row < model.rowCount(); ++row) {
            // The mark a view sees joins both sets: a row is marked if its address or its name is
            // in conflict.
            EXPECT_EQ(model.data(model.index(row, 0), PatchedFixtureModel::HasConflictRole).toBool(),
                      c.address_rows.count(row) + c.name_rows.count(row) > 0)
                << c.name << " row " << row;
        }
    }
}

TEST(PatchedFixtureModel, ConflictMessageShowsTheFirstThreeLines) {
    // All three rows cover 2.001 to 2.010, which gives three overlapping pairs, and "A" against
    // "a" adds a duplicate name. That fourth message comes last and is the one left out of the
    // short text.
    CheckedModel checked({fx(1, 2, 1, 10, "A"), fx(2, 2, 1, 10, "a"), fx(3, 2, 1, 10)});
    EXPECT_EQ(checked.model.conflict_messages().size(), 4u);
    EXPECT_EQ(
        checked.model.conflict_message(),
        u"Fixtures 1 and 2: patch overlap on universe 2.\nFixtures 1 and 3: patch overlap on universe 2.\n"
        "Fixtures 2 and 3: patch overlap on universe 2."_qs);
    EXPECT_EQ(PatchedFixtureModel().conflict_message(), QString());
}

// The hasConflict rows announced by each change, and the number of conflictsChanged.
struct Announcements {
    // The spies start counting here, so conflicts found while the model was being filled are not
    // included.
    explicit Announcements(PatchedFixtureModel& model)
        : changed(&model, &QAbstractItemModel::dataChanged),
          conflicts(&model, &PatchedFixtureModel::conflictsChanged) {}
    // Returns the rows whose mark was announced since the last call, in the order of the signals.
    // The conflicts count is not cleared and keeps growing through a test.
    std::vector<int> marks() {
        std::vector<int> rows;
        for (const auto& args : changed) {
            // An edit announces all eight roles and a mark only this one, so comparing the whole
            // list separates them. Only the first row of a signal is read, so marks have to be
            // announced row by row.
            if (args[2].value<QList<int>>() == QList<int>{PatchedFixtureModel::HasConflictRole})
                rows.push_back(args[0].toModelIndex().row());
        }
        changed.clear();
        return rows;
    }
    QSignalSpy changed;
    QSignalSpy conflicts;
};

TEST(PatchedFixtureModel, ChangedMarksAndStateAreAnnounced) {
    {
        CheckedModel checked({fx(1, 1, 1, 16), fx(2, 1, 10, 16), fx(3, 1, 100, 8)});
        Announcements seen(checked.model);
        // Row 1 moves from channels 10 to 25 to 17 to 32, just past row 0, which ends at 16. Both
        // rows lose their mark, yet the state is announced once.
        checked.model.update_row(1, {.patch_universe = 1, .patch_channel = 17});
        EXPECT_EQ(seen.marks(), (std::vector<int>{0, 1}));
        EXPECT_EQ(seen.conflicts.count(), 1);
        // A new name makes the model check again, but nothing comes out different, so nothing is
        // announced.
        checked.model.update_row(2, {.name = "Unique"});
        EXPECT_EQ(seen.marks(), std::vector<int>{});
        EXPECT_EQ(seen.conflicts.count(), 1);
    }
    {
        CheckedModel checked({fx(1, 1, 1, 4), fx(2, 1, 5, 4), fx(3, 1, 500, 20)});
        Announcements seen(checked.model);
        // Row 2 was in conflict by itself, as 20 channels from 500 do not fit. Its removal ends
        // the conflict state without changing the mark of a row that stays.
        checked.model.remove_row(2);
        EXPECT_EQ(seen.marks(), std::vector<int>{});  // row 2 is gone
        EXPECT_EQ(seen.conflicts.count(), 1);
        EXPECT_FALSE(checked.model.has_conflicts());
    }
    {
        CheckedModel checked({fx(1, 1, 1, 1, "Spot"), fx(2, 1, 2, 1, "Spot")});
        Announcements seen(checked.model);
        // The names still match when case is folded, so the marks stay. The message takes its
        // label from the first row and now reads SPOT, which is enough for the signal; repeating
        // the same edit sends none.
        checked.model.update_row(0, {.name = "SPOT"});
        EXPECT_EQ(seen.marks(), std::vector<int>{});
        EXPECT_EQ(seen.conflicts.count(), 1);  // the label changed
        checked.model.update_row(0, {.name = "SPOT"});
        EXPECT_EQ(seen.conflicts.count(), 1);
    }
    {
        CheckedModel checked({fx(1, 1, 1, 16), fx(2, 1, 10, 16)});
        Announcements seen(checked.model);
        // Here the removed row was half of an overlap, so the row left behind loses its mark and
        // must be announced.
        checked.model.remove_row(1);
        EXPECT_EQ(seen.marks(), std::vector<int>{0});
    }
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
