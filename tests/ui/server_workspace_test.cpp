#include "ui/qml_shell/server_workspace.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QWindow>

#include "support/temp_home.h"

namespace spotwright::ui::qml_shell {
namespace {

TEST(ServerWorkspace, CrashRecoveryAsksToExportTheLogs) {
    test::TempHome home;
    ServerQmlWorkspace workspace(qApp);
    QSignalSpy asked(&workspace, &ServerQmlWorkspace::confirmRequested);
    workspace.showCrashRecovery();

    ASSERT_EQ(asked.count(), 1);
    const QString body = QStringLiteral(
        "Spotwright did not shut down cleanly last time.\n\n"
        "Would you like to export the log files to send to the developer?");
    EXPECT_EQ(asked[0], (QVariantList{u"Crash Recovery"_qs, body, u"Export Logs"_qs, u"warning"_qs}));
    ASSERT_TRUE(workspace.pending_confirm());
    EXPECT_EQ(workspace.pending_confirm()->body, body);
    workspace.shutdown();
}

// The test programs are built beside the executable, so the real main window page is at hand.
TEST(ServerWorkspace, MainWindowLoadsTitledAndComesToTheFront) {
    test::TempHome home;  // the QML disk cache goes there
    ServerQmlWorkspace workspace(qApp);
    workspace.raise_and_activate();  // before the engine exists: nothing to raise

    QQmlApplicationEngine* engine = workspace.build_engine();
    ASSERT_EQ(engine->rootObjects().size(), 1);
    auto* window = qobject_cast<QWindow*>(engine->rootObjects().constFirst());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Spotwright"));

    window->hide();
    workspace.raise_and_activate();
    EXPECT_TRUE(window->isVisible());
    workspace.shutdown();
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
