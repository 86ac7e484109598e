// The main window on the real workspace, on project files in a temporary folder: the keys and a menu
// entry picked from the keyboard reach the workspace's commands, and New and Open on an unsaved
// project ask the unsaved-changes question through the window's dialog layer, whose answer decides.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include "../server_window_support.h"
#include "project_io/project.h"
#include "support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/engine.h"

namespace spotwright::test::workspace {
namespace {

using test::click_answer;
using test::shown_dialog;
namespace quick = test::quick;
using project_io::Project;

class WorkspaceWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ui::qml_shell::QmlAppEngine* engine = rig.w().build_engine();
        guard.watch(*engine->engine());
        window = qobject_cast<QQuickWindow*>(rig.w().window());
        ASSERT_TRUE(show_active(window));
    }

    void keys(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QTest::keyClick(window, Qt::Key(key), mods);
        quick::settle(window);
    }
    // An edit the project has not saved yet, as a settings page's save leaves it.
    void edit(const char* bind_ip) {
        rig.w().project.set_section("network", JsonObject{{"bind_ip", bind_ip}});
        rig.w().window_commands().update_app_state();
    }
    std::filesystem::path file(const char* name) const { return rig.home.root() / name; }
    std::optional<std::filesystem::path> open_path() { return rig.w().project.path(); }
    static Json stored_bind_ip(const std::filesystem::path& path) {
        return Project::load(path).get_section("network").at("bind_ip");
    }
    // The captions of the file dialogs asked so far.
    QStringList asked() const {
        QStringList captions;
        for (const QStringList& question : rig.dialogs.asked) captions << question.value(0);
        return captions;
    }

    QmlWarningGuard guard;
    WorkspaceRig rig;
    QQuickWindow* window = nullptr;
};

// The home canvas hands its stage to the workspace, whose remote video then follows its size.
TEST_F(WorkspaceWindow, TheHomeCanvasStageIsTheRemoteCanvasItem) {
    QQuickItem* stage = quick::item(window, u"homeCanvasStage"_qs);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(rig.p().canvas_item(), stage);
}

TEST_F(WorkspaceWindow, KeysAndTheKeyboardMenuSaveOpenAndReplaceRealProjectFiles) {
    // Ctrl+S on the untitled project asks where, writes there and names it in the top bar.
    edit("10.0.0.5");
    rig.dialogs.save_answers.push_back(qstr(file("first.spw")));
    keys(Qt::Key_S);
    ASSERT_EQ(asked(), QStringList{u"Save Project As"_qs});
    ASSERT_EQ(open_path(), file("first.spw"));
    EXPECT_EQ(stored_bind_ip(file("first.spw")), Json("10.0.0.5"));
    EXPECT_EQ(quick::text(window, u"projectName"_qs), u"first.spw"_qs);
    EXPECT_FALSE(quick::item(window, u"unsavedMark"_qs)->isVisible());

    // Ctrl+S again writes the same file without asking.
    edit("10.0.0.6");
    EXPECT_TRUE(quick::item(window, u"unsavedMark"_qs)->isVisible());
    keys(Qt::Key_S);
    EXPECT_EQ(asked().size(), 1);
    EXPECT_EQ(stored_bind_ip(file("first.spw")), Json("10.0.0.6"));
    EXPECT_FALSE(rig.w().project.dirty());

    // Save As from the project menu, reached with the keyboard alone.
    rig.dialogs.save_answers.push_back(qstr(file("second")));
    quick::item(window, u"projectMenuButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
    keys(Qt::Key_Space, Qt::NoModifier);
    for (int i = 0; i < 4; ++i) keys(Qt::Key_Down, Qt::NoModifier);  // New, Open, Save, Save As
    keys(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(asked().size(), 2);
    EXPECT_EQ(open_path(), file("second.spw"));
    EXPECT_TRUE(std::filesystem::exists(file("second.spw")));

    // A saved project: Ctrl+N replaces it at once, Ctrl+O opens the chosen file.
    keys(Qt::Key_N);
    EXPECT_FALSE(open_path().has_value());
    EXPECT_EQ(quick::text(window, u"projectName"_qs), u"Untitled"_qs);
    EXPECT_FALSE(shown_dialog(window).open);
    rig.dialogs.open_answers.push_back(qstr(file("first.spw")));
    keys(Qt::Key_O);
    EXPECT_EQ(asked().size(), 3);
    EXPECT_EQ(asked().last(), u"Open Project"_qs);
    ASSERT_EQ(open_path(), file("first.spw"));
    EXPECT_EQ(rig.w().project.get_section("network").at("bind_ip"), Json("10.0.0.6"));
}

// The interface size is the screen's scale, set as the program starts: the View menu says so where it
// is chosen, and after a choice what runs now and what comes at the next start. It offers only the
// sizes whose window fits the screen it is on (the test's screen is smaller than even 100 % needs)
// and that its renderer draws whole (the offscreen window is drawn in software, which draws 75 % cut
// off).
TEST_F(WorkspaceWindow, TheInterfaceSizeSaysInTheMenuThatItTakesEffectAtTheNextStart) {
    quick::click_item(quick::item(window, u"viewMenuButton"_qs));
    quick::settle(window);
    EXPECT_EQ(quick::text(window, u"menuUiScaleTitle"_qs),
              u"Interface size \u2014 takes effect at the next start"_qs);
    EXPECT_FALSE(quick::item(window, u"menuUiScalePending"_qs)->isVisible());
    EXPECT_EQ(quick::find_visual_item(window->contentItem(), u"menuUiScale200"_qs), nullptr)
        << "no room for the window at 200 %";
    EXPECT_EQ(quick::find_visual_item(window->contentItem(), u"menuUiScale75"_qs), nullptr)
        << "drawn cut off in software";
    ASSERT_NE(quick::find_visual_item(window->contentItem(), u"menuUiScale100"_qs), nullptr);
    keys(Qt::Key_Escape, Qt::NoModifier);
    quick::settle(window);
    // A size chosen on a larger screen.
    rig.w().setUiScale(1.25);
    quick::click_item(quick::item(window, u"viewMenuButton"_qs));
    quick::settle(window);
    EXPECT_TRUE(quick::item(window, u"menuUiScalePending"_qs)->isVisible());
    EXPECT_EQ(
        quick::text(window, u"menuUiScalePending"_qs),
        QStringLiteral("Now %1 %; 125 % from the next start").arg(qRound(rig.w().uiScaleInEffect() * 100)));
    quick::click_item(quick::find_visual_item(window->contentItem(), u"menuUiScale100"_qs));
    EXPECT_DOUBLE_EQ(rig.w().uiScale(), 1.0);
}

TEST_F(WorkspaceWindow, NewAndOpenOnAnUnsavedProjectAskThroughTheDialogLayer) {
    Project other = Project::new_empty();
    other.set_section("network", JsonObject{{"bind_ip", "192.168.1.20"}});
    other.save(file("other.spw"));
    edit("10.0.0.5");
    rig.dialogs.save_answers.push_back(qstr(file("kept.spw")));
    keys(Qt::Key_S);
    ASSERT_EQ(open_path(), file("kept.spw"));
    edit("10.0.0.9");  // unsaved from here on
    const std::size_t dialogs_before = rig.dialogs.asked.size();

    // Ctrl+N asks; Cancel keeps the project as it is, unsaved edit and all.
    keys(Qt::Key_N);
    const ShownDialog shown = shown_dialog(window);
    ASSERT_TRUE(shown.open);
    EXPECT_EQ(shown.title, u"Unsaved Changes"_qs);
    EXPECT_EQ(shown.body, u"You have unsaved changes. Do you want to save them before continuing?"_qs);
    EXPECT_EQ(shown.severity, u"danger"_qs);
    EXPECT_EQ(shown.accept, u"Save"_qs);
    EXPECT_EQ(shown.alternate, u"Discard"_qs);
    EXPECT_EQ(shown.reject, u"Cancel"_qs);
    // Discard loses the work and looks it; Save keeps it.
    EXPECT_EQ(shown.alternate_tone, u"danger"_qs);
    EXPECT_EQ(shown.accept_tone, u"primary"_qs);
    click_answer(window, u"dialogReject"_qs);
    EXPECT_FALSE(shown_dialog(window).open);
    EXPECT_EQ(open_path(), file("kept.spw"));
    EXPECT_TRUE(rig.w().project.dirty());
    EXPECT_EQ(rig.w().project.get_section("network").at("bind_ip"), Json("10.0.0.9"));

    // Ctrl+O asks too; Escape cancels: no file dialog, nothing replaced.
    keys(Qt::Key_O);
    ASSERT_TRUE(shown_dialog(window).open);
    keys(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(shown_dialog(window).open);
    EXPECT_EQ(rig.dialogs.asked.size(), dialogs_before);
    EXPECT_TRUE(rig.w().project.dirty());

    // Discard opens the chosen file; the unsaved edit never reaches the old one.
    rig.dialogs.open_answers.push_back(qstr(file("other.spw")));
    keys(Qt::Key_O);
    click_answer(window, u"dialogAlternate"_qs);
    EXPECT_EQ(asked().last(), u"Open Project"_qs);
    ASSERT_EQ(open_path(), file("other.spw"));
    EXPECT_FALSE(rig.w().project.dirty());
    EXPECT_EQ(stored_bind_ip(file("kept.spw")), Json("10.0.0.5"));

    // Save writes the open file first, then New replaces the project.
    edit("192.168.1.21");
    keys(Qt::Key_N);
    click_answer(window, u"dialogAccept"_qs);
    EXPECT_EQ(stored_bind_ip(file("other.spw")), Json("192.168.1.21"));
    EXPECT_FALSE(open_path().has_value());
    EXPECT_FALSE(rig.w().project.dirty());
    EXPECT_TRUE(rig.w().project.get_section("network").is_null() ||
                rig.w().project.get_section("network").find("bind_ip") == nullptr);
    EXPECT_FALSE(shown_dialog(window).open);
}

// A start opens its show before the main window exists: what the open and the start had to say then
// (a show that cannot be opened, the crash question) is shown once the window is up, in order, once.
TEST(WorkspaceWindowAtStart, WhatTheStartSaidBeforeTheWindowExistedIsShownOnceItIsUp) {
    QmlWarningGuard guard;
    WorkspaceRig rig;
    rig.w().runtime_bridge()->hold_requests();
    rig.w().open_at_start(rig.home.root() / "gone.spw");
    rig.w().showCrashRecovery();

    ui::qml_shell::QmlAppEngine* engine = rig.w().build_engine();
    guard.watch(*engine->engine());
    auto* window = qobject_cast<QQuickWindow*>(rig.w().window());
    ASSERT_TRUE(show_active(window));
    ShownDialog shown = shown_dialog(window);
    ASSERT_TRUE(shown.open);
    EXPECT_EQ(shown.title, u"Open error"_qs);
    EXPECT_TRUE(shown.body.contains(u"gone.spw: the file does not exist"_qs)) << shown.body.toStdString();
    click_answer(window, u"dialogAccept"_qs);

    shown = shown_dialog(window);
    ASSERT_TRUE(shown.open);
    EXPECT_EQ(shown.title, u"Crash Recovery"_qs);
    click_answer(window, u"dialogReject"_qs);
    EXPECT_FALSE(shown_dialog(window).open);
}

}  // namespace
}  // namespace spotwright::test::workspace
