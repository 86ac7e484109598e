// Replacing a live show from the main window, read on the far host: Ctrl+N, Ctrl+O and a project
// handed over by a second start each ask first in the window, as quitting does, with the project
// saved or not. Enter, Escape and Cancel keep the show live with every channel as it was (no file
// dialog, nothing opened); the red answer ends it, logs the leave with what asked, and the other
// project takes its place: the output stops and the remote operator is dropped.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "live_window_rig.h"
#include "project_io/project.h"
#include "support/log_capture.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/pages/shell_host.h"

namespace spotwright::test::workspace {
namespace {

namespace quick = test::quick;

using ReplaceWhileLive = LiveWindow;

TEST_F(ReplaceWhileLive, NewOpenAndASecondStartAskAndOnlyTheRedAnswerEndsTheShow) {
    const auto other = home.root() / "other.spw";
    project_io::Project::new_empty().save(other);
    struct Way {
        const char* what;
        const char* source;
        const char* title;
        const char* body;
        std::function<void()> ask;
        bool opens;  // the other file; else a new project
    };
    const Way ways[] = {
        {"Ctrl+N", "new project", "New project while live?",
         "The show is live: a new project stops the DMX output and drops 1 remote operator.",
         [&] { QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier); }, false},
        {"Ctrl+O", "open", "Open another project while live?",
         "The show is live: opening another project stops the DMX output and drops 1 remote operator.",
         [&] {
             dialogs.open_answers = {qstr(other)};
             QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
         },
         true},
        {"a second start", "second start", "Open other.spw while live?",
         "A second start of the program asked to open other.spw.\n\nThe show is live: opening it stops "
         "the DMX output and drops 1 remote operator.",
         [&] { workspace->open_handed_over_project(qstr(other)); }, true},
    };
    const QString unsaved = u"\n\nYou have unsaved changes. Do you want to save them before continuing?"_qs;
    for (const Way& way : ways) {
        for (const bool dirty : {false, true}) {
            SCOPED_TRACE(std::string(way.what) + (dirty ? ", unsaved" : ", saved"));
            ASSERT_TRUE(reopen_live());
            if (dirty)
                workspace->project.set_section("external_mappings", core::parse_json(R"({"midi": []})"));
            LogCapture logs;
            for (const char* answer : {"Return", "Escape", "Cancel"}) {
                SCOPED_TRACE(answer);
                dialogs.asked.clear();
                way.ask();
                quick::settle(window);
                const ShownDialog shown = shown_dialog(window);
                ASSERT_TRUE(shown.open) << "replaced without a question";
                EXPECT_EQ(shown.title, QString::fromUtf8(way.title));
                EXPECT_EQ(shown.body, QString::fromUtf8(way.body) + (dirty ? unsaved : QString()));
                EXPECT_EQ(shown.accept_tone, u"danger"_qs);
                if (dirty) {
                    EXPECT_EQ(shown.alternate_tone, u"danger"_qs);
                }
                EXPECT_EQ(shown.reject, u"Cancel"_qs);
                EXPECT_TRUE(answer_button(window, u"dialogReject"_qs)->hasActiveFocus());
                if (answer == std::string("Cancel")) {
                    click_answer(window, u"dialogReject"_qs);
                } else {
                    QTest::keyClick(window,
                                    answer == std::string("Return") ? Qt::Key_Return : Qt::Key_Escape);
                }
                quick::settle(window);
                EXPECT_FALSE(shown_dialog(window).open);
                EXPECT_TRUE(dialogs.asked.empty()) << "a file dialog came before the answer";
                EXPECT_EQ(workspace->project.path(), live_file);
                EXPECT_EQ(workspace->project.dirty(), dirty);
                EXPECT_TRUE(workspace->runtime_bridge()->showModeEnabled());
                EXPECT_TRUE(wire_live_unchanged());
                EXPECT_EQ(workspace->runtime_bridge()->remoteClients(), 1);
            }
            EXPECT_EQ(logs.count("Leaving show mode"), 0);

            way.ask();
            quick::settle(window);
            click_answer(window, dirty ? u"dialogAlternate"_qs : u"dialogAccept"_qs);
            quick::settle(window);
            EXPECT_EQ(logs.count(std::string("Leaving show mode, source: ") + way.source), 1);
            EXPECT_EQ(logs.count("Leaving show mode"), 1);
            EXPECT_FALSE(workspace->runtime_bridge()->showModeEnabled());
            EXPECT_EQ(workspace->project.path(),
                      way.opens ? std::optional<std::filesystem::path>(other) : std::nullopt);
            EXPECT_EQ(workspace->shell->app_state_bridge()->projectName(),
                      way.opens ? u"other.spw"_qs : QString());
            EXPECT_TRUE(wire_quiet()) << "the output went on";
            EXPECT_TRUE(wait_for([&] { return workspace->runtime_bridge()->remoteClients() == 0; }));
        }
    }
}

}  // namespace
}  // namespace spotwright::test::workspace
