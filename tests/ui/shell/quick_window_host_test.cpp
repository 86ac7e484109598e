// The window host base on pages of its own: the load errors, what the page is given, the order of
// the close signals with closeDirect, the parent window choice and the dialog controller's targets.
#include "ui/qml_shell/pages/quick_window_host.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "support/log_capture.h"
#include "support/qml_warnings.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "ui/qml_shell/pages/dialog_controller.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

// A window that keeps what the engine gave it, and closes when the window system asks.
constexpr const char* WINDOW_PAGE = R"(import QtQuick
import QtQuick.Window
Window {
    property var host: quickDialogHost
    property var controller: dialogController
    property var typography: uiTypography
    width: 200; height: 100; visible: false
}
)";

// Records its hooks into the same list as the signals, each with closeDirect as it was then.
class RecordingHost : public QmlQuickWindowHost {
public:
    // The base gets no parent object, the optional getter and the folder to load pages from. The
    // signals are connected here, before a window exists, so events during loading are recorded as
    // well.
    RecordingHost(const QString& pages, ParentWindowGetter getter = {})
        : QmlQuickWindowHost(nullptr, std::move(getter), pages) {
        connect(this, &QmlQuickWindowHost::visibleChanged, this, [this] { note("visible"); });
        connect(this, &QmlQuickWindowHost::accepted, this, [this] { note("accepted"); });
        connect(this, &QmlQuickWindowHost::rejected, this, [this] { note("rejected"); });
        connect(this, &QmlQuickWindowHost::finished, this,
                [this](int result) { note("finished " + std::to_string(result)); });
        connect(this, &QmlQuickWindowHost::_closeDirectChanged, this, [this] { note("closeDirectChanged"); });
    }
    // The suffix " *" means that closeDirect was on at that moment: "visible *" is a hide during a
    // direct close, plain "visible" one without it.
    void note(const std::string& what) { events.push_back(what + (closeDirect() ? " *" : "")); }
    void prepare_direct_close() override { note("prepare"); }
    // Notes the question before answering it, so a refusal leaves a trace too. The same flag
    // decides accept and reject.
    bool _can_accept() override {
        note("can_accept");
        return allow;
    }
    bool _can_reject() override {
        note("can_reject");
        return allow;
    }
    void _before_close() override { note("before_close"); }

    std::vector<std::string> events;
    bool allow = true;
};

class QuickWindowHostTest : public ::testing::Test {
protected:
    // Gives each test a default Page.qml. A test may write the name again before loading, since
    // write() truncates the file.
    void SetUp() override { write(u"Page.qml"_qs, WINDOW_PAGE); }
    void write(const QString& name, const QByteArray& text) {
        QFile file(QDir(pages.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    // The guard is attached before the page is loaded, so warnings raised while the page is being
    // created count as well.
    std::unique_ptr<RecordingHost> loaded(ParentWindowGetter getter = {}) {
        auto host = std::make_unique<RecordingHost>(pages.path(), std::move(getter));
        guard.watch(*host->engine());
        host->load_window(u"Page.qml"_qs);
        return host;
    }
    // Waits until the window is really exposed, then drops the events of showing, so that later
    // comparisons start from an empty list.
    static void shown(RecordingHost& host) {
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window()));
        host.events.clear();
    }

    test::TempHome home;
    // Starts with no engine; loaded() adds one per host. Hosts are locals of the test body and are
    // destroyed before this member, so warnings from their teardown are still seen.
    test::QmlWarningGuard guard;
    QTemporaryDir pages;
};

TEST_F(QuickWindowHostTest, LoadErrorsNameTheFileAndLeaveNoWindow) {
    write(u"Item.qml"_qs, "import QtQuick\nItem {}\n");
    write(u"Broken.qml"_qs, "import QtQuick\nWindow {\n");
    // Three different ways to fail: no such file, a syntax error, and valid QML whose root is an
    // Item instead of a window.
    const std::pair<QString, std::string> cases[] = {
        {u"Missing.qml"_qs, "Failed to load Missing.qml"},
        {u"Broken.qml"_qs, "Failed to load Broken.qml"},
        {u"Item.qml"_qs, "Item.qml root is not a QQuickWindow"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file.toStdString());
        RecordingHost host(pages.path());
        try {
            host.load_window(file);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& error) {
            // The right side is a std::string, so this compares the text and not the pointers.
            EXPECT_EQ(error.what(), message);
        }
        EXPECT_EQ(host.window(), nullptr);
        EXPECT_FALSE(host.isVisible());
        host.show();  // nothing to show, nothing happens
        host.accept();
        // Without a window accept() may still ask the hook, but it must not go further: no
        // before_close, no accepted and no finished.
        EXPECT_TRUE(host.events.empty() || host.events == std::vector<std::string>{"can_accept"});
        // A failed load may be tried again.
        host.load_window(u"Page.qml"_qs);
        EXPECT_NE(host.window(), nullptr);
    }
    guard.take();  // the engine's own reports of the broken and missing files

    auto host = loaded();
    QObject* window = host->window();
    try {
        // The second load has to throw before it touches anything. The checks below show that the
        // first window is kept and that the extra name never reached the context.
        host->load_window(u"Page.qml"_qs, {{u"extra"_qs, QVariant(1)}});
        ADD_FAILURE() << "loaded twice";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Quick window already loaded");
    }
    EXPECT_EQ(host->window(), window);
    EXPECT_FALSE(host->engine()->rootContext()->contextProperty(u"extra"_qs).isValid());
}

TEST_F(QuickWindowHostTest, ThePageGetsTheHostsObjectsAndACallersNameWins) {
    auto host = loaded();
    QQuickWindow* window = host->window();
    EXPECT_EQ(window->property("host").value<QObject*>(), host.get());
    EXPECT_EQ(window->property("controller").value<QObject*>(), host->dialog_controller());
    EXPECT_EQ(window->property("typography").value<QObject*>(), registry::typography_bridge());

    // Declared before the host that publishes it, so it outlives the page that refers to it.
    QObject other;
    RecordingHost replaced(pages.path());
    // The map uses a name that the host publishes itself, and the caller's object has to win.
    replaced.load_window(u"Page.qml"_qs, {{u"quickDialogHost"_qs, QVariant::fromValue(&other)}});
    EXPECT_EQ(replaced.window()->property("host").value<QObject*>(), &other);
}

TEST_F(QuickWindowHostTest, EachCloseReportsItsOutcomeOnceTheWindowHides) {
    // Pairs a way of closing with the complete list of events expected from it, in order.
    struct Case {
        const char* name;
        std::function<void(RecordingHost&)> close;
        std::vector<std::string> events;
    };
    // For accept the order is: ask the hook, before_close, turn closeDirect on, hide, turn it off,
    // then accepted and finished with 1. The outcome comes after the flag is reset, so handlers
    // see a host that is ready for use again. Reject follows the same path and ends with 0; going
    // through the controller puts prepare in front.
    const Case cases[] = {
        {"accept",
         [](RecordingHost& h) { h.accept(); },
         {"can_accept", "before_close", "closeDirectChanged *", "visible *", "closeDirectChanged", "accepted",
          "finished 1"}},
        {"reject",
         [](RecordingHost& h) { h.reject(); },
         {"can_reject", "before_close", "closeDirectChanged *", "visible *", "closeDirectChanged", "rejected",
          "finished 0"}},
        {"controller accept",
         [](RecordingHost& h) { h.dialog_controller()->acceptDialog(); },
         {"prepare", "can_accept", "before_close", "closeDirectChanged *", "visible *", "closeDirectChanged",
          "accepted", "finished 1"}},
        // The window system's close passes no hook: a bare page has nothing to route it.
        {"title bar", [](RecordingHost& h) { h.window()->close(); }, {"visible", "rejected", "finished 0"}},
    };
    // Each case gets a new host, so neither a result nor a flag carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto host = loaded();
        shown(*host);
        c.close(*host);
        EXPECT_FALSE(host->isVisible());
        // The whole list is compared, so a repeated or additional signal fails as surely as a
        // missing one.
        EXPECT_EQ(host->events, c.events);
    }

    auto host = loaded();
    shown(*host);
    // With the hook refusing, nothing follows the question: before_close does not run, closeDirect
    // stays off and the window stays open.
    host->allow = false;
    host->accept();
    EXPECT_TRUE(host->isVisible());
    EXPECT_FALSE(host->closeDirect());
    EXPECT_EQ(host->events, std::vector<std::string>{"can_accept"});
}

// A page that refuses the first close keeps the result pending: the next accept or reject replaces
// it, and the hide that finally comes reports the last one.
TEST_F(QuickWindowHostTest, TheLastWordBeforeTheWindowHidesDecides) {
    write(u"Page.qml"_qs, R"(import QtQuick
import QtQuick.Window
Window {
    property int refusals: 1
    width: 200; height: 100; visible: false
    onClosing: close => { if (refusals > 0) { refusals--; close.accepted = false } }
}
)");
    // Loaded after the rewrite above, so this host gets the page that refuses once: the first
    // close lowers refusals from 1 to 0 and is turned down, the second goes through.
    auto host = loaded();
    shown(*host);
    host->accept();
    EXPECT_TRUE(host->isVisible());
    // The flag is reset only once the window hides. As that close was refused, it stays on while
    // the result waits.
    EXPECT_TRUE(host->closeDirect());
    host->reject();
    EXPECT_FALSE(host->isVisible());
    // The second round shows "can_reject *" because the flag was still on, and for the same reason
    // there is no second change to on. The accept that was replaced leaves neither accepted nor
    // finished 1.
    EXPECT_EQ(host->events, (std::vector<std::string>{"can_accept", "before_close", "closeDirectChanged *",
                                                      "can_reject *", "before_close *", "visible *",
                                                      "closeDirectChanged", "rejected", "finished 0"}));
}

TEST_F(QuickWindowHostTest, AFinishedHandlerMayShowTheWindowAgain) {
    auto host = loaded();
    shown(*host);
    bool reopened = false;
    // Runs inside the close itself, so calling show() here tests that the host has finished its
    // own bookkeeping before it reports.
    QObject::connect(host.get(), &QmlQuickWindowHost::finished, host.get(), [&](int) {
        EXPECT_FALSE(host->closeDirect());
        // finished comes again after the reject below. Without this return the window would reopen
        // once more and could not be found hidden.
        if (reopened) return;
        reopened = true;
        host->show();
    });
    host->accept();
    // No waiting is needed here: after accept() the window shown by the handler is already visible
    // when the call returns.
    EXPECT_TRUE(host->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    host->events.clear();
    host->reject();
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(host->events.back(), "finished 0");
}

// After a title-bar close the window comes back once that close is over, and closes again normally.
TEST_F(QuickWindowHostTest, AFinishedHandlerMayShowTheWindowAgainAfterATitleBarClose) {
    auto host = loaded();
    shown(*host);
    int reopened = 0;
    QObject::connect(host.get(), &QmlQuickWindowHost::finished, host.get(), [&](int) {
        // Only the first finished reopens the window; the one from the later reject leaves it
        // closed.
        if (reopened++ == 0) host->show();
    });
    host->window()->close();
    // The handler has already called show(), yet the window is still hidden when close() returns.
    // It reappears only once events are processed, hence the wait below.
    EXPECT_FALSE(host->isVisible());
    EXPECT_TRUE(spotwright::test::wait_for([&] { return host->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    host->events.clear();
    host->reject();
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(host->events.back(), "finished 0");
}

TEST_F(QuickWindowHostTest, TheParentIsTheExplicitWindowElseTheGettersElseTheFocusWindow) {
    // All windows that serve as parents early on are declared before the host, so they outlive the
    // window that refers to them.
    QWindow explicit_parent;
    QWindow from_getter;
    int asked = 0;
    QWindow* answer = &from_getter;
    // The getter captures by reference, so changing answer later changes what the host is told,
    // and asked counts the calls.
    auto host = loaded([&] {
        ++asked;
        return answer;
    });
    host->set_parent_window(&explicit_parent);
    host->show();
    EXPECT_EQ(host->window()->transientParent(), &explicit_parent);
    // An explicit parent settles the choice, so the getter is not consulted at all.
    EXPECT_EQ(asked, 0);

    host->window()->hide();
    // Null takes the explicit parent away, and the choice falls to the getter, which is asked once
    // for this show.
    host->set_parent_window(nullptr);
    host->show();
    EXPECT_EQ(host->window()->transientParent(), &from_getter);
    EXPECT_EQ(asked, 1);

    host->window()->hide();
    // The parent left from the previous show is removed by hand, so the check below can only pass
    // if the host makes a new choice.
    host->window()->setTransientParent(nullptr);
    // A getter that answers null counts as having no answer, and the window with the focus is next
    // in line.
    answer = nullptr;
    QWindow focus;
    focus.show();
    focus.requestActivate();
    // Activation is up to the window system and takes effect later, so the test waits before
    // relying on it.
    spotwright::test::wait_for([&] { return QGuiApplication::focusWindow() == &focus; });
    EXPECT_EQ(QGuiApplication::focusWindow(), &focus);
    host->show();
    EXPECT_EQ(host->window()->transientParent(), &focus);

    host->window()->hide();
    host->window()->setTransientParent(nullptr);
    focus.hide();
    EXPECT_TRUE(spotwright::test::wait_for([&] { return QGuiApplication::focusWindow() != &focus; }));
    host->show();
    EXPECT_TRUE(host->isVisible());
    // Only the hidden window is ruled out as parent; what else holds the focus now depends on the
    // platform.
    EXPECT_NE(host->window()->transientParent(), &focus);
}

TEST_F(QuickWindowHostTest, AThrowingGetterIsLoggedOncePerShowAndTheWindowStillShows) {
    test::LogCapture logs;
    auto host = loaded([]() -> QWindow* { throw std::runtime_error("no main window"); });
    host->show();
    // The window is already visible here, but the getter is asked again, so both the message and
    // the exception's text appear twice.
    host->show();
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(logs.count("DEBUG ui.qml_shell.pages.quick_window_host: parent_window_getter failed"), 2);
    EXPECT_EQ(logs.count("no main window"), 2);
}

TEST(DialogController, RunsTheGuardThenTheCloseItIsOffered) {
    std::vector<std::string> calls;
    // Builds a target that records its name. The list is captured by reference and must outlive
    // the controllers; the name is copied into each target.
    auto target = [&](const char* name) { return [&calls, name] { calls.emplace_back(name); }; };
    struct Case {
        DialogTargets targets;
        std::vector<std::string> accept;
        std::vector<std::string> reject;
    };
    // The targets stand in the order prepare, accept, reject, close. Close is the fallback: when
    // it is the only one set, both buttons run it. In the third case accept has neither its own
    // target nor a fallback, so only prepare runs. With no targets at all both calls do nothing.
    const Case cases[] = {
        {{target("prepare"), target("accept"), target("reject"), target("close")},
         {"prepare", "accept"},
         {"prepare", "reject"}},
        {{{}, {}, {}, target("close")}, {"close"}, {"close"}},
        {{target("prepare"), {}, target("reject"), {}}, {"prepare"}, {"prepare", "reject"}},
        {{}, {}, {}},
    };
    for (const Case& c : cases) {
        // A new controller per case, with the list cleared before each call, so accept and reject
        // are judged separately.
        DialogController controller(c.targets);
        calls.clear();
        controller.acceptDialog();
        EXPECT_EQ(calls, c.accept);
        calls.clear();
        controller.rejectDialog();
        EXPECT_EQ(calls, c.reject);
    }
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
