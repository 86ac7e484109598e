#include "workspace/server_workspace.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSignalSpy>
#include <QWindow>

#include "support/log_capture.h"
#include "support/qml_warnings.h"
#include "support/temp_home.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"
#include "ui/qml_shell/engine.h"

namespace spotwright::ui::qml_shell {

using workspace::ServerQmlWorkspace;
namespace {

TEST(ServerWorkspace, CrashRecoveryAsksThroughTheRuntimeBridge) {
    test::TempHome home;
    test::LogCapture logs;
    ServerQmlWorkspace workspace(qApp);
    QSignalSpy asked(workspace.runtime_bridge(), &ServerRuntimeBridge::confirmRequested);
    workspace.showCrashRecovery();

    ASSERT_EQ(asked.count(), 1);
    const QString body = QStringLiteral(
        "Spotwright did not shut down cleanly last time.\n\n"
        "Would you like to export the log files to send to the developer?");
    EXPECT_EQ(asked[0], (QVariantList{u"Crash Recovery"_qs, body, u"Export Logs"_qs, u"warning"_qs}));
    EXPECT_EQ(logs.count(
                  "INFO ui.qml_shell.server_workspace: Confirmation requested: Crash Recovery - Export Logs"),
              1);
    workspace.runtime_bridge()->handleConfirmRejected();  // declining does nothing
    workspace.shutdown();
}

// The test programs are built beside the executable, so the real main window page is at hand.
TEST(ServerWorkspace, MainWindowLoadsTitledWithTheBridgesAndComesToTheFront) {
    test::TempHome home;  // the QML disk cache goes there
    test::QmlWarningGuard guard;
    ServerQmlWorkspace workspace(qApp);
    workspace.raise_and_activate();  // before the engine exists: nothing to raise

    QmlAppEngine* app = workspace.build_engine();
    guard.watch(*app->engine());
    QQmlApplicationEngine* engine = app->engine();
    ASSERT_EQ(engine->rootObjects().size(), 1);
    auto* window = qobject_cast<QWindow*>(engine->rootObjects().constFirst());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Spotwright"));
    QQmlContext* root = engine->rootContext();
    EXPECT_EQ(root->contextProperty(QStringLiteral("serverWorkspaceBridge")).value<QObject*>(),
              workspace.workspace_bridge());
    EXPECT_EQ(root->contextProperty(QStringLiteral("serverRuntimeBridge")).value<QObject*>(),
              workspace.runtime_bridge());
    EXPECT_EQ(workspace.workspace_bridge()->currentView(), QStringLiteral("home"));
    EXPECT_FALSE(workspace.runtime_bridge()->showModeEnabled());

    window->hide();
    workspace.raise_and_activate();
    EXPECT_TRUE(window->isVisible());
    workspace.shutdown();
}

// The window shows what the workspace asks and answers through the runtime bridge.
TEST(ServerWorkspace, MainWindowShowsAndAnswersTheWorkspacesQuestions) {
    test::TempHome home;
    test::QmlWarningGuard guard;
    ServerQmlWorkspace workspace(qApp);
    QmlAppEngine* app = workspace.build_engine();
    guard.watch(*app->engine());
    QObject* window = app->engine()->rootObjects().constFirst();
    QObject* frame = window->findChild<QObject*>(QStringLiteral("dialogFrame"));
    ASSERT_TRUE(frame);

    workspace.showCrashRecovery();
    EXPECT_TRUE(frame->property("visible").toBool());
    EXPECT_EQ(frame->property("title").toString(), QStringLiteral("Crash Recovery"));
    EXPECT_EQ(frame->property("acceptText").toString(), QStringLiteral("Export Logs"));

    int accepted = 0;
    workspace.runtime_bridge()->request_confirm(u"Abort"_qs, u"Sure?"_qs, {.on_accept = [&] { ++accepted; }});
    QMetaObject::invokeMethod(frame, "accept");
    EXPECT_EQ(accepted, 1);

    workspace.runtime_bridge()->show_alert(u"DMX Error"_qs, u"Port busy"_qs, u"danger"_qs);
    EXPECT_TRUE(frame->property("visible").toBool());
    EXPECT_EQ(frame->property("message").toString(), QStringLiteral("Port busy"));
    workspace.shutdown();
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
