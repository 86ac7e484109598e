// The log export on the workspace: the dialog it asks, the archive it writes, the alerts it raises,
// and a failed export that says so and leaves nothing new behind.
#include <gtest/gtest.h>
#include <zip.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <fstream>

#include "core/log_config.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace_runtime_support.h"

namespace spotwright::ui::qml_shell {
namespace {

namespace fs = std::filesystem;

// Exports logs through the workspace's window command and checks the outcome from outside: the
// save dialogs the rig recorded, the alerts caught by a signal spy, and the archive read back from
// disk. A test puts the path the dialog is to return in save_answer, then calls export_logs and
// compares. entry_names lists the entries in archive order, so the tests can check sequence as
// well as content; an archive that cannot be opened gives an empty list, which fails those
// comparisons.
std::vector<std::string> entry_names(const fs::path& archive_path) {
    int code = 0;
    zip_t* archive = zip_open(archive_path.string().c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) return {};
    std::vector<std::string> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        names.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
    }
    zip_discard(archive);
    return names;
}

// Logging set up in the rig's home for the test's length, with one older session beside this one.
struct LoggedRig : test::RuntimeWorkspace {
    LoggedRig() {
        log_dir = core::log_config::setup_logging();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // an export reads it.
        std::ofstream(log_dir / OLD_LOG) << "an older session\n";
        out = home.root() / "out";
        // Left empty here, so the failure test can count entries in it to find leftovers.
        fs::create_directories(out);
    }
    // This body runs before the base class is destroyed, so logging is reset while the rig's home
    // still exists.
    ~LoggedRig() { core::log_config::detail::reset_for_tests(); }

    static constexpr const char* OLD_LOG = "spotwright-20231231-235959.log";
    fs::path log_dir;
    fs::path out;
};

TEST(WindowCommandsLogExport, WritesTheSessionsOldestFirstAtThePathAsChosen) {
    LoggedRig rig;
    // The spy records only what is emitted after it is built, so it has to come before the export.
    QSignalSpy alerts(rig.workspace->runtime_bridge(), &ServerRuntimeBridge::alertRequested);
    const fs::path target = rig.out / "for support";  // no ".zip": nothing is appended
    rig.save_answer = QString::fromStdString(target.string());
    rig.workspace->window_commands().export_logs();

    ASSERT_EQ(rig.save_dialogs.size(), 1u);
    EXPECT_EQ(rig.save_dialogs[0][0], u"Export Logs"_qs);
    // The suggested name carries a date and a time, as in spotwright_logs_20240102_030405.zip.
    EXPECT_TRUE(QRegularExpression(u"^spotwright_logs_\\d{8}_\\d{6}\\.zip$"_qs)
                    .match(rig.save_dialogs[0][1])
                    .hasMatch())
        << rig.save_dialogs[0][1].toStdString();
    EXPECT_EQ(rig.save_dialogs[0][2], u"ZIP Files (*.zip)"_qs);

    const std::vector<std::string> names = entry_names(target);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], LoggedRig::OLD_LOG);
    EXPECT_EQ(names[1], core::log_config::get_log_file()->filename().string());
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts[0],
              (QVariantList{u"Logs Exported"_qs, u"Logs saved to:\n"_qs + rig.save_answer, u"info"_qs}));
}

// A session whose data disk was full logged in the temporary folder: its log goes into the
// export beside those of the data folder.
TEST(WindowCommandsLogExport, HoldsTheSessionsOfBothLogPlaces) {
    LoggedRig rig;
    const fs::path moved = rig.home.temp_app_data() / "logs" / "spotwright-20240101-000000.log";
    fs::create_directories(moved.parent_path());
    // This file is created last of the three but expected in the middle: 20240101-000000 falls
    // between the old log's 20231231-235959 and the current session. The entries therefore follow
    // the session stamps across both folders, not one folder after the other.
    std::ofstream(moved) << "the session that crashed on a full disk\n";
    const fs::path target = rig.out / "logs.zip";
    rig.save_answer = QString::fromStdString(target.string());
    rig.workspace->window_commands().export_logs();
    EXPECT_EQ(entry_names(target),
              (std::vector<std::string>{LoggedRig::OLD_LOG, moved.filename().string(),
                                        core::log_config::get_log_file()->filename().string()}));
}

TEST(WindowCommandsLogExport, AFailedExportRaisesTheErrorAndWritesNothing) {
    LoggedRig rig;
    spotwright::test::LogCapture logs;
    QSignalSpy alerts(rig.workspace->runtime_bridge(), &ServerRuntimeBridge::alertRequested);
    // Two ways to fail: a parent folder that does not exist, and a target that is itself a
    // directory. Both paths contain rig.out, which the check on the alert text relies on.
    for (const fs::path& target : {rig.out / "missing" / "logs.zip", rig.out}) {
        rig.save_answer = QString::fromStdString(target.string());
        rig.workspace->window_commands().export_logs();
    }
    ASSERT_EQ(alerts.count(), 2);
    for (const QList<QVariant>& alert : alerts) {
        EXPECT_EQ(alert[0], u"Export error"_qs);
        EXPECT_TRUE(alert[1].toString().contains(QString::fromStdString(rig.out.string())))
            << alert[1].toString().toStdString();
        EXPECT_EQ(alert[2], u"danger"_qs);
    }
    EXPECT_EQ(logs.count("ERROR ui.qml_shell.server_workspace: Failed to export logs: "), 2);
    // Zero entries means that no partial archive was left and the "missing" folder was not
    // created.
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.out), fs::directory_iterator()), 0);

    rig.save_answer.clear();  // cancelled: no alert, no file
    rig.workspace->window_commands().export_logs();
    EXPECT_EQ(alerts.count(), 2);
}

TEST(WindowCommandsLogExport, NothingToExportSaysSo) {
    test::RuntimeWorkspace rig;
    QSignalSpy alerts(rig.workspace->runtime_bridge(), &ServerRuntimeBridge::alertRequested);
    // Drops the logging state before the export, so there is no session to offer.
    core::log_config::detail::reset_for_tests();
    rig.workspace->window_commands().export_logs();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts[0], (QVariantList{u"No Logs"_qs, u"Logging has not been initialised."_qs, u"info"_qs}));
    // The alert takes the place of the save dialog; the operator is not asked for a path first.
    EXPECT_TRUE(rig.save_dialogs.empty());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
