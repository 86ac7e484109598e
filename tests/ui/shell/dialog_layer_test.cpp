// The dialog layer of the windows: every question a bridge raises is shown and answered through that
// bridge's own slots, once, with the keyboard or the pointer.
#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "../server_window_support.h"
#include "ui/qml_shell/bridge/dialog_requests.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"

namespace spotwright::ui::qml_shell {
namespace {

using test::click_answer;
using test::shown_dialog;

// A page bridge that asks for a text or a confirmation, on the base the page bridges share.
class TextAskingBridge : public DialogBridge {
    Q_OBJECT
public:
    // Raises a text question whose label and hint are fixed; only the title, the starting value
    // and the callback differ between tests.
    void ask(const QString& title, const QString& value, InputCallback on_accept) {
        _input(title, u"Name"_qs, u"Preset name"_qs, value, std::move(on_accept));
    }
    // The accept label and the danger severity are fixed here, so each question asked this way
    // counts as dangerous: its accept answer is red and Enter takes Cancel.
    void ask_confirm(const QString& title, Callback on_accept, Callback on_cancel) {
        _confirm(title, u"Body"_qs, std::move(on_accept), u"Delete"_qs, u"danger"_qs, std::move(on_cancel));
    }
    // Makes the base's state readable, so a test can tell a question the bridge has let go from
    // one that has merely left the screen.
    bool input_pending() const { return _input_pending(); }
};

// The window's layer listens to three requesters: two C++ bridges published as context properties
// and one object written in QML. The handlers of the QML one are empty because the tests look only
// at how its question is shown. The text field matters for its place: it spans x 10 to 170 from y
// 10 down, where the ring test clicks at (40, 20) to move the focus away from the dialog.
const char* const LAYER_WINDOW = R"(import QtQuick
import spotwright.components 1.0
SwWindow {
    width: 800; height: 600; visible: true
    // A requester of the page itself, which names its dangerous answers.
    QtObject {
        id: quitter
        objectName: "quitter"
        signal choiceRequested(string title, string body, string acceptLabel, string alternateLabel,
                               string severity, var dangerAnswers)
        function handleChoiceAccepted() {}
        function handleChoiceAlternate() {}
        function handleChoiceRejected() {}
    }
    // Something of the window's own that takes the keys on a click.
    SwTextField { objectName: "pageField"; x: 10; y: 10; width: 160 }
    SwDialogLayer { objectName: "layer"; anchors.fill: parent; bridges: [runtimeBridge, pageBridge, quitter] }
}
)";

class DialogLayer : public ::testing::Test {
protected:
    // The QML text is written to a file because the window is loaded from a path. The file is
    // closed before loading so that its buffered text is on disk.
    void SetUp() override {
        ASSERT_TRUE(pages.isValid());
        const QString path = pages.filePath(u"LayerWindow.qml"_qs);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(LAYER_WINDOW);
        file.close();
        // Published before the load, since the layer's bridge list names both objects while the
        // window is created.
        loaded.publish(
            {{u"runtimeBridge"_qs, context_object(&runtime)}, {u"pageBridge"_qs, context_object(&page)}});
        window = loaded.load(path);
        ASSERT_NE(window, nullptr);
    }

    // The question on screen counts as well: three questions with one of them shown give 3, and 0
    // means that nothing is shown or waiting.
    int pending() const { return window->findChild<QObject*>(u"layer"_qs)->property("pendingCount").toInt(); }
    // Lets the window settle after the key, so that the next line sees the dialog's new state.
    void key(Qt::Key k) {
        QTest::keyClick(window, k);
        test::quick::settle(window);
    }

    // The window's holder is declared after the directory and the bridges, so it is destroyed
    // before them and the page does not outlive the objects it is bound to.
    QTemporaryDir pages;
    ServerRuntimeBridge runtime{ServerRuntimeBridge::Hooks{}};
    TextAskingBridge page;
    test::LoadedWindow loaded;
    QQuickWindow* window = nullptr;
};

// Which callback each answer must reach, for both kinds of the runtime bridge.
TEST_F(DialogLayer, EachAnswerRunsItsOwnCallbackOnce) {
    struct Case {
        const char* kind;
        const char* button;
        // The word that the callback for this button writes into the list of calls.
        const char* expected;
    };
    const Case cases[] = {
        {"confirm", "dialogAccept", "accept"}, {"confirm", "dialogReject", "cancel"},
        {"choice", "dialogAccept", "accept"},  {"choice", "dialogAlternate", "alternate"},
        {"choice", "dialogReject", "cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.button);
        QStringList calls;
        // Makes a callback that notes its own name. The list is captured by reference and must
        // outlive the question; it is declared anew for each case, so no calls carry over.
        const auto record = [&calls](const char* what) { return [&calls, what] { calls << what; }; };
        if (QLatin1String(c.kind) == QLatin1String("confirm")) {
            runtime.request_confirm(u"Overwrite"_qs, u"The file exists."_qs,
                                    {.confirm_label = u"Replace"_qs,
                                     .on_accept = record("accept"),
                                     .on_cancel = record("cancel")});
            const auto shown = shown_dialog(window);
            EXPECT_TRUE(shown.open);
            EXPECT_EQ(shown.title, u"Overwrite"_qs);
            EXPECT_EQ(shown.accept, u"Replace"_qs);
            // A confirmation has just two answers, so the label of the alternate one must stay
            // empty.
            EXPECT_TRUE(shown.alternate.isEmpty());
        } else {
            runtime.request_choice(u"Unsaved Changes"_qs, u"Save first?"_qs, u"Save"_qs, u"Discard"_qs,
                                   {.on_accept = record("accept"),
                                    .on_alternate = record("alternate"),
                                    .on_cancel = record("cancel")});
            const auto shown = shown_dialog(window);
            EXPECT_EQ(shown.accept, u"Save"_qs);
            EXPECT_EQ(shown.alternate, u"Discard"_qs);
            // No label was given for the third answer; "Cancel" is the default.
            EXPECT_EQ(shown.reject, u"Cancel"_qs);
        }
        click_answer(window, QString::fromLatin1(c.button));
        // Comparing with a list of one word proves three things: the right callback ran, it ran
        // once, and no other ran.
        EXPECT_EQ(calls, QStringList{QString::fromLatin1(c.expected)});
        EXPECT_FALSE(shown_dialog(window).open);
        // The bridge holds nothing more: a second answer reaches no callback.
        runtime.handleConfirmAccepted();
        // Both kinds are answered again whichever was asked, so an accept with nothing pending is
        // tried as well.
        runtime.handleChoiceAccepted();
        EXPECT_EQ(calls.size(), 1);
    }
}

TEST_F(DialogLayer, EnterAcceptsEscapeRejectsAndTheTextIsHandedBack) {
    QStringList got;
    page.ask(u"Rename Preset"_qs, u"Verse"_qs, [&](const QString& text) { got << text; });
    auto shown = shown_dialog(window);
    EXPECT_TRUE(shown.input);
    EXPECT_EQ(shown.severity, u"info"_qs);
    QQuickItem* field = test::quick::item(window, u"dialogInput"_qs);
    ASSERT_NE(field, nullptr);
    // The field has the focus without a click, so typing can start at once.
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(field->property("text").toString(), u"Verse"_qs);
    // A std::string yields just the six letters; looping over the bare literal would also send its
    // closing null character.
    for (char c : std::string("Chorus")) QTest::keyClick(window, c);  // replaces the selected current value
    key(Qt::Key_Return);
    EXPECT_EQ(got, QStringList{u"Chorus"_qs});

    page.ask(u"Rename Preset"_qs, u"Verse"_qs, [&](const QString& text) { got << text; });
    key(Qt::Key_Escape);
    // Still the one entry from the first question: Escape did not hand back "Verse".
    EXPECT_EQ(got.size(), 1);
    // The bridge must have dropped the question too, not just the layer.
    EXPECT_FALSE(page.input_pending());
    EXPECT_FALSE(shown_dialog(window).open);

    int accepted = 0;
    runtime.show_alert(u"DMX Error"_qs, u"Port busy"_qs, u"danger"_qs);
    shown = shown_dialog(window);
    EXPECT_EQ(shown.severity, u"danger"_qs);
    // An alert has nothing to refuse, so it shows no reject answer, yet Escape still dismisses it.
    EXPECT_TRUE(shown.reject.isEmpty());
    // Asked while the alert is on screen, so it has to wait behind it instead of taking its place.
    runtime.request_confirm(u"Abort"_qs, u"Sure?"_qs, {.on_accept = [&] { ++accepted; }});
    key(Qt::Key_Escape);  // dismisses the alert; the confirmation comes next
    EXPECT_EQ(shown_dialog(window).title, u"Abort"_qs);
    // Key_Enter is the keypad's key and Key_Return, used above, the main one; both must accept.
    // This question has no danger severity, so accept is the answer Enter takes.
    key(Qt::Key_Enter);
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(pending(), 0);
}

// Questions of several bridges and kinds wait their turn; a newer question of a kind from the same
// bridge takes the older one's place, whose callbacks the bridge has already dropped.
TEST_F(DialogLayer, QuestionsQueueAndANewerOneOfAKindReplacesTheOlder) {
    QStringList calls;
    runtime.request_confirm(u"First"_qs, u"1"_qs, {.on_accept = [&] { calls << "first"; }});
    runtime.request_choice(u"Choice"_qs, u"c"_qs, u"A"_qs, u"B"_qs,
                           {.on_alternate = [&] { calls << "choice B"; }});
    // Also a confirmation, but from another bridge, so it does not replace the runtime bridge's
    // one.
    page.ask_confirm(
        u"Page"_qs, [&] { calls << "page accept"; }, [&] { calls << "page cancel"; });
    runtime.request_confirm(u"Second"_qs, u"2"_qs, {.on_accept = [&] { calls << "second"; }});
    // Four questions were asked but three remain: "Second" took over the place of "First" at the
    // head of the queue, ahead of the choice and the page's question. Had it been added at the
    // end, "Choice" would be on screen now.
    EXPECT_EQ(pending(), 3);
    EXPECT_EQ(shown_dialog(window).title, u"Second"_qs);

    click_answer(window, u"dialogAccept"_qs);
    EXPECT_EQ(shown_dialog(window).title, u"Choice"_qs);
    click_answer(window, u"dialogAlternate"_qs);
    EXPECT_EQ(shown_dialog(window).title, u"Page"_qs);
    EXPECT_EQ(shown_dialog(window).severity, u"danger"_qs);
    click_answer(window, u"dialogReject"_qs);
    // The order follows the queue, and "first" is absent because its callback went with the
    // question that was replaced.
    EXPECT_EQ(calls, (QStringList{u"second"_qs, u"choice B"_qs, u"page cancel"_qs}));
    EXPECT_EQ(pending(), 0);
}

// An alert says how bad it is; a question says nothing of the kind, and a dangerous one shows its
// danger in red on the answers that do the dangerous thing, in the one style of every question.
TEST_F(DialogLayer, AnAlertCarriesItsSeverityAndAQuestionOnlyItsDangerousAnswers) {
    struct Case {
        const char* what;
        // Runs only when the loop reaches the case, so one question at a time is raised although
        // the table is built up front.
        std::function<void()> ask;
        // The word on the badge of an alert; empty for a question, which also shows no severity
        // bar.
        const char* badge;
        bool bar;
        const char* accept_tone;
        const char* alternate_tone;
    };
    // This requester exists only in the QML text, so it is looked up by its object name.
    QObject* quitter = window->findChild<QObject*>(u"quitter"_qs);
    ASSERT_NE(quitter, nullptr);
    const Case cases[] = {
        {"danger alert", [&] { runtime.show_alert(u"DMX Error"_qs, u"No route"_qs, u"danger"_qs); }, "Error",
         true, "primary", "normal"},
        {"warning alert", [&] { runtime.show_alert(u"Saved"_qs, u"With notes"_qs); }, "Warning", true,
         "primary", "normal"},
        {"dangerous question",
         [&] {
             // In a confirmation the danger lies in accepting, so the accept answer turns red.
             runtime.request_confirm(u"Go live?"_qs, u"Body"_qs,
                                     {.confirm_label = u"Go live"_qs, .severity = u"danger"_qs});
         },
         "", false, "danger", "normal"},
        {"a page's delete",
         [&] {
             page.ask_confirm(
                 u"Delete Preset"_qs, [] {}, [] {});
         },
         "", false, "danger", "normal"},
        {"choice", [&] { runtime.request_choice(u"Open Project"_qs, u"Which?"_qs, u"Show"_qs, u"Open"_qs); },
         "", false, "primary", "normal"},
        {"dangerous choice: the alternate lets the work go",
         [&] {
             // The same severity on a choice reddens the alternate answer instead: saving keeps
             // the work, discarding loses it.
             runtime.request_choice(u"Unsaved Changes"_qs, u"Save first?"_qs, u"Save"_qs, u"Discard"_qs,
                                    {.severity = u"danger"_qs});
         },
         "", false, "primary", "danger"},
        {"a choice that names its dangerous answers",
         [&] {
             // Naming the answers overrides that default, so accept turns red here as well.
             const QVariant both = QStringList{u"accept"_qs, u"alternate"_qs};
             // Invoking a signal by name emits it. The QML parameter of type var is a QVariant on
             // the C++ side, so the list must be passed as one for the call to match.
             QMetaObject::invokeMethod(quitter, "choiceRequested", Q_ARG(QString, u"Quit while live?"_qs),
                                       Q_ARG(QString, u"Body"_qs), Q_ARG(QString, u"Save and Quit"_qs),
                                       Q_ARG(QString, u"Discard and Quit"_qs), Q_ARG(QString, u"danger"_qs),
                                       Q_ARG(QVariant, both));
         },
         "", false, "danger", "danger"},
        {"text asked", [&] { page.ask(u"Rename Preset"_qs, u"Verse"_qs, [](const QString&) {}); }, "", false,
         "primary", "normal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.ask();
        test::quick::settle(window);
        const auto shown = shown_dialog(window);
        // With no dialog on screen the values below would mean nothing, so the test stops here.
        ASSERT_TRUE(shown.open);
        EXPECT_EQ(shown.badge, QLatin1String(c.badge));
        EXPECT_EQ(shown.severity_bar, c.bar);
        EXPECT_EQ(shown.accept_tone, QLatin1String(c.accept_tone));
        EXPECT_EQ(shown.alternate_tone, QLatin1String(c.alternate_tone));
        EXPECT_EQ(shown.reject_tone, u"normal"_qs) << "Cancel never looks dangerous";
        // Every kind of question has an accept answer. Taking it empties the layer, so that the
        // next case is not queued behind this one.
        click_answer(window, u"dialogAccept"_qs);
        EXPECT_FALSE(shown_dialog(window).open);
    }
}

// An answer whose callback asks again leaves the new question on screen.
// A body names what came from outside (a remote operator, a file) as it was written: markup in a
// name is no markup, so the body is as wide as the name's letters.
TEST_F(DialogLayer, ABodyShowsNamesAsTheyAreWritten) {
    // Asks a question with this body and measures how wide its text is painted, then rejects it so
    // the next call starts with no dialog. The width is read before the click, as the answer takes
    // the question away. A part that cannot be found gives 0.
    const auto painted_width = [&](const QString& body) {
        runtime.request_confirm(u"Quit while live?"_qs, body, {});
        test::quick::settle(window);
        QObject* frame = window->findChild<QObject*>(u"dialogFrame"_qs);
        auto* content = frame ? frame->property("contentItem").value<QQuickItem*>() : nullptr;
        auto* label = content ? content->findChild<QQuickItem*>(u"dialogBody"_qs) : nullptr;
        const double width = label ? label->property("paintedWidth").toDouble() : 0.0;
        click_answer(window, u"dialogReject"_qs);
        return width;
    };
    const double plain = painted_width(u"Drops <b>Anna</b>"_qs);
    const double bare = painted_width(u"Drops Anna"_qs);
    // Shown letter by letter the first body has 17 characters and the second 10, about 1.7 times
    // the width; taken as markup it would be the same ten letters with a bold name. The factor 1.4
    // lies between the two and leaves room for letters of different widths. If the label were not
    // found, 0 > 0 would fail as well.
    EXPECT_GT(plain, bare * 1.4) << "the name's markup was taken as markup";
}

TEST_F(DialogLayer, ACallbackMayAskAgain) {
    int second = 0;
    // The second question is raised while the first answer is still being handled. A bridge that
    // cleared its callbacks only after running them would wipe out the new one, and the count
    // would stay 0.
    runtime.request_confirm(u"First"_qs, u"1"_qs, {.on_accept = [&] {
                                runtime.request_confirm(u"Again"_qs, u"2"_qs,
                                                        {.on_accept = [&] { ++second; }});
                            }});
    click_answer(window, u"dialogAccept"_qs);
    const auto shown = shown_dialog(window);
    // The layer must not close over the new question when it finishes with the old one.
    EXPECT_TRUE(shown.open);
    EXPECT_EQ(shown.title, u"Again"_qs);
    click_answer(window, u"dialogAccept"_qs);
    EXPECT_EQ(second, 1);
}

// The answer Enter takes shows its ring from the moment a question opens, for every kind of question
// and whatever the pointer did before: clicks on the window and outside the frame, answers given with
// the mouse.
TEST_F(DialogLayer, TheAnswerEnterTakesShowsItsRing) {
    struct Case {
        const char* what;
        std::function<void()> ask;
        // The button that Enter would press: accept in general, but reject for a dangerous
        // question, so that a hasty Enter does no harm.
        const char* enter_answer;
    };
    const Case cases[] = {
        {"confirmation", [&] { runtime.request_confirm(u"Overwrite"_qs, u"The file exists."_qs, {}); },
         "dialogAccept"},
        {"choice", [&] { runtime.request_choice(u"Open Project"_qs, u"Which?"_qs, u"Show"_qs, u"Open"_qs); },
         "dialogAccept"},
        {"dangerous question",
         [&] {
             page.ask_confirm(
                 u"Delete Preset"_qs, [] {}, [] {});
         },
         "dialogReject"},
        {"alert", [&] { runtime.show_alert(u"DMX Error"_qs, u"Port busy"_qs, u"danger"_qs); },
         "dialogAccept"},
    };
    // Searches the button and its children for the item marked with the overhang property, which
    // is the focus ring, and tells whether it is visible. A button without such an item counts as
    // showing no ring.
    const auto ring_shown = [](QQuickItem* button) {
        // Held in a std::function because a lambda cannot call itself by the name of an auto
        // variable.
        std::function<bool(QQuickItem*)> ring = [&](QQuickItem* at) {
            if (at->property("overhang").toBool()) return at->isVisible();
            for (QQuickItem* child : at->childItems())
                if (ring(child)) return true;
            return false;
        };
        return ring(button);
    };
    // The second round asks everything again after each kind has been answered with the mouse, so
    // focus or pointer state left behind by an answer would show up.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (round ? ", asked again" : ""));
            // Puts the focus into the page's own text field before the question opens.
            QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(40, 20));
            c.ask();
            test::quick::settle(window);
            // The same spot with the question open is outside its frame: the click must neither
            // answer it nor give the focus back to the field.
            QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(40, 20));
            test::quick::settle(window);
            auto* content =
                window->findChild<QObject*>(u"dialogFrame"_qs)->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(content, nullptr);
            QQuickItem* answer = content->findChild<QQuickItem*>(QLatin1String(c.enter_answer));
            ASSERT_NE(answer, nullptr);
            // Focus and ring are checked apart, since a button can hold the focus without showing
            // it.
            EXPECT_TRUE(answer->hasActiveFocus());
            EXPECT_TRUE(ring_shown(answer));
            click_answer(window, QLatin1String(c.enter_answer));
            // A question left open would stand in front of the next case, so the test ends here.
            ASSERT_FALSE(shown_dialog(window).open);
        }
    }
}
}  // namespace
}  // namespace spotwright::ui::qml_shell

#include "dialog_layer_test.moc"
