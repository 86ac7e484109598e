// The patch page over a real bridge and the fixture types beside the program (plus one user type of
// 16 channels): adding a block at the suggested address, a refused address, an overlap that blocks
// saving, and saving once it is gone.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include "core/app_paths.h"
#include "support/qml_page.h"
#include "support/temp_home.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

using test::QmlPage;

// Chooses the type `type_id` in a type box as the operator does.
void choose_type(QQuickItem* box, const QString& type_id) {
    // A failed ASSERT returns from this helper only, so a caller that must not go on wraps the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(box, nullptr);
    // Starting at -1 lets the check below catch both a type that is not in the list and a call
    // that never reached the box.
    int index = -1;
    QMetaObject::invokeMethod(box, "indexOfValue", Q_RETURN_ARG(int, index), Q_ARG(QVariant, type_id));
    ASSERT_GE(index, 0);
    box->forceActiveFocus();
    // Setting the index from code moves the box but does not emit activated, which a ComboBox
    // sends only for a choice by the user. So the signal is invoked by hand, after the index is
    // set, so that a handler reading the box finds the new choice.
    box->setProperty("currentIndex", index);
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index));
}

// Loads the page at a fixed size over a bridge with an empty patch. Members are destroyed in
// reverse order, so the page goes before the bridge it holds by raw pointer, and the temporary
// home goes last.
class PatchPage : public ::testing::Test {
protected:
    // The order matters: the user type is on disk before the bridge is built, and both context
    // names are published before the page loads, so that its bindings find them on first
    // evaluation.
    void SetUp() override {
        test::write_file(core::app_paths::get_user_fixtures_dir() / "beam16.json",
                         R"({"fixtures": [{"fixture_type_id": "beam16", "manufacturer": "Booth <b>Co</b>",
                             "model": "Beam 16", "modes": [{"name": "Sixteen", "channels": 16}]}]})");
        bridge = std::make_unique<PatchBridge>(core::Json::object());
        page.publish(u"uiTypography"_qs, registry::typography_bridge());
        page.publish(u"patchBridge"_qs, bridge.get());
        ASSERT_NO_FATAL_FAILURE(page.load(u"spotwright/setup/PatchPage.qml"_qs, QSize(1240, 720)));
    }

    QQuickItem* item(const QString& name) { return page.item(name); }
    QString text(const QString& name) { return page.prop(name, "text").toString(); }
    void click(const QString& name, Qt::KeyboardModifiers modifiers = {}) { page.click(name, modifiers); }
    // Replaces the field's text by typing, then presses Return.
    void type_into(const QString& name, const QString& typed) {
        QQuickItem* field = item(name);
        ASSERT_NE(field, nullptr);
        // Key events go to the window's focus item, hence the focus first. With the whole text
        // selected, the first typed character replaces it; without selectAll the typing would be
        // added to the old address.
        field->forceActiveFocus();
        QMetaObject::invokeMethod(field, "selectAll");
        for (const QChar c : typed) QTest::keyClick(&view, c.toLatin1());
        QTest::keyClick(&view, Qt::Key_Return);
    }
    // Lists the model's rows, in row order, as universe.channel with the channel padded to three
    // digits: universe 1, channel 17 gives "1.017". It reads the model and not the fields on
    // screen, so the two can be checked against each other.
    std::vector<std::string> addresses() const {
        std::vector<std::string> out;
        for (const auto& row : bridge->model()->to_list())
            out.push_back(core::patching::fmt_u_ch(row.patch_universe, row.patch_channel));
        return out;
    }
    void choose_add_type(const QString& type_id) { choose_type(item(u"addTypeBox"_qs), type_id); }

    test::TempHome home;
    std::unique_ptr<PatchBridge> bridge;
    QmlPage page;
    // A reference into page, so it has to be declared after page.
    QQuickView& view = page.view;
};

TEST_F(PatchPage, AddsABlockRefusesAnAddressBlocksAnOverlapAndSaves) {
    EXPECT_TRUE(text(u"rowCountLabel"_qs).startsWith(u"0 "_qs));
    EXPECT_TRUE(bridge->catalog().contains("generic_spot_8_bit"));
    EXPECT_FALSE(item(u"applyButton"_qs)->isEnabled()) << "nothing to apply on an empty show";

    choose_add_type(u"beam16"_qs);
    item(u"addQuantity"_qs)->setProperty("value", 4);
    // Puts a valid address other than the expected one in the field, so that the 1.001 below can
    // only have come from the suggest button.
    type_into(u"addStart"_qs, u"3.100"_qs);
    click(u"suggestButton"_qs);
    EXPECT_EQ(text(u"addStart"_qs), u"1.001"_qs);
    click(u"addButton"_qs);
    // Four fixtures of 16 channels start 16 apart: 1, 17, 33 and 49. The last one ends at channel
    // 64, which is why the form then offers 1.065.
    EXPECT_EQ(addresses(), (std::vector<std::string>{"1.001", "1.017", "1.033", "1.049"}));
    EXPECT_EQ(text(u"addStart"_qs), u"1.065"_qs) << "the form moves on past the block it added";
    EXPECT_EQ(bridge->model()->to_list()[3].channels, 16);
    EXPECT_EQ(bridge->model()->to_list()[3].name, "Fixture 4");
    // The table creates its row items some time after the model has changed, so the test waits for
    // the last row's field before reading any of them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.find(u"addressField3"_qs) != nullptr; }, 5000));
    EXPECT_EQ(text(u"addressField3"_qs), u"1.049"_qs);

    // 513 is one past the last channel of a universe. Such an edit is refused outright: the model
    // keeps 1.033 and the field goes back to it.
    type_into(u"addressField2"_qs, u"1.513"_qs);
    EXPECT_EQ(text(u"errorLabel"_qs), u"Channel must be 1..512"_qs);
    EXPECT_TRUE(item(u"errorLabel"_qs)->isVisible());
    EXPECT_EQ(addresses()[2], "1.033");
    EXPECT_EQ(text(u"addressField2"_qs), u"1.033"_qs);

    // Unlike 1.513 this address is valid, so the model takes it and only saving is blocked. Row 1
    // now covers channels 10 to 25 and shares 10 to 16 with row 0, while row 2 starts at 33 and
    // stays unmarked. The message names fixture ids 1 and 2, the marks are numbered by rows 0 and
    // 1.
    type_into(u"addressField1"_qs, u"1.010"_qs);
    EXPECT_EQ(addresses()[1], "1.010");
    EXPECT_FALSE(item(u"applyButton"_qs)->isEnabled());
    EXPECT_EQ(text(u"errorLabel"_qs), u"Fixtures 1 and 2: patch overlap on universe 1."_qs);
    EXPECT_EQ(text(u"conflictMark0"_qs), u"!"_qs);
    EXPECT_EQ(text(u"conflictMark1"_qs), u"!"_qs);
    EXPECT_EQ(text(u"conflictMark2"_qs), QString());

    // Clicking the id selects the row and moves the focus to the table. The focus check matters
    // because Delete would otherwise go to a text field and edit its text instead of removing the
    // row.
    click(u"idLabel1"_qs);
    EXPECT_EQ(text(u"selectionLabel"_qs), u"1 selected"_qs);
    EXPECT_EQ(view.activeFocusItem(), item(u"fixtureTable"_qs));
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(addresses(), (std::vector<std::string>{"1.001", "1.033", "1.049"}));
    // Removing row 1 takes away the only overlap, so Apply comes back and the error text hides
    // without any further edit.
    EXPECT_TRUE(item(u"applyButton"_qs)->isEnabled());
    EXPECT_FALSE(item(u"errorLabel"_qs)->isVisible());

    // A spy records only what is emitted after it is made, so it comes before the click.
    QSignalSpy saved(bridge.get(), &PatchBridge::saved);
    click(u"applyButton"_qs);
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0][0].value<core::Json>().at("fixtures").size(), 3u);
    EXPECT_FALSE(item(u"applyButton"_qs)->isEnabled()) << "applied: nothing is left to apply";
    EXPECT_EQ(item(u"applyButton"_qs)->property("tone").toString(), u"normal"_qs) << "and it is not lit";
}

// A name or an address being typed lights Apply before Tab or Return, and a click on Apply applies
// what was typed.
TEST_F(PatchPage, ApplyLightsForATypedValueAndAppliesIt) {
    // One edit and its expected result: the field's object name, the keys typed, the key to read
    // in the saved record, and that key's value as JSON text. That is why the name is expected
    // with quotes and the universe without.
    struct Case {
        const char* field;
        const char* typed;
        const char* key;
        const char* saved;
    };
    choose_add_type(u"beam16"_qs);
    click(u"addButton"_qs);
    // Saving the new row first gives the loop a page with nothing to apply, and leaves exactly one
    // signal in the spy.
    QSignalSpy saved(bridge.get(), &PatchBridge::saved);
    click(u"applyButton"_qs);
    ASSERT_EQ(saved.count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.find(u"nameField0"_qs) != nullptr; }, 5000));
    for (const Case& c : {Case{"nameField0", "Spot SL", "name", "\"Spot SL\""},
                          Case{"addressField0", "2.001", "patch_universe", "2"}}) {
        SCOPED_TRACE(c.field);
        // Also checks the pass before: its apply must have left the page with no pending change.
        ASSERT_FALSE(item(u"applyButton"_qs)->isEnabled()) << "nothing to apply";
        QQuickItem* field = item(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        page.click(QString::fromLatin1(c.field));
        QMetaObject::invokeMethod(field, "selectAll");
        page.type(QString::fromLatin1(c.typed));
        // No Return or Tab has been sent, so at this point the value exists only as text in the
        // field.
        EXPECT_TRUE(item(u"applyButton"_qs)->isEnabled()) << "lit while the value is typed";
        EXPECT_EQ(item(u"applyButton"_qs)->property("tone").toString(), u"primary"_qs);
        click(u"applyButton"_qs);
        // The count is 2 in both passes: the first save stays in the spy, and takeLast below
        // removes the newer one after reading it.
        ASSERT_EQ(saved.count(), 2);
        EXPECT_EQ(core::dump_json(saved.takeLast()[0].value<core::Json>().at("fixtures").at(0).at(c.key)),
                  c.saved);
        // Lets pending events run before the next pass looks at the button.
        QTest::qWait(0);
    }
}

TEST_F(PatchPage, SelectedRowsChangeTypeAndModeTogether) {
    // Adds three fixtures of 8 channels from 1.001 on, named Spot 1 to Spot 3.
    bridge->addFixtures(u"generic_spot_8_bit"_qs, u"Basic 8ch"_qs, 8, 3, u"Spot"_qs, 1, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.find(u"idLabel2"_qs) != nullptr; }, 5000));
    click(u"idLabel0"_qs);
    // Ctrl adds row 2 and leaves row 1 out. The gap shows that later edits follow the selection
    // and not the range between its ends.
    click(u"idLabel2"_qs, Qt::ControlModifier);
    EXPECT_EQ(text(u"selectionLabel"_qs), u"2 selected"_qs);

    // The choice is made in row 2's box only, yet row 0 changes as well. The mode moves to
    // Standard 14ch even though the new type also has a mode called Basic 8ch, as the next step
    // shows.
    ASSERT_NO_FATAL_FAILURE(choose_type(item(u"typeBox2"_qs), u"generic_spot_16_bit"_qs));
    std::vector<std::string> types;
    for (const auto& row : bridge->model()->to_list())
        types.push_back(row.fixture_type_id + "/" + row.mode_name);
    EXPECT_EQ(types,
              (std::vector<std::string>{"generic_spot_16_bit/Standard 14ch", "generic_spot_8_bit/Basic 8ch",
                                        "generic_spot_16_bit/Standard 14ch"}));

    // Only the signal is sent here, so the handler has to work from the index it is given. Row 0's
    // box is used, and row 2 is checked for the new channel count of 8.
    QMetaObject::invokeMethod(item(u"modeBox0"_qs), "activated", Q_ARG(int, 1));
    EXPECT_EQ(bridge->model()->to_list()[0].mode_name, "Basic 8ch");
    EXPECT_EQ(bridge->model()->to_list()[2].channels, 8);

    // A plain click drops the old selection and starts again at row 0; Shift+Down extends it to
    // row 1. Delete removes both, and the remaining fixture keeps its name Spot 3, although it is
    // now row 0.
    click(u"idLabel0"_qs);
    QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(text(u"selectionLabel"_qs), u"2 selected"_qs);
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_EQ(bridge->model()->rowCount(), 1);
    EXPECT_EQ(bridge->model()->to_list()[0].name, "Spot 3");
}

// The mode list shows each mode with its channel count whole, long as the names of an imported GDTF
// type are: in the table's mode column and in the add form, at the page's width in a 1280x800 window.
TEST(PatchPageModes, TheModeListShowsEveryChannelCountWhole) {
    test::TempHome home;
    test::write_file(core::app_paths::get_user_fixtures_dir() / "pixel_spot.json",
                     R"({"fixtures": [{"fixture_type_id": "acme_pixel_spot", "manufacturer": "Acme",
                         "model": "Pixel Spot", "modes": [{"name": "Mode 1 - Standard 16 bit", "channels": 27},
                         {"name": "Mode 2 - Extended with pixel control", "channels": 47}]}]})");
    PatchBridge bridge(core::Json::object());
    // The table has a mode box only where it has a row, so one fixture of the type is patched
    // before the page loads.
    bridge.addFixtures(u"acme_pixel_spot"_qs, u"Mode 1 - Standard 16 bit"_qs, 27, 1, u"Spot"_qs, 1, 1);
    QmlPage page;
    page.publish(u"uiTypography"_qs, registry::typography_bridge());
    page.publish(u"patchBridge"_qs, &bridge);
    ASSERT_NO_FATAL_FAILURE(page.load(u"spotwright/setup/PatchPage.qml"_qs, QSize(1000, 690)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.find(u"modeBox0"_qs) != nullptr; }, 5000));
    // The add form's mode box lists the modes of the type chosen beside it, so the type comes
    // first.
    ASSERT_NO_FATAL_FAILURE(choose_type(page.item(u"addTypeBox"_qs), u"acme_pixel_spot"_qs));

    for (const QString& box_name : {u"modeBox0"_qs, u"addModeBox"_qs}) {
        SCOPED_TRACE(box_name.toStdString());
        QQuickItem* box = page.item(box_name);
        ASSERT_NE(box, nullptr);
        // A Qt Quick Controls popup is a QObject but not an Item, so it is fetched as QObject.
        QObject* popup = box->property("popup").value<QObject*>();
        ASSERT_NE(popup, nullptr);
        QMetaObject::invokeMethod(popup, "open");
        const QStringList labels{u"Mode 1 - Standard 16 bit (27 ch)"_qs,
                                 u"Mode 2 - Extended with pixel control (47 ch)"_qs};
        for (int i = 0; i < labels.size(); ++i) {
            QQuickItem* entry = nullptr;
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    // An open popup is shown in the window's overlay and not under its box, so the
                    // search starts at the window's content item. It is repeated on each poll,
                    // since entries appear only once the list is open.
                    entry = QmlPage::find_item(page.view.contentItem(),
                                               box_name + u"_entry"_qs + QString::number(i));
                    return entry != nullptr && entry->isVisible();
                },
                5000));
            QQuickItem* text = entry->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->property("text").toString(), labels[i]);
            EXPECT_FALSE(text->property("truncated").toBool()) << "cut at " << text->width() << " px";
            // An entry can show its text whole and still run off the window, so its right edge is
            // also compared in scene coordinates.
            const QRectF at = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
            EXPECT_LE(at.right(), page.view.width()) << "past the window's edge";
        }
        QMetaObject::invokeMethod(popup, "close");
    }
}

// The workspace's command the page offers, counted.
class BuilderOpener : public QObject {
    Q_OBJECT
public:
    int opened = 0;
    Q_INVOKABLE void openFixtureBuilder() { ++opened; }
};

// Two types of one maker differ at the end of their names: the add form's type box and its list show
// each whole at 1280x800, and the form points to the builder for a type that is not there.
TEST(PatchPageTypes, TwoTypesOfOneMakerReadApartAndTheBuilderIsAtHand) {
    test::TempHome home;
    // Both models start with this long text and differ only in the last word, so a label cut at
    // its end would make them look the same.
    const QString base = u"Acme Professional Robin MegaPointe Wash Beam Spot"_qs;
    test::write_file(core::app_paths::get_user_fixtures_dir() / "two.json",
                     (uR"({"fixtures": [{"fixture_type_id": "acme_one", "manufacturer": "Acme",
                         "model": "%1 Standard", "modes": [{"name": "Std", "channels": 20}]},
                         {"fixture_type_id": "acme_two", "manufacturer": "Acme",
                         "model": "%1 Pixel", "modes": [{"name": "Std", "channels": 30}]}]})"_qs)
                         .arg(base)
                         .toStdString());
    PatchBridge bridge(core::Json::object());
    BuilderOpener actions;
    QmlPage page;
    page.publish(u"uiTypography"_qs, registry::typography_bridge());
    page.publish(u"patchBridge"_qs, &bridge);
    page.publish(u"serverWorkspaceActions"_qs, &actions);
    ASSERT_NO_FATAL_FAILURE(page.load(u"spotwright/setup/PatchPage.qml"_qs, QSize(1248, 680)));
    QQuickItem* box = page.item(u"addTypeBox"_qs);
    ASSERT_NO_FATAL_FAILURE(choose_type(box, u"acme_two"_qs));
    // The content item is what the closed box draws. Checking truncated finds shortened text, and
    // contentWidth finds text that spills over its item without being shortened; the half pixel
    // allows for rounding.
    QQuickItem* shown = box->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->property("text").toString().endsWith(u"Pixel"_qs))
        << shown->property("text").toString().toStdString();
    EXPECT_FALSE(shown->property("truncated").toBool());
    EXPECT_LE(shown->property("contentWidth").toDouble(), shown->width() + 0.5);

    QObject* popup = box->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    QMetaObject::invokeMethod(popup, "open");
    QStringList labels;
    for (int i = 0; i < 2; ++i) {
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                entry =
                    QmlPage::find_item(page.view.contentItem(), u"addTypeBox_entry"_qs + QString::number(i));
                return entry != nullptr && entry->isVisible();
            },
            5000));
        QQuickItem* text = entry->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(text->property("truncated").toBool()) << i;
        EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5) << i;
        const QRectF at = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
        EXPECT_LE(at.right(), page.view.width()) << "past the window's edge";
        labels << text->property("text").toString();
    }
    EXPECT_NE(labels.value(0), labels.value(1));
    QMetaObject::invokeMethod(popup, "close");

    EXPECT_TRUE(page.prop(u"addTypeAdvice"_qs, "text").toString().contains(u"GDTF"_qs));
    page.click(u"openFixtureBuilderButton"_qs);
    EXPECT_EQ(actions.opened, 1);
    // Leaving with edits would drop them: the way to the builder waits until they are applied.
    bridge.addFixtures(u"acme_one"_qs, u"Std"_qs, 20, 1, u"Spot"_qs, 1, 1);
    // The added fixture is not saved, so the page now has something to apply. The button may
    // follow a moment later, hence the wait.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !page.item(u"openFixtureBuilderButton"_qs)->isEnabled(); }, 2000));
}

TEST(PatchPageLoad, LoadsWithoutABridge) {
    test::TempHome home;
    QmlPage page;
    // Publishing null defines the name, so the page's bindings meet an empty bridge and not an
    // unknown name.
    page.publish(u"patchBridge"_qs, nullptr);
    ASSERT_NO_FATAL_FAILURE(page.load(u"spotwright/setup/PatchPage.qml"_qs, QSize(1240, 720)));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell

#include "patch_page_test.moc"
