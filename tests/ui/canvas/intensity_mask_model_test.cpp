// The masks editor's list model: roles, bounds, and the notifications of each change.
#include "ui/qml_shell/models/intensity_mask_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace {

using spotwright::core::IntensityMask;
using spotwright::ui::qml_shell::IntensityMaskModel;
using spotwright::ui::qml_shell::MaskFieldUpdate;

// Checks IntensityMaskModel from both sides: what data() and to_list() return after a change, and
// which model signals announced it. These three masks are the common starting rows; each sets a
// different field besides id and name, so a row mix-up shows, and the fields left out keep the
// struct's defaults. Signal spies count the announcements and hold their arguments, while in the
// tests that change rows a fatal QAbstractItemModelTester watches that the signals and the row
// count agree.
std::vector<IntensityMask> three_masks() {
    return {IntensityMask{.id = "aaaa0001", .name = "A", .width = 0.2},
            IntensityMask{.id = "aaaa0002", .name = "B", .rotation = 45.0},
            IntensityMask{.id = "aaaa0003", .name = "C", .feather = 0.9}};
}

// The role list is the third argument of dataChanged, after the two corner indexes. The emission
// asked for must exist, so callers assert the count first.
QList<int> changed_roles(const QSignalSpy& spy, int call = 0) {
    return qvariant_cast<QList<int>>(spy.at(call).at(2));
}

TEST(IntensityMaskModel, ServesTheSixRolesAndNullElsewhere) {
    IntensityMaskModel model(three_masks());
    // The plain numbers pin the role values, which start one above Qt::UserRole (256); renumbering
    // the enum fails here even if the names stay.
    const QHash<int, QByteArray> expected{{257, "maskId"}, {258, "name"},     {259, "width"},
                                          {260, "height"}, {261, "rotation"}, {262, "feather"}};
    EXPECT_EQ(model.roleNames(), expected);

    const QModelIndex first = model.index(0, 0);
    EXPECT_EQ(model.data(first, 257).toString(), "aaaa0001");
    EXPECT_EQ(model.data(first, 258).toString(), "A");
    EXPECT_DOUBLE_EQ(model.data(first, 259).toDouble(), 0.2);
    // The first mask sets no height, so this is the struct's default.
    EXPECT_DOUBLE_EQ(model.data(first, 260).toDouble(), 0.1);
    EXPECT_DOUBLE_EQ(model.data(model.index(1, 0), 261).toDouble(), 45.0);
    EXPECT_DOUBLE_EQ(model.data(model.index(2, 0), 262).toDouble(), 0.9);

    EXPECT_FALSE(model.data(first).isValid()) << "display role";
    EXPECT_FALSE(model.data(first, 263).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), 257).isValid());
    // A flat list must report no children under a valid index, or views would treat its rows as a
    // tree.
    EXPECT_EQ(model.rowCount(first), 0);
    // A plain QModelIndex is not adjusted when rows go, so after the removal it still says row 2
    // of a two-row model and data() has to check the range itself.
    const QModelIndex last = model.index(2, 0);
    model.remove_row(2);
    EXPECT_FALSE(model.data(last, 257).isValid()) << "a row past the end";

    IntensityMaskModel empty;
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_TRUE(empty.to_list().empty());
}

TEST(IntensityMaskModel, UpdateRowSetsFieldsAsGivenAndAnnouncesAllRoles) {
    IntensityMaskModel model(three_masks());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // An update carries only the fields that were set; comparing the whole mask below shows that
    // the others keep their values.
    MaskFieldUpdate width;
    width.width = 7.5;  // stored unchecked: limits are the editor's business
    model.update_row(0, width);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model.index(0, 0));
    EXPECT_EQ(changed_roles(changed), (QList<int>{257, 258, 259, 260, 261, 262}));
    IntensityMask expected = three_masks()[0];
    expected.width = 7.5;
    EXPECT_EQ(model.to_list()[0], expected);

    // The centre has no role of its own, yet changing it announces all six.
    MaskFieldUpdate centre;
    centre.cx = 0.1;
    centre.cy = 0.9;
    model.update_row(1, centre);
    model.update_row(2, MaskFieldUpdate{});
    ASSERT_EQ(changed.count(), 3) << "a row update always announces, also with nothing to set";
    EXPECT_EQ(changed_roles(changed, 1), IntensityMaskModel::ALL_ROLES);
    EXPECT_DOUBLE_EQ(model.to_list()[1].cx, 0.1);
    EXPECT_DOUBLE_EQ(model.to_list()[1].cy, 0.9);
    EXPECT_EQ(model.to_list()[2], three_masks()[2]);

    // The nearest rows outside 0 to 2. The signal count shows that no update was announced, the
    // row count that nothing was removed.
    for (int bad : {-1, 3}) {
        model.update_row(bad, width);
        model.remove_row(bad);
    }
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(model.rowCount(), 3);
}

TEST(IntensityMaskModel, ResetsInsertsAndRemovesUnderTheTester) {
    IntensityMaskModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // New rows go to the end: the first is inserted at 0, the second at 1.
    model.add_row();
    model.add_row();
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 1);
    const std::vector<IntensityMask> added = model.to_list();
    EXPECT_EQ(added[0].name, "");
    EXPECT_DOUBLE_EQ(added[0].cx, 0.5);
    EXPECT_DOUBLE_EQ(added[0].cy, 0.5);
    EXPECT_DOUBLE_EQ(added[0].width, 0.15);
    EXPECT_DOUBLE_EQ(added[0].height, 0.1);
    EXPECT_DOUBLE_EQ(added[0].rotation, 0.0);
    EXPECT_DOUBLE_EQ(added[0].feather, 0.3);
    EXPECT_NE(added[0].id, added[1].id) << "each default mask draws its own id";

    // The three masks replace the two added rows instead of joining them.
    model.reset_rows(three_masks());
    model.reset_rows(three_masks());
    EXPECT_EQ(reset.count(), 2) << "a reset is announced also when the rows stay the same";

    // Taking the middle row checks that the rows on both sides survive in order; the signal's
    // first and last row are both 1.
    model.remove_row(1);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.to_list()[0].name, "A");
    EXPECT_EQ(model.to_list()[1].name, "C");

    MaskFieldUpdate name;
    name.name = "Stage";
    // Row 1 is now C, moved up by the removal.
    model.update_row(1, name);
    // A mask passed in keeps its own id, unlike the default rows above.
    model.add_row(IntensityMask{.id = "given001"});
    EXPECT_EQ(model.data(model.index(2, 0), IntensityMaskModel::MaskIdRole).toString(), "given001");

    // Editing and shortening this list must leave the model at three rows, with the first width
    // still 0.2.
    std::vector<IntensityMask> copy = model.to_list();
    copy[0].width = 0.9;
    copy.pop_back();
    EXPECT_EQ(model.rowCount(), 3) << "the list handed out is a copy";
    EXPECT_DOUBLE_EQ(model.data(model.index(0, 0), IntensityMaskModel::WidthRole).toDouble(), 0.2);

    model.reset_rows({});
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
