// The main window on the real workspace with the demo show open, shown at 1280 x 800 (the smallest
// screen the booth is given) and active, so its shortcuts answer keys. GUI thread only.
#pragma once

#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include "../../support/demo_project.h"
#include "../../support/quick_window_support.h"
#include "../../support/server_workspace_test_support.h"
#include "support/qml_warnings.h"
#include "ui/qml_shell/engine.h"

namespace spotwright::test::workspace {

class DemoShowWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const auto file = rig.home.root() / "demo.spw";
        demo_project().save(file);
        rig.dialogs.open_answers.push_back(qstr(file));
        ASSERT_TRUE(rig.w().fileOpen());
        ui::qml_shell::QmlAppEngine* engine = rig.w().build_engine();
        guard.watch(*engine->engine());
        window = qobject_cast<QQuickWindow*>(rig.w().window());
        ASSERT_NE(window, nullptr);
        window->show();
        window->resize(1280, 800);
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        quick::settle(window);
    }

    QmlWarningGuard guard;
    WorkspaceRig rig;
    QQuickWindow* window = nullptr;
};

}  // namespace spotwright::test::workspace
