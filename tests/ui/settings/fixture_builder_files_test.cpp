// The fixture builder's files under a temporary home: importing a library file or a GDTF file
// through scripted dialogs, saving into the user fixture library and exporting a copy.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>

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
using test::builder::remove_mode;

// Runs the bridge's imports, saves and exports against real files under a temporary home and
// checks the files, the dialogs and the signals. A file dialog takes its answer from open_answers
// or save_answers, which must be filled before the action that opens it; with no answer left it
// counts as cancelled. What a dialog was given lands in asked as title, start path and filter.
// Where unsaved work would be lost, an import first raises a question, and its dialog opens only
// after handleConfirmAccepted. The recorder keeps signals until take(), and messages and paths in
// lists of their own.
QString qstr(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// The id differs from what manufacturer and model would give, acme_imported, so it shows whether
// an import keeps the id found in the file.
constexpr const char* ONE_TYPE = R"({"fixtures": [{"fixture_type_id": "imported_spot", "manufacturer": "Acme",
    "model": "Imported", "modes": [{"name": "Basic", "channels": 3, "attributes": [
    {"attr": "pan", "coarse": 1, "default": 128}, {"attr": "tilt", "coarse": 2, "default": 128},
    {"attr": "intensity", "coarse": 3, "default": 0}]}]}]})";

class FixtureBuilderFilesTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so dialogs is ready here although it is declared
    // last.
    FixtureBuilderFilesTest() : rec(bridge) { test::builder::install_dialogs(bridge, dialogs); }

    // Files go into a folder of their own below the root, so the start path of a later dialog
    // tells whether the last file came from here or from the root.
    fs::path write(const std::string& name, const std::string& content) {
        const fs::path p = home.root() / "files" / name;
        test::write_file(p, content);
        return p;
    }
    fs::path library() const { return core::app_paths::get_user_fixtures_dir(); }

    // Declared first, so the temporary home stands before the bridge is built and is taken down
    // after the bridge is gone.
    test::TempHome home;
    FixtureBuilderBridge bridge;
    BuilderRecorder rec;
    test::workspace::ScriptedDialogs dialogs;
};

TEST_F(FixtureBuilderFilesTest, ImportsALibraryFileWithExactlyOneType) {
    const fs::path folder = core::app_paths::get_user_data_dir() / "fixtures";
    // Without the folder, the import itself has to make it before the dialog can start there.
    fs::remove_all(folder);
    // No answer is queued, so the dialog is cancelled: it is asked once and the bridge emits
    // nothing.
    bridge.importLocal();
    EXPECT_TRUE(fs::is_directory(folder)) << "the dialog starts in the user folder, made for it";
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0], (QStringList{"Import Local Fixture", qstr(folder),
                                             "Fixture Library (*.json);;All Files (*.*)"}));
    EXPECT_TRUE(rec.take().isEmpty());

    // A good import has to clear this text, which is checked after the import below.
    bridge._set_error(u"an earlier failure"_qs);
    dialogs.open_answers = {qstr(write("one.json", ONE_TYPE))};
    bridge.importLocal();
    ASSERT_TRUE(bridge.hasFixture());
    EXPECT_EQ(bridge.model(), u"Imported"_qs);
    EXPECT_EQ(bridge.source_id(), std::optional<std::string>("imported_spot"));
    EXPECT_EQ(bridge.errorText(), QString());

    rec.take();
    const std::string two = R"({"fixtures": [{"model": "A", "modes": []}, {"model": "B", "modes": []}]})";
    // The two failures speak in different places: a readable file with the wrong number of types
    // raises an alert and leaves the error text empty, an unreadable one sets the error text and
    // raises no alert.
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
    // The loaded type was only taken over: nothing would be lost, nothing is asked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rec.messages.clear();
        dialogs.open_answers = {qstr(write("case.json", c.content))};
        const std::size_t asked = dialogs.asked.size();
        bridge.importLocal();
        EXPECT_FALSE(rec.take().contains(u"confirm"_qs));
        EXPECT_EQ(dialogs.asked.size(), asked + 1);
        EXPECT_EQ(rec.messages.isEmpty() ? QString() : rec.messages.first(), c.alert);
        EXPECT_TRUE(bridge.errorText().startsWith(c.error)) << bridge.errorText().toStdString();
        // An empty prefix matches any text, so the check above cannot catch an unwanted error in
        // the first case; this one does.
        EXPECT_EQ(bridge.errorText().isEmpty(), c.error.isEmpty());
        // A failed import leaves the type loaded before it in place.
        EXPECT_EQ(bridge.model(), u"Imported"_qs);
    }
}

// An import asks before it replaces a type only while that type holds work no save has kept, with
// Replace as the dangerous answer, so that Return keeps the work.
TEST_F(FixtureBuilderFilesTest, AsksBeforeAnImportOnlyWhereUnsavedWorkWouldBeLost) {
    const QString one = qstr(write("one.json", ONE_TYPE));
    const QString question =
        u"Replace Fixture|\u201cAcme Imported\u201d has changes that are not saved to the library. Replace "
        u"it "
        u"with the imported type and lose them?|Replace|danger"_qs;

    // Three kinds of unsaved work: a header field, a change to a stored mode, and a row in the
    // open editor that has not reached the mode yet.
    const struct {
        const char* what;
        std::function<void()> edit;
    } edits[] = {
        {"the model", [&] { bridge.setModel(u"Imported 2"_qs); }},
        {"a mode's name", [&] { bridge.setModeName(0, u"Standard"_qs); }},
        {"a row in the open editor",
         [&] {
             // Row 2 is the intensity, whose default goes from 0 to 40 in the working copy alone.
             bridge.openModeEditor(0);
             bridge.attr_model()->setDefault(2, 40);
         }},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        // The round before ended with unsaved work. Clearing it lets the import below go through
        // without a question.
        bridge.clearFixture();
        dialogs.open_answers = {one};
        bridge.importLocal();
        ASSERT_FALSE(bridge.has_unsaved_work()) << "taken over, unchanged";
        e.edit();
        rec.take();
        rec.messages.clear();
        const std::size_t asked = dialogs.asked.size();
        bridge.importGdtf();
        EXPECT_EQ(rec.take(), QStringList{u"confirm"_qs});
        // The first edit renames the model, so its question says "Imported 2". Putting the old
        // name back lets one expected text serve the three edits.
        EXPECT_EQ(rec.messages.value(0).replace(u"Imported 2"_qs, u"Imported"_qs), question);
        bridge.handleConfirmRejected();
        EXPECT_EQ(dialogs.asked.size(), asked) << "declined: no dialog";
        bridge.importGdtf();
        // The import above used up the one answer, so the accepted question leads to a dialog that
        // is cancelled.
        bridge.handleConfirmAccepted();
        EXPECT_EQ(dialogs.asked.back()[0], u"Import GDTF"_qs);
        EXPECT_TRUE(bridge.has_unsaved_work()) << "a cancelled dialog keeps the work";
        // Closes the editor the third edit opened; for the other two there is none open and the
        // call does no harm.
        bridge.closeModeEditor();
    }

    // Saved, the work is kept in the library: the next import goes without a question.
    bridge.setModel(u"Imported 3"_qs);
    ASSERT_TRUE(bridge.has_unsaved_work());
    bridge.saveToLibrary();
    ASSERT_TRUE(rec.take().contains(u"saved"_qs)) << bridge.errorText().toStdString();
    const std::size_t asked = dialogs.asked.size();
    // No question holds the dialog back this time, so it opens at once and the count grows by one.
    bridge.importGdtf();
    EXPECT_FALSE(rec.take().contains(u"confirm"_qs));
    EXPECT_EQ(dialogs.asked.size(), asked + 1);
}

TEST_F(FixtureBuilderFilesTest, ImportsAGdtfFileAndClosesTheEditorOfTheReplacedType) {
    const fs::path gdtf = home.root() / "spot.gdtf";
    // A GDTF file is a zip archive with a description.xml in it; this one has a single mode with
    // Pan, Tilt and Dimmer on channels 1 to 3.
    test::write_zip(gdtf, {{"description.xml",
                            test::gdtf_description(R"(Name="Beam 7" Manufacturer="Acme")",
                                                   test::gdtf_dmx_mode(test::gdtf_channel("1", "Pan") +
                                                                       test::gdtf_channel("2", "Tilt") +
                                                                       test::gdtf_channel("3", "Dimmer")))}});
    build_spot(bridge);
    bridge.openModeEditor(0);
    // Channels 7 and 8 stand in the open editor unsaved, and would show up in the imported type if
    // the old editor could still write.
    test::builder::fill_editor(bridge, {{"pan", 7, -1, 128}, {"tilt", 8, -1, 128}});
    dialogs.open_answers = {qstr(gdtf)};
    bridge.importGdtf();
    // The built spot is unsaved, so importGdtf has only asked so far; the accept opens the dialog.
    bridge.handleConfirmAccepted();
    // No file has been imported yet, so the dialog starts in the home directory.
    EXPECT_EQ(dialogs.asked.back()[1], QDir::homePath());
    ASSERT_EQ(bridge.model(), u"Beam 7"_qs) << bridge.errorText().toStdString();
    // The id is made from manufacturer and name: Acme and Beam 7 give acme_beam_7.
    EXPECT_EQ(bridge.fixture()->fixture_type_id, "acme_beam_7");
    EXPECT_EQ(bridge.source_id(), std::optional<std::string>("acme_beam_7"));
    EXPECT_FALSE(bridge.modeEditorOpen());
    const fb::FixtureDef imported = *bridge.fixture();
    // The editor closed with the old type, so this save has no rows to write and the import stays
    // as it was.
    bridge.saveModeEditor();
    EXPECT_EQ(*bridge.fixture(), imported);

    // The next import starts where the last file was taken from, while that folder is there.
    dialogs.open_answers = {qstr(write("broken.gdtf", "no zip"))};
    bridge.importGdtf();
    // The imported type is unchanged, so no question is pending and this accept does nothing.
    bridge.handleConfirmAccepted();
    EXPECT_EQ(dialogs.asked.back()[1], qstr(home.root()));
    EXPECT_EQ(bridge.errorText(), u"Invalid GDTF file (not a valid zip archive)."_qs);
    // The broken file failed to import, yet its folder is remembered. With no answer left this
    // dialog is cancelled and just shows its start path.
    bridge.importGdtf();
    EXPECT_EQ(dialogs.asked.back()[1], qstr(home.root() / "files"));
    // With the remembered folder gone, the next dialog falls back to the home directory.
    fs::remove_all(home.root() / "files");
    bridge.importGdtf();
    EXPECT_EQ(dialogs.asked.back()[1], QDir::homePath());
}

// What a GDTF import made of each mode stands beside it: which channel became the intensity (one
// that another of the mode's dimmers can take over before the save), what was left out, and what
// keeps the mode from being saved.
TEST_F(FixtureBuilderFilesTest, AGdtfImportSaysWhatBecameTheIntensityAndWhatWasLeftOut) {
    const fs::path spot = home.root() / "pixel_spot.gdtf";
    test::write_zip(spot, {{"description.xml", test::gdtf_pixel_spot()}});
    dialogs.open_answers = {qstr(spot)};
    bridge.importGdtf();
    ASSERT_TRUE(bridge.hasFixture()) << bridge.errorText().toStdString();
    FixtureModesModel& modes = *bridge.modes_model();
    // This test makes its own tester, so the model is checked through the swap, the second import
    // and the removal.
    QAbstractItemModelTester tester(&modes, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto role = [&](int row, FixtureModesModel::Role r) { return modes.data(modes.index(row), r); };
    // Gives the dimmers of a mode as "attribute=label", which shows which channel currently
    // carries the name intensity.
    const auto labels = [&](int row) {
        QStringList out;
        for (const QVariant& d : role(row, FixtureModesModel::DimmersRole).toList())
            out << d.toMap().value(u"attr"_qs).toString() + u'=' + d.toMap().value(u"label"_qs).toString();
        return out;
    };
    EXPECT_EQ(role(0, FixtureModesModel::IntensityRole).toString(),
              u"ch 27 \u00b7 Master Dimmer on Main \u00b7 19 beams"_qs);
    EXPECT_EQ(labels(0), (QStringList{u"intensity_2=ch 24 \u00b7 Effect Dimmer on Effect \u00b7 1 beam"_qs,
                                      u"intensity=ch 27 \u00b7 Master Dimmer on Main \u00b7 19 beams"_qs}));
    EXPECT_EQ(role(1, FixtureModesModel::IntensityRole).toString(),
              u"ch 46/47 \u00b7 Master Dimmer on Head \u00b7 22 beams in all, 0 directly"_qs);
    EXPECT_EQ(labels(1).size(), 4);
    EXPECT_EQ(role(0, FixtureModesModel::ProblemRole).toString(), QString());
    EXPECT_EQ(role(0, FixtureModesModel::LeftOutRole).toStringList(), QStringList());

    // The technician takes the effect's dimmer instead, and the library gets it so.
    QSignalSpy changed(&modes, &QAbstractItemModel::dataChanged);
    // The two dimmers trade names and keep their rows: channel 24 becomes intensity and channel 27
    // becomes intensity_2. The saved file below shows this, each with its own channel and default.
    bridge.setModeIntensity(0, u"intensity_2"_qs);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(role(0, FixtureModesModel::IntensityRole).toString(),
              u"ch 24 \u00b7 Effect Dimmer on Effect \u00b7 1 beam"_qs);
    // After the trade, intensity already means channel 24, so choosing it is no change. Pan is no
    // dimmer and row 5 does not exist.
    bridge.setModeIntensity(0, u"intensity"_qs);
    bridge.setModeIntensity(0, u"pan"_qs);
    bridge.setModeIntensity(5, u"intensity_2"_qs);
    bridge.openModeEditor(1);
    // While a mode is open in the editor its intensity cannot be changed from the list; the
    // working copy would no longer match the stored mode.
    bridge.setModeIntensity(1, u"intensity_2"_qs);
    EXPECT_EQ(changed.count(), 1) << "no other dimmer, no such mode, or the mode in the editor";
    bridge.closeModeEditor();
    bridge.saveToLibrary();
    const std::vector<fb::FixtureDef> saved =
        fb::load_fixture_defs_from_file(library() / "show_pixel_spot.json");
    ASSERT_EQ(saved.size(), 1u);
    // Channel 24 keeps its default of 32 under the new name, and channel 27 keeps its 0.
    EXPECT_EQ(saved[0].modes[0].attrs[2], (fb::AttrDef{"intensity", 24, std::nullopt, 32}));
    EXPECT_EQ(saved[0].modes[0].attrs[3], (fb::AttrDef{"intensity_2", 27, std::nullopt, 0}));

    // A par without pan and tilt, whose pixels sit on a second DMX break: said at import.
    const fs::path par = home.root() / "par.gdtf";
    std::string pixels;
    // Two cells start at offsets 1 and 4 of break 2, and the colour channel below takes three
    // addresses in each. That makes the 2 times 3, so 6, channels the note reports as left out.
    for (int offset : {1, 4}) {
        pixels += "<GeometryReference Geometry=\"Cell\"><Break DMXBreak=\"2\" DMXOffset=\"" +
                  std::to_string(offset) + "\"/></GeometryReference>";
    }
    test::write_zip(
        par, {{"description.xml",
               test::gdtf_description(
                   R"(Name="Par")",
                   pixels + test::gdtf_dmx_mode(test::gdtf_channel("1", "Dimmer") +
                                                test::gdtf_channel("1,2,3", "ColorAdd_R",
                                                                   R"(Geometry="Cell" DMXBreak="2")")))}});
    dialogs.open_answers = {qstr(par)};
    // The type before was saved, so this import needs no answer to a question.
    bridge.importGdtf();
    ASSERT_EQ(bridge.model(), u"Par"_qs);
    EXPECT_EQ(role(0, FixtureModesModel::ProblemRole).toString(),
              u"Missing required attributes: pan, tilt"_qs);
    EXPECT_EQ(role(0, FixtureModesModel::LeftOutRole).toStringList(),
              QStringList{u"6 channels on DMX breaks other than break 1 left out; a patched fixture drives "
                          u"one break from its start address"_qs});
    // With a single dimmer in the mode the text is just its channel.
    EXPECT_EQ(role(0, FixtureModesModel::IntensityRole).toString(), u"ch 1"_qs);

    // A mode added by hand has no notes; removing a mode takes its notes along.
    bridge.addMode(u"Extra"_qs);
    bridge.closeModeEditor();
    EXPECT_EQ(role(1, FixtureModesModel::LeftOutRole).toStringList(), QStringList());
    // Extra moves up into row 0. Notes kept by row number would now show the par's text beside it.
    remove_mode(bridge, 0);
    EXPECT_EQ(role(0, FixtureModesModel::LeftOutRole).toStringList(), QStringList());
    // Extra has pan and tilt, unlike the removed mode, but no channels for them, so its problem is
    // a different one.
    EXPECT_EQ(role(0, FixtureModesModel::ProblemRole).toString(),
              u"pan: assign at least Coarse or Fine channel."_qs);
}

TEST_F(FixtureBuilderFilesTest, SavesIntoTheLibraryAndExportsTheSameBytes) {
    // Without a fixture the save reports an error and then the failure, while the export below
    // does nothing at all, not even open its dialog.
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
    // The recorder connected to librarySaved before the lambda did, and Qt calls direct
    // connections in the order they were made, so "saved" comes before "reload".
    EXPECT_EQ(rec.take(), (QStringList{"saved", "reload", "savedTo"}));
    const fs::path file = library() / "acme_spot_1.json";
    ASSERT_EQ(rec.paths, QStringList{qstr(file)});
    const std::vector<fb::FixtureDef> back = fb::load_fixture_defs_from_file(file);
    ASSERT_EQ(back.size(), 1u);
    // Reading the file back has to give the type on the bridge, which checks writer and reader
    // together.
    EXPECT_EQ(back[0], *bridge.fixture());

    // A folder in the file's place: the writer's reason, until the next good save clears it.
    fs::remove(file);
    // The folder inside makes the directory at the file's path non-empty, so it cannot simply be
    // replaced by a file.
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
    // The leading "error" is the old text being cleared.
    EXPECT_EQ(rec.take(), (QStringList{"error", "saved", "reload", "savedTo"}));
    EXPECT_EQ(bridge.errorText(), QString());

    // The export proposes <home>/<id>.json and writes the library file's bytes there.
    bridge.exportCopy();
    // One dialog in the whole test so far: saving asks for no path, and the export without a
    // fixture stopped before its dialog. This one is cancelled, so nothing is emitted.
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
    // Two empty results would also compare equal, so the content is checked as well.
    EXPECT_FALSE(test::read_file(file).empty());
}

// What the page says under the type speaks of the type on the page: a refused save's reason goes
// with the mode that caused it, and what a save wrote goes when another type is taken over.
TEST_F(FixtureBuilderFilesTest, TheStatusSpeaksOfTheTypeOnThePage) {
    const fs::path gdtf = home.root() / "two.gdtf";
    test::write_zip(gdtf,
                    {{"description.xml",
                      test::gdtf_description(
                          R"(Name="Two" Manufacturer="Acme")",
                          "<DMXModes><DMXMode Name=\"Good\"><DMXChannels>" + test::gdtf_channel("1", "Pan") +
                              test::gdtf_channel("2", "Tilt") +
                              "</DMXChannels></DMXMode><DMXMode Name=\"Dimmer only\"><DMXChannels>" +
                              test::gdtf_channel("1", "Dimmer") + "</DMXChannels></DMXMode></DMXModes>")}});
    dialogs.open_answers = {qstr(gdtf)};
    bridge.importGdtf();
    ASSERT_EQ(bridge.fixture()->modes.size(), 2u) << bridge.errorText().toStdString();
    // Good could be saved, but Dimmer only has neither pan nor tilt. One such mode refuses the
    // whole type, and the error names it.
    bridge.saveToLibrary();
    EXPECT_TRUE(bridge.errorText().startsWith(u"Acme Two / Dimmer only: "_qs))
        << bridge.errorText().toStdString();
    remove_mode(bridge, 1);
    EXPECT_EQ(bridge.errorText(), QString()) << "the refusal went with its mode";

    bridge.saveToLibrary();
    EXPECT_EQ(bridge.writtenText(), u"Saved to library: "_qs + qstr(library() / "acme_two.json"));
    // The save kept the type, so this import replaces it without a question.
    dialogs.open_answers = {qstr(write("one.json", ONE_TYPE))};
    bridge.importLocal();
    EXPECT_EQ(bridge.model(), u"Imported"_qs);
    EXPECT_EQ(bridge.writtenText(), QString()) << "what was written belongs to the type replaced";
    dialogs.save_answers = {qstr(home.root() / "copy.json")};
    // The imported type has not been saved here; an export does not need that, and its text takes
    // the place of the save's.
    bridge.exportCopy();
    EXPECT_EQ(bridge.writtenText(), u"Exported copy: "_qs + qstr(home.root() / "copy.json"));
    bridge.clearFixture();
    EXPECT_EQ(bridge.writtenText(), QString());
}

TEST_F(FixtureBuilderFilesTest, AnImportedIdOutsideTheLibraryWritesNothing) {
    std::string bad = ONE_TYPE;
    // Changes the id in the raw JSON, since the header fields would build an id of their own.
    bad.replace(bad.find("imported_spot"), std::string("imported_spot").size(), "../x");
    dialogs.open_answers = {qstr(write("bad.json", bad))};
    bridge.importLocal();
    // The import takes the id as it stands; it is the save that refuses it.
    ASSERT_EQ(bridge.fixture()->fixture_type_id, "../x");
    // Joined to the library folder, "../x" would put x.json one level above it, so that is where a
    // stray file would appear.
    const fs::path outside = library().parent_path() / "x.json";
    bridge.saveToLibrary();
    EXPECT_EQ(rec.take().back(), u"failed"_qs);
    EXPECT_FALSE(bridge.errorText().isEmpty());
    EXPECT_FALSE(fs::exists(outside));
    // is_empty throws for a missing folder, so this also needs the library folder to exist
    // although nothing was saved into it.
    EXPECT_TRUE(fs::is_empty(library()));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
