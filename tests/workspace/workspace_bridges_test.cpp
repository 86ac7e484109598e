// The view, runtime and application-state bridges of the main window.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <stdexcept>

#include "support/log_capture.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"

namespace spotwright::ui::qml_shell {
namespace {

// Text the tests count in the captured log after letting a handler, getter or callback throw. One
// more match per throw shows that the bridge caught the exception and reported it once.
constexpr const char* CRASH_LINE = "CRITICAL spotwright.crash: Unhandled exception";

// --- view bridge ------------------------------------------------------------------------------------

// Every signal in emission order; a view change also notes the page the bridge reports at that moment.
void record(ServerWorkspaceBridge& bridge, QStringList& events) {
    // Both lambdas that take arguments, and the one for stateChanged, write into the caller's list
    // by reference, so the list has to exist for as long as the bridge may emit. This one also
    // reads the bridge during the emission, which pins down that the page has not moved yet when
    // the view change is announced.
    QObject::connect(
        &bridge, &ServerWorkspaceBridge::viewChanged, [&](const QString& from, const QString& to) {
            // The arg call with several strings fills all the places in one pass, so a percent
            // sign inside a view or page name would not be taken for another place.
            events << QStringLiteral("view %1>%2 (page %3)").arg(from, to, bridge.currentSetupPage());
        });
    QObject::connect(&bridge, &ServerWorkspaceBridge::setupPageChanged,
                     [&](const QString& from, const QString& to) {
                         events << QStringLiteral("page %1>%2").arg(from, to);
                     });
    // stateChanged carries no values, so only its position in the list matters: after the view and
    // page entries of the same navigation.
    QObject::connect(&bridge, &ServerWorkspaceBridge::stateChanged,
                     [&] { events << QStringLiteral("state"); });
}

// Reads through property() with the names as text, as QML does, so a property that is renamed or
// no longer registered fails here although the C++ getters still compile.
TEST(ServerWorkspaceBridge, StartsHomeOnTheNetworkPage) {
    ServerWorkspaceBridge bridge;
    EXPECT_EQ(bridge.property("currentView").toString(), QStringLiteral("home"));
    EXPECT_EQ(bridge.property("currentSetupPage").toString(), QStringLiteral("network"));
}

// Each case starts a bridge at a given view and page, performs one action and compares the
// complete signal list. A signal too many, one missing or two in the wrong order all fail.
TEST(ServerWorkspaceBridge, NavigationAnnouncesViewThenPageThenState) {
    struct Case {
        const char* name;
        const char* view;
        const char* page;
        std::function<void(ServerWorkspaceBridge&)> act;
        // The exact sequence expected. An empty list means that nothing at all is emitted, not
        // even stateChanged, as when the requested page is already shown.
        QStringList events;
        const char* final_view;
        const char* final_page;
    };
    const QString none;
    // Two cases look alike but differ: from home with the page at remote, openSetup with an empty
    // string keeps remote and emits no page signal, while a call by name without an argument takes
    // the default and ends on network. The page survives going home or into the builder, so a
    // later openSetup with an empty string returns to it. No key is checked against a list, which
    // is why "lasers" is accepted.
    const Case cases[] = {
        {"open a page from home",
         "home",
         "network",
         [](auto& b) { b.openSetup(QStringLiteral("patch")); },
         {"view home>setup (page network)", "page network>patch", "state"},
         "setup",
         "patch"},
        {"open the page already shown",
         "setup",
         "patch",
         [](auto& b) { b.openSetup(QStringLiteral("patch")); },
         {},
         "setup",
         "patch"},
        {"open with an empty page keeps the page",
         "home",
         "remote",
         [](auto& b) { b.openSetup(QString()); },
         {"view home>setup (page remote)", "state"},
         "setup",
         "remote"},
        {"open from the QML without a page",
         "home",
         "remote",
         [](auto& b) { QMetaObject::invokeMethod(&b, "openSetup"); },
         {"view home>setup (page remote)", "page remote>network", "state"},
         "setup",
         "network"},
        {"home keeps the page",
         "setup",
         "remote",
         [](auto& b) { b.goHome(); },
         {"view setup>home (page remote)", "state"},
         "home",
         "remote"},
        {"closing the builder goes home",
         "fixture_builder",
         "midi",
         [](auto& b) { b.closeCurrentView(); },
         {"view fixture_builder>home (page midi)", "state"},
         "home",
         "midi"},
        {"builder keeps the page",
         "setup",
         "dmx",
         [](auto& b) { b.openFixtureBuilder(); },
         {"view setup>fixture_builder (page dmx)", "state"},
         "fixture_builder",
         "dmx"},
        {"an empty view means home",
         "setup",
         "patch",
         [](auto& b) { b.set_workspace(QString()); },
         {"view setup>home (page patch)", "state"},
         "home",
         "patch"},
        {"a page change alone",
         "setup",
         "patch",
         [](auto& b) { b.set_workspace(QStringLiteral("setup"), QStringLiteral("video")); },
         {"page patch>video", "state"},
         "setup",
         "video"},
        {"unknown keys are taken as they are",
         "home",
         "network",
         [](auto& b) { b.openSetup(QStringLiteral("lasers")); },
         {"view home>setup (page network)", "page network>lasers", "state"},
         "setup",
         "lasers"},
    };
    for (const Case& c : cases) {
        // A fresh bridge per case keeps one navigation from influencing the next. The start values
        // go in through the constructor, before record() connects, so they can't appear among the
        // events.
        ServerWorkspaceBridge bridge(QString::fromLatin1(c.view), QString::fromLatin1(c.page));
        QStringList events;
        record(bridge, events);
        c.act(bridge);
        // The comparisons are EXPECT and print the case name, so one failing row doesn't hide the
        // rows after it.
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_EQ(bridge.currentView(), QString::fromLatin1(c.final_view)) << c.name;
        EXPECT_EQ(bridge.currentSetupPage(), QString::fromLatin1(c.final_page)) << c.name;
    }
}

// A handler connected to viewChanged throws while the slot is still running. Qt does not support
// exceptions passing through its signal and slot machinery, so the slot has to catch this one
// itself; otherwise the throw would leave through invokeMethod and end the test.
TEST(ServerWorkspaceBridge, AFailingHandlerStaysOutOfTheSlot) {
    test::LogCapture logs;
    ServerWorkspaceBridge bridge;
    QObject::connect(&bridge, &ServerWorkspaceBridge::viewChanged,
                     [](const QString&, const QString&) { throw std::runtime_error("handler broke"); });
    QMetaObject::invokeMethod(&bridge, "openFixtureBuilder");
    EXPECT_EQ(logs.count(CRASH_LINE), 1);
    // The view change stands although its handler threw: the bridge does not fall back to home.
    EXPECT_EQ(bridge.currentView(), QStringLiteral("fixture_builder"));
}

// --- runtime bridge ---------------------------------------------------------------------------------

struct Owner {
    // The state the getters report. The toggle hooks below don't write to it, so a test changes
    // these flags by hand when it wants the owner to have followed a request.
    bool show_mode = false;
    bool release = true;
    // The values asked for, one entry per call. Keeping lists rather than the last value lets a
    // test notice a request sent twice or not at all.
    QList<bool> show_mode_requests;
    QList<bool> release_requests;
    QStringList sources;  // of every request, in order
    LivePlan plan;

    // The lambdas capture this, so the Owner must outlive the bridge that holds the hooks; the
    // tests declare it first for that reason. DMX in is fixed to true and DMX out to false so that
    // a mix-up of the two getters would show. The hooks set to {} are ones these tests supply
    // nothing for.
    ServerRuntimeBridge::Hooks hooks() {
        return {.show_mode_getter = [this] { return show_mode; },
                .release_getter = [this] { return release; },
                .dmx_in_getter = [] { return true; },
                .dmx_out_getter = [] { return false; },
                .on_show_mode_toggled =
                    [this](bool on, const QString& source) {
                        // Records the wish without carrying it out, which separates what the
                        // bridge asks for from what the owner then does.
                        show_mode_requests << on;
                        sources << source;
                    },
                .on_release_toggled =
                    [this](bool on, const QString& source) {
                        release_requests << on;
                        sources << source;
                    },
                .dmx_out_problem_getter = {},
                .dmx_outputs_getter = {},
                .remote_open_getter = {},
                .remote_clients_getter = {},
                .remote_problem_getter = {},
                .live_plan_getter = [this] { return plan; },
                .dmx_control_getter = {}};
    }
};

// The bridge keeps no copy of the flags: it calls the getter at each read and derives a toggle's
// value from what the getter says. With show mode off and release on, the two toggles therefore
// ask for true and false.
TEST(ServerRuntimeBridge, FlagsAreReadFreshAndTogglesAskForTheNegation) {
    Owner owner;
    ServerRuntimeBridge bridge(owner.hooks());
    QSignalSpy changed(&bridge, &ServerRuntimeBridge::stateChanged);
    EXPECT_TRUE(bridge.property("dmxInEnabled").toBool());
    EXPECT_FALSE(bridge.property("dmxOutEnabled").toBool());
    EXPECT_FALSE(bridge.property("showModeEnabled").toBool());
    EXPECT_TRUE(bridge.property("releaseEnabled").toBool());

    // Called without an argument, the toggle reports "window" as its source; the release toggle
    // below passes its own, "F12".
    QMetaObject::invokeMethod(&bridge, "toggleShowMode");
    QMetaObject::invokeMethod(&bridge, "toggleRelease", Q_ARG(QString, u"F12"_qs));
    EXPECT_EQ(owner.show_mode_requests, QList<bool>{true});
    EXPECT_EQ(owner.release_requests, QList<bool>{false});
    EXPECT_EQ(owner.sources, (QStringList{u"window"_qs, u"F12"_qs}));
    // Asking changes nothing yet, so no stateChanged is emitted. The signal comes from refresh(),
    // which tells listeners to read the flags again.
    EXPECT_EQ(changed.count(), 0);

    owner.show_mode = true;
    EXPECT_TRUE(bridge.showModeEnabled());  // before any refresh
    bridge.refresh();
    EXPECT_EQ(changed.count(), 1);
}

// The question says what stands in the way (every feed down, the fixtures on trackers no calibration
// aims, with where to calibrate them), names what the program will drive and what stays as it is,
// with where to tick what follows when nothing does; the answer switches with the source that asked.
// With no output row on there is nothing to ask: the switch goes to the owner at once, whose refusal
// is the one message.
TEST(ServerRuntimeBridge, TheGoLiveQuestionSaysWhatTheProgramDrivesAndWhatStays) {
    struct Case {
        // Filled by position, so the order matters. The first flag selects the wording where the
        // console keeps the other channels, followed by the attributes that follow the trackers,
        // whether an output row is on, the number of feeds, how many are up, the fixtures on
        // trackers and those without calibration. For example, {false, {"pan"}, true, 3, 0} means
        // three feeds with none up. Plans that stop after the attributes still get the question,
        // so the defaults must allow it.
        LivePlan plan;
        const char* body;
    };
    // Subsets are cut from this list with mid(): mid(2) gives Spot 3 to Spot 5, hence "3 of the
    // 5", and mid(0, 2) gives Spot 1 and Spot 2, used for both lists to reach the "Both fixtures"
    // wording.
    const QStringList five{u"Spot 1"_qs, u"Spot 2"_qs, u"Spot 3"_qs, u"Spot 4"_qs, u"Spot 5"_qs};
    QStringList ten;
    // Ten names are enough to pass the limit of the list in the question: seven are written out
    // and the other three become "3 more".
    for (int i = 1; i <= 10; ++i) ten << QStringLiteral("Wash %1").arg(i);
    // The sentence has its own attribute order: {"tilt", "color_wheel", "pan"} reads "Pan, tilt
    // and color wheel", with the underscore turned into a space. Counts choose the grammar, as
    // with "The camera feed is", "Both camera feeds are" and "All 3 camera feeds are". Zero feeds
    // with zero up is not a failure and adds no warning. Paragraphs are joined by a blank line in
    // a fixed order: feeds, calibration, then what follows the trackers.
    const Case cases[] = {
        {{false, {"intensity", "pan", "tilt"}},
         "Pan, tilt and intensity follow the trackers; every other channel keeps its present value. The "
         "panic release (F12) freezes every channel at once."},
        {{false, {}},
         "Nothing follows the trackers: every channel keeps its present value. Tick the attributes that "
         "follow them under Show mode in Setup \u203a Network. The panic release (F12) freezes every "
         "channel at once."},
        {{false, {"shutter"}},
         "Shutter follows the trackers; every other channel keeps its present value. The panic release "
         "(F12) freezes every channel at once."},
        {{true, {"tilt", "color_wheel", "pan"}},
         "Pan, tilt and color wheel follow the trackers; the console keeps every other channel. The panic "
         "release (F12) hands every channel to the console at once."},
        {{true, {}},
         "Nothing follows the trackers: the console keeps every channel. Tick the attributes that follow "
         "them under Show mode in Setup \u203a Network. The panic release (F12) hands every channel to "
         "the console at once."},
        // What stands in the way comes first.
        {{false, {"pan"}, true, 2, 0},
         "Both camera feeds are down: the trackers cannot be followed on a picture.\n\nPan follows the "
         "trackers; every other channel keeps its present value. The panic release (F12) freezes every "
         "channel at once."},
        {{false, {"pan"}, true, 3, 0},
         "All 3 camera feeds are down: the trackers cannot be followed on a picture.\n\nPan follows the "
         "trackers; every other channel keeps its present value. The panic release (F12) freezes every "
         "channel at once."},
        {{false, {}, true, 1, 0},
         "The camera feed is down: the trackers cannot be followed on a picture.\n\nNothing follows the "
         "trackers: every channel keeps its present value. Tick the attributes that follow them under "
         "Show mode in Setup \u203a Network. The panic release (F12) freezes every channel at once."},
        {{false, {}, true, 0, 0},
         "Nothing follows the trackers: every channel keeps its present value. Tick the attributes that "
         "follow them under Show mode in Setup \u203a Network. The panic release (F12) freezes every "
         "channel at once."},
        // The fixtures on trackers that no calibration aims, after the feeds.
        {{false, {"pan"}, true, 1, 0, five, five.mid(2)},
         "The camera feed is down: the trackers cannot be followed on a picture.\n\n3 of the 5 fixtures "
         "on trackers have no calibration and will not move: Spot 3, Spot 4 and Spot 5. Calibrate them in "
         "Tools \u203a Position Calibration.\n\nPan follows the trackers; every other channel keeps its "
         "present value. The panic release (F12) freezes every channel at once."},
        {{false, {"pan"}, true, 0, 0, five, {u"Spot 2"_qs}},
         "1 of the 5 fixtures on trackers has no calibration and will not move: Spot 2. Calibrate it in "
         "Tools \u203a Position Calibration.\n\nPan follows the trackers; every other channel keeps its "
         "present value. The panic release (F12) freezes every channel at once."},
        {{false, {"pan"}, true, 0, 0, {u"Spot 1"_qs}, {u"Spot 1"_qs}},
         "The fixture on a tracker has no calibration and will not move: Spot 1. Calibrate it in Tools "
         "\u203a Position Calibration.\n\nPan follows the trackers; every other channel keeps its present "
         "value. The panic release (F12) freezes every channel at once."},
        {{true, {"pan"}, true, 0, 0, five.mid(0, 2), five.mid(0, 2)},
         "Both fixtures on trackers have no calibration and will not move: Spot 1 and Spot 2. Calibrate "
         "them in Tools \u203a Position Calibration.\n\nPan follows the trackers; the console keeps every "
         "other channel. The panic release (F12) hands every channel to the console at once."},
        // A long list names the first ones and counts the rest.
        {{false, {"pan"}, true, 0, 0, ten, ten},
         "All 10 fixtures on trackers have no calibration and will not move: Wash 1, Wash 2, Wash 3, Wash "
         "4, Wash 5, Wash 6, Wash 7 and 3 more. Calibrate them in Tools \u203a Position Calibration.\n\nPan "
         "follows the trackers; every other channel keeps its present value. The panic release (F12) "
         "freezes every channel at once."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Owner owner;
        owner.plan = c.plan;
        ServerRuntimeBridge bridge(owner.hooks());
        QSignalSpy confirms(&bridge, &ServerRuntimeBridge::confirmRequested);
        QMetaObject::invokeMethod(&bridge, "requestShowModeToggle", Q_ARG(QString, u"F9"_qs));
        // Has to be an ASSERT, because the next check reads the first recorded signal, which
        // doesn't exist if nothing was asked.
        ASSERT_EQ(confirms.count(), 1);
        EXPECT_EQ(confirms[0],
                  (QVariantList{u"Go live?"_qs, QString::fromUtf8(c.body), u"Go live"_qs, u"danger"_qs}));
        // The question by itself must not switch anything; the request reaches the owner only
        // after the answer.
        EXPECT_TRUE(owner.show_mode_requests.isEmpty());
        // The answer carries no source, so the bridge must have kept "F9" from the request for the
        // owner to receive it here.
        bridge.handleConfirmAccepted();
        EXPECT_EQ(owner.show_mode_requests, QList<bool>{true});
        EXPECT_EQ(owner.sources, QStringList{u"F9"_qs});
    }
    // With the output flag false, the state of the single feed makes no difference: up or down, no
    // question appears and the owner gets the request directly, still with the source "F9".
    for (const int feeds_up : {1, 0}) {
        SCOPED_TRACE(feeds_up);
        Owner owner;
        owner.plan = {false, {"pan"}, false, 1, feeds_up};
        ServerRuntimeBridge bridge(owner.hooks());
        QSignalSpy confirms(&bridge, &ServerRuntimeBridge::confirmRequested);
        QMetaObject::invokeMethod(&bridge, "requestShowModeToggle", Q_ARG(QString, u"F9"_qs));
        EXPECT_EQ(confirms.count(), 0) << "asked about a go-live that is refused";
        EXPECT_EQ(owner.show_mode_requests, QList<bool>{true});
        EXPECT_EQ(owner.sources, QStringList{u"F9"_qs});
    }
}

// The signals always carry the full argument list, so a caller that leaves options out relies on
// the values checked here: severity "warning", the confirm label "Confirm" and an empty detail
// list at the end of a choice.
TEST(ServerRuntimeBridge, RequestsCarryTheirDefaults) {
    Owner owner;
    ServerRuntimeBridge bridge(owner.hooks());
    QSignalSpy alerts(&bridge, &ServerRuntimeBridge::alertRequested);
    QSignalSpy confirms(&bridge, &ServerRuntimeBridge::confirmRequested);
    QSignalSpy choices(&bridge, &ServerRuntimeBridge::choiceRequested);
    bridge.show_alert(u"T"_qs, u"B"_qs);
    bridge.show_alert(u"T"_qs, u"B"_qs, u"danger"_qs);
    bridge.request_confirm(u"T"_qs, u"B"_qs);
    // Designated initialisers set just the named options; the callbacks stay empty, which is
    // allowed for a request that only shows a question.
    bridge.request_confirm(u"T"_qs, u"B"_qs, {.confirm_label = u"Abort"_qs, .severity = u"info"_qs});
    bridge.request_choice(u"T"_qs, u"B"_qs, u"Save"_qs, u"Discard"_qs);

    ASSERT_EQ(alerts.count(), 2);
    EXPECT_EQ(alerts[0], (QVariantList{u"T"_qs, u"B"_qs, u"warning"_qs}));
    EXPECT_EQ(alerts[1].at(2).toString(), u"danger"_qs);
    ASSERT_EQ(confirms.count(), 2);
    EXPECT_EQ(confirms[0], (QVariantList{u"T"_qs, u"B"_qs, u"Confirm"_qs, u"warning"_qs}));
    EXPECT_EQ(confirms[1], (QVariantList{u"T"_qs, u"B"_qs, u"Abort"_qs, u"info"_qs}));
    ASSERT_EQ(choices.count(), 1);
    EXPECT_EQ(choices[0],
              (QVariantList{u"T"_qs, u"B"_qs, u"Save"_qs, u"Discard"_qs, u"warning"_qs, QStringList()}));
}

// Which callback each answer runs; afterwards no answer of that kind runs anything.
TEST(ServerRuntimeBridge, AnAnswerRunsItsCallbackOnceAndClearsItsKind) {
    struct Case {
        const char* slot;
        const char* called;
    };
    // Pairs each answer slot with the one callback it must run. The words "confirm" and "choice"
    // at the start of the callback names are used further down to tell the two kinds apart.
    const Case cases[] = {{"handleConfirmAccepted", "confirm accept"},
                          {"handleConfirmRejected", "confirm cancel"},
                          {"handleChoiceAccepted", "choice accept"},
                          {"handleChoiceAlternate", "choice alternate"},
                          {"handleChoiceRejected", "choice cancel"}};
    const char* const all_slots[] = {"handleConfirmAccepted", "handleConfirmRejected", "handleChoiceAccepted",
                                     "handleChoiceAlternate", "handleChoiceRejected"};
    for (const Case& c : cases) {
        Owner owner;
        ServerRuntimeBridge bridge(owner.hooks());
        QStringList called;
        // The returned closure copies the pointer in what, since the parameter is gone by the time
        // an answer runs it, but refers to the shared list so that all callbacks write to one
        // place.
        const auto mark = [&](const char* what) {
            return [&called, what] { called << QString::fromLatin1(what); };
        };
        // Both kinds are left pending on the same bridge at once, so the test can show that
        // answering one leaves the other alone.
        bridge.request_confirm(u"T"_qs, u"B"_qs,
                               {.on_accept = mark("confirm accept"), .on_cancel = mark("confirm cancel")});
        bridge.request_choice(u"T"_qs, u"B"_qs, u"A"_qs, u"L"_qs,
                              {.on_accept = mark("choice accept"),
                               .on_alternate = mark("choice alternate"),
                               .on_cancel = mark("choice cancel")});
        QMetaObject::invokeMethod(&bridge, c.slot);
        QMetaObject::invokeMethod(&bridge, c.slot);  // a double click
        EXPECT_EQ(called, QStringList{QString::fromLatin1(c.called)}) << c.slot;

        // The other kind is still pending; the answered kind is idle.
        const bool confirm = QByteArray(c.slot).contains("Confirm");
        called.clear();
        // Sends all five answers and expects one callback. After a confirm was answered, both
        // confirm slots do nothing, handleChoiceAccepted runs its callback and thereby clears the
        // choice, and the remaining two choice slots find nothing.
        for (const char* slot : all_slots) QMetaObject::invokeMethod(&bridge, slot);
        EXPECT_EQ(called.size(), 1) << c.slot;
        // The size check above doesn't stop the test, and front() on an empty list is not allowed,
        // so the list is tested again here.
        if (!called.isEmpty()) {
            EXPECT_EQ(called.front().startsWith(u"choice"_qs), confirm) << c.slot;
        }
    }
}

// A request replaces the whole set of callbacks of its kind, including those the new request
// leaves out. Otherwise a cancel action from an earlier question could run as the answer to a
// later one.
TEST(ServerRuntimeBridge, ANewRequestDropsTheUnansweredCallbacks) {
    Owner owner;
    ServerRuntimeBridge bridge(owner.hooks());
    QStringList called;
    bridge.request_confirm(
        u"1"_qs, u""_qs,
        {.on_accept = [&] { called << u"first"_qs; }, .on_cancel = [&] { called << u"first cancel"_qs; }});
    bridge.request_confirm(u"2"_qs, u""_qs, {.on_accept = [&] { called << u"second"_qs; }});
    bridge.handleConfirmAccepted();
    EXPECT_EQ(called, QStringList{u"second"_qs});

    called.clear();
    bridge.request_choice(u"1"_qs, u""_qs, u"A"_qs, u"L"_qs,
                          {.on_cancel = [&] { called << u"first cancel"_qs; }});
    bridge.request_choice(u"2"_qs, u""_qs, u"A"_qs, u"L"_qs, {.on_accept = [&] { called << u"accept"_qs; }});
    bridge.handleChoiceRejected();  // the second request gave no cancel action
    bridge.handleChoiceAccepted();  // and its accept action went with the answer
    EXPECT_TRUE(called.isEmpty());
}

// The accept callback opens a new question while the first answer is still being handled. This
// works only if the bridge takes the callbacks out of its pending state before running them;
// clearing afterwards would wipe the new question's cancel action and leave the counter at 0.
TEST(ServerRuntimeBridge, ACallbackMayAskAgain) {
    Owner owner;
    ServerRuntimeBridge bridge(owner.hooks());
    QSignalSpy confirms(&bridge, &ServerRuntimeBridge::confirmRequested);
    int answered_again = 0;
    bridge.request_confirm(u"T"_qs, u"B"_qs, {.on_accept = [&] {
                               bridge.request_confirm(u"Again"_qs, u"B"_qs,
                                                      {.on_cancel = [&] { ++answered_again; }});
                           }});
    bridge.handleConfirmAccepted();
    EXPECT_EQ(confirms.count(), 2);
    bridge.handleConfirmRejected();
    EXPECT_EQ(answered_again, 1);
}

// Lets the owner's code throw on three routes into the bridge: a getter behind a property, a
// toggle handler and a callback of a question. The log count is cumulative, so it must read 1, 2
// and 3 as the routes are tried.
TEST(ServerRuntimeBridge, FailuresOfTheOwnersCodeAreReportedAndContained) {
    test::LogCapture logs;
    Owner owner;
    auto hooks = owner.hooks();
    // The return type is written out because a lambda that only throws would be deduced as
    // returning void and wouldn't fit a getter of bool.
    hooks.show_mode_getter = []() -> bool { throw std::runtime_error("getter broke"); };
    hooks.on_release_toggled = [](bool, const QString&) { throw std::runtime_error("handler broke"); };
    ServerRuntimeBridge bridge(hooks);

    // A getter that throws has no value to give, so the property reads as false, which leaves show
    // mode displayed as off.
    EXPECT_FALSE(bridge.property("showModeEnabled").toBool());
    EXPECT_EQ(logs.count(CRASH_LINE), 1);
    EXPECT_TRUE(logs.contains("getter broke"));
    QMetaObject::invokeMethod(&bridge, "toggleRelease");
    EXPECT_EQ(logs.count(CRASH_LINE), 2);
    EXPECT_TRUE(logs.contains("handler broke"));

    bool cancelled = false;
    bridge.request_confirm(u"T"_qs, u"B"_qs,
                           {.on_accept = [] { throw std::runtime_error("callback broke"); },
                            .on_cancel = [&] { cancelled = true; }});
    // The pending callbacks are dropped even when the one that runs throws, so the cancel action
    // can't fire for a question that was already answered.
    bridge.handleConfirmAccepted();
    EXPECT_EQ(logs.count(CRASH_LINE), 3);
    EXPECT_TRUE(logs.contains("callback broke"));
    bridge.handleConfirmRejected();  // nothing was left pending
    EXPECT_FALSE(cancelled);
}

// --- application state ------------------------------------------------------------------------------

TEST(AppStateBridge, SettersAnnounceOnlyChanges) {
    AppStateBridge bridge;
    EXPECT_EQ(bridge.property("projectName").toString(), QString());
    EXPECT_FALSE(bridge.property("projectDirty").toBool());
    EXPECT_EQ(bridge.property("showMode").toString(), QString());

    // Created after the first reads and before the first setter, so the counts start at 0 and grow
    // over the whole table; the steps depend on each other and must run in order.
    QSignalSpy changed(&bridge, &AppStateBridge::stateChanged);
    struct Step {
        std::function<void()> set;
        int emitted;  // stateChanged count after the step
    };
    // Writing an empty name over the initial empty one counts as no change, so the first step
    // stays at 0. Clearing the show mode after "merge" is a change and raises the count from 3 to
    // 4, while clearing it again leaves it at 4.
    const Step steps[] = {
        {[&] { bridge.set_project_name(QString()); }, 0},
        {[&] { bridge.set_project_name(u"show.spw"_qs); }, 1},
        {[&] { bridge.set_project_name(u"show.spw"_qs); }, 1},
        {[&] { bridge.set_project_dirty(true); }, 2},
        {[&] { bridge.set_project_dirty(true); }, 2},
        {[&] { bridge.set_show_mode(u"merge"_qs); }, 3},
        {[&] { bridge.set_show_mode(QString()); }, 4},
        {[&] { bridge.set_show_mode(QString()); }, 4},
    };
    int index = 0;
    for (const Step& step : steps) {
        step.set();
        EXPECT_EQ(changed.count(), step.emitted) << "step " << index++;
    }
    EXPECT_EQ(bridge.projectName(), u"show.spw"_qs);
    EXPECT_TRUE(bridge.projectDirty());
    EXPECT_EQ(bridge.showMode(), QString());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
