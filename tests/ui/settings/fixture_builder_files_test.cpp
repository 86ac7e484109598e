// The fixture builder's files under a temporary home: importing a library file or a GDTF file
// through scripted dialogs, saving into the user fixture library and exporting a copy.
#include <gtest/gtest.h>

#include <QDir>

#include "core/app_paths.h"
#include "core/fixtures/fixture_builder.h"
#include "fixture_builder_test_support.h"
#include "support/gdtf_archive.h"
#include "support/temp_home.h"

namespace spotwright::ui::qml_shell {
namespace {

namespace fs = std::filesystem;
namespace fb = core::fixture_builder;
using test::builder::build_spot;
using test::builder::BuilderRecorder;

QString qstr(const fs::path& p) {
    return QString::fromStdString(p.string());
}

constexpr const char* ONE_TYPE = R"({"fixtures": [{"fixture_type_id": "imported_spot", "manufacturer": "Acme",
    "model": "Imported", "modes": [{"name": "Basic", "channels": 3, "attributes": [
    {"attr": "pan", "coarse": 1, "default": 128}, {"attr": "tilt", "coarse": 2, "default": 128},
    {"attr": "intensity", "coarse": 3, "default": 0}]}]}]})";

class FixtureBuilderFilesTest : public ::testing::Test {
protected:
    FixtureBuilderFilesTest() : rec(bridge) { test::builder::install_dialogs(bridge, dialogs); }

    fs::path write(const std::string& name, const std::string& content) {
        const fs::path p = home.root() / "files" / name;
        test::write_file(p, content);
        return p;
    }
    fs::path library() const { return core::app_paths::get_user_fixtures_dir(); }

    test::TempHome home;
    FixtureBuilderBridge bridge;
    BuilderRecorder rec;
    test::workspace::ScriptedDialogs dialogs;
};

TEST_F(FixtureBuilderFilesTest, ImportsALibraryFileWithExactlyOneType) {
    const fs::path folder = core::app_paths::get_user_data_dir() / "fixtures";
    fs::remove_all(folder);
    bridge.importLocal();
    EXPECT_TRUE(fs::is_directory(folder)) << "the dialog starts in the user folder, made for it";
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0], (QStringList{"Import Local Fixture", qstr(folder),
                                             "Fixture Library (*.json);;All Files (*.*)"}));
    EXPECT_TRUE(rec.take().isEmpty());

    bridge._set_error(u"an earlier failure"_qs);
    dialogs.open_answers = {qstr(write("one.json", ONE_TYPE))};
    bridge.importLocal();
    ASSERT_TRUE(bridge.hasFixture());
    EXPECT_EQ(bridge.model(), u"Imported"_qs);
    EXPECT_EQ(bridge.source_id(), std::optional<std::string>("imported_spot"));
    EXPECT_EQ(bridge.errorText(), QString());

    rec.take();
    const std::string two = R"({"fixtures": [{"model": "A", "modes": []}, {"model": "B", "modes": []}]})";
    const struct {
        const char* what;
        std::string content;
        QString alert;
        QString error;
    } cases[] = {
        {"two types", two,
         u"Invalid Fixture File|Local fixture import only supports JSON files containing exactly one fixture.|warning"_qs,
         QString()},
        {"not JSON", "this is no JSON", QString(), u"Cannot read fixture file: "_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rec.messages.clear();
        dialogs.open_answers = {qstr(write("case.json", c.content))};
        bridge.importLocal();
        ASSERT_EQ(rec.take().takeFirst(), u"confirm"_qs);
        EXPECT_EQ(rec.messages.takeFirst(),
                  u"Replace Fixture|A fixture is already loaded. Replace it?|Replace|danger"_qs);
        const std::size_t asked = dialogs.asked.size();
        bridge.handleConfirmAccepted();
        EXPECT_EQ(dialogs.asked.size(), asked + 1);
        EXPECT_EQ(rec.messages.isEmpty() ? QString() : rec.messages.first(), c.alert);
        EXPECT_TRUE(bridge.errorText().startsWith(c.error)) << bridge.errorText().toStdString();
        EXPECT_EQ(bridge.errorText().isEmpty(), c.error.isEmpty());
        EXPECT_EQ(bridge.model(), u"Imported"_qs);
        rec.take();
    }

    // Declining the question opens no dialog; a cancelled dialog changes nothing.
    const std::size_t asked = dialogs.asked.size();
    bridge.importGdtf();
    bridge.handleConfirmRejected();
    EXPECT_EQ(dialogs.asked.size(), asked);
    bridge.importGdtf();
    bridge.handleConfirmAccepted();
    EXPECT_EQ(dialogs.asked.back()[0], u"Import GDTF"_qs);
    EXPECT_EQ(bridge.model(), u"Imported"_qs);
}

TEST_F(FixtureBuilderFilesTest, ImportsAGdtfFileAndClosesTheEditorOfTheReplacedType) {
    const fs::path gdtf = home.root() / "spot.gdtf";
    test::write_zip(gdtf, {{"description.xml",
                            test::gdtf_description(R"(Name="Beam 7" Manufacturer="Acme")",
                                                   test::gdtf_dmx_mode(test::gdtf_channel("1", "Pan") +
                                                                       test::gdtf_channel("2", "Tilt") +
                                                                       test::gdtf_channel("3", "Dimmer")))}});
    build_spot(bridge);
    bridge.openModeEditor(0);
    test::builder::fill_editor(bridge, {{"pan", 7, -1, 128}, {"tilt", 8, -1, 128}});
    dialogs.open_answers = {qstr(gdtf)};
    bridge.importGdtf();
    bridge.handleConfirmAccepted();
    EXPECT_EQ(dialogs.asked.back()[1], QDir::homePath());
    ASSERT_EQ(bridge.model(), u"Beam 7"_qs) << bridge.errorText().toStdString();
    EXPECT_EQ(bridge.fixture()->fixture_type_id, "acme_beam_7");
    EXPECT_EQ(bridge.source_id(), std::optional<std::string>("acme_beam_7"));
    EXPECT_FALSE(bridge.modeEditorOpen());
    const fb::FixtureDef imported = *bridge.fixture();
    bridge.saveModeEditor();
    EXPECT_EQ(*bridge.fixture(), imported);

    dialogs.open_answers = {qstr(write("broken.gdtf", "no zip"))};
    bridge.importGdtf();
    bridge.handleConfirmAccepted();
    EXPECT_EQ(bridge.errorText(), u"Invalid GDTF file (not a valid zip archive)."_qs);
}

TEST_F(FixtureBuilderFilesTest, SavesIntoTheLibraryAndExportsTheSameBytes) {
    bridge.saveToLibrary();
    EXPECT_EQ(rec.take(), (QStringList{"error", "failed"}));
    EXPECT_EQ(rec.messages.takeFirst(), u"No fixture defined."_qs);
    EXPECT_EQ(bridge.errorText(), u"No fixture defined."_qs);
    bridge.exportCopy();
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(rec.take().isEmpty());

    build_spot(bridge);
    rec.take();
    // What is connected to librarySaved (the catalog reload) runs before the page hears the path.
    QObject::connect(&bridge, &FixtureBuilderBridge::librarySaved, [&] { rec.log << "reload"; });
    bridge.saveToLibrary();
    EXPECT_EQ(rec.take(), (QStringList{"saved", "reload", "savedTo"}));
    const fs::path file = library() / "acme_spot_1.json";
    ASSERT_EQ(rec.paths, QStringList{qstr(file)});
    const std::vector<fb::FixtureDef> back = fb::load_fixture_defs_from_file(file);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], *bridge.fixture());

    // A folder in the file's place: the writer's reason, until the next good save clears it.
    fs::remove(file);
    fs::create_directories(file / "blocker");
    rec.take();
    bridge.saveToLibrary();
    EXPECT_EQ(rec.take(), (QStringList{"error", "failed"}));
    EXPECT_TRUE(bridge.errorText().contains(u"directory"_qs, Qt::CaseInsensitive))
        << bridge.errorText().toStdString();
    EXPECT_TRUE(bridge.errorText().contains(qstr(file)));
    EXPECT_EQ(rec.messages.takeFirst(), bridge.errorText());
    fs::remove_all(file);
    bridge.saveToLibrary();
    EXPECT_EQ(rec.take(), (QStringList{"error", "saved", "reload", "savedTo"}));
    EXPECT_EQ(bridge.errorText(), QString());

    // The export proposes <home>/<id>.json and writes the library file's bytes there.
    bridge.exportCopy();
    ASSERT_EQ(dialogs.asked.size(), 1u);
    const QString proposed = QDir(QDir::homePath()).filePath(u"acme_spot_1.json"_qs);
    EXPECT_EQ(dialogs.asked[0],
              (QStringList{"Export Fixture", proposed, "Fixture Library (*.json);;All Files (*.*)"}));
    EXPECT_TRUE(rec.take().isEmpty());
    dialogs.save_answers = {proposed};
    rec.paths.clear();
    bridge.exportCopy();
    EXPECT_EQ(rec.take(), QStringList{"exported"});
    EXPECT_EQ(rec.paths, QStringList{proposed});
    EXPECT_EQ(test::read_file(proposed.toStdString()), test::read_file(file));
    EXPECT_FALSE(test::read_file(file).empty());
}

TEST_F(FixtureBuilderFilesTest, AnImportedIdOutsideTheLibraryWritesNothing) {
    std::string bad = ONE_TYPE;
    bad.replace(bad.find("imported_spot"), std::string("imported_spot").size(), "../x");
    dialogs.open_answers = {qstr(write("bad.json", bad))};
    bridge.importLocal();
    ASSERT_EQ(bridge.fixture()->fixture_type_id, "../x");
    const fs::path outside = library().parent_path() / "x.json";
    bridge.saveToLibrary();
    EXPECT_EQ(rec.take().back(), u"failed"_qs);
    EXPECT_FALSE(bridge.errorText().isEmpty());
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_empty(library()));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
