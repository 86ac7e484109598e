/*
 * Checks the table model behind the panel's attribute rows, from JSON attribute records to roles
 * and change signals. build_rows turns records and optional stored state into rows, scaling
 * defaults and clamping stored values; load_attrs puts rows into the model, and the setters then
 * change one row by name. Names are trimmed and lowercased on both sides, so " Pan " and "pan"
 * meet. Console holds are kept apart from the rows and survive a reload of them.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "selected_fixture_test_support.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::selected_fixture;
using tracking::AttrControl;
using tracking::FixtureControl;
using ui::qml_shell::SelectedFixtureAttrModel;
using ui::qml_shell::SelectedFixtureAttrRow;

// The result points into `records`, so the array must outlive its use; a temporary would leave
// dangling pointers. The loop takes references for the same reason, as a copy would yield the
// address of the loop variable.
std::vector<const Json*> pointers(const JsonArray& records) {
    std::vector<const Json*> out;
    for (const Json& record : records) out.push_back(&record);
    return out;
}

// A null `fine` is still written as a member, whereas a null `def` leaves "default" out of the
// record altogether.
Json attr(const std::string& name, Json fine, Json def = Json()) {
    JsonObject record{{"attr", name}, {"coarse", 1}, {"fine", std::move(fine)}};
    if (!def.is_null()) record.set("default", std::move(def));
    return Json(std::move(record));
}

TEST(SelectedFixtureAttrModel, StaysConsistentThroughLoadsClearsValuesAndInvertFlags) {
    SelectedFixtureAttrModel model;
    // The tester watches the model's signals and structure from here on and aborts the run on an
    // inconsistency, so the calls below are checked even where no expectation follows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    const JsonArray records{attr(" Pan ", 2, 128), attr("tilt", 4), attr("zoom", Json(), 300)};
    model.load_attrs(pointers(records), nullptr);
    ASSERT_EQ(model.rowCount(), 3);
    // A row has no children, as a flat list model must report.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    model.set_value(" TILT ", 70000);  // stored as given, unclamped
    EXPECT_EQ(model.data(model.index(1, 0), SelectedFixtureAttrModel::ValueRole).toLongLong(), 70000);
    model.set_invert("pan", true);
    EXPECT_TRUE(model.data(model.index(0, 0), SelectedFixtureAttrModel::InvertRole).toBool());
    ASSERT_EQ(changed.count(), 2);
    // The third argument of dataChanged lists the roles. Naming just the changed one lets a view
    // leave the row's other bindings alone.
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{SelectedFixtureAttrModel::ValueRole});
    EXPECT_EQ(changed[1][2].value<QList<int>>(), QList<int>{SelectedFixtureAttrModel::InvertRole});
    model.set_value("gobo1", 5);  // no such row
    model.set_invert("gobo1", true);
    EXPECT_EQ(changed.count(), 2);

    model.clear();
    model.clear();  // already empty: no second reset
    model.load_attrs({}, nullptr);
    model.load_attrs({}, nullptr);  // an empty load still resets
    // Four resets: the first load, the first clear and the two empty loads.
    EXPECT_EQ(reset.count(), 4);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(SelectedFixtureAttrModel, RolesAndNames) {
    SelectedFixtureAttrModel model;
    const QHash<int, QByteArray> roles = model.roleNames();
    // The ten roles run from Qt::UserRole + 1 to + 10; Qt::UserRole itself is not used.
    EXPECT_EQ(roles.size(), 10);
    EXPECT_EQ(roles.value(Qt::UserRole + 9), "attr_label");
    EXPECT_EQ(roles.value(Qt::UserRole + 10), "console_hold");
    EXPECT_EQ(roles.value(Qt::UserRole + 1), "attr_name");
    EXPECT_EQ(roles.value(Qt::UserRole + 7), "invert_checked");
    EXPECT_EQ(roles.value(Qt::UserRole + 8), "has_fine");
    EXPECT_FALSE(roles.contains(Qt::UserRole));

    const JsonArray records{attr(" Pan ", 0), attr("zoom", Json()), attr("", 2), Json("not a record")};
    model.load_attrs(pointers(records), nullptr);
    // Four records give two rows, since an empty name and a record that is no object are skipped.
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex pan = model.index(0, 0);
    EXPECT_EQ(model.data(pan, SelectedFixtureAttrModel::AttrNameRole).toString(), "pan");
    EXPECT_EQ(model.data(pan, SelectedFixtureAttrModel::ToValRole).toLongLong(), 65535);  // fine 0 counts
    EXPECT_TRUE(model.data(pan, SelectedFixtureAttrModel::HasFineRole).toBool());
    EXPECT_TRUE(model.data(pan, SelectedFixtureAttrModel::ShowInvertRole).toBool());
    EXPECT_EQ(model.data(pan, SelectedFixtureAttrModel::FromValRole).toInt(), 0);
    EXPECT_FALSE(model.data(pan, Qt::DisplayRole).isValid());
    const QModelIndex zoom = model.index(1, 0);
    EXPECT_EQ(model.data(zoom, SelectedFixtureAttrModel::ToValRole).toLongLong(), 255);
    EXPECT_FALSE(model.data(zoom, SelectedFixtureAttrModel::ShowInvertRole).toBool());
    EXPECT_FALSE(model.data(model.index(2, 0), SelectedFixtureAttrModel::AttrNameRole).isValid());

    // A console's hold shows on its row; only rows whose hold changed are told, and it outlives a
    // reload of the rows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // "tilt" has no row here, so its hold tells nobody and just the zoom row is signalled.
    // Dropping it again below changes no row either, hence still one signal.
    model.set_console_holds({{"zoom", 12}, {"tilt", 3}});
    EXPECT_EQ(model.data(zoom, SelectedFixtureAttrModel::ConsoleHoldRole).toString(), "DMX 12");
    EXPECT_EQ(model.data(pan, SelectedFixtureAttrModel::ConsoleHoldRole).toString(), "");
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    model.set_console_holds({{"zoom", 12}});
    EXPECT_EQ(changed.size(), 1);
    model.load_attrs(pointers(records), nullptr);
    // The index is fetched anew because the load resets the model, which makes earlier indexes
    // invalid.
    EXPECT_EQ(model.data(model.index(1, 0), SelectedFixtureAttrModel::ConsoleHoldRole).toString(), "DMX 12");
}

TEST(SelectedFixtureAttrModel, DefaultsScaleToTheRowsRange) {
    // `wide` is the default expected on a 16-bit row, `narrow` the one on an 8-bit row.
    struct Case {
        Json def;
        std::int64_t wide;
        std::int64_t narrow;
    };
    // A default is an 8-bit number: it is cut to a whole number, held to 0..255, then multiplied
    // by 256 on a 16-bit row. So 300 becomes 255 and 255 * 256 = 65280, not 65535, and 127.9
    // becomes 127 and 127 * 256 = 32512. A missing default counts as 0.
    const Case cases[] = {{128, 32768, 128}, {255, 65280, 255},   {300, 65280, 255},
                          {-5, 0, 0},        {127.9, 32512, 127}, {Json(), 0, 0}};
    for (const Case& c : cases) {
        const JsonArray records{attr("pan", 2, c.def), attr("zoom", Json(), c.def)};
        const auto rows = SelectedFixtureAttrModel::build_rows(pointers(records), nullptr);
        ASSERT_EQ(rows.size(), 2u);
        const std::string label = core::dump_json(c.def);
        EXPECT_EQ(rows[0].default_value, c.wide) << label;
        EXPECT_EQ(rows[0].value, c.wide) << label;  // no stored value: the default shows
        EXPECT_EQ(rows[1].default_value, c.narrow) << label;
        EXPECT_EQ(rows[1].value, c.narrow) << label;
    }
}

TEST(SelectedFixtureAttrModel, StoredStateIsClampedToTheRange) {
    // A state held beyond its attribute's range (the stored section's rules keep 70000 or -3 out of
    // a load, not out of the map).
    auto stored = std::make_shared<FixtureControl>();
    stored->attrs.set("pan", AttrControl{70000, true});
    // With nullopt the entry holds no invert choice, and the row then shows it as off.
    stored->attrs.set("zoom", AttrControl{300, std::nullopt});
    stored->attrs.set("tilt", AttrControl{-3, std::nullopt});
    const JsonArray records{attr("pan", 2), attr("zoom", Json()), attr("tilt", 4)};
    const auto rows = SelectedFixtureAttrModel::build_rows(pointers(records), &stored->attrs);
    ASSERT_EQ(rows.size(), 3u);
    // Each value goes to the nearest end of its own row's range: 70000 to 65535, 300 to 255 and -3
    // to 0.
    EXPECT_EQ(rows[0].value, 65535);
    EXPECT_TRUE(rows[0].invert);
    EXPECT_EQ(rows[1].value, 255);
    EXPECT_FALSE(rows[1].invert);
    EXPECT_EQ(rows[2].value, 0);
}

TEST(SelectedFixtureAttrModel, ARepeatedNameIsAddressedByItsLaterRow) {
    SelectedFixtureAttrModel model;
    const JsonArray records{attr("pan", Json()), attr("PAN", 2)};
    model.load_attrs(pointers(records), nullptr);
    ASSERT_EQ(model.rowCount(), 2);
    model.set_value("pan", 9);
    // Both records keep a row, but the name leads to the later one, so the first stays at 0, the
    // value for a record with no default.
    EXPECT_EQ(model.rows()[0].value, 0);
    EXPECT_EQ(model.rows()[1].value, 9);
    EXPECT_EQ(model.get_row("pan")->to_val, 65535);
    const auto caps = model.attr_caps();
    // The caps are keyed by name, so the two rows share one entry and it carries the later row's
    // 16-bit maximum.
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(*caps.find("pan"), 65535);
    EXPECT_FALSE(model.get_row("tilt"));
}

}  // namespace
