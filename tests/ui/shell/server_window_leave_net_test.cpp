// Replacing a live show from the main window, read on the far host: Ctrl+N, Ctrl+O and a project
// handed over by a second start each ask first in the window, as quitting does, with the project
// saved or not, naming the remote operator. Enter, Escape and Cancel keep the show live with every
// channel as it was (no file dialog, nothing opened); the red answer ends it, logs the leave with what
// asked, and the other project takes its place: a new one, or one with no output row and no remote
// server, stops the output and drops the operator. One on the same rows and server takes the wire
// over with its own values, and the operator stays with the tracker held, as the question says.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "live_window_rig.h"
#include "project_io/project.h"
#include "remote/protocol.h"
#include "support/log_capture.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/pages/shell_host.h"

namespace spotwright::test::workspace {
namespace {

namespace quick = test::quick;

using ReplaceWhileLive = LiveWindow;

// What an open while live says follows, after what opens.
const std::string TAKES_OVER =
    " puts it on the rig at once. The DMX output goes on through its output rows with its values; unless "
    "it was saved live, show mode ends and the program drives every patched fixture itself.\n\nThe "
    "remote operator Follow 1 stays connected if the other project's remote server is on at the same "
    "address and port and asks no new password, and keeps the tracker held where that project has one "
    "of the same name; otherwise the operator is dropped.";

TEST_F(ReplaceWhileLive, NewOpenAndASecondStartAskAndOnlyTheRedAnswerEndsTheShow) {
    const auto other = home.root() / "other.spw";
    project_io::Project::new_empty().save(other);
    struct Way {
        const char* what;
        const char* source;
        const char* title;
        std::string body;
        std::function<void()> ask;
        bool opens;  // the other file; else a new project
    };
    const Way ways[] = {
        {"Ctrl+N", "new project", "New project while live?",
         "The show is live: a new project stops the DMX output and drops the remote operator Follow 1.",
         [&] { QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier); }, false},
        {"Ctrl+O", "open", "Open another project while live?",
         "The show is live: opening another project" + TAKES_OVER,
         [&] {
             dialogs.open_answers = {qstr(other)};
             QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
         },
         true},
        {"a second start", "second start", "Open other.spw while live?",
         "A second start of the program asked to open other.spw.\n\nThe show is live: opening other.spw" +
             TAKES_OVER,
         [&] { workspace->open_handed_over_project(other); }, true},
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
                EXPECT_EQ(shown.body.toStdString(),
                          way.body + (dirty ? unsaved.toStdString() : std::string()));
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

// Another show on the same output row and the same remote server, saved outside show mode, with the
// dimmer at 90: once the red answer is given, the rig gets its values without the output pausing,
// show mode ends, and the remote operator stays with the tracker held, which it has too.
TEST_F(ReplaceWhileLive, AnotherShowOnTheSameRowAndServerTakesTheWireAndKeepsTheOperator) {
    const auto variant = [&](const char* name, const char* tracking, const char* show_mode) {
        project_io::Project project = project_io::Project::load(live_file);
        project.set_section("tracking", core::parse_json(tracking));
        project.set_section("show_mode", core::parse_json(show_mode));
        const auto file = home.root() / name;
        project.save(file);
        return file;
    };
    // The live show again, with a tracker for the operator to take.
    const auto held = variant("held.spw", R"({"trackers": ["A"], "fixture_controls": {"1": {"attrs":
        {"dimmer": {"value": 180, "invert": false}}}}})",
                              R"({"enabled": true, "mode": "standalone", "allowed_attrs": []})");
    const auto other = variant("other.spw", R"({"trackers": ["A", "B"], "fixture_controls": {"1": {"attrs":
        {"dimmer": {"value": 90, "invert": false}}}}})",
                               R"({"enabled": false, "mode": "standalone", "allowed_attrs": []})");
    EXPECT_FALSE(workspace->open_project_file(held));
    quick::settle(window);
    click_answer(window, u"dialogAccept"_qs);
    quick::settle(window);
    ASSERT_EQ(workspace->project.path(), held);
    ASSERT_TRUE(workspace->runtime_bridge()->showModeEnabled());
    operator_->send(remote::encode_line(remote::make_select_tracker_message("A")));
    ServerQmlWorkspaceTestPeer peer(*workspace);
    const auto holds_a = [&] {
        const std::vector<tracking::RemoteTrackerLock> locks = peer.remote_server()->tracker_locks();
        return locks.size() == 1 && locks[0].tracker == u"A"_qs && locks[0].operator_name == u"Follow 1"_qs;
    };
    ASSERT_TRUE(wait_for(holds_a)) << "the operator did not take the tracker";
    ASSERT_TRUE(wire_live_unchanged());

    dialogs.open_answers = {qstr(other)};
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    quick::settle(window);
    const ShownDialog shown = shown_dialog(window);
    ASSERT_TRUE(shown.open);
    EXPECT_EQ(shown.body, QString::fromStdString("The show is live: opening another project" + TAKES_OVER));
    const auto answered = Clock::now();
    click_answer(window, u"dialogAccept"_qs);
    quick::settle(window);
    ASSERT_EQ(workspace->project.path(), other);

    ASSERT_TRUE(wait_for([&] {
        const std::vector<WireFrame> frames = frames_since(answered);
        return !frames.empty() && frames.back().data[0] == 90;
    })) << "the other show's dimmer never reached the rig";
    ASSERT_TRUE(wire_live()) << "the output stopped";
    // Never a pause in the frames across the open: the rig is fed at 30 a second, a rebuilt sender
    // at most a few frames late.
    const std::vector<WireFrame> frames = frames_since(answered - 1s);
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_LT(frames[i].at - frames[i - 1].at, 500ms) << "a pause in the output at frame " << i;
    EXPECT_FALSE(workspace->runtime_bridge()->showModeEnabled()) << "it was not saved live";
    EXPECT_EQ(workspace->runtime_bridge()->remoteClients(), 1) << "the operator was dropped";
    EXPECT_TRUE(wait_for(holds_a)) << "the operator lost the tracker the other show has too";
}

}  // namespace
}  // namespace spotwright::test::workspace
