// The project file commands on real files in a temporary folder: save, save as, open with its load
// checks and report, the unsaved-changes gate answered through the runtime bridge, the embedded
// fixture import, and the window title that follows the project.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSignalSpy>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/app_paths.h"
#include "project_io/container.h"
#include "project_io/project.h"
#include "support/log_capture.h"
#include "support/qml_warnings.h"
#include "support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/pages/shell_host.h"

namespace spotwright::test::workspace {
namespace {

namespace qs = ui::qml_shell;
using project_io::Project;

// Copies the recorded signals, oldest first, into a vector, so that one comparison covers the
// number, the order and the arguments of several alerts.
std::vector<QVariantList> alerts(const QSignalSpy& spy) {
    std::vector<QVariantList> out;
    for (const QVariantList& row : spy) out.push_back(row);
    return out;
}

TEST(WorkspaceFiles, SaveAsNamesKeepSpwAndJsonAndReplaceTheLastExtension) {
    // Just the last extension is swapped, so archive.tar.gz becomes archive.tar.spw. A known
    // extension is recognised whatever its case and kept as typed, and the dot in the folder /s.d
    // is not taken for the start of an extension.
    const std::pair<const char*, const char*> cases[] = {
        {"/s/show", "/s/show.spw"},
        {"/s/show.txt", "/s/show.spw"},
        {"/s/archive.tar.gz", "/s/archive.tar.spw"},
        {"/s/Show.SPW", "/s/Show.SPW"},
        {"/s/show.json", "/s/show.json"},
        {"/s.d/show", "/s.d/show.spw"},
    };
    for (const auto& [chosen, target] : cases) {
        EXPECT_EQ(spotwright::workspace::detail::save_as_target(QString::fromLatin1(chosen)).toStdString(),
                  target)
            << chosen;
    }
}

// A patch of two "dim" fixtures and one of a type nobody has, with live zones on the home page.
struct SavingRig : WorkspaceRig {
    SavingRig() {
        add_user_fixtures("dim.json", JsonArray{dimmer_type("dim")});
        // Setting the patch also makes the project dirty. The type "gone" is in no library, so a
        // save has to cope with a patched fixture it cannot find a definition for.
        w().project.set_section("patch", patch_of({"dim", "gone", "dim"}));
    }
};

TEST(WorkspaceFiles, SaveAsAndSaveWriteContainersThatLoadBackWithTheFlushedSections) {
    // The first name gets .spw added and the second keeps .json. Both must load back through the
    // same Project::load, so the extension does not change the format that is written.
    for (const char* name : {"show", "show.json"}) {
        SCOPED_TRACE(name);
        SavingRig rig;
        LogCapture logs;
        rig.dialogs.save_answers.push_back(qstr(rig.home.root() / name));
        ASSERT_TRUE(rig.w().fileSave());  // no path yet: Save As
        ASSERT_EQ(rig.dialogs.asked.size(), 1u);
        // The suggested start name is project.spw in the user's home folder. The expected text is
        // made by taking the path under the rig's root and putting QDir::homePath() in place of
        // that root.
        EXPECT_EQ(
            rig.dialogs.asked[0],
            (QStringList{
                "Save Project As",
                qstr(rig.home.root() / "project.spw").replace(rig.home.root().c_str(), QDir::homePath()),
                "Spotwright Project (*.spw);;JSON (*.json);;All Files (*.*)"}));
        // Choosing "show" must produce show.spw, while "show.json" is written under exactly that
        // name.
        const auto written = rig.home.root() / (std::string(name) == "show" ? "show.spw" : name);
        EXPECT_EQ(rig.w().project.path(), written);
        EXPECT_FALSE(rig.w().project.dirty());
        EXPECT_EQ(rig.w().shell->app_state_bridge()->projectName().toStdString(),
                  written.filename().string());
        EXPECT_EQ(logs.count("Project saved as: " + written.string()), 1);

        const Project back = Project::load(written);
        // The file is compared with what the home page exports now, not with the project in
        // memory. If the save left out the flush of the page's state, the file could hold older
        // sections and these checks would catch it.
        EXPECT_EQ(back.get_section("tracking"), rig.w().home->export_tracking_section());
        EXPECT_EQ(back.get_section("home_canvas"), rig.w().home->export_home_canvas_section());
        EXPECT_EQ(back.get_section("zones"), Json::array());
        const Json library = back.get_section("fixture_library");
        ASSERT_EQ(library.as_array().size(), 2u);  // one per patched "dim", none for "gone"
        EXPECT_EQ(library.at(0), library.at(1));
        EXPECT_EQ(library.at(0).at("fixture_type_id"), Json("dim"));

        // A later Save writes the same file without a dialog.
        rig.w().project.set_section("zones", JsonArray{JsonObject{{"id", "Z"}}});
        EXPECT_TRUE(rig.w().fileSave());
        EXPECT_EQ(rig.dialogs.asked.size(), 1u);
        // A plain Save logs "Project saved:" and a Save As logs "Project saved as:", so this count
        // also shows which of the two ran.
        EXPECT_EQ(logs.count("Project saved: " + written.string()), 1);
    }
}

TEST(WorkspaceFiles, AWriteIntoAMissingFolderAlertsAndLeavesTitleAndTopBar) {
    SavingRig rig;
    QSignalSpy alerted(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);
    LogCapture logs;
    // Two folder levels are missing, and the save must fail instead of creating them.
    const auto missing = rig.home.root() / "no" / "such" / "show.spw";
    rig.dialogs.save_answers.push_back(qstr(missing));
    EXPECT_FALSE(rig.w().fileSaveAs());
    ASSERT_EQ(alerted.count(), 1);
    EXPECT_EQ(alerted[0][0].toString(), QStringLiteral("Save As error"));
    // The reason comes from the failed write and its wording is not fixed here; the test asks just
    // that the user is told something.
    EXPECT_FALSE(alerted[0][1].toString().isEmpty());
    EXPECT_EQ(alerted[0][2].toString(), QStringLiteral("danger"));
    EXPECT_EQ(
        logs.count("ERROR ui.qml_shell.server_workspace: Failed to save project as: " + missing.string()), 1);
    // The project never had a path, so the top bar's name must stay empty and not take on the name
    // of a file that was not written.
    EXPECT_EQ(rig.w().shell->app_state_bridge()->projectName(), QString());

    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(WorkspaceFiles, ASaveWhoseFolderWentAlertsAndLeavesTheTopBar) {
    SavingRig rig;
    QSignalSpy alerted(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);
    std::filesystem::create_directories(rig.home.root() / "d");
    rig.dialogs.save_answers.push_back(qstr(rig.home.root() / "d" / "show.spw"));
    ASSERT_TRUE(rig.w().fileSaveAs());
    // The project keeps its path while the folder behind it disappears, so the next Save goes
    // straight to a place that no longer exists, without a dialog.
    std::filesystem::remove_all(rig.home.root() / "d");
    // The good Save As left the project clean. This change makes it dirty again, so the check
    // below can tell that a failed save does not clear the flag.
    rig.w().project.set_section("network", Json::object());
    EXPECT_FALSE(rig.w().fileSave());
    ASSERT_EQ(alerted.count(), 1);
    EXPECT_EQ(alerted[0][0].toString(), QStringLiteral("Save error"));
    EXPECT_FALSE(alerted[0][1].toString().isEmpty());
    EXPECT_TRUE(rig.w().project.dirty());
    // The name stays because the project still belongs to that path, even though the file is gone
    // for now.
    EXPECT_EQ(rig.w().shell->app_state_bridge()->projectName(), QStringLiteral("show.spw"));
}

// Whatever stands at the temporary name of a save (a FIFO, which opening would wait on for good, or
// a link, which opening would follow) is replaced, never opened: the save ends at once, the link's
// target keeps its bytes, and the project file is a file that loads.
TEST(WorkspaceFiles, AFifoOrALinkAtTheTemporaryNameNeitherHoldsNorRedirectsTheSave) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        SavingRig rig;
        const auto show = rig.home.root() / "show.spw";
        // The save writes to the target name with .tmp added, show.spw.tmp here, before the result
        // stands at show.spw. The obstacle has to carry exactly that name, or the test would pass
        // without testing anything.
        const auto temporary = rig.home.root() / "show.spw.tmp";
        const auto victim = rig.home.root() / "victim.txt";
        // In the link pass this file is what the temporary name points at. Opening the link for
        // writing would overwrite these bytes.
        write_file(victim, "keep me");
        if (fifo) {
            ASSERT_EQ(::mkfifo(temporary.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink(victim, temporary);
        }
        // Should the save wait on the FIFO, a reader lets it go on after a while, so the test fails
        // instead of hanging.
        std::atomic<bool> saved{false};
        // A plain int is enough: the helper thread writes it, and the test reads it after join(),
        // which orders the two.
        int reader = -1;
        std::thread release([&] {
            // 200 rounds of 50 ms make about 10 seconds, twice the 5 second limit checked below. A
            // save that hangs is thus let go late enough to fail that limit, while a good save
            // ends the loop within one round.
            for (int i = 0; i < 200 && !saved; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Opening a FIFO for writing blocks until a reader appears, so this open frees a stuck
            // save. With O_NONBLOCK the reader's own open returns at once, so the helper cannot
            // hang in turn.
            if (!saved) reader = ::open(temporary.c_str(), O_RDONLY | O_NONBLOCK);
        });
        const auto started = std::chrono::steady_clock::now();
        rig.dialogs.save_answers.push_back(qstr(show));
        const bool ok = rig.w().fileSaveAs();
        // This must be set before the join, or the helper would sleep through all of its rounds
        // even after a quick save.
        saved = true;
        release.join();
        if (reader >= 0) ::close(reader);
        EXPECT_TRUE(ok);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "the save waited";
        // symlink_status looks at the entry itself. With plain status a show.spw that had become a
        // link to victim.txt would pass as a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(show)));
        EXPECT_EQ(Project::load(show).get_section("patch"), rig.w().project.get_section("patch"));
        // Asking about the entry itself also finds a link whose target is gone, so nothing of any
        // kind may remain at the temporary name.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
        EXPECT_EQ(read_file(victim), "keep me");
    }
}

TEST(WorkspaceFiles, ACancelledSaveAsFlushesAndWritesNothing) {
    SavingRig rig;
    LogCapture logs;
    const Json before = rig.w().project.get_section("fixture_library");
    // No answer was queued for the dialog, which counts as the user cancelling it.
    EXPECT_FALSE(rig.w().fileSaveAs());
    // A flush would have put the definitions of the patched "dim" fixtures into this section.
    // Finding it unchanged shows that the target is asked for before the project is touched.
    EXPECT_EQ(rig.w().project.get_section("fixture_library"), before);
    EXPECT_FALSE(logs.contains("ui.qml_shell.server_workspace"));
}

TEST(WorkspaceFiles, APlainJsonFileIsRefusedAndTheOpenProjectKept) {
    WorkspaceRig rig;
    QSignalSpy alerted(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);
    // The extension is not the problem: a project saved as show.json loads. This file is refused
    // because it holds bare JSON text and not a project container.
    write_file(rig.home.root() / "plain.json", R"({"app": "spotwright"})");
    rig.w().project.set_section("zones", JsonArray{JsonObject{{"id", "kept"}}});
    rig.dialogs.open_answers.push_back(qstr(rig.home.root() / "plain.json"));
    rig.w().fileOpen();  // dirty: the gate asks first
    // The alternate answer is Discard, which lets the waiting open run. The alert therefore comes
    // after this line.
    rig.w().runtime_bridge()->handleChoiceAlternate();

    ASSERT_EQ(alerted.count(), 1);
    EXPECT_EQ(alerted[0][0].toString(), QStringLiteral("Open error"));
    EXPECT_EQ(alerted[0][2].toString(), QStringLiteral("danger"));
    // Discard allows the open to go ahead but does not itself throw anything away. The old project
    // is replaced after a successful load, so here the unsaved zone and the dirty flag both
    // survive.
    EXPECT_TRUE(rig.w().project.dirty());
    EXPECT_EQ(rig.w().project.get_section("zones").at(0).at("id"), Json("kept"));
    EXPECT_FALSE(rig.w().project.path().has_value());
}

// An open that fails names the file it tried and says what is wrong in words; a FIFO or a device is
// refused without waiting for it.
TEST(WorkspaceFiles, OpenErrorsNameTheFileAndSayWhatIsWrong) {
    WorkspaceRig rig;
    QSignalSpy alerted(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);
    const auto root = rig.home.root();
    // The file begins like a container but what follows cannot be unpacked, so it exercises the
    // damaged-content message and not the plain JSON refusal.
    write_file(root / "damaged.spw", "SPW\x01\x01 not a stream");
    std::filesystem::create_directories(root / "folder.spw");
    ASSERT_EQ(::mkfifo((root / "fifo.spw").c_str(), 0600), 0);
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {root / "missing.spw", "the file does not exist"},
        {root / "damaged.spw", "Project file is corrupted or truncated."},
        {root / "folder.spw", "Is a directory"},
        {root / "fifo.spw", "not a regular file"},
        {"/dev/zero", "not a regular file"},
    };
    // One rig serves all cases: a refused open leaves the project clean, so the next fileOpen
    // meets no unsaved-changes question and fails within the call.
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file.string());
        alerted.clear();
        rig.dialogs.open_answers.push_back(qstr(file));
        rig.w().fileOpen();
        ASSERT_EQ(alerted.count(), 1);
        // The path in front of the reason is the file that was tried, for example .../missing.spw:
        // the file does not exist.
        EXPECT_EQ(alerted[0],
                  (QVariantList{u"Open error"_qs, qstr(file) + u": "_qs + QString::fromLatin1(reason),
                                u"danger"_qs}));
        EXPECT_FALSE(rig.w().project.path().has_value());
    }
}

// A project container holding a new project's document with `sections` set and `dropped` left out,
// as another machine would have saved it.
std::filesystem::path write_project(const std::filesystem::path& path, const JsonObject& sections,
                                    const std::vector<std::string>& dropped = {}) {
    // Keys are dropped first and sections set afterwards, so a key named in both ends up with the
    // given value. The document is encoded and written directly, without a workspace or
    // Project::save, so a test can leave out sections that a new project has.
    JsonObject data = Project::new_empty().data();
    for (const std::string& key : dropped) data.erase(key);
    for (const auto& [key, value] : sections) data.set(key, value);
    write_file(path, project_io::container::encode(core::dump_json(Json(std::move(data)))));
    return path;
}

TEST(WorkspaceFiles, OpenWithoutShowModeAndRemoteTakesTheDefaultsAndReleasesNothing) {
    WorkspaceRig rig;
    const auto file = write_project(rig.home.root() / "bare.spw", {}, {"show_mode", "remote"});
    // These lines put the workspace by hand into the state an open must undo: control released in
    // both the workspace and the engine, and a show that is live in merge mode.
    rig.p().release_control() = true;
    rig.w().dmx_engine->set_release_control(true);
    rig.p().show_mode_cfg() = core::parse_json(R"({"enabled": true, "mode": "merge", "allowed_attrs": []})");
    rig.dialogs.open_answers.push_back(qstr(file));
    // Loading does not add the dropped section by itself, so the default remote record found at
    // the end was supplied by the workspace's open.
    EXPECT_FALSE(Project::load(file).data().contains("remote"));
    EXPECT_FALSE(rig.w().fileOpen()) << "opened over a live show without a question";
    // This is the yes or no question about the live show, answered through a different slot than
    // the Save, Discard or Cancel choice for unsaved changes.
    rig.w().runtime_bridge()->handleConfirmAccepted();
    EXPECT_EQ(rig.w().project.path(), rig.home.root() / "bare.spw");
    // The released state of the old show must not carry over; the workspace's flag and the one the
    // user interface reads are checked separately.
    EXPECT_FALSE(rig.p().release_control());
    EXPECT_FALSE(rig.w().runtime_bridge()->releaseEnabled());
    EXPECT_EQ(rig.p().show_mode_cfg(), spotwright::workspace::detail::default_show_mode_section());
    // The default record has show mode off, and the top bar shows an empty mode for that instead
    // of "standalone".
    EXPECT_EQ(rig.w().shell->app_state_bridge()->showMode(), QString());
    EXPECT_EQ(rig.w().shell->app_state_bridge()->projectName(), QStringLiteral("bare.spw"));
    EXPECT_EQ(rig.p().remote_cfg(), spotwright::workspace::detail::default_remote_section());
    EXPECT_EQ(rig.w().workspace_bridge()->currentView(), QStringLiteral("home"));
}

// Live in standalone the channels hold what they carried; a show opened over a live show holds what
// it writes itself, never what the last show's channels held.
TEST(WorkspaceFiles, AShowOpenedLiveOverALiveShowHoldsItsOwnValues) {
    WorkspaceRig rig;
    // Each file brings its own definition of "dim", a stored dimmer value and show mode already
    // on, so opening it goes live without any further step.
    const auto live_show = [&](const char* name, int dimmer) {
        return write_project(
            rig.home.root() / name,
            {{"patch", patch_of({"dim"})},
             {"fixture_library", JsonArray{dimmer_type("dim")}},
             {"tracking", core::parse_json(R"({"fixture_controls": {"1": {"attrs": {"dimmer": {"value": )" +
                                           std::to_string(dimmer) + "}}}}}")},
             {"show_mode",
              core::parse_json(R"({"enabled": true, "mode": "standalone", "allowed_attrs": []})")}});
    };
    test::LogCapture log(core::log::Level::Info);
    // The two values differ on purpose: if the second show held the channels of the first, its
    // frame would read 40 instead of 200.
    for (const auto& [name, dimmer] : {std::pair{"first.spw", 40}, {"second.spw", 200}}) {
        SCOPED_TRACE(name);
        rig.dialogs.open_answers.push_back(qstr(live_show(name, dimmer)));
        // Over the live first show, the second asks first.
        const bool first = std::string(name) == "first.spw";
        // fileOpen returns true when the command ran at once and false when it is waiting for an
        // answer, so the expected result is true for the first show and false for the second.
        ASSERT_EQ(rig.w().fileOpen(), first);
        if (!first) rig.w().runtime_bridge()->handleConfirmAccepted();
        ASSERT_TRUE(rig.w().runtime_bridge()->showModeEnabled());
        // The first value of frame 1 is the dimmer of the one patched fixture, read from the
        // frames the engine builds, not from the stored section.
        EXPECT_EQ(rig.w().dmx_engine->_build_local_frames().at(1)[0], dimmer);
    }
    // Each open went live; the first show's leave came between, said as the open's.
    EXPECT_EQ(log.count("Going live: show mode on (standalone; the program drives nothing), source: opened "
                        "project"),
              2);
    EXPECT_EQ(log.count("Leaving show mode, source: open"), 1);
}

TEST(WorkspaceFiles, AnEmbeddedTypeIsKnownAndTwoFindingsGiveOneDelayedAlert) {
    WorkspaceRig rig;
    QSignalSpy alerted(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);
    const auto file =
        write_project(rig.home.root() / "gig.spw",
                      {{"patch", patch_of({"embedded", "absent"})},
                       {"fixture_library", JsonArray{dimmer_type("embedded")}},
                       {"network", core::parse_json(R"({"bind_ip": "10.9.9.9", "universes": [{"enabled": true,
             "direction": "out", "protocol": "artnet", "mode": "broadcast"}]})")}});
    rig.dialogs.open_answers.push_back(qstr(file));
    // Findings do not stop an open. The project is loaded, the call returns true, and the user is
    // told afterwards.
    EXPECT_TRUE(rig.w().fileOpen());
    EXPECT_EQ(alerted.count(), 0);  // not before the slot has returned
    // The type comes from the file's own fixture_library and is known before the event loop turns.
    // That is why the alert names "absent" and not "embedded".
    EXPECT_NE(rig.w().home->fixture_info_panel->catalog().find("embedded"), nullptr);

    // wait() runs the event loop, which the delayed alert needs in order to be sent, for up to 5
    // seconds.
    ASSERT_TRUE(alerted.wait(5000));
    ASSERT_EQ(alerted.count(), 1);
    // The two findings are joined by a blank line, each with its own bullet, in one alert of
    // severity warning.
    EXPECT_EQ(alerted[0],
              (QVariantList{
                  u"Project loaded with issues"_qs,
                  QStringLiteral("\u2022 Network interface (10.9.9.9) is no longer available. Open Network "
                                 "settings to select a valid interface.\n\n\u2022 1 fixture type(s) "
                                 "referenced in this show are not available here: absent. Those fixtures "
                                 "will produce no DMX output. Select a missing fixture in the layout to "
                                 "import it from the show file."),
                  u"warning"_qs}));

    // The import slot: an embedded type goes to the user library, an unknown one is refused.
    alerted.clear();
    // The unknown type goes first and the known one second, so the comparison also shows that a
    // refusal does not get in the way of a later import.
    rig.w().importSessionFixtureToLibrary(QStringLiteral("nothing"));
    rig.w().importSessionFixtureToLibrary(QStringLiteral("embedded"));
    EXPECT_EQ(
        alerts(alerted),
        (std::vector<QVariantList>{
            {u"Import failed"_qs, u"No embedded definition found for 'nothing'."_qs, u"warning"_qs},
            {u"Fixture imported"_qs, u"'embedded' has been added to your fixture library."_qs, u"info"_qs}}));
    // The definition is written to the user's fixture folder in a file named after the type id.
    EXPECT_TRUE(std::filesystem::exists(core::app_paths::get_user_fixtures_dir() / "embedded.json"));
}

// The load checks over fake interface and MIDI port lists (an interface 10.0.0.5 and the port
// "Desk In" are present).
TEST(WorkspaceFiles, TheLoadChecksReportInterfaceMidiDeviceAndFixtureTypes) {
    const std::string network_gone =
        "Network interface (10.0.0.9) is no longer available. Open Network settings "
        "to select a valid interface.";
    const std::string no_nic =
        "No network interface selected. Open Network settings to configure DMX output.";
    const std::string midi_gone =
        "MIDI device \"desk in\" is not connected. Open Controls settings to select a "
        "different device.";
    // Expected for the patch b, a, b and an empty type: the repeated b counts once, the empty name
    // is skipped and the rest is sorted, which leaves 2 types listed as "a, b".
    const std::string types =
        "2 fixture type(s) referenced in this show are not available here: a, b. Those "
        "fixtures will produce no DMX output. Select a missing fixture in the layout to "
        "import it from the show file.";
    struct Case {
        const char* label;
        const char* network;
        const char* mappings;
        std::vector<std::string> patch;
        bool midi_fails;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"nothing enabled",
         R"({"bind_ip": "", "universes": [{"enabled": false}, {}]})",
         "null",
         {},
         false,
         {}},
        {"blank address",
         R"({"bind_ip": "   ", "universes": [{"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast"}]})",
         "null",
         {},
         false,
         {no_nic}},
        {"present address",
         R"({"bind_ip": " 10.0.0.5 ", "universes": [{"enabled": 1, "direction": "in", "protocol": "sacn",
             "protocol_universe": 1}]})",
         "null",
         {},
         false,
         {}},
        {"gone address",
         R"({"bind_ip": "10.0.0.9", "universes": [{"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast"}]})",
         "null",
         {},
         false,
         {network_gone}},
        {"port present", "null", R"({"midi": {"enabled": true, "device_name": "Desk In"}})", {}, false, {}},
        {"case differs",
         "null",
         R"({"midi": {"enabled": true, "device_name": "desk in"}})",
         {},
         false,
         {midi_gone}},
        {"midi off", "null", R"({"midi": {"enabled": false, "device_name": "X"}})", {}, false, {}},
        {"no device", "null", R"({"midi": {"enabled": true, "device_name": ""}})", {}, false, {}},
        {"no MIDI here", "null", R"({"midi": {"enabled": true, "device_name": "desk in"}})", {}, true, {}},
        {"types sorted once", "null", "null", {"b", "a", "b", ""}, false, {types}},
        {"all three",
         R"({"bind_ip": "10.0.0.9", "universes": [{"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast"}]})",
         R"({"midi": {"enabled": true, "device_name": "desk in"}})",
         {"b", "a"},
         false,
         {network_gone, midi_gone, types}},
    };
    WorkspaceRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // All three sections are set for every case, with null or an empty patch where a case has
        // nothing to say, so no finding leaks over from the case before.
        rig.w().project.set_section("network", core::parse_json(c.network));
        rig.w().project.set_section("external_mappings", core::parse_json(c.mappings));
        rig.w().project.set_section("patch", patch_of(c.patch));
        // When the MIDI ports cannot be listed, the check stays silent. It cannot tell a missing
        // device from a system without MIDI, so "desk in" is not reported in that case.
        rig.midi_fails = c.midi_fails;
        std::vector<std::string> got;
        // The checks are called directly, without opening a file, and the order is part of the
        // comparison: interface, MIDI device, fixture types.
        for (const QString& message : rig.p().validate()) got.push_back(message.toStdString());
        EXPECT_EQ(got, c.expected);
    }
}

// The unsaved-changes gate, answered through the runtime bridge's slots.
struct GateRig : WorkspaceRig {
    GateRig() {
        // This one change serves twice: it makes the project dirty so that the gate asks, and it
        // marks the old project, because a new project has no object in its network section.
        w().project.set_section("network", JsonObject{{"bind_ip", "unsaved"}});
        QObject::connect(w().runtime_bridge(), &qs::ServerRuntimeBridge::choiceRequested,
                         [this](const QString& title, const QString& body, const QString& accept,
                                const QString& alternate, const QString& severity) {
                             // The five texts are kept in the order the signal sends them, so a
                             // test can compare a whole question with one list.
                             choices.push_back({title, body, accept, alternate, severity});
                         });
    }
    bool still_open() const { return workspace->project.get_section("network").is_object(); }
    std::vector<QStringList> choices;
};

TEST(WorkspaceGate, ACleanProjectIsReplacedAtOnce) {
    WorkspaceRig rig;
    EXPECT_TRUE(rig.w().fileNew());
    // True means that the command ran without waiting for an answer, not that a project was
    // opened: the dialog inside it was cancelled.
    EXPECT_TRUE(rig.w().fileOpen());  // the dialog ran inside; cancelled
    EXPECT_EQ(rig.dialogs.asked.size(), 1u);
}

TEST(WorkspaceGate, SaveRunsTheCommandOnlyAfterASuccessfulSave) {
    struct Case {
        const char* label;
        // The answer is a function because its path lies in the rig's temporary folder, which does
        // not exist until the rig is built inside the loop.
        std::function<QString(GateRig&)> save_answer;
        bool replaced;
    };
    const Case cases[] = {
        {"saved", [](GateRig& r) { return qstr(r.home.root() / "kept.spw"); }, true},
        {"save failed", [](GateRig& r) { return qstr(r.home.root() / "missing" / "x.spw"); }, false},
        {"dialog cancelled", [](GateRig&) { return QString(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GateRig rig;
        EXPECT_FALSE(rig.w().fileNew());
        ASSERT_EQ(rig.choices.size(), 1u);
        EXPECT_EQ(rig.choices[0],
                  (QStringList{"Unsaved Changes",
                               "You have unsaved changes. Do you want to save them before continuing?",
                               "Save", "Discard", "danger"}));
        EXPECT_TRUE(rig.still_open());  // nothing until the answer
        // The project has no path yet, so accepting with Save leads to the Save As dialog, and
        // this is the answer that dialog gets.
        rig.dialogs.save_answers.push_back(c.save_answer(rig));
        rig.w().runtime_bridge()->handleChoiceAccepted();
        // The new project may replace the old one after a written file. A failed write or a
        // cancelled dialog must drop the waiting command, or the unsaved work would be lost.
        EXPECT_EQ(!rig.still_open(), c.replaced);
        if (c.replaced) {
            EXPECT_TRUE(std::filesystem::exists(rig.home.root() / "kept.spw"));
        }
    }
}

TEST(WorkspaceGate, DiscardReplacesRejectKeepsAndASecondCommandWins) {
    {
        GateRig rig;
        rig.w().fileNew();
        // Rejecting forgets the waiting command and leaves the project dirty, so the next fileNew
        // has to ask again.
        rig.w().runtime_bridge()->handleChoiceRejected();
        EXPECT_TRUE(rig.still_open());
        EXPECT_TRUE(rig.w().project.dirty());
        rig.w().fileNew();
        rig.w().runtime_bridge()->handleChoiceAlternate();
        EXPECT_FALSE(rig.still_open());
        EXPECT_FALSE(rig.w().project.dirty());
    }
    {
        GateRig rig;
        EXPECT_FALSE(rig.w().fileNew());
        // A command given while a question is open takes the place of the one waiting, so a single
        // answer runs the open and the earlier new is gone.
        EXPECT_FALSE(rig.w().fileOpen());
        rig.w().runtime_bridge()->handleChoiceAlternate();
        // The open ran (its dialog was asked and cancelled); the new did not.
        ASSERT_EQ(rig.dialogs.asked.size(), 1u);
        EXPECT_EQ(rig.dialogs.asked[0][0], QStringLiteral("Open Project"));
        // The old project surviving is the proof that the new did not run, since the cancelled
        // open could not have replaced it.
        EXPECT_TRUE(rig.still_open());
    }
}

TEST(WorkspaceTitle, FollowsNameAndDirtyFlagAndIsSetOnce) {
    WorkspaceRig rig;
    QmlWarningGuard guard;
    // The window comes into being with the engine; before this call window() is null.
    qs::QmlAppEngine* engine = rig.w().build_engine();
    guard.watch(*engine->engine());
    QWindow* window = rig.w().window();
    ASSERT_NE(window, nullptr);
    // The spy starts after the build, so the title set while the window was created is not
    // counted.
    QSignalSpy titled(window, &QWindow::windowTitleChanged);
    EXPECT_EQ(window->title(), QStringLiteral("Spotwright"));

    rig.w().project.set_section("zones", JsonArray{JsonObject{{"id", "Z"}}});
    rig.w().window_commands().update_app_state();
    // The second update finds the same name and dirty flag, so the title must change once for the
    // two calls.
    rig.w().window_commands().update_app_state();
    EXPECT_EQ(window->title(), QStringLiteral("Spotwright *"));
    EXPECT_EQ(titled.count(), 1);

    rig.dialogs.save_answers.push_back(qstr(rig.home.root() / "show.spw"));
    ASSERT_TRUE(rig.w().fileSaveAs());
    // The save brings the file name without its folder and removes the star, because the project
    // is clean again.
    EXPECT_EQ(window->title(), QStringLiteral("Spotwright - show.spw"));
    rig.w().project.set_section("network", Json::object());
    rig.w().window_commands().update_app_state();
    EXPECT_EQ(window->title(), QStringLiteral("Spotwright - show.spw *"));

    // Every published name is there: the twenty-one of the main window.
    QQmlContext* root = engine->engine()->rootContext();
    EXPECT_EQ(root->contextProperty("serverWorkspaceActions").value<QObject*>(), &rig.w());
    EXPECT_EQ(root->contextProperty("appStateBridge").value<QObject*>(), rig.w().shell->app_state_bridge());
    // QML looks these names up as strings at run time, so a renamed or dropped one would not fail
    // to compile. A name that was not published gives an invalid QVariant here. The nineteen in
    // this list and the two checked above make up the twenty-one.
    for (const char* name :
         {"homeCanvasBridge", "homeCanvasLayoutBridge", "homeCanvasMasksBridge", "homeCanvasMeshBridge",
          "homeCanvasTrackersBridge", "homeCanvasVideoBridge", "homePresetsBridge", "homeTrackersBridge",
          "homeTopologyBridge", "selectedFixtureBridge", "trackingSettingsBridge", "networkBridge",
          "patchBridge", "remoteSettingsBridge", "externalMappingsBridge", "videoFeedBridge", "fixtureBridge",
          "serverWorkspaceBridge", "serverRuntimeBridge"}) {
        EXPECT_TRUE(root->contextProperty(name).isValid()) << name;
    }
}

}  // namespace
}  // namespace spotwright::test::workspace
