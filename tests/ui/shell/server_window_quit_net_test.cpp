// Quitting a live show from the main window, on a workspace on the program's services in a private
// network of its own, with the rig's side of the wire on the far host and one remote operator
// connected: Ctrl+Q, Project > Quit and the window's close button each ask first, naming what
// quitting stops; Cancel keeps the wire live, Quit logs the leave of the show with what asked; a
// habitual Enter or Escape changes nothing, with the project saved or not.
#include <gtest/gtest.h>

#include <functional>

#include "live_window_rig.h"
#include "support/log_capture.h"

namespace spotwright::test::workspace {
namespace {

namespace quick = test::quick;

using QuitWhileLive = LiveWindow;

TEST_F(QuitWhileLive, KeyMenuAndCloseButtonAskAndCancelKeepsTheWireLive) {
    ASSERT_TRUE(wire_live());
    struct Way {
        const char* what;
        std::function<void()> ask;
        const char* source;
    };
    const Way ways[] = {
        {"Ctrl+Q", [&] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); }, "quit"},
        {"Project > Quit",
         [&] {
             quick::click_item(quick::item(window, u"projectMenuButton"_qs));
             quick::settle(window);
             quick::click_item(quick::item(window, u"menuQuit"_qs));
         },
         "quit"},
        {"the close button", [&] { EXPECT_FALSE(window->close()) << "the window stays until answered"; },
         "window closed"},
    };
    int quitted = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        LogCapture logs;
        for (const bool cancel : {true, false}) {
            way.ask();
            quick::settle(window);
            const ShownDialog shown = shown_dialog(window);
            ASSERT_TRUE(shown.open) << "quit without a question";
            EXPECT_EQ(shown.title, u"Quit while live?"_qs);
            EXPECT_EQ(shown.body,
                      u"The show is live: quitting stops the DMX output and drops the remote operator "
                      u"Follow 1."_qs);
            EXPECT_EQ(shown.accept, u"Quit"_qs);
            EXPECT_EQ(shown.accept_tone, u"danger"_qs);
            EXPECT_EQ(shown.reject, u"Cancel"_qs);
            click_answer(window, cancel ? u"dialogReject"_qs : u"dialogAccept"_qs);
            quick::settle(window);
            EXPECT_FALSE(shown_dialog(window).open);
            if (cancel) {
                EXPECT_EQ(quits, quitted);
                EXPECT_TRUE(workspace->runtime_bridge()->showModeEnabled());
                EXPECT_TRUE(wire_live()) << "Cancel stopped the output";
                EXPECT_EQ(workspace->runtime_bridge()->remoteClients(), 1);
            } else {
                EXPECT_EQ(quits, ++quitted);
            }
        }
        EXPECT_EQ(logs.count(std::string("Quit cancelled, source: ") + way.source), 1);
        EXPECT_EQ(logs.count(std::string("Leaving show mode, source: ") + way.source), 1);
        EXPECT_EQ(logs.count(std::string("Quitting, source: ") + way.source), 1);
    }
    EXPECT_TRUE(window->isVisible());
}

// Enter and Escape never quit a live show: Cancel holds the question's focus and both keys, whether
// the show has unsaved changes (Save and Quit is red too, as Discard and Quit) or not.
TEST_F(QuitWhileLive, EnterAndEscapeKeepTheShow) {
    for (const bool dirty : {false, true}) {
        SCOPED_TRACE(dirty ? "unsaved" : "saved");
        if (dirty) workspace->project.set_section("external_mappings", core::parse_json(R"({"midi": []})"));
        ASSERT_EQ(workspace->project.dirty(), dirty);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(key);
            QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
            quick::settle(window);
            const ShownDialog shown = shown_dialog(window);
            ASSERT_TRUE(shown.open);
            EXPECT_EQ(shown.accept_tone, u"danger"_qs);
            if (dirty) {
                EXPECT_EQ(shown.accept, u"Save and Quit"_qs);
                EXPECT_EQ(shown.alternate_tone, u"danger"_qs);
            }
            EXPECT_TRUE(answer_button(window, u"dialogReject"_qs)->hasActiveFocus())
                << "Cancel has the focus";
            QTest::keyClick(window, key);
            quick::settle(window);
            EXPECT_FALSE(shown_dialog(window).open);
            EXPECT_EQ(quits, 0);
            EXPECT_TRUE(workspace->runtime_bridge()->showModeEnabled());
        }
        // The focus moved onto the red answer: Enter still takes nothing; Escape cancels.
        QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
        quick::settle(window);
        answer_button(window, u"dialogAccept"_qs)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        quick::settle(window);
        EXPECT_TRUE(shown_dialog(window).open) << "Enter answered on the red answer";
        EXPECT_EQ(quits, 0);
        QTest::keyClick(window, Qt::Key_Escape);
        quick::settle(window);
        EXPECT_FALSE(shown_dialog(window).open);
    }
    EXPECT_TRUE(wire_live_unchanged());
    EXPECT_EQ(workspace->runtime_bridge()->remoteClients(), 1);
}

}  // namespace
}  // namespace spotwright::test::workspace
