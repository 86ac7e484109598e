// What a session opens at start, on real files in a temporary home: a project named on the command
// line or handed over by a later start opens as File > Open does (alerts and the unsaved-changes
// question included), the last show is remembered per user, offered by the crash question and
// reopened without asking once the setting is on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QSignalSpy>
#include <algorithm>
#include <cmath>

#include "core/start_preferences.h"
#include "project_io/project.h"
#include "support/log_capture.h"
#include "support/server_workspace_test_support.h"
#include "support/temp_home.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/pages/shell_host.h"

namespace spotwright::test::workspace {
namespace {

namespace qs = ui::qml_shell;
namespace prefs = core::start_preferences;
using project_io::Project;

const QString CRASH_BODY = QStringLiteral(
    "Spotwright did not shut down cleanly last time.\n\n"
    "Would you like to export the log files to send to the developer?");

// A saved project whose network section names `bind_ip`, so a test can tell which one is open.
std::filesystem::path saved_project(const std::filesystem::path& path, const char* bind_ip) {
    Project project = Project::new_empty();
    project.set_section("network", JsonObject{{"bind_ip", bind_ip}});
    project.save(path);
    return path;
}

std::optional<std::string> open_bind_ip(ServerQmlWorkspace& w) {
    const Json network = w.project.get_section("network");
    const Json* ip = network.find("bind_ip");
    if (ip == nullptr || !ip->is_string()) return std::nullopt;
    return ip->as_string();
}

using StartRig = WorkspaceRig;

TEST(StartSequence, ACommandLineProjectOpensAndIsRememberedADamagedOneAlerts) {
    StartRig rig;
    LogCapture logs;
    QSignalSpy alerted(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);
    const auto good = saved_project(rig.home.root() / "good.spw", "10.0.0.5");
    rig.w().start_sequence().open_at_start(good);
    EXPECT_EQ(rig.w().project.path(), good);
    EXPECT_EQ(open_bind_ip(rig.w()), "10.0.0.5");
    EXPECT_EQ(logs.count("Project loaded: " + good.string()), 1);
    EXPECT_EQ(prefs::load_start_preferences().last_project, good);
    EXPECT_TRUE(rig.dialogs.asked.empty()) << "no open dialog";

    // A damaged file: the open error alert, the project before stays, and is still the last one.
    std::string bytes = read_file(good);
    bytes.resize(bytes.size() / 2);
    write_file(rig.home.root() / "damaged.spw", bytes);
    rig.restart();
    QSignalSpy alerted_again(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);
    rig.w().start_sequence().open_at_start(rig.home.root() / "damaged.spw");
    ASSERT_EQ(alerted_again.count(), 1);
    EXPECT_EQ(alerted_again[0], (QVariantList{u"Open error"_qs,
                                              qstr(rig.home.root() / "damaged.spw") +
                                                  u": Project file is corrupted or truncated."_qs,
                                              u"danger"_qs}));
    EXPECT_FALSE(rig.w().project.path().has_value());
    EXPECT_EQ(logs.count("Failed to open project: " + (rig.home.root() / "damaged.spw").string()), 1);
    EXPECT_EQ(prefs::load_start_preferences().last_project, good);
    EXPECT_EQ(alerted.count(), 0);
}

TEST(StartSequence, AHandedOverProjectAsksAboutUnsavedChangesFirst) {
    StartRig rig;
    const auto other = saved_project(rig.home.root() / "other.spw", "192.168.1.20");
    std::vector<QStringList> choices;
    QObject::connect(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::choiceRequested,
                     [&](const QString& title, const QString&, const QString& accept,
                         const QString& alternate, const QString&) {
                         choices.push_back({title, accept, alternate});
                     });
    rig.w().project.set_section("network", JsonObject{{"bind_ip", "unsaved"}});

    EXPECT_FALSE(rig.w().open_project_file(other));
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0], (QStringList{u"Unsaved Changes"_qs, u"Save"_qs, u"Discard"_qs}));
    EXPECT_EQ(open_bind_ip(rig.w()), "unsaved");
    rig.w().runtime_bridge()->handleChoiceRejected();
    EXPECT_EQ(open_bind_ip(rig.w()), "unsaved");

    EXPECT_FALSE(rig.w().open_project_file(other));
    rig.w().runtime_bridge()->handleChoiceAlternate();
    EXPECT_EQ(rig.w().project.path(), other);
    EXPECT_EQ(open_bind_ip(rig.w()), "192.168.1.20");
}

TEST(StartSequence, TheCrashQuestionOffersTheLastShowWhenNothingIsOpen) {
    StartRig rig;
    LogCapture logs;
    const auto show = saved_project(rig.home.root() / "Hamlet.spw", "10.0.0.5");
    rig.dialogs.save_answers.push_back(qstr(rig.home.root() / "saved_as"));
    ASSERT_TRUE(rig.w().fileSaveAs());
    EXPECT_EQ(prefs::load_start_preferences().last_project, rig.home.root() / "saved_as.spw");
    rig.dialogs.open_answers.push_back(qstr(show));
    ASSERT_TRUE(rig.w().fileOpen());
    EXPECT_EQ(prefs::load_start_preferences().last_project, show);

    rig.restart();
    QSignalSpy confirms(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::confirmRequested);
    QSignalSpy choices(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::choiceRequested);
    rig.w().start_sequence().show_crash_recovery();
    EXPECT_EQ(confirms.count(), 0);
    ASSERT_EQ(choices.count(), 1);
    EXPECT_EQ(choices[0], (QVariantList{u"Crash Recovery"_qs, CRASH_BODY, u"Export Logs"_qs,
                                        u"Reopen Hamlet.spw"_qs, u"warning"_qs, QStringList()}));
    EXPECT_EQ(logs.count("Choice requested: Crash Recovery - Export Logs / Reopen Hamlet.spw"), 1);
    EXPECT_FALSE(rig.w().project.path().has_value()) << "nothing opens before the answer";
    rig.w().runtime_bridge()->handleChoiceAlternate();
    EXPECT_EQ(rig.w().project.path(), show);
    EXPECT_EQ(open_bind_ip(rig.w()), "10.0.0.5");

    // With a show open (from the command line, say) or the last file gone, only the log export.
    rig.w().start_sequence().show_crash_recovery();
    std::filesystem::remove(show);
    rig.restart();
    QSignalSpy confirms_after(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::confirmRequested);
    rig.w().start_sequence().show_crash_recovery();
    EXPECT_EQ(confirms.count(), 1);
    EXPECT_EQ(confirms_after.count(), 1);
    EXPECT_EQ(choices.count(), 1);
}

TEST(StartSequence, WithTheSettingOnTheLastShowReopensWithoutAsking) {
    StartRig rig;
    LogCapture logs;
    const auto show = saved_project(rig.home.root() / "Lear.spw", "10.0.0.5");
    rig.w().start_sequence().open_at_start(show);
    EXPECT_FALSE(rig.w().reopenLastShowAtStart()) << "off by default";

    // Off: the next start opens nothing by itself.
    rig.restart();
    rig.w().start_sequence().open_at_start(std::nullopt);
    EXPECT_FALSE(rig.w().project.path().has_value());

    QSignalSpy changed(&rig.w(), &ServerQmlWorkspace::reopenLastShowAtStartChanged);
    rig.w().start_sequence().set_reopen_last_show_at_start(true);
    rig.w().start_sequence().set_reopen_last_show_at_start(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(prefs::load_start_preferences().reopen_last_show_at_start);
    EXPECT_EQ(prefs::load_start_preferences().last_project, show) << "the setting keeps the last show";

    rig.restart();
    EXPECT_TRUE(rig.w().reopenLastShowAtStart());
    QSignalSpy asked(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::choiceRequested);
    rig.w().start_sequence().open_at_start(std::nullopt);
    EXPECT_EQ(rig.w().project.path(), show);
    EXPECT_EQ(logs.count("Reopening the last show: " + show.string()), 1);
    rig.w()
        .start_sequence()
        .show_crash_recovery();  // after a crash: the log export alone, the show is already back
    EXPECT_EQ(asked.count(), 0);

    // A project on the command line goes before the last show.
    const auto other = saved_project(rig.home.root() / "Othello.spw", "10.0.0.6");
    rig.restart();
    rig.w().start_sequence().open_at_start(other);
    EXPECT_EQ(rig.w().project.path(), other);

    rig.w().start_sequence().set_reopen_last_show_at_start(false);
    EXPECT_FALSE(prefs::load_start_preferences().reopen_last_show_at_start);
}

// What Qt's file dialog answers for a file, and how the program names it: its bytes decoded as Qt
// decodes every file name (U+FFFD for each byte that is no UTF-8).
QString as_qt_shows(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// A show whose name is no UTF-8 (Latin-1, copied from another machine, in a folder of such a name
// too) is opened by its bytes on every path a name takes: Project > Open, Save, Save As, the last
// show remembered, reopened at start and offered by the crash question.
TEST(StartSequence, AShowWhoseNameIsNoUtf8OpensAndSavesByItsBytes) {
    StartRig rig;
    LogCapture logs;
    QSignalSpy alerted(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);
    const auto folder = rig.home.root() /
                        "d\xe9"
                        "cors";
    std::filesystem::create_directories(folder);
    const auto show = saved_project(folder / "caf\xe9.spw", "10.0.0.5");

    rig.dialogs.open_answers.push_back(as_qt_shows(show));
    ASSERT_TRUE(rig.w().fileOpen());
    EXPECT_EQ(alerted.count(), 0) << alerted[0][1].toString().toStdString();
    EXPECT_EQ(rig.w().project.path(), show);
    EXPECT_EQ(open_bind_ip(rig.w()), "10.0.0.5");
    EXPECT_EQ(logs.count("Project loaded: " + as_qt_shows(show).toStdString()), 1);
    EXPECT_EQ(rig.w().shell->app_state_bridge()->projectName(), u"caf\uFFFD.spw"_qs);
    EXPECT_EQ(prefs::load_start_preferences().last_project, show);

    // Save writes the same file; Save As onto it (chosen in the dialog) and beside it too.
    rig.w().project.set_section("network", JsonObject{{"bind_ip", "10.0.0.7"}});
    ASSERT_TRUE(rig.w().fileSave());
    EXPECT_EQ(Project::load(show).get_section("network").at("bind_ip"), Json("10.0.0.7"));
    rig.dialogs.save_answers.push_back(as_qt_shows(folder) + u"/copy"_qs);
    ASSERT_TRUE(rig.w().fileSaveAs());
    EXPECT_EQ(rig.w().project.path(), folder / "copy.spw");
    rig.w().project.set_section("network", JsonObject{{"bind_ip", "10.0.0.8"}});
    rig.dialogs.save_answers.push_back(as_qt_shows(show));
    ASSERT_TRUE(rig.w().fileSaveAs());
    EXPECT_EQ(rig.w().project.path(), show);
    EXPECT_EQ(Project::load(show).get_section("network").at("bind_ip"), Json("10.0.0.8"));
    EXPECT_EQ(alerted.count(), 0);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{show, folder / "copy.spw"}));
    EXPECT_EQ(prefs::load_start_preferences().last_project, show);

    // The next start: the crash question offers it by the name people read, and opens its bytes.
    rig.restart();
    QSignalSpy choices(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::choiceRequested);
    rig.w().start_sequence().show_crash_recovery();
    ASSERT_EQ(choices.count(), 1);
    EXPECT_EQ(choices[0][3], u"Reopen caf\uFFFD.spw"_qs);
    rig.w().runtime_bridge()->handleChoiceAlternate();
    EXPECT_EQ(rig.w().project.path(), show);

    // Reopened without asking once the setting is on.
    rig.w().start_sequence().set_reopen_last_show_at_start(true);
    rig.restart();
    rig.w().start_sequence().open_at_start(std::nullopt);
    EXPECT_EQ(rig.w().project.path(), show);
    EXPECT_EQ(open_bind_ip(rig.w()), "10.0.0.8");

    // Two files shown by one name: which one was chosen cannot be told, and the alert says so.
    saved_project(folder / "caf\xe8.spw", "10.0.0.9");
    rig.restart();
    QSignalSpy refused(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);
    rig.dialogs.open_answers.push_back(as_qt_shows(show));
    rig.w().fileOpen();
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused[0][0], u"Open error"_qs);
    EXPECT_TRUE(refused[0][1].toString().startsWith(as_qt_shows(show) + u": the name cannot be read"_qs))
        << refused[0][1].toString().toStdString();
    EXPECT_FALSE(rig.w().project.path().has_value());
}

// A machine set to reopen its show that cannot tell (the start preferences are damaged) or cannot
// open it without waiting for ever (a FIFO where the show was) comes up saying so.
TEST(StartSequence, ALastShowThatCannotBeReopenedIsSaidNotWaitedFor) {
    StartRig rig;
    LogCapture logs;
    const auto prefs_file = prefs::get_start_preferences_path();
    const auto fifo = rig.home.root() / "Macbeth.spw";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string prefs_text;
        QString body;
        const char* warning;
    };
    const Case cases[] = {
        {"damaged preferences", R"({"last_project": "/shows/Hamlet.spw", "reopen_last_show_)",
         u"The start preferences cannot be read, so no show was reopened and the start settings are "
         u"the defaults.\n\n"_qs +
             qstr(prefs_file) + u": not valid JSON"_qs,
         "Cannot use the start preferences "},
        {"a FIFO as the last show",
         R"({"last_project": ")" + fifo.string() + R"(", "reopen_last_show_at_start": true})",
         qstr(fifo) + u": not a regular file"_qs, "Not reopening the last show "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(prefs_file, c.prefs_text);
        rig.restart();
        QSignalSpy alerted(rig.w().runtime_bridge(), &qs::ServerRuntimeBridge::alertRequested);
        rig.w().start_sequence().open_at_start(std::nullopt);
        ASSERT_EQ(alerted.count(), 1);
        EXPECT_EQ(alerted[0][0], u"Last show not reopened"_qs);
        EXPECT_TRUE(alerted[0][1].toString().startsWith(c.body)) << alerted[0][1].toString().toStdString();
        EXPECT_EQ(alerted[0][2], u"warning"_qs);
        EXPECT_EQ(logs.count(std::string("WARNING ui.qml_shell.server_workspace: ") + c.warning) +
                      logs.count(std::string("WARNING core.start_preferences: ") + c.warning),
                  1);
        EXPECT_FALSE(rig.w().project.path().has_value());
    }
}

// The per-user start settings on the sequence alone, with no workspace around it: each change is
// written at once and read by the next start, a value it already holds or cannot take is not
// written again, and a window without a size has no place to remember.
TEST(StartSequence, TheStartSettingsAreWrittenAtOnceAndReadByTheNextStart) {
    TempHome home;
    qs::ServerRuntimeBridge bridge({});
    int opened = 0;
    const spotwright::workspace::StartSequenceHooks hooks{.open_project_file =
                                                              [&opened](const std::filesystem::path&) {
                                                                  ++opened;
                                                                  return true;
                                                              },
                                                          .export_logs = [] {},
                                                          .project_open = [] { return false; }};
    {
        spotwright::workspace::StartSequence start(bridge, hooks);
        EXPECT_FALSE(start.reopen_last_show_at_start());
        EXPECT_EQ(start.ui_scale(), 1.0);
        EXPECT_TRUE(start.window_geometry_at_start().isEmpty());
        QSignalSpy reopen(&start, &spotwright::workspace::StartSequence::reopen_last_show_at_start_changed);
        QSignalSpy scale(&start, &spotwright::workspace::StartSequence::ui_scale_changed);

        start.set_reopen_last_show_at_start(true);
        start.set_reopen_last_show_at_start(true);
        start.set_ui_scale(5.0);  // past the largest: the largest
        start.set_ui_scale(prefs::UI_SCALE_MAX);
        start.set_ui_scale(std::nan(""));
        start.remember_window_geometry(10, 20, 0, 600, false);
        start.remember_window_geometry(10, 20, 1280, 800, true);

        EXPECT_EQ(reopen.count(), 1);
        EXPECT_EQ(scale.count(), 1);
        EXPECT_EQ(start.ui_scale(), prefs::UI_SCALE_MAX);
        const prefs::StartPreferences stored = prefs::load_start_preferences();
        EXPECT_TRUE(stored.reopen_last_show_at_start);
        EXPECT_EQ(stored.ui_scale, prefs::UI_SCALE_MAX);
        EXPECT_TRUE(stored.window_geometry == (prefs::WindowGeometry{10, 20, 1280, 800, true, 1.0}));
    }
    const spotwright::workspace::StartSequence next(bridge, hooks);
    EXPECT_TRUE(next.reopen_last_show_at_start());
    EXPECT_EQ(next.ui_scale(), prefs::UI_SCALE_MAX);
    EXPECT_EQ(next.window_geometry_at_start(), (QVariantMap{{u"x"_qs, 10},
                                                            {u"y"_qs, 20},
                                                            {u"width"_qs, 1280},
                                                            {u"height"_qs, 800},
                                                            {u"maximized"_qs, true}}));
    EXPECT_EQ(opened, 0) << "no setting opens anything by itself";
}

// A write that fails is told once per failure, however often it is tried; another failure is told
// again, and a write that did not fail says nothing.
TEST(StartSequence, AFailedWriteIsToldOncePerFailure) {
    TempHome home;
    qs::ServerRuntimeBridge bridge({});
    spotwright::workspace::StartSequence start(bridge, {});
    QSignalSpy alerted(&bridge, &qs::ServerRuntimeBridge::alertRequested);
    start.report_write_failure(std::nullopt);
    start.report_write_failure(std::string("start_preferences.json: No space left on device"));
    start.report_write_failure(std::string("start_preferences.json: No space left on device"));
    start.report_write_failure(std::string("start_preferences.json: Read-only file system"));
    ASSERT_EQ(alerted.count(), 2);
    EXPECT_EQ(alerted[0][0].toString(), u"Start preferences not saved"_qs);
    EXPECT_TRUE(alerted[0][1].toString().endsWith(u"No space left on device"_qs));
    EXPECT_TRUE(alerted[1][1].toString().endsWith(u"Read-only file system"_qs));
    EXPECT_EQ(alerted[1][2].toString(), u"warning"_qs);
}

}  // namespace
}  // namespace spotwright::test::workspace
