// Quitting through the workspace: at once when nothing would be lost; otherwise one question that
// covers a live show (its output stops, its remote operators are dropped, by name) and unsaved
// changes, whose answers decide; a system's request is never asked and logs a live show's leave the
// same way. An open says instead what the other project takes over.
#include "workspace/quit_question.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "project_io/project.h"
#include "support/log_capture.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace_runtime_support.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::parse_json;

// The quit rig needs this row to go live at all: without an enabled output the switch to show mode
// is refused and the live cases would run on a show that is not live.
constexpr const char* OUTPUT_NETWORK =
    R"({"universes": [{"enabled": true, "direction": "out", "local_universe": 1, "protocol": "artnet",
        "mode": "broadcast"}]})";
// Start of the log line for a live show's leave. With a source appended it counts the leaves of
// that source; used alone it counts leaves from any source.
constexpr const char* LEAVE = "Leaving show mode, source: ";

// The button pressed: Accept is the first answer, Alternate the second one, which a choice has and
// a plain confirm lacks, and Cancel turns the question down.
enum class Answer { Accept, Alternate, Cancel };

// A workspace brought to a given state: live or not, with or without unsaved changes, and with a
// number of remote operators. The constructor's body can use the rig declared at the end, because
// members are built before it runs.
struct QuitRig {
    QuitRig(bool live, bool dirty, int operators) {
        // The path the save dialog will answer. It has to be set before the fileSave below, which
        // needs it for a project that has no file yet.
        rig.save_answer = QString::fromStdString((rig.home.root() / "show.spw").string());
        ServerQmlWorkspace& w = *rig.workspace;
        w.project.set_section("network", parse_json(OUTPUT_NETWORK));
        if (live) rig.workspace->dmx_switches().set_show_mode_enabled(true, u"F9"_qs);
        rig.server->running = operators > 0;  // a server that is up, with its clients
        rig.server->client_count = operators;
        core::JsonArray clients;
        // Operators are named "Follow 1", "Follow 2" and so on, in the order of the list. The
        // questions' expected texts repeat these names, so a change here must be made there too.
        for (int i = 1; i <= operators; ++i)
            clients.push_back(core::JsonObject{{"client_id", "127.0.0.1:" + std::to_string(50000 + i)},
                                               {"operator", "Follow " + std::to_string(i)}});
        rig.server->diagnostics_record.set("clients", std::move(clients));
        // This comes last because the network section and show mode written above also leave the
        // project changed. A clean rig is therefore saved after them; a changed one gets one more
        // write and no save.
        if (dirty) {
            w.project.set_section("patch", parse_json(R"({"fixtures": []})"));
        } else {
            EXPECT_TRUE(w.fileSave());
        }
        // Checks the starting state itself, so that a case does not run on a rig that is clean or
        // changed by mistake.
        EXPECT_EQ(w.project.dirty(), dirty);
    }
    ServerRuntimeBridge& bridge() { return *rig.workspace->runtime_bridge(); }
    // A confirm and a choice have their own handlers, so the caller says which of the two is open.
    // Alternate does not look at the flag, since a choice alone offers it.
    void answer(Answer answer, bool choice) {
        if (answer == Answer::Accept) {
            choice ? bridge().handleChoiceAccepted() : bridge().handleConfirmAccepted();
        } else if (answer == Answer::Alternate) {
            bridge().handleChoiceAlternate();
        } else {
            choice ? bridge().handleChoiceRejected() : bridge().handleConfirmRejected();
        }
    }

    // What File > Open's dialog answers.
    QString open_answer;
    // Declared after open_answer, so it is built later and destroyed first, and the dialog
    // function never outlives the text it reads. That function looks the text up when the dialog
    // is opened, so a test can set it after the rig is built.
    test::RuntimeWorkspace rig{[this](ServerWorkspaceServices& services) {
        services.dialogs.get_open_file_name = [this](const QString&, const QString&, const QString&) {
            return open_answer;
        };
    }};
};

// Each case builds a new rig, asks to quit, compares the question with the row, answers it and
// then checks what ended, what was saved and what was logged. The rows cross live, unsaved and the
// possible answers, with zero, one and two operators for the wording.
TEST(QuitQuestion, OneQuestionCoversALiveShowAndUnsavedChanges) {
    struct Case {
        const char* name;
        bool live, dirty;
        int operators;
        // The question: none for a quit at once; a choice when it has an alternate.
        const char* title;
        std::string body;
        const char* accept;
        const char* alternate;
        Answer answer;
        // Whether the program ends, and whether the changes are in the file by then. Discarding
        // gives true and false: it quits and leaves the project unsaved.
        bool quits, saved;
    };
    const std::string unsaved = "You have unsaved changes. Do you want to save them before quitting?";
    // Used for the live cases with two operators. When there are unsaved changes too, the text
    // about them follows as a second paragraph, so both matters stand in one question.
    const std::string live_2 =
        "The show is live: quitting stops the DMX output and drops the remote operators Follow 1 and "
        "Follow 2.";
    const Case cases[] = {
        {"nothing to lose", false, false, 0, nullptr, "", nullptr, nullptr, Answer::Accept, true, false},
        {"unsaved, saved", false, true, 0, "Unsaved Changes", unsaved, "Save", "Discard", Answer::Accept,
         true, true},
        {"unsaved, discarded", false, true, 0, "Unsaved Changes", unsaved, "Save", "Discard",
         Answer::Alternate, true, false},
        {"unsaved, cancelled", false, true, 0, "Unsaved Changes", unsaved, "Save", "Discard", Answer::Cancel,
         false, false},
        {"live, quit", true, false, 2, "Quit while live?", live_2, "Quit", nullptr, Answer::Accept, true,
         false},
        {"live, cancelled", true, false, 1, "Quit while live?",
         "The show is live: quitting stops the DMX output and drops the remote operator Follow 1.", "Quit",
         nullptr, Answer::Cancel, false, false},
        {"live alone", true, false, 0, "Quit while live?", "The show is live: quitting stops the DMX output.",
         "Quit", nullptr, Answer::Accept, true, false},
        {"live and unsaved, saved", true, true, 2, "Quit while live?", live_2 + "\n\n" + unsaved,
         "Save and Quit", "Discard and Quit", Answer::Accept, true, true},
        {"live and unsaved, discarded", true, true, 2, "Quit while live?", live_2 + "\n\n" + unsaved,
         "Save and Quit", "Discard and Quit", Answer::Alternate, true, false},
        {"live and unsaved, cancelled", true, true, 2, "Quit while live?", live_2 + "\n\n" + unsaved,
         "Save and Quit", "Discard and Quit", Answer::Cancel, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuitRig quit(c.live, c.dirty, c.operators);
        QSignalSpy confirms(&quit.bridge(), &ServerRuntimeBridge::confirmRequested);
        QSignalSpy choices(&quit.bridge(), &ServerRuntimeBridge::choiceRequested);
        // The capture and the spies start after the rig is built, so going live and saving during
        // the setup are not counted below.
        spotwright::test::LogCapture logs;

        quit.rig.workspace->quit_question().request(u"quit"_qs);
        // An alternate answer makes the question a choice; without one it is a confirm. That is
        // the case when there is nothing to save, live or not.
        const bool choice = c.alternate != nullptr;
        if (!c.title) {
            EXPECT_EQ(confirms.count() + choices.count(), 0);
        } else {
            ASSERT_EQ(confirms.count(), choice ? 0 : 1);
            ASSERT_EQ(choices.count(), choice ? 1 : 0);
            // Both signals begin with title, text and first answer. A choice then carries its
            // alternate, which moves the severity from index 3 to 4, and ends with the list of red
            // answers at index 5.
            const QList<QVariant> asked = choice ? choices.first() : confirms.first();
            EXPECT_EQ(asked[0].toString(), QString::fromUtf8(c.title));
            EXPECT_EQ(asked[1].toString().toStdString(), c.body);
            EXPECT_EQ(asked[2].toString(), QString::fromUtf8(c.accept));
            if (choice) {
                EXPECT_EQ(asked[3].toString(), QString::fromUtf8(c.alternate));
            }
            EXPECT_EQ(asked[choice ? 4 : 3].toString(), u"danger"_qs) << "its quitting answer is red";
            if (choice) {
                // Live, both answers that quit are red; otherwise Discard alone (the severity's).
                const QStringList red = c.live ? QStringList{u"accept"_qs, u"alternate"_qs} : QStringList{};
                EXPECT_EQ(asked[5].toStringList(), red);
            }
            EXPECT_EQ(quit.rig.quits, 0) << "nothing ends before the answer";
            quit.answer(c.answer, choice);
        }
        // With no question asked, the quit must already have happened inside the request.
        // Otherwise it follows the answer, and Cancel leaves the count at 0.
        EXPECT_EQ(quit.rig.quits, c.quits ? 1 : 0);
        // A leave is logged when a live show really ends: "live, cancelled" must give none, and so
        // must "unsaved, discarded", which quits a show that was not live.
        EXPECT_EQ(logs.count(std::string(LEAVE) + "quit"), c.live && c.quits ? 1 : 0);
        EXPECT_EQ(logs.count("Quitting, source: quit"), c.quits ? 1 : 0);
        EXPECT_EQ(logs.count("Quit cancelled, source: quit"), c.quits ? 0 : 1);
        // Cancel keeps the show live; the leave is logged, not switched: the shutdown stops it.
        EXPECT_EQ(quit.bridge().showModeEnabled(), c.live);
        if (c.dirty) {
            // Saved and still dirty are opposites here, so after Save the flag must be off, and
            // after Discard or Cancel it must still be on. Clean cases are left out, as they have
            // nothing to save.
            EXPECT_EQ(!quit.rig.workspace->project.dirty(), c.saved);
        }
    }
}

// A save that does not happen (its dialog cancelled) keeps the program and the show running.
TEST(QuitQuestion, ASaveThatDoesNotHappenKeepsTheProgram) {
    QuitRig quit(true, true, 0);
    // Undoes the path the rig was given, so the save dialog brings no file. The answer below is
    // "Save and Quit", and the quit depends on that save.
    quit.rig.save_answer.clear();
    quit.rig.workspace->quit_question().request(u"window closed"_qs);
    quit.answer(Answer::Accept, true);
    EXPECT_EQ(quit.rig.quits, 0);
    EXPECT_TRUE(quit.bridge().showModeEnabled());
    EXPECT_TRUE(quit.rig.workspace->project.dirty());
}

// The system's quit (SIGTERM at shutdown) is never asked, whatever would be lost, and logs the leave.
TEST(QuitQuestion, TheSystemsQuitIsNotAskedAndLogsTheLeave) {
    // Live, unsaved and with three operators: each of these would bring up the question on an
    // ordinary quit.
    QuitRig quit(true, true, 3);
    QSignalSpy confirms(&quit.bridge(), &ServerRuntimeBridge::confirmRequested);
    QSignalSpy choices(&quit.bridge(), &ServerRuntimeBridge::choiceRequested);
    spotwright::test::LogCapture logs;
    quit.rig.workspace->quit_question().quit_without_asking(u"SIGTERM"_qs);
    EXPECT_EQ(confirms.count() + choices.count(), 0);
    EXPECT_EQ(quit.rig.quits, 1);
    EXPECT_EQ(logs.count(std::string(LEAVE) + "SIGTERM"), 1);
    EXPECT_EQ(logs.count("Quitting, source: SIGTERM"), 1);
}

// New, Open and a project handed over by a second start ask the quit's one question in their own
// words, while the show is live, has unsaved changes or both. Cancel keeps the show open and live;
// the answer that goes on replaces it, and a live show's leave is logged with what asked.
TEST(QuitQuestion, ANewOrAnotherOpenedProjectAsksTheSameOneQuestion) {
    // The words that differ between the ways. The title, the sentence on what is being done and
    // the longer button texts are used while the show is live; with unsaved changes alone the
    // question is titled "Unsaved Changes" and offers "Save" and "Discard".
    struct Way {
        const char* source;
        const char* what;
        const char* title;
        const char* doing;
        const char* go_on;
        const char* save;
        const char* discard;
        const char* preface;
        bool opens;  // the other project, or a new one
    };
    // An open puts the other project on the rig: what becomes of the output and of the operator.
    const std::string takes_over =
        " puts it on the rig at once. The DMX output goes on through its output rows with its values; "
        "unless it was saved live, show mode ends and the program drives every patched fixture "
        "itself.\n\nThe remote operator Follow 1 stays connected if the other project's remote server is "
        "on at the same address and port and asks no new password, and keeps the tracker held where "
        "that project has one of the same name; otherwise the operator is dropped.";
    const std::string ends = " stops the DMX output and drops the remote operator Follow 1.";
    const Way ways[] = {
        {"new project", "New project", "New project while live?", "a new project", "New Project",
         "Save and New", "Discard and New", "", false},
        {"open", "Open", "Open another project while live?", "opening another project", "Open",
         "Save and Open", "Discard and Open", "", true},
        {"second start", "Opening other.spw from a second start", "Open other.spw while live?",
         "opening other.spw", "Open", "Save and Open", "Discard and Open",
         "A second start of the program asked to open other.spw.", true},
    };
    const std::string unsaved = "You have unsaved changes. Do you want to save them before continuing?";
    for (const Way& way : ways) {
        for (const auto& [live, dirty] : {std::pair{true, false}, {true, true}, {false, true}}) {
            for (const bool cancel : {true, false}) {
                SCOPED_TRACE(std::string(way.source) + (live ? " live" : "") + (dirty ? " unsaved" : "") +
                             (cancel ? ", cancelled" : ", gone on"));
                QuitRig quit(live, dirty, 1);
                ServerQmlWorkspace& w = *quit.rig.workspace;
                const auto other = quit.rig.home.root() / "other.spw";
                // The other project is new and was not saved live. That is why show mode must be
                // off after it is opened, as the question's text says.
                project_io::Project::new_empty().save(other);
                // Read by File > Open alone. The second start is handed the path directly, and a
                // new project needs none.
                quit.open_answer = QString::fromStdString(other.string());
                const auto before = w.project.path();
                QSignalSpy confirms(&quit.bridge(), &ServerRuntimeBridge::confirmRequested);
                QSignalSpy choices(&quit.bridge(), &ServerRuntimeBridge::choiceRequested);
                spotwright::test::LogCapture logs;

                const std::string source = way.source;
                // All three return false once a question is up, as the work is put off until the
                // answer. The path and show mode checked next must still be those of the open
                // show.
                const bool ran = source == "new project" ? w.fileNew()
                                 : source == "open"      ? w.fileOpen()
                                                         : w.open_handed_over_project(other);
                EXPECT_FALSE(ran) << "it went on without a question";
                EXPECT_EQ(w.project.path(), before) << "the show was replaced before the answer";
                EXPECT_EQ(quit.bridge().showModeEnabled(), live);
                const bool choice = dirty;
                ASSERT_EQ(confirms.count(), choice ? 0 : 1);
                ASSERT_EQ(choices.count(), choice ? 1 : 0);
                const QList<QVariant> asked = choice ? choices.first() : confirms.first();
                // The text is put together from up to three parts, with a blank line put before a
                // part when something precedes it. A second start on a show that is unsaved but
                // not live gives its preface, a blank line and the unsaved text; a new project in
                // that state gives the unsaved text alone.
                std::string body = way.preface;
                if (live) {
                    body += std::string(body.empty() ? "" : "\n\n") + "The show is live: " + way.doing +
                            (way.opens ? takes_over : ends);
                }
                if (dirty) body += (body.empty() ? "" : "\n\n") + unsaved;
                EXPECT_EQ(asked[0].toString().toStdString(), live ? way.title : "Unsaved Changes");
                EXPECT_EQ(asked[1].toString().toStdString(), body);
                // For an open this means "Save and Open" when live and unsaved, "Open" when live
                // alone, and "Save" when unsaved alone.
                EXPECT_EQ(asked[2].toString().toStdString(), live ? (dirty ? way.save : way.go_on) : "Save");
                if (choice) {
                    EXPECT_EQ(asked[3].toString().toStdString(), live ? way.discard : "Discard");
                    const QStringList red = live ? QStringList{u"accept"_qs, u"alternate"_qs} : QStringList{};
                    EXPECT_EQ(asked[5].toStringList(), red);
                }
                EXPECT_EQ(asked[choice ? 4 : 3].toString(), u"danger"_qs);

                // To go on, an unsaved project takes the alternate answer, so the changes are
                // dropped without a save; a clean one has just the accepting answer.
                quit.answer(cancel ? Answer::Cancel : choice ? Answer::Alternate : Answer::Accept, choice);
                const std::string leave = std::string(LEAVE) + way.source;
                if (cancel) {
                    EXPECT_EQ(w.project.path(), before);
                    EXPECT_EQ(quit.bridge().showModeEnabled(), live);
                    EXPECT_EQ(w.project.dirty(), dirty);
                    EXPECT_EQ(logs.count(std::string(way.what) + " cancelled, source: " + way.source), 1);
                    // Counted without a source, so a leave logged under any name would fail the
                    // check.
                    EXPECT_EQ(logs.count(std::string(LEAVE)), 0);
                } else {
                    // An open ends on the other file's path, while a new project has no path at
                    // all.
                    EXPECT_EQ(w.project.path(),
                              way.opens ? std::optional<std::filesystem::path>(other) : std::nullopt);
                    EXPECT_FALSE(quit.bridge().showModeEnabled());
                    EXPECT_EQ(logs.count(leave), live ? 1 : 0);
                    // Together with the line above this rules out a second leave under another
                    // source: one with the right source and one in total.
                    EXPECT_EQ(logs.count(std::string(LEAVE)), live ? 1 : 0) << "one leave, with its source";
                }
                // These ways share the quit's question but must not end the program, whatever the
                // answer.
                EXPECT_EQ(quit.rig.quits, 0);
            }
        }
    }
}

// The operators are named as their clients logged in, in the order they came; those that gave no
// name are counted. An open says whether they stay, in the number they are.
TEST(QuitQuestion, TheLiveQuestionNamesTheRemoteOperators) {
    struct Case {
        QStringList operators;
        std::string dropped;  // what a quit drops
        std::string open;     // the open's sentence about them, empty for none
    };
    // The sentence for an open is built from this middle part and one of the two endings. One
    // operator "stays" and "keeps the tracker"; several "stay" and "keep the trackers".
    const std::string on =
        " connected if the other project's remote server is on at the same address and "
        "port and asks no new password, and ";
    const std::string one =
        "keeps the tracker held where that project has one of the same name; otherwise "
        "the operator is dropped.";
    const std::string many =
        "keep the trackers held where that project has ones of the same names; "
        "otherwise they are dropped.";
    // Named operators come first, whatever their place in the list: a nameless one followed by
    // Anna reads "Anna and one without a name". Anna with two nameless reads "Anna and 2 without a
    // name". Without any names, one is "a remote operator" and two are "2 remote operators".
    const Case cases[] = {
        {{}, "", ""},
        {{u"Anna"_qs}, " and drops the remote operator Anna", "The remote operator Anna stays" + on + one},
        {{u"Anna"_qs, u"Ben"_qs, u"Cleo"_qs},
         " and drops the remote operators Anna, Ben and Cleo",
         "The remote operators Anna, Ben and Cleo stay" + on + many},
        {{QString()},
         " and drops a remote operator without a name",
         "A remote operator without a name stays" + on + one},
        {{QString(), QString()},
         " and drops 2 remote operators without a name",
         "2 remote operators without a name stay" + on + many},
        {{QString(), u"Anna"_qs},
         " and drops the remote operators Anna and one without a name",
         "The remote operators Anna and one without a name stay" + on + many},
        {{u"Anna"_qs, QString(), QString()},
         " and drops the remote operators Anna and 2 without a name",
         "The remote operators Anna and 2 without a name stay" + on + many},
    };
    const std::string open =
        "The show is live: opening another project puts it on the rig at once. The DMX "
        "output goes on through its output rows with its values; unless it was saved "
        "live, show mode ends and the program drives every patched fixture itself.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operators.join(u'|').toStdString());
        // The text function is called directly with a list of names, so these wordings need no
        // workspace, server or question.
        EXPECT_EQ(workspace::detail::live_leave_text(workspace::leaves::quit(u"quit"_qs), c.operators)
                      .toStdString(),
                  "The show is live: quitting stops the DMX output" + c.dropped + ".");
        // With no operators the open's text ends after its first paragraph, so the blank line is
        // left out along with the sentence about them.
        EXPECT_EQ(workspace::detail::live_leave_text(workspace::leaves::open(), c.operators).toStdString(),
                  open + (c.open.empty() ? "" : "\n\n" + c.open));
    }
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
