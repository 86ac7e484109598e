// The workspace's windows, each opened from its action on the real host: no QML warning, and the
// outcome once the window's own button or its frame closes it. The settings pages' bridges built by
// the shell host reach the workspace's save handlers.
#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "support/qml_warnings.h"
#include "support/quick_window_support.h"
#include "support/server_workspace_test_support.h"
#include "support/wait_for.h"
#include "ui/qml_shell/pages/about_host.h"
#include "ui/qml_shell/pages/calibration_host.h"
#include "ui/qml_shell/pages/calibration_host_link.h"
#include "ui/qml_shell/pages/intensity_masks_host.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/update_center_host.h"

namespace spotwright::test::workspace {
namespace {

namespace qs = ui::qml_shell;

// One row of the table that drives the first test. The host and the opening action are functions
// of the rig because the table is built before any rig exists, so each test run resolves them
// against its own workspace.
struct Window {
    const char* name;
    std::function<qs::QmlQuickWindowHost*(WorkspaceRig&)> host;
    std::function<void(WorkspaceRig&)> open;
    // Passed to quick::item to find the control to click. It is widened with fromLatin1, so keep
    // it to Latin-1 characters.
    const char* button;
};

const Window WINDOWS[] = {
    {"about", [](WorkspaceRig& r) { return r.p().about_host(); }, [](WorkspaceRig& r) { r.w().showAbout(); },
     "aboutClose"},
    {"update centre", [](WorkspaceRig& r) { return r.p().update_center_host(); },
     [](WorkspaceRig& r) { r.w().showUpdateCenter(); }, "closeButton"},
    {"intensity masks", [](WorkspaceRig& r) { return r.p().masks_host(); },
     [](WorkspaceRig& r) { r.w().openIntensityMasks(); }, "cancelButton"},
    {"position calibration",
     [](WorkspaceRig& r) -> qs::QmlQuickWindowHost* {
         // The calibration host is reached through a link object held by the home panel.
         // qobject_cast yields null for a null or differently typed panel, and passing that on as
         // nullptr lets the test's ASSERT_NE stop before the host is used.
         auto* link = qobject_cast<qs::CalibrationHostLink*>(r.w().home->calibration_panel);
         return link ? link->host() : nullptr;
     },
     [](WorkspaceRig& r) { r.w().openCalibration(); }, "closeButton"},
};

TEST(WorkspaceWindows, EachOpensFromItsActionAndReportsTheCloseOfItsButtonAndItsFrame) {
    // One rig serves every row, so windows open in table order on the same workspace, and a failed
    // ASSERT also skips the rows after it.
    WorkspaceRig rig;
    for (const Window& window : WINDOWS) {
        SCOPED_TRACE(window.name);
        qs::QmlQuickWindowHost* host = window.host(rig);
        ASSERT_NE(host, nullptr);
        QmlWarningGuard guard(*host->engine());
        // Created outside the inner loop so that it collects the signals of both closes.
        QSignalSpy finished(host, &qs::QmlQuickWindowHost::finished);
        // The button pass runs first, then the same host is opened again and closed by its frame,
        // which also exercises reopening.
        for (bool by_button : {true, false}) {
            window.open(rig);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
            if (by_button) {
                quick::settle(host->window());
                quick::click_item(quick::item(host->window(), QString::fromLatin1(window.button)));
            } else {
                host->window()->close();
            }
            // Hiding may follow the click or close later, so it is polled.
            EXPECT_TRUE(spotwright::test::wait_for([&] { return !host->isVisible(); }));
        }
        // One signal per pass: button gives index 0, frame gives index 1. This must be an ASSERT,
        // since the indexing below needs both entries.
        ASSERT_EQ(finished.count(), 2);
        EXPECT_EQ(finished[0].at(0).toInt(), 0);
        EXPECT_EQ(finished[1].at(0).toInt(), 0);
    }
}

TEST(WorkspaceWindows, TheMasksWindowsOkStoresTheEditedMasks) {
    WorkspaceRig rig;
    rig.w().project.set_section("intensity_masks", core::parse_json(R"({"masks": [{"id": "0000abcd"}]})"));
    rig.w().openIntensityMasks();
    qs::QmlIntensityMasksHost* host = rig.p().masks_host();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    // The spy must exist before the click, or the signal would go uncounted.
    QSignalSpy accepted(host, &qs::QmlQuickWindowHost::accepted);
    quick::settle(host->window());
    quick::click_item(quick::item(host->window(), u"okButton"_qs));
    // The result is not checked here because a timeout shows up as a wrong count in the next
    // expectation.
    spotwright::test::wait_for([&] { return accepted.count() == 1; });
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(host->isVisible());
    EXPECT_TRUE(rig.w().shell->app_state_bridge()->projectDirty());
}

// The bridges the shell host builds answer to the workspace: a save reaches the project.
TEST(WorkspaceWindows, ASettingsPagesSaveReachesTheWorkspace) {
    WorkspaceRig rig;
    qs::QmlShellHost* shell = rig.w().shell;
    // The patch configuration is set before the bridge is requested.
    shell->set_patch_config(core::parse_json(R"({"fixtures": []})"));
    ASSERT_NE(shell->patch_bridge(), nullptr);
    shell->patch_bridge()->save();
    // Only the section's JSON type is checked, not its contents.
    EXPECT_TRUE(rig.w().project.get_section("patch").is_object());
    EXPECT_TRUE(rig.w().shell->app_state_bridge()->projectDirty());
}

}  // namespace
}  // namespace spotwright::test::workspace
