// The fixture builder page over a real bridge: a fixture type built from the keyboard and mouse,
// a channel conflict that blocks saving the mode, and the saved library file.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QTest>
#include <fstream>

#include "../server_window_support.h"
#include "core/app_paths.h"
#include "core/fixtures/fixture_builder.h"
#include "core/fixtures/fixture_catalog.h"
#include "fixture_builder_test_support.h"
#include "support/gdtf_archive.h"
#include "support/qml_warnings.h"
#include "support/quick_window_support.h"
#include "support/temp_home.h"
#include "ui/qml_shell/bridge/settings/fixture_builder_bridge.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

namespace fb = core::fixture_builder;

class FixtureBuilderPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        guard.watch(*view.engine());
        registry::configure_engine(*view.engine());
        view.rootContext()->setContextProperty(u"uiTypography"_qs, registry::typography_bridge());
        view.rootContext()->setContextProperty(u"fixtureBridge"_qs, &bridge);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(1480, 760);
        view.setSource(
            QUrl::fromLocalFile(QDir(registry::assets_qml_dir())
                                    .absoluteFilePath(u"spotwright/pages/FixtureBuilderPage.qml"_qs)));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Delegates come and go with the models: wait for the item to exist.
    QQuickItem* item(const QString& name) {
        QQuickItem* found = nullptr;
        const bool appeared = QTest::qWaitFor(
            [&] { return (found = test::quick::find_visual_item(view.rootObject(), name)) != nullptr; },
            2000);
        EXPECT_TRUE(appeared) << name.toStdString();
        return found;
    }
    QString text(const QString& name) {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    void click(const QString& name) { test::quick::click_item(item(name)); }
    void type_into(const QString& name, const QString& typed) { test::quick::type_into(item(name), typed); }

    test::TempHome home;
    test::QmlWarningGuard guard;
    FixtureBuilderBridge bridge;
    QQuickView view;
};

TEST_F(FixtureBuilderPageTest, BuildsASpotShowsItsConflictAndSavesItToTheLibrary) {
    EXPECT_FALSE(item(u"saveLibraryButton"_qs)->isEnabled());
    type_into(u"manufacturerField"_qs, u"Acme"_qs);
    type_into(u"modelField"_qs, u"Spot 1"_qs);
    click(u"newButton"_qs);
    ASSERT_TRUE(bridge.hasFixture());
    EXPECT_EQ(text(u"fixtureIdLabel"_qs), u"acme_spot_1"_qs);

    type_into(u"newModeName"_qs, u"Std"_qs);
    ASSERT_TRUE(bridge.modeEditorOpen());
    EXPECT_EQ(text(u"modeName0"_qs), u"Std"_qs);
    type_into(u"coarse0"_qs, u"1"_qs);
    type_into(u"fine0"_qs, u"2"_qs);
    type_into(u"coarse1"_qs, u"3"_qs);
    type_into(u"fine1"_qs, u"4"_qs);
    click(u"addAttrButton"_qs);
    type_into(u"attrName2"_qs, u"intensity"_qs);
    type_into(u"coarse2"_qs, u"3"_qs);
    type_into(u"default2"_qs, u"0"_qs);

    EXPECT_EQ(text(u"conflictMessage"_qs), u"Duplicate channel(s): ch 3"_qs);
    EXPECT_TRUE(item(u"conflictBanner"_qs)->isVisible());
    EXPECT_EQ(text(u"conflictMark0"_qs), QString());
    EXPECT_FALSE(text(u"conflictMark1"_qs).isEmpty());
    EXPECT_FALSE(text(u"conflictMark2"_qs).isEmpty());
    EXPECT_FALSE(item(u"saveModeButton"_qs)->isEnabled());

    type_into(u"coarse2"_qs, u"5"_qs);
    EXPECT_FALSE(item(u"conflictBanner"_qs)->isVisible());
    EXPECT_EQ(text(u"conflictMark1"_qs), QString());
    EXPECT_EQ(text(u"editorCounts"_qs), u"5 channels \u00b7 5 used \u00b7 0 gaps"_qs);
    // The mode's row counts as the open editor does, before the mode is saved.
    EXPECT_EQ(text(u"modeChannels0"_qs), u"5"_qs);
    EXPECT_EQ(text(u"modeAttrCount0"_qs), u"3"_qs);
    click(u"saveModeButton"_qs);
    ASSERT_FALSE(bridge.modeEditorOpen()) << bridge.editorError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return text(u"modeChannels0"_qs) == u"5"_qs; }, 2000));
    EXPECT_EQ(text(u"modeAttrCount0"_qs), u"3"_qs);

    click(u"saveLibraryButton"_qs);
    const auto file = core::app_paths::get_user_fixtures_dir() / "acme_spot_1.json";
    EXPECT_TRUE(text(u"writtenLabel"_qs).endsWith(QString::fromStdString(file.string())));
    const std::vector<fb::FixtureDef> saved = fb::load_fixture_defs_from_file(file);
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0].modes.size(), 1u);
    const fb::ModeDef& mode = saved[0].modes[0];
    EXPECT_EQ(mode.name, "Std");
    EXPECT_EQ(mode.channels, 5);
    EXPECT_EQ(mode.attrs, (std::vector<fb::AttrDef>{
                              {"pan", 1, 2, 128}, {"tilt", 3, 4, 128}, {"intensity", 5, std::nullopt, 0}}));
    EXPECT_EQ(saved[0].manufacturer, "Acme");
    EXPECT_EQ(saved[0].model, "Spot 1");

    click(u"clearButton"_qs);
    EXPECT_FALSE(bridge.hasFixture());
    EXPECT_EQ(text(u"writtenLabel"_qs), QString());
    EXPECT_EQ(text(u"manufacturerField"_qs), QString());
}

// A library file that does not parse is named by its file name with what the reader found, under
// the advice of what to do about it.
TEST_F(FixtureBuilderPageTest, AnUnreadableLibraryFileSaysWhatToDo) {
    const auto file = core::app_paths::get_user_fixtures_dir() / "wash_draft.json";
    std::ofstream(file) << R"({"fixtures": [)";
    core::fixture_catalog::build_fixture_catalog();
    bridge.refresh_library_state();
    EXPECT_TRUE(item(u"unreadableAdvice"_qs)->isVisible());
    EXPECT_TRUE(text(u"unreadableAdvice"_qs).contains(u"Correct or remove them"_qs));
    const QString line = text(u"unreadableFile_0"_qs);
    EXPECT_TRUE(line.startsWith(u"wash_draft.json \u2014 not a readable fixture file: "_qs))
        << line.toStdString();
    EXPECT_FALSE(line.contains(QString::fromStdString(file.parent_path().string()))) << "no folder path";
}

// A GDTF type on the page at the width of a 1280x800 window: each mode's name whole, the channel
// that became its intensity, another dimmer taken instead, and for a type without pan and tilt,
// what keeps it from being saved and what its import left out, beside the mode.
TEST_F(FixtureBuilderPageTest, AGdtfTypeShowsItsModesWholeWithTheirIntensity) {
    view.resize(1248, 680);
    const auto spot = home.root() / "pixel_spot.gdtf";
    test::write_zip(spot, {{"description.xml",
                            test::gdtf_pixel_spot("Mode 1 - Standard 16 bit (27 channels)",
                                                  "Mode 2 - Extended with pixel control (47 channels)")}});
    QStringList answers{QString::fromStdString(spot.string())};
    const auto open = [&](const QString&, const QString&, const QString&) { return answers.takeFirst(); };
    bridge.set_file_dialogs(open, open);
    click(u"importGdtfButton"_qs);
    ASSERT_TRUE(bridge.hasFixture()) << bridge.errorText().toStdString();

    for (int row = 0; row < 2; ++row) {
        QQuickItem* name = item(u"modeName"_qs + QString::number(row));
        ASSERT_NE(name, nullptr);
        const double room = name->width() - name->property("leftPadding").toDouble() -
                            name->property("rightPadding").toDouble();
        EXPECT_LE(name->property("contentWidth").toDouble(), room)
            << name->property("text").toString().toStdString();
    }
    QQuickItem* box = item(u"modeIntensityBox0"_qs);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->property("displayText").toString(),
              u"ch 27 \u00b7 Master Dimmer on Main \u00b7 19 beams"_qs);
    QMetaObject::invokeMethod(box, "activated", Q_ARG(int, 0));
    EXPECT_EQ(bridge.fixture()->modes[0].attrs[2], (fb::AttrDef{"intensity", 24, std::nullopt, 32}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return box->property("displayText").toString() ==
                   u"ch 24 \u00b7 Effect Dimmer on Effect \u00b7 1 beam"_qs;
        },
        2000));
    EXPECT_FALSE(item(u"modeProblem0"_qs)->isVisible());

    // A par: one dimmer, no pan or tilt, its pixels on a second DMX break.
    const auto par = home.root() / "par.gdtf";
    test::write_zip(
        par, {{"description.xml",
               test::gdtf_description(
                   R"(Name="Par")",
                   "<GeometryReference Geometry=\"Cell\"><Break DMXBreak=\"2\" "
                   "DMXOffset=\"1\"/></GeometryReference>" +
                       test::gdtf_dmx_mode(
                           test::gdtf_channel("1", "Dimmer") +
                           test::gdtf_channel("1,2,3", "ColorAdd_R", R"(Geometry="Cell" DMXBreak="2")")))}});
    bridge.clearFixture();
    answers = {QString::fromStdString(par.string())};
    click(u"importGdtfButton"_qs);
    ASSERT_EQ(bridge.model(), u"Par"_qs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return text(u"modeIntensity0"_qs) == u"ch 1"_qs; }, 2000));
    EXPECT_TRUE(item(u"modeIntensity0"_qs)->isVisible());
    EXPECT_FALSE(item(u"modeIntensityBox0"_qs)->isVisible()) << "one dimmer: nothing to choose";
    EXPECT_EQ(text(u"modeProblem0"_qs), u"Cannot be saved: Missing required attributes: pan, tilt"_qs);
    EXPECT_TRUE(item(u"modeProblem0"_qs)->isVisible());
    EXPECT_TRUE(
        text(u"modeLeftOut0_0"_qs).startsWith(u"3 channels on DMX breaks other than break 1 left out"_qs));
    EXPECT_TRUE(item(u"modeLeftOut0_0"_qs)->isVisible());
}

// Tab reaches every control of the header, the mode list, the open editor and the way out.
TEST_F(FixtureBuilderPageTest, TabReachesEveryControl) {
    test::builder::build_spot(bridge);
    bridge.openModeEditor(0);
    QSet<QString> controls{
        u"manufacturerField"_qs, u"modelField"_qs,   u"newButton"_qs,     u"importJsonButton"_qs,
        u"importGdtfButton"_qs,  u"clearButton"_qs,  u"modeName0"_qs,     u"editMode0"_qs,
        u"removeMode0"_qs,       u"newModeName"_qs,  u"attrName2"_qs,     u"attrPreset2"_qs,
        u"coarse0"_qs,           u"fine1"_qs,        u"default2"_qs,      u"moveUp2"_qs,
        u"moveDown0"_qs,         u"removeAttr2"_qs,  u"addAttrButton"_qs, u"closeModeButton"_qs,
        u"saveModeButton"_qs,    u"cancelButton"_qs, u"exportButton"_qs,  u"saveLibraryButton"_qs};
    for (const QString& name : controls) ASSERT_NE(item(name), nullptr);
    item(u"manufacturerField"_qs)->forceActiveFocus(Qt::TabFocusReason);
    QSet<QString> reached;
    for (int i = 0; i < 200 && reached != controls; ++i) {
        if (QQuickItem* focused = view.activeFocusItem()) {
            for (QQuickItem* at = focused; at; at = at->parentItem()) {
                if (controls.contains(at->objectName())) {
                    reached.insert(at->objectName());
                    break;
                }
            }
        }
        QTest::keyClick(&view, Qt::Key_Tab);
    }
    EXPECT_EQ(reached, controls);
}

// The page in a window of 1280x800 with the window's dialog layer, as the program shows it.
class FixtureBuilderWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = test::load_page_window(loaded, pages, u"FixtureBuilderPage.qml"_qs, u"fixtureBridge"_qs,
                                        &bridge, QSize(1248, 680));
        ASSERT_NE(window, nullptr);
    }
    QQuickItem* item(const QString& name) {
        QQuickItem* found = nullptr;
        // Delegates and the lists' popups are found in the visual tree only.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                found = test::quick::find_visual_item(window->contentItem(), name);
                if (!found) found = window->findChild<QQuickItem*>(name);
                return found != nullptr;
            },
            2000))
            << name.toStdString();
        return found;
    }
    void click(const QString& name) { test::quick::click_item(item(name)); }
    void key(Qt::Key k) {
        QTest::keyClick(window, k);
        test::quick::settle(window);
    }
    // Imports the pixel head through the page, as the operator does.
    void import_head() {
        const std::filesystem::path file = pages.filePath(u"pixel_head.gdtf"_qs).toStdString();
        test::write_zip(file, {{"description.xml", test::gdtf_pixel_head()}});
        const QString path = QString::fromStdString(file.string());
        bridge.set_file_dialogs([path](const QString&, const QString&, const QString&) { return path; },
                                [](const QString&, const QString&, const QString&) { return QString(); });
        click(u"importGdtfButton"_qs);
    }

    // A home folder first: the bridge reads the library there. The window goes before the bridge.
    test::TempHome home;
    QTemporaryDir pages;
    FixtureBuilderBridge bridge;
    test::LoadedWindow loaded;
    QQuickWindow* window = nullptr;
};

// Return takes the answer that loses nothing: the replace question keeps the edited type, the
// question before a mode goes keeps the mode; the mode goes only on Remove.
TEST_F(FixtureBuilderWindowTest, ReturnKeepsTheWorkAndAModeGoesOnlyWhenAskedAndAgreed) {
    import_head();
    ASSERT_EQ(bridge.model(), u"Pixel Head"_qs) << bridge.errorText().toStdString();
    bridge.setModel(u"Pixel Head 2"_qs);

    click(u"importGdtfButton"_qs);
    test::ShownDialog shown = test::shown_dialog(window);
    ASSERT_TRUE(shown.open);
    EXPECT_EQ(shown.title, u"Replace Fixture"_qs);
    EXPECT_EQ(shown.accept_tone, u"danger"_qs);
    key(Qt::Key_Return);
    EXPECT_FALSE(test::shown_dialog(window).open);
    EXPECT_EQ(bridge.model(), u"Pixel Head 2"_qs) << "Return kept the edited type";

    click(u"removeMode0"_qs);
    shown = test::shown_dialog(window);
    ASSERT_TRUE(shown.open);
    EXPECT_EQ(shown.title, u"Remove Mode"_qs);
    EXPECT_TRUE(shown.body.contains(u"\u201cPixel A\u201d (16 channels, 14 attributes)"_qs))
        << shown.body.toStdString();
    key(Qt::Key_Return);
    ASSERT_EQ(bridge.fixture()->modes.size(), 2u) << "Return kept the mode";
    click(u"removeMode0"_qs);
    test::click_answer(window, u"dialogAccept"_qs);
    ASSERT_EQ(bridge.fixture()->modes.size(), 1u);
    EXPECT_EQ(bridge.fixture()->modes[0].name, "Pixel B");
}

// The line under the type speaks of the type on the page: what a save wrote goes with the type, and
// a refusal that names a mode goes with the mode.
TEST_F(FixtureBuilderWindowTest, TheStatusLineSpeaksOfTheTypeOnThePage) {
    import_head();
    // A third mode without pan and tilt: the type cannot be saved.
    bridge.addMode(u"Dimmer only"_qs);
    bridge.closeModeEditor();
    click(u"saveLibraryButton"_qs);
    EXPECT_TRUE(item(u"errorLabel"_qs)->isVisible());
    EXPECT_TRUE(item(u"errorLabel"_qs)->property("text").toString().contains(u"Dimmer only"_qs));
    click(u"removeMode2"_qs);
    test::click_answer(window, u"dialogAccept"_qs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !item(u"errorLabel"_qs)->isVisible(); }, 2000))
        << item(u"errorLabel"_qs)->property("text").toString().toStdString();
    for (int row = 0; row < 2; ++row)
        EXPECT_FALSE(item(u"modeProblem"_qs + QString::number(row))->isVisible()) << row;

    click(u"saveLibraryButton"_qs);
    EXPECT_TRUE(QTest::qWaitFor([&] { return item(u"writtenLabel"_qs)->isVisible(); }, 2000));
    EXPECT_TRUE(item(u"writtenLabel"_qs)->property("text").toString().startsWith(u"Saved to library: "_qs));
    click(u"newButton"_qs);
    ASSERT_EQ(bridge.fixture()->modes.size(), 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !item(u"writtenLabel"_qs)->isVisible(); }, 2000))
        << "the saved path belonged to the type replaced";
}

// Two dimmers over the same beams: the list names each one's geometry and the beams it holds
// directly and in all, whole at the width of a 1280x800 window.
TEST_F(FixtureBuilderWindowTest, TheDimmerListShowsEachDimmerWholeWithItsBeams) {
    import_head();
    QQuickItem* box = item(u"modeIntensityBox0"_qs);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->property("displayText").toString(),
              u"ch 6 \u00b7 Master Dimmer on Head A \u00b7 3 beams in all, 0 directly"_qs);
    test::quick::click_item(box);
    const QStringList expected = {
        u"ch 5 \u00b7 Background Dimmer on Background A \u00b7 3 beams in all, 0 directly"_qs,
        u"ch 6 \u00b7 Master Dimmer on Head A \u00b7 3 beams in all, 0 directly"_qs};
    for (int i = 0; i < expected.size(); ++i) {
        QQuickItem* entry = item(u"modeIntensityBox0_entry"_qs + QString::number(i));
        ASSERT_NE(entry, nullptr);
        auto* text = entry->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->property("text").toString(), expected[i]);
        EXPECT_FALSE(text->property("truncated").toBool()) << i;
        const QRectF shown = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
        EXPECT_LE(shown.right(), window->width()) << i;
        EXPECT_GE(shown.left(), 0) << i;
        EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5) << i;
    }
    key(Qt::Key_Escape);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
