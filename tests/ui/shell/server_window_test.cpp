// The main window over the workspace's context objects: the menus and their keys reach the
// workspace's commands (New and Open through the unsaved-changes choice), the top bar and the status
// bar show the bridges' state, and the Home / Setup switch goes through the view bridge.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include "../server_window_support.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/bridge/server_workspace_bridge.h"

namespace spotwright::ui::qml_shell {
namespace {

using test::click_answer;
using test::shown_dialog;
using test::ShownDialog;
namespace quick = test::quick;

// The workspace's command surface as the window calls it: each command is written to `calls`.
// New and Open behave like the workspace's: on an unsaved project they ask the three-way choice
// through the runtime bridge and answer false.
class FakeWorkspaceActions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canEditCanvasLayout READ canEditCanvasLayout NOTIFY menuStateChanged)
    Q_PROPERTY(bool reopenLastShowAtStart READ reopenLastShowAtStart WRITE setReopenLastShowAtStart NOTIFY
                   reopenLastShowAtStartChanged)
    Q_PROPERTY(bool updatesConfigured MEMBER updates_configured CONSTANT)
    Q_PROPERTY(bool canUndo MEMBER can_undo NOTIFY undoStateChanged)
    Q_PROPERTY(bool canRedo MEMBER can_redo NOTIFY undoStateChanged)
    Q_PROPERTY(QString undoText MEMBER undo_text NOTIFY undoStateChanged)
    Q_PROPERTY(QString redoText MEMBER redo_text NOTIFY undoStateChanged)
public:
    // Keeps references to both bridges and owns neither, so whoever builds this object has to
    // build them first and keep them alive as long as it lives.
    FakeWorkspaceActions(ServerRuntimeBridge& runtime, ServerWorkspaceBridge& views)
        : _runtime(runtime), _views(views) {}

    bool canEditCanvasLayout() const { return can_edit_layout; }
    bool reopenLastShowAtStart() const { return reopen_at_start; }

    // Holds what ran, in order. The tests compare the whole list, so a command that fires twice or
    // fires beside another one fails them as well as a missing one.
    QStringList calls;
    // Read by `_gate` alone. It is separate from the dirty flag on the app state bridge, which
    // drives the unsaved mark: setting one leaves the other as it was.
    bool dirty = false;
    // A plain write here tells QML nothing. Emit `menuStateChanged` after it, or the menu entry
    // keeps the value it read before.
    bool can_edit_layout = false;
    bool save_succeeds = true;
    bool reopen_at_start = false;
    // Its property is CONSTANT and has no change signal, so bindings do not follow a change made
    // after the window is loaded.
    bool updates_configured = true;
    // The four undo fields share one signal. Write whichever of them change first and then emit
    // `undoStateChanged` once, so that bindings read a matching set of flags and texts.
    bool can_undo = false;
    bool can_redo = false;
    QString undo_text = u"Undo"_qs;
    QString redo_text = u"Redo"_qs;

signals:
    void menuStateChanged();
    void reopenLastShowAtStartChanged();
    void undoStateChanged();

public slots:
    // Records every call, even one that sets the value already held. The field is written before
    // the signal goes out because bindings read it again during the emit.
    void setReopenLastShowAtStart(bool on) {
        _record(on ? u"reopen on"_qs : u"reopen off"_qs);
        reopen_at_start = on;
        emit reopenLastShowAtStartChanged();
    }
    bool fileNew() { return _gate(u"new"_qs); }
    bool fileOpen() { return _gate(u"open"_qs); }
    // The call is recorded whatever the result, so an entry in `calls` means that a save was asked
    // for, not that it succeeded.
    bool fileSave() {
        _record(u"save"_qs);
        return save_succeeds;
    }
    bool fileSaveAs() { return _record(u"save as"_qs); }
    void exportLogs() { _record(u"export logs"_qs); }
    void openLogFolder() { _record(u"log folder"_qs); }
    void openFixtureFolder() { _record(u"fixture folder"_qs); }
    void openFixtureBuilder() { _record(u"fixture builder"_qs); }
    void openCalibration() { _record(u"calibration"_qs); }
    void editCanvasLayout() { _record(u"canvas layout"_qs); }
    void openIntensityMasks() { _record(u"masks"_qs); }
    void showAbout() { _record(u"about"_qs); }
    void checkForUpdates() { _record(u"check updates"_qs); }
    void showUpdateCenter() { _record(u"update center"_qs); }
    void undo() { _record(u"undo"_qs); }
    void redo() { _record(u"redo"_qs); }
    void goHome() {
        _record(u"go home"_qs);
        _views.goHome();
    }
    // Agrees to close every time and goes home itself. It records another text than `goHome`, so a
    // test can tell which of the two the window called although both end on the same view.
    void requestSettingsClose() {
        _record(u"close settings"_qs);
        _views.goHome();
    }
    // The source becomes part of the record: a source of "window closed" is written as "quit by
    // window closed". Nothing is closed here.
    void requestQuit(const QString& source) { _record(u"quit by "_qs + source); }

private:
    // Returns true so that a command which ran can hand this straight on as its own result.
    bool _record(const QString& what) {
        calls << what;
        return true;
    }
    // On a clean project the command is recorded at once and the result is true. On a dirty one
    // nothing is recorded until the answer: for "open", accepting adds "save" and "open", the
    // alternate adds "open" alone, and cancelling has no callback here and so adds nothing.
    bool _gate(const QString& what) {
        if (!dirty) return _record(what);
        // The callbacks run after this method has returned, so they hold `what` by copy; a
        // reference would dangle by then. Neither of them clears `dirty`, so the next New or Open
        // asks again.
        _runtime.request_choice(u"Unsaved Changes"_qs,
                                u"You have unsaved changes. Do you want to save them before continuing?"_qs,
                                u"Save"_qs, u"Discard"_qs,
                                {.on_accept = [this, what] { calls << u"save"_qs << what; },
                                 .on_alternate = [this, what] { calls << what; }});
        // False tells the caller that the command has not run yet, not that it failed.
        return false;
    }

    ServerRuntimeBridge& _runtime;
    ServerWorkspaceBridge& _views;
};

// Each test gets a fresh fixture, so `calls` and `toggles` start empty and the state starts out of
// show mode. State travels to the window by setting a field and calling `runtime.refresh()`;
// requests come back as text in `toggles` and change no field by themselves.
class ServerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The context objects are published before the window is loaded because its bindings look
        // these names up as they are first evaluated.
        loaded.publish({{u"serverWorkspaceBridge"_qs, context_object(&views)},
                        {u"serverWorkspaceActions"_qs, context_object(&actions)},
                        {u"serverRuntimeBridge"_qs, context_object(&runtime)},
                        {u"appStateBridge"_qs, context_object(&app_state)}});
        window = loaded.load(u"ServerWindow.qml"_qs);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use `window`
        // without a check of their own.
        ASSERT_NE(window, nullptr);
    }

    // Ctrl is the default modifier. Plain keys such as F9, Escape or Tab have to pass
    // `Qt::NoModifier`, or they are sent as Ctrl combinations.
    void keys(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QTest::keyClick(window, Qt::Key(key), mods);
        quick::settle(window);
    }
    // Opens a top-bar menu with its button and clicks one entry.
    void pick(const QString& menu_button, const QString& entry) {
        // The window settles between the two clicks so that the menu is open by the time its entry
        // is clicked.
        quick::click_item(quick::item(window, menu_button));
        quick::settle(window);
        quick::click_item(quick::item(window, entry));
        quick::settle(window);
    }

    bool dmx_in = false;
    // Starts on, unlike the DMX input, so one freshly loaded window shows both a lit and an unlit
    // pill.
    bool dmx_out = true;
    bool show_mode = false;
    bool release = false;
    QString remote_problem;
    // Requests in the form "show mode on by F9": what was asked for, then the route it came by. An
    // entry does not mean that the state has changed.
    QStringList toggles;
    // The getters capture `this` and read the fields when they are called, so a test can change a
    // field at any time and the next refresh picks it up. The two toggle hooks only write down the
    // request, which leaves the test to play the workspace's part and switch the state.
    ServerRuntimeBridge runtime{ServerRuntimeBridge::Hooks{
        .show_mode_getter = [this] { return show_mode; },
        .release_getter = [this] { return release; },
        .dmx_in_getter = [this] { return dmx_in; },
        .dmx_out_getter = [this] { return dmx_out; },
        .on_show_mode_toggled =
            [this](bool on, const QString& source) {
                toggles << (on ? u"show mode on"_qs : u"show mode off"_qs) + u" by "_qs + source;
            },
        .on_release_toggled =
            [this](bool on, const QString& source) {
                toggles << (on ? u"release on"_qs : u"release off"_qs) + u" by "_qs + source;
            },
        .dmx_out_problem_getter = {},
        .dmx_outputs_getter = {},
        .remote_open_getter = {},
        .remote_clients_getter = {},
        .remote_problem_getter = [this] { return remote_problem; },
        .live_plan_getter = {},
        .dmx_control_getter = [this] { return dmx_control; }}};
    DmxControlView dmx_control;
    ServerWorkspaceBridge views;
    AppStateBridge app_state;
    // Has to stay below `runtime` and `views`: members are built in the order they are declared,
    // and this one binds references to both.
    FakeWorkspaceActions actions{runtime, views};
    // Declared after the objects published to it, so it is destroyed before them and its bindings
    // never outlive what they read.
    test::LoadedWindow loaded;
    QQuickWindow* window = nullptr;
};

// The project is clean, so New and Open run at once. Comparing the full list also shows that
// Ctrl+Shift+S does not set off the plain save as well.
TEST_F(ServerWindow, ShortcutsReachTheWorkspaceCommands) {
    keys(Qt::Key_N);
    keys(Qt::Key_O);
    keys(Qt::Key_S);
    keys(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(actions.calls, (QStringList{u"new"_qs, u"open"_qs, u"save"_qs, u"save as"_qs}));

    keys(Qt::Key_Q);
    // The fake only records the request, so the window is still there after Ctrl+Q.
    EXPECT_EQ(actions.calls.last(), u"quit by quit"_qs);
}

// On an unsaved project New and Open ask first; the answer decides, and while the question is up
// the window's keys do not start another command behind it.
TEST_F(ServerWindow, NewAndOpenGoThroughTheUnsavedChangesChoice) {
    actions.dirty = true;
    keys(Qt::Key_N);
    // The command waits inside the question's callbacks, so nothing has been recorded yet.
    EXPECT_TRUE(actions.calls.isEmpty());
    auto shown = shown_dialog(window);
    ASSERT_TRUE(shown.open);
    EXPECT_EQ(shown.title, u"Unsaved Changes"_qs);
    EXPECT_EQ(shown.accept, u"Save"_qs);
    EXPECT_EQ(shown.alternate, u"Discard"_qs);
    keys(Qt::Key_O);  // ignored while asking
    click_answer(window, u"dialogAlternate"_qs);
    EXPECT_EQ(actions.calls, QStringList{u"new"_qs});

    // The fake is still dirty after the discard, so this asks a second time. Accepting adds two
    // entries, "save" and then "open", which brings the list to three.
    keys(Qt::Key_O);
    click_answer(window, u"dialogAccept"_qs);
    EXPECT_EQ(actions.calls, (QStringList{u"new"_qs, u"save"_qs, u"open"_qs}));

    // The menu entry goes through the same question as the key. Escape answers with neither
    // callback, so the count stays at three.
    pick(u"projectMenuButton"_qs, u"menuNew"_qs);
    keys(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(actions.calls.size(), 3) << "cancelled: nothing ran";
    EXPECT_FALSE(shown_dialog(window).open);
}

// Quitting by the key, the menu or the window's close button is the workspace's to decide (it asks
// first while live or unsaved): each reaches it with what asked, and the window never closes or
// ends the program by itself.
TEST_F(ServerWindow, QuittingByKeyMenuAndCloseButtonAsksTheWorkspace) {
    // `Qt.quit()` in QML arrives as this engine signal. The spy is set up before the first attempt
    // so that its count covers both passes of the loop.
    QSignalSpy quit(loaded.app().engine(), &QQmlEngine::quit);
    for (const bool dirty : {false, true}) {
        // Sets the flag the window can see and leaves `actions.dirty` alone: the three routes have
        // to behave the same whether or not the window knows of unsaved work.
        app_state.set_project_dirty(dirty);
        // Starts each pass from an empty list, so both passes are held to the same three entries.
        actions.calls.clear();
        keys(Qt::Key_Q);
        pick(u"projectMenuButton"_qs, u"menuQuit"_qs);
        // `close()` returns false when the window turns the close event down. The request still
        // has to reach the workspace, which is the last entry in the list below.
        EXPECT_FALSE(window->close()) << "the close button is refused";
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(actions.calls,
                  (QStringList{u"quit by quit"_qs, u"quit by quit"_qs, u"quit by window closed"_qs}));
        EXPECT_FALSE(shown_dialog(window).open);
    }
    EXPECT_EQ(quit.count(), 0);
}

// The Edit menu names the step an undo or redo puts back; its entries and keys are off while there
// is none, and the keys reach the workspace otherwise.
TEST_F(ServerWindow, TheEditMenuUndoesAndRedoesTheNamedStep) {
    keys(Qt::Key_Z);
    keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(actions.calls.isEmpty()) << "nothing to undo or redo";
    EXPECT_FALSE(quick::item(window, u"menuUndo"_qs)->isEnabled());

    actions.can_undo = true;
    actions.undo_text = u"Undo Remove 2 fixtures"_qs;
    actions.can_redo = true;
    actions.redo_text = u"Redo Store preset Act 1"_qs;
    // The fields above were written directly, which sends no signal. This one emit makes the menu
    // read both flags and both texts again.
    emit actions.undoStateChanged();
    EXPECT_EQ(quick::item(window, u"menuUndo"_qs)->property("text").toString(), u"Undo Remove 2 fixtures"_qs);
    EXPECT_EQ(quick::item(window, u"menuRedo"_qs)->property("text").toString(),
              u"Redo Store preset Act 1"_qs);
    // The fake leaves `can_undo` and `can_redo` on after a step, so the keys and the menu entries
    // can each be tried in turn: two calls by key, then two by menu.
    keys(Qt::Key_Z);
    keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    pick(u"editMenuButton"_qs, u"menuUndo"_qs);
    pick(u"editMenuButton"_qs, u"menuRedo"_qs);
    EXPECT_EQ(actions.calls, (QStringList{u"undo"_qs, u"redo"_qs, u"undo"_qs, u"redo"_qs}));
}

TEST_F(ServerWindow, MenuEntriesReachTheirCommands) {
    // Pairs of a menu's button and an entry in that menu. The order matters, since the expected
    // calls below are listed in the same order.
    const std::pair<const char*, const char*> entries[] = {
        {"projectMenuButton", "menuSaveAs"},       {"projectMenuButton", "menuExportLogs"},
        {"projectMenuButton", "menuLogFolder"},    {"projectMenuButton", "menuFixtureFolder"},
        {"setupMenuButton", "menuFixtureBuilder"}, {"toolsMenuButton", "menuCalibration"},
        {"toolsMenuButton", "menuMasks"},          {"helpMenuButton", "menuAbout"},
        {"helpMenuButton", "menuUpdates"},         {"helpMenuButton", "menuUpdateCenter"},
    };
    for (const auto& [button, entry] : entries) pick(QString::fromLatin1(button), QString::fromLatin1(entry));
    EXPECT_EQ(actions.calls,
              (QStringList{u"save as"_qs, u"export logs"_qs, u"log folder"_qs, u"fixture folder"_qs,
                           u"fixture builder"_qs, u"calibration"_qs, u"masks"_qs, u"about"_qs,
                           u"check updates"_qs, u"update center"_qs}));
}

// The start setting is a check in the project menu: it shows the workspace's value and each pick
// turns it over.
TEST_F(ServerWindow, TheReopenSettingIsACheckInTheProjectMenu) {
    // The same item is read throughout the test: it can be found before its menu is opened, and
    // its check is read while the menu is shut.
    QQuickItem* entry = quick::item(window, u"menuReopenAtStart"_qs);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_EQ(entry->property("text").toString(), u"Reopen the last show at start"_qs);
    EXPECT_FALSE(entry->property("checked").toBool());
    pick(u"projectMenuButton"_qs, u"menuReopenAtStart"_qs);
    // The pick has to write through the property's setter, which both flips the field and leaves
    // "reopen on" in the calls.
    EXPECT_TRUE(actions.reopen_at_start);
    EXPECT_TRUE(entry->property("checked").toBool());
    pick(u"projectMenuButton"_qs, u"menuReopenAtStart"_qs);
    EXPECT_FALSE(actions.reopen_at_start);
    EXPECT_FALSE(entry->property("checked").toBool());
    // The workspace's own change shows too.
    actions.setReopenLastShowAtStart(true);
    // Read straight after the setter with no settling, because the change signal updates the
    // binding before the emit returns.
    EXPECT_TRUE(entry->property("checked").toBool());
    // Two entries come from the picks and the third from the direct call. A fourth would mean that
    // the window writes the value back when it is told of a change.
    EXPECT_EQ(actions.calls, (QStringList{u"reopen on"_qs, u"reopen off"_qs, u"reopen on"_qs}));
}

TEST_F(ServerWindow, CanvasLayoutEntryFollowsTheMenuState) {
    QQuickItem* entry = quick::item(window, u"menuCanvasLayout"_qs);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isEnabled());
    actions.can_edit_layout = true;
    // Without this signal the entry would stay disabled, and the pick below would not reach the
    // command.
    emit actions.menuStateChanged();
    EXPECT_TRUE(entry->isEnabled());
    pick(u"toolsMenuButton"_qs, u"menuCanvasLayout"_qs);
    EXPECT_EQ(actions.calls, QStringList{u"canvas layout"_qs});
}

TEST_F(ServerWindow, TopBarShowsTheProjectAndTheShowMode) {
    // No name has been set on the bridge yet, so the bar falls back to "Untitled".
    EXPECT_EQ(quick::text(window, u"projectName"_qs), u"Untitled"_qs);
    EXPECT_FALSE(quick::item(window, u"unsavedMark"_qs)->isVisible());
    app_state.set_project_name(u"Hamlet.spw"_qs);
    app_state.set_project_dirty(true);
    app_state.set_show_mode(u"merge"_qs);
    EXPECT_EQ(quick::text(window, u"projectName"_qs), u"Hamlet.spw"_qs);
    EXPECT_TRUE(quick::item(window, u"unsavedMark"_qs)->isVisible());
    EXPECT_TRUE(quick::text(window, u"showModePill"_qs).contains(u"Merge"_qs));
    EXPECT_EQ(quick::item(window, u"showModePill"_qs)->property("tone").toString(), u"warning"_qs);
    // An empty mode is a valid state: the pill stays in the bar and its tone drops to "off".
    app_state.set_show_mode(QString());
    EXPECT_EQ(quick::item(window, u"showModePill"_qs)->property("tone").toString(), u"off"_qs);
}

// Going live asks first and hands the toggle to the workspace only on the answer; the button shows
// what the bridge then says, not the click. The panic release acts only while live.
TEST_F(ServerWindow, StatusBarShowsTheRuntimeAndTheLiveAreaAsksTheWorkspace) {
    EXPECT_EQ(quick::item(window, u"dmxOutPill"_qs)->property("tone").toString(), u"ok"_qs);
    EXPECT_EQ(quick::item(window, u"dmxInPill"_qs)->property("tone").toString(), u"off"_qs);
    dmx_in = true;
    // The window does not watch the fixture's fields. The refresh has the bridge ask its getters
    // again and pass on what changed.
    runtime.refresh();
    EXPECT_EQ(quick::item(window, u"dmxInPill"_qs)->property("tone").toString(), u"ok"_qs);
    // The console on the control input: driving, then gone, told on the same pill.
    QQuickItem* dmx_in_pill = quick::item(window, u"dmxInPill"_qs);
    // The values are a state word, a sentence and a time, the last one empty while the source is
    // driving. `dmx_in` stays true from here on, so the changes on the pill come from this value
    // alone.
    dmx_control = {u"receiving"_qs, u"Receiving Art-Net universe 0 from 10.0.0.2."_qs, QString()};
    runtime.refresh();
    EXPECT_EQ(dmx_in_pill->property("text").toString(), u"DMX in · console"_qs);
    EXPECT_EQ(dmx_in_pill->property("tone").toString(), u"ok"_qs);
    dmx_control = {u"lost"_qs, u"Source lost since 21:04:13: …"_qs, u"21:04:13"_qs};
    runtime.refresh();
    // The pill puts the time into its own text: a loss at 21:04:13 reads "DMX in lost since
    // 21:04:13".
    EXPECT_EQ(dmx_in_pill->property("text").toString(), u"DMX in lost since 21:04:13"_qs);
    EXPECT_EQ(dmx_in_pill->property("tone").toString(), u"danger"_qs);
    EXPECT_TRUE(dmx_in_pill->property("filled").toBool());
    // A default value means no console on the input, and the pill goes back to its plain label.
    dmx_control = {};
    runtime.refresh();
    EXPECT_EQ(dmx_in_pill->property("text").toString(), u"DMX in"_qs);

    QQuickItem* show_button = quick::item(window, u"showModeButton"_qs);
    QQuickItem* panic = quick::item(window, u"panicButton"_qs);
    EXPECT_FALSE(panic->isEnabled()) << "nothing to let go of outside show mode";
    quick::click_item(show_button);
    ShownDialog asked = shown_dialog(window);
    ASSERT_TRUE(asked.open);
    EXPECT_EQ(asked.title, u"Go live?"_qs);
    EXPECT_EQ(asked.accept, u"Go live"_qs);
    EXPECT_TRUE(toggles.isEmpty()) << "one press never goes live";
    // Turning the question down reaches no hook, so the list stays empty for the F9 route that
    // follows.
    click_answer(window, u"dialogReject"_qs);
    EXPECT_TRUE(toggles.isEmpty());
    keys(Qt::Key_F9, Qt::NoModifier);
    ASSERT_TRUE(shown_dialog(window).open) << "F9 asks the same";
    click_answer(window, u"dialogAccept"_qs);
    EXPECT_EQ(toggles, QStringList{u"show mode on by F9"_qs});
    // The hook recorded the request but `show_mode` is still false. A button that lit up on the
    // click or on the answer would fail here.
    EXPECT_FALSE(show_button->property("active").toBool()) << "the workspace has not switched yet";
    // The test now does what the workspace would: it switches the state and has the bridge read
    // it.
    show_mode = true;
    runtime.refresh();
    EXPECT_TRUE(show_button->property("active").toBool());
    EXPECT_TRUE(panic->isEnabled());
    EXPECT_TRUE(quick::item(window, u"liveFrame"_qs)->isVisible());

    quick::click_item(panic);
    EXPECT_EQ(toggles.last(), u"release on by button"_qs) << "the panic release never asks";
    // With the release on, the same command asks for the opposite. The request is worked out from
    // the bridge's state, so F12 gives "release off" where the button gave "release on".
    release = true;
    runtime.refresh();
    keys(Qt::Key_F12, Qt::NoModifier);
    EXPECT_EQ(toggles.last(), u"release off by F12"_qs);

    // Leaving show mode asks too.
    quick::click_item(show_button);
    asked = shown_dialog(window);
    ASSERT_TRUE(asked.open);
    EXPECT_EQ(asked.title, u"Leave show mode?"_qs);
    click_answer(window, u"dialogAccept"_qs);
    // The mode is on, so the same button now asks for off, with the dialog's title and the request
    // turned round to match.
    EXPECT_EQ(toggles.last(), u"show mode off by button"_qs);
}

// A remote server that cannot listen shows why in the status bar, until it listens.
TEST_F(ServerWindow, TheStatusBarShowsARemoteServerThatCannotListen) {
    QQuickItem* chip = quick::item(window, u"remoteProblemChip"_qs);
    ASSERT_NE(chip, nullptr);
    EXPECT_FALSE(chip->isVisible());
    // Any text here is the reason for the failure, and an empty string means there is no problem.
    // The chip's visibility follows from that, and its text puts "Remote not listening" in front
    // of the reason.
    remote_problem = u"Port 43992 is in use by another program"_qs;
    runtime.refresh();
    EXPECT_TRUE(chip->isVisible());
    EXPECT_EQ(chip->property("text").toString(),
              u"Remote not listening \u2014 Port 43992 is in use by another program"_qs);
    EXPECT_EQ(chip->property("tone").toString(), u"danger"_qs);
    remote_problem.clear();
    runtime.refresh();
    EXPECT_FALSE(chip->isVisible());
}

// Holding the button down through its fill is the confirmation: it toggles without a question.
TEST_F(ServerWindow, HoldingTheShowModeButtonGoesLiveWithoutAQuestion) {
    QQuickItem* show_button = quick::item(window, u"showModeButton"_qs);
    // The simulated mouse takes positions in the window, so the button's centre is mapped out of
    // the button's own coordinates.
    const QPoint centre =
        show_button->mapToScene(QPointF(show_button->width() / 2, show_button->height() / 2)).toPoint();
    // A press without its release keeps the button down while the fill runs. A click would let go
    // at once and bring up the question.
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, centre);
    // Read from the button so that the waits follow its own hold time. A third of it has to be too
    // short, and ten times it is the limit for a slow machine; the wait ends as soon as a toggle
    // arrives.
    const int hold_ms = show_button->property("holdMs").toInt();
    QTest::qWait(hold_ms / 3);
    EXPECT_TRUE(toggles.isEmpty()) << "let go early is no hold";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !toggles.isEmpty(); }, hold_ms * 10));
    EXPECT_EQ(toggles, QStringList{u"show mode on by button held"_qs});
    // Letting go after a full hold must not count as a click too: that would open the question or
    // add a second toggle, and the checks below rule out both.
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, centre);
    quick::settle(window);
    EXPECT_FALSE(shown_dialog(window).open);
    EXPECT_EQ(toggles, QStringList{u"show mode on by button held"_qs});
}

// The live commands sit in the Show menu with their keys, and no longer in Help.
TEST_F(ServerWindow, TheShowMenuHoldsTheLiveCommandsWithTheirKeys) {
    QQuickItem* go_live = quick::item(window, u"menuGoLive"_qs);
    QQuickItem* panic = quick::item(window, u"menuPanic"_qs);
    ASSERT_NE(go_live, nullptr);
    ASSERT_NE(panic, nullptr);
    // Looked up as a plain object because a Qt Quick menu is a popup, not an item in the visual
    // tree.
    QObject* show_menu = window->findChild<QObject*>(u"showMenu"_qs);
    ASSERT_NE(show_menu, nullptr);
    EXPECT_EQ(go_live->parent(), panic->parent());
    for (QQuickItem* entry : {go_live, panic}) {
        QObject* menu = entry->property("menu").value<QObject*>();
        EXPECT_EQ(menu, show_menu) << entry->objectName().toStdString();
    }
    EXPECT_EQ(go_live->property("shortcutText").toString(), u"F9"_qs);
    EXPECT_EQ(panic->property("shortcutText").toString(), u"F12"_qs);
    EXPECT_FALSE(panic->isEnabled());
    // The menu entry asks the same question as the button and the key. The source differs, so an
    // accepted answer is recorded as "by menu".
    pick(u"showMenuButton"_qs, u"menuGoLive"_qs);
    EXPECT_EQ(shown_dialog(window).title, u"Go live?"_qs);
    click_answer(window, u"dialogReject"_qs);
    EXPECT_TRUE(toggles.isEmpty());
    pick(u"showMenuButton"_qs, u"menuGoLive"_qs);
    click_answer(window, u"dialogAccept"_qs);
    EXPECT_EQ(toggles, QStringList{u"show mode on by menu"_qs});
}

// F10 opens the first menu with its first entry current; the arrows go from menu to menu; Alt and a
// menu's underlined letter open that menu, whose entries' letters pick them. No menu opens behind a
// question.
TEST_F(ServerWindow, F10AndTheMenuLettersWorkTheMenusFromTheKeyboard) {
    QObject* project = window->findChild<QObject*>(u"projectMenu"_qs);
    QObject* edit = window->findChild<QObject*>(u"editMenu"_qs);
    QObject* tools = window->findChild<QObject*>(u"toolsMenu"_qs);
    QObject* show = window->findChild<QObject*>(u"showMenu"_qs);
    // The four menus are checked together here because `open` uses the pointer it is given without
    // a check.
    ASSERT_TRUE(project && edit && tools && show);
    const auto open = [](QObject* menu) { return menu->property("visible").toBool(); };

    keys(Qt::Key_F10, Qt::NoModifier);
    EXPECT_TRUE(open(project));
    // An arrow moves the open state along: the old menu has to close as the next one opens, so
    // there are never two open at once.
    keys(Qt::Key_Right, Qt::NoModifier);
    EXPECT_FALSE(open(project));
    EXPECT_TRUE(open(edit));
    keys(Qt::Key_Left, Qt::NoModifier);
    EXPECT_TRUE(open(project));
    keys(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(actions.calls, QStringList{u"new"_qs}) << "the first entry was current";
    EXPECT_FALSE(open(project));

    keys(Qt::Key_T, Qt::AltModifier);
    EXPECT_TRUE(open(tools));
    // Inside an open menu the letter is pressed without Alt. It picks the entry and closes the
    // menu in one step.
    keys(Qt::Key_M, Qt::NoModifier);
    EXPECT_FALSE(open(tools));
    keys(Qt::Key_P, Qt::AltModifier);
    keys(Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(actions.calls, (QStringList{u"new"_qs, u"masks"_qs, u"save as"_qs}));

    // The letters are shown: the menu's underlined in the bar, the entry's in its menu.
    auto label = [this](const QString& name) {
        // The button's visible label is its content item. The letter's underline is markup in that
        // label's text, so the test reads it there.
        return quick::item(window, name)->property("contentItem").value<QQuickItem*>();
    };
    EXPECT_EQ(label(u"showMenuButton"_qs)->property("text").toString(), u"Sh<u>o</u>w"_qs);

    keys(Qt::Key_O, Qt::AltModifier);
    EXPECT_TRUE(open(show));
    keys(Qt::Key_G, Qt::NoModifier);
    EXPECT_FALSE(open(show));
    ASSERT_EQ(shown_dialog(window).title, u"Go live?"_qs);
    // Alt+P and F10 each opened the project menu earlier in this test, so checking that one menu
    // covers both keys.
    keys(Qt::Key_P, Qt::AltModifier);
    keys(Qt::Key_F10, Qt::NoModifier);
    EXPECT_FALSE(open(project)) << "no menu behind the question";
    click_answer(window, u"dialogReject"_qs);
    EXPECT_TRUE(toggles.isEmpty());

    // Help > Keyboard Shortcuts lists the keys.
    pick(u"helpMenuButton"_qs, u"menuKeys"_qs);
    const ShownDialog help = shown_dialog(window);
    ASSERT_TRUE(help.open);
    for (const char* key : {"F10", "Alt + the underlined letter", "Ctrl+1", "Alt+1"})
        EXPECT_TRUE(help.body.contains(QLatin1String(key))) << key;
    // Closes the help again; it is shown in the same dialog as the questions.
    click_answer(window, u"dialogAccept"_qs);
}

TEST_F(ServerWindow, HomeAndSetupSwitchGoesThroughTheViewBridge) {
    QObject* stack = window->findChild<QObject*>(u"viewStack"_qs);
    ASSERT_NE(stack, nullptr);
    // The stack shows home at index 0 and setup at index 1, and both have to agree with the view
    // name the bridge holds.
    EXPECT_EQ(stack->property("currentIndex").toInt(), 0);
    quick::click_item(quick::item(window, u"setupTab"_qs));
    EXPECT_EQ(views.currentView(), u"setup"_qs);
    EXPECT_EQ(stack->property("currentIndex").toInt(), 1);

    quick::click_item(quick::list_row(window, u"setupPageList"_qs, 1));
    EXPECT_EQ(views.currentSetupPage(), u"patch"_qs);
    // Lets the page loader take up the new page before its source is read. Only the end of the
    // source is compared, so the test does not depend on where the QML files are.
    quick::settle(window);
    EXPECT_TRUE(quick::item(window, u"setupPageLoader"_qs)
                    ->property("source")
                    .toString()
                    .endsWith(u"PatchPage.qml"_qs));

    // Leaving the setup view lets the workspace save the pages or stop on their conflicts.
    quick::click_item(quick::item(window, u"homeTab"_qs));
    // The tab asks to close the settings and does not call "go home" itself. The view changes
    // below because the fake agrees to the request; a workspace that refuses could keep the setup
    // view open.
    EXPECT_EQ(actions.calls, QStringList{u"close settings"_qs});
    EXPECT_EQ(views.currentView(), u"home"_qs);
    EXPECT_EQ(stack->property("currentIndex").toInt(), 0);
}

// Every control of the window's frame takes the focus with Tab, and a menu works without the pointer.
TEST_F(ServerWindow, TabReachesTheFrameAndTheMenusWorkFromTheKeyboard) {
    const QSet<QString> controls{u"projectMenuButton"_qs, u"setupMenuButton"_qs, u"toolsMenuButton"_qs,
                                 u"helpMenuButton"_qs,    u"homeTab"_qs,         u"setupTab"_qs,
                                 u"showModeButton"_qs,    u"panicButton"_qs};
    show_mode = true;  // the panic release takes the focus only while it can act
    runtime.refresh();
    QSet<QString> reached;
    // Collects the focused names until all are found, with 60 Tabs as the limit so that a control
    // out of reach fails the test instead of looping forever. The order is not checked, and names
    // met again as the focus goes round do no harm in a set.
    for (int i = 0; i < 60 && reached != controls; ++i) {
        keys(Qt::Key_Tab, Qt::NoModifier);
        // The window may have no focused item after a Tab, so the pointer is checked before its
        // name is read.
        if (QQuickItem* focused = window->activeFocusItem();
            focused && controls.contains(focused->objectName()))
            reached.insert(focused->objectName());
    }
    EXPECT_EQ(reached, controls);

    quick::item(window, u"projectMenuButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
    keys(Qt::Key_Space, Qt::NoModifier);
    QObject* menu = window->findChild<QObject*>(u"projectMenu"_qs);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->property("visible").toBool());
    // Opened from its button, the menu needs one Down to make New current. After F10 in the test
    // above, Return picks New without it.
    keys(Qt::Key_Down, Qt::NoModifier);
    keys(Qt::Key_Return, Qt::NoModifier);
    EXPECT_EQ(actions.calls, QStringList{u"new"_qs});
    EXPECT_FALSE(menu->property("visible").toBool());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell

#include "server_window_test.moc"
