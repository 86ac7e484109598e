// The program's window hosts on their real pages and bridges (About, update centre, intensity
// masks, position and beam calibration) and the settings shell host's page bridges.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "core/update/update_manager.h"
#include "support/log_capture.h"
#include "support/overlay_calls.h"
#include "support/qml_warnings.h"
#include "support/scripted_midi_backend.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "tracking/canvas/model.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"
#include "ui/qml_shell/bridge/canvas/intensity_masks_bridge.h"
#include "ui/qml_shell/pages/about_host.h"
#include "ui/qml_shell/pages/beam_calibration_host.h"
#include "ui/qml_shell/pages/calibration_host.h"
#include "ui/qml_shell/pages/dialog_controller.h"
#include "ui/qml_shell/pages/intensity_masks_host.h"
#include "ui/qml_shell/pages/shell_host.h"
#include "ui/qml_shell/pages/update_center_host.h"
#include "workspace/external_mappings_links.h"

namespace spotwright::ui::qml_shell {
namespace {

// Where QDesktopServices sends https links while a test holds it.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its slot name, so "open" must stay a slot taking one QUrl. The
    // registration is process-wide and lasts until the destructor takes it back.
    UrlCatcher() { QDesktopServices::setUrlHandler(u"https"_qs, this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(u"https"_qs); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

// The outcome signals of a window host, in order.
std::shared_ptr<QStringList> record_outcome(QmlQuickWindowHost& host) {
    // Each lambda holds its own share of the list, so a signal that comes after the caller has
    // dropped its pointer still writes to a living list.
    auto events = std::make_shared<QStringList>();
    QObject::connect(&host, &QmlQuickWindowHost::accepted, &host,
                     [events] { events->push_back(u"accepted"_qs); });
    QObject::connect(&host, &QmlQuickWindowHost::rejected, &host,
                     [events] { events->push_back(u"rejected"_qs); });
    QObject::connect(&host, &QmlQuickWindowHost::finished, &host,
                     [events](int result) { events->push_back(u"finished %1"_qs.arg(result)); });
    return events;
}

// A failed ASSERT leaves only this helper, not the test that called it; the caller goes on with a
// window that was not exposed.
void show_and_wait(QmlQuickWindowHost& host) {
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window()));
}

// The hosts live in the test bodies or in derived fixtures, so they are destroyed before these two
// members, and the guard outlives the engines it watches.
class WindowHosts : public ::testing::Test {
protected:
    test::TempHome home;
    test::QmlWarningGuard guard;
};

TEST_F(WindowHosts, AboutShowsTheProgramAndItsButtonsOpenTheManualAndClose) {
    QmlAboutHost host;
    guard.watch(*host.engine());
    EXPECT_EQ(host.versionText(), u"Version 1.0.0"_qs);
    EXPECT_TRUE(host.logoSource().startsWith(u"file://"_qs));
    EXPECT_TRUE(host.logoSource().endsWith(u"assets/spotwright_square.png"_qs));
    EXPECT_EQ(host.window()->property("host").value<QObject*>(), &host);

    UrlCatcher catcher;
    host.openManual();
    // Comparing whole lists also checks the count: one call opens one address, not two.
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QString::fromLatin1(DOCS_URL))});

    const auto events = record_outcome(host);
    host.show_about();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window()));
    host.closeWindow();
    EXPECT_FALSE(host.isVisible());
    // A plain close counts as a rejection: rejected comes first, then finished with result 0. An
    // accepted close ends with 1 instead.
    EXPECT_EQ(*events, (QStringList{u"rejected"_qs, u"finished 0"_qs}));
    // Closing doesn't use the host up; the same host can show its window again.
    host.show_about();
    EXPECT_TRUE(host.isVisible());
}

TEST_F(WindowHosts, TheUpdateCentreTitlesItsWindowAndOnlyPublishesTheChecker) {
    core::release_config::ReleaseConfig config;
    core::UpdateManager manager(config, u"server"_qs);
    QmlUpdateCenterHost host(&manager);
    guard.watch(*host.engine());
    EXPECT_EQ(host.windowTitle(), u"Check for Updates"_qs);
    EXPECT_EQ(host.window()->title(), u"Check for Updates"_qs);
    QQmlContext* context = host.engine()->rootContext();
    // The page finds the host under two context names, its own and the general one for dialogs,
    // and both must lead to the same object.
    EXPECT_EQ(context->contextProperty(u"updateCenterHost"_qs).value<QObject*>(), &host);
    EXPECT_EQ(context->contextProperty(u"quickDialogHost"_qs).value<QObject*>(), &host);
    EXPECT_EQ(context->contextProperty(u"updateManager"_qs).value<QObject*>(), &manager);

    const auto events = record_outcome(host);
    host.show_center();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.window()));
    host.closeWindow();
    EXPECT_EQ(*events, (QStringList{u"rejected"_qs, u"finished 0"_qs}));
}

// The workspace's checker goes before the host: the page reads no property of the missing checker.
TEST_F(WindowHosts, AnUpdateCheckerThatGoesFirstTakesTheWindowWithIt) {
    core::release_config::ReleaseConfig config;
    // Held by pointer so that the test can destroy it before the host; a plain local declared
    // ahead of the host would go after it.
    auto manager = std::make_unique<core::UpdateManager>(config, u"server"_qs);
    QmlUpdateCenterHost host(manager.get());
    guard.watch(*host.engine());
    show_and_wait(host);
    // The checker dies while the window is still shown, so the close that follows runs on a host
    // whose checker is gone.
    manager.reset();
    host.closeWindow();
    EXPECT_FALSE(host.isVisible());
}

// Every window of a host hands the window system's close to it: the outcome is reported as for
// the page's own Close.
TEST_F(WindowHosts, ATitleBarCloseReachesTheHost) {
    core::release_config::ReleaseConfig config;
    core::UpdateManager manager(config, u"server"_qs);
    QmlAboutHost about;
    QmlUpdateCenterHost update(&manager);
    // The casts are needed because a braced list in a range-for must have one element type, and
    // the two hosts are of different classes.
    for (QmlQuickWindowHost* host :
         {static_cast<QmlQuickWindowHost*>(&about), static_cast<QmlQuickWindowHost*>(&update)}) {
        guard.watch(*host->engine());
        const auto events = record_outcome(*host);
        show_and_wait(*host);
        host->window()->close();
        EXPECT_TRUE(spotwright::test::wait_for([&] { return !host->isVisible(); }));
        EXPECT_EQ(*events, (QStringList{u"rejected"_qs, u"finished 0"_qs}));
    }
}

// Follows the switching of mask editing on the canvas. The overlay runtime and the host's outcome
// signals write to one list, so a test can compare the order between them, which two separate
// lists would not show.
class MasksHost : public WindowHosts {
protected:
    void SetUp() override {
        // Set before the host is built, so that a switch made while the host is built or shown is
        // already recorded.
        canvas.set_overlay_runtime(&runtime);
        host = std::make_unique<QmlIntensityMasksHost>(
            std::vector<core::IntensityMask>{{.name = "Stage left"}}, &canvas);
        guard.watch(*host->engine());
        // The edit switches and the outcome in one list.
        QObject::connect(host.get(), &QmlQuickWindowHost::accepted, host.get(),
                         [this] { edits << u"accepted"_qs; });
        QObject::connect(host.get(), &QmlQuickWindowHost::rejected, host.get(),
                         [this] { edits << u"rejected"_qs; });
        show_and_wait(*host);
        // Opening switches mask editing on exactly once. The list is emptied after that, so the
        // tests start with what closing adds.
        ASSERT_EQ(edits, QStringList{u"on"_qs});
        edits.clear();
    }

    tracking::canvas::HomeCanvasModel canvas;
    QStringList edits;
    test::OverlayCalls runtime{[this](const QString& kind, const QVariantList& args) {
        // Other overlay calls are ignored. A call without arguments would count as "off", since
        // value(0) past the end gives an invalid variant, which is false.
        if (kind == u"set_mask_edit"_qs) edits.push_back(args.value(0).toBool() ? u"on"_qs : u"off"_qs);
    }};
    // Declared last and so destroyed first: the list and the canvas are still there while the host
    // goes down.
    std::unique_ptr<QmlIntensityMasksHost> host;
};

TEST_F(MasksHost, EveryCloseTakesTheCanvasOutOfMaskEditingBeforeTheOutcome) {
    host->bridge()->accept();
    // Accepting switches editing off twice, the closes below only once. What matters to the canvas
    // is that no "off" comes after the outcome, since whoever hears the outcome may take the
    // canvas as out of editing.
    EXPECT_EQ(edits, (QStringList{u"off"_qs, u"off"_qs, u"accepted"_qs}));
    EXPECT_EQ(host->result_masks().size(), 1u);

    const std::pair<const char*, std::function<void()>> closes[] = {
        {"controller", [this] { host->dialog_controller()->rejectDialog(); }},
        {"title bar", [this] { host->window()->close(); }},
    };
    for (const auto& [name, close] : closes) {
        SCOPED_TRACE(name);
        // Each round opens the window again with an empty mask list, as the close before left it
        // hidden.
        host->set_masks({});
        show_and_wait(*host);
        // Emptied after the window is shown, so that what opening records is not mixed with what
        // the close records.
        edits.clear();
        close();
        EXPECT_TRUE(spotwright::test::wait_for([&] { return !host->isVisible(); }));
        EXPECT_EQ(edits, (QStringList{u"off"_qs, u"rejected"_qs}));
    }
}

TEST_F(MasksHost, WithoutAnOverlayNothingIsSwitched) {
    // Reloading with a null canvas detaches the host from the overlay. Anything this step itself
    // switches is cleared away, and the reject that follows must then record its outcome and no
    // "off".
    host->reload({}, nullptr);
    edits.clear();
    host->reject();
    EXPECT_EQ(edits, QStringList{u"rejected"_qs});
    EXPECT_EQ(host->overlay(), nullptr);
}

// The callback given to the host stands for the canvas that takes mesh points back. It stores the
// points before it throws, so a test can check what was handed over even when the restore fails.
class CalibrationHost : public WindowHosts {
protected:
    void SetUp() override {
        host = std::make_unique<QmlCalibrationHost>([this](const QList<QPointF>& points) {
            restored.push_back(points);
            if (restore_throws) throw std::runtime_error("canvas gone");
        });
        guard.watch(*host->engine());
    }
    std::unique_ptr<QmlCalibrationHost> host;
    std::vector<QList<QPointF>> restored;
    bool restore_throws = false;
};

TEST_F(CalibrationHost, RelaysTheNineSignalsOfItsBridge) {
    QStringList heard;
    // The order of this list gives the numbers used below: index 6 is restore_fixture_values, 7 is
    // calibrated_points_changed and 8 is selected_point_changed. A name put in ahead of them
    // shifts all three.
    const char* names[] = {"mesh_edit_started",      "mesh_edit_stopped",         "mesh_cleared",
                           "calibration_started",    "calibration_stopped",       "calibration_data_changed",
                           "restore_fixture_values", "calibrated_points_changed", "selected_point_changed"};
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const char* name : names) {
        // Builds by hand the string that the SIGNAL macro makes, a leading "2" and then the
        // signature, so "selected_point_changed" becomes "2selected_point_changed(int)". The
        // argument types must match the declaration, or the spy connects to nothing and stays at
        // zero.
        const QByteArray signal = QByteArray("2") + name +
                                  (QByteArray(name) == "restore_fixture_values"      ? "(int,int)"
                                   : QByteArray(name) == "calibrated_points_changed" ? "(QVariant)"
                                   : QByteArray(name) == "selected_point_changed"    ? "(int)"
                                                                                     : "()");
        spies.push_back(std::make_unique<QSignalSpy>(host.get(), signal.constData()));
    }
    CalibrationPanelBridge* b = host->bridge();
    emit b->mesh_edit_started();
    emit b->mesh_edit_stopped();
    emit b->mesh_cleared();
    emit b->calibration_started();
    emit b->calibration_stopped();
    emit b->calibration_data_changed();
    emit b->restore_fixture_values(30000, 12000);
    emit b->calibrated_points_changed(QVariant::fromValue(QList<int>{1, 2}));
    emit b->selected_point_changed(-1);
    // Exactly one each: a missing relay gives 0, a signal connected twice gives 2.
    for (std::size_t i = 0; i < spies.size(); ++i) EXPECT_EQ(spies[i]->count(), 1) << names[i];
    EXPECT_EQ(spies[6]->at(0), (QVariantList{30000, 12000}));
    EXPECT_EQ(spies[7]->at(0).at(0).value<QList<int>>(), (QList<int>{1, 2}));
    EXPECT_EQ(spies[8]->at(0).at(0).toInt(), -1);
}

// A guard returns whether it has asked. While the window is hidden it returns false, asks nothing
// and runs no callback, so the caller must carry on by itself; once shown, it returns true and the
// callback waits for the answer.
TEST_F(CalibrationHost, TheSwitchGuardsAskOnlyInTheShownWindow) {
    QSignalSpy asked(host->bridge(), &CalibrationPanelBridge::confirmRequested);
    int answers = 0;
    EXPECT_FALSE(host->request_mesh_switch_guard(
        u"z"_qs, [&] { ++answers; }, [&] { ++answers; }));
    EXPECT_FALSE(host->request_calibration_switch_guard(u"z"_qs, [&] { ++answers; }));
    EXPECT_EQ(asked.count(), 0);

    show_and_wait(*host);
    EXPECT_TRUE(host->request_mesh_switch_guard(u"z"_qs, [&] { ++answers; }));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0].at(0).toString(), u"Abort Mesh Edit"_qs);
    EXPECT_EQ(asked[0].at(2).toString(), u"Discard edits"_qs);
    EXPECT_EQ(asked[0].at(3).toString(), u"warning"_qs);

    const std::pair<std::pair<QString, QString>, QString> labels[] = {
        {{QString(), QString()}, u"current fixture"_qs},
        {{u"fx7"_qs, QString()}, u"fx7"_qs},
        {{u"fx8"_qs, u"Spot SL"_qs}, u"Spot SL"_qs},
    };
    for (const auto& [fixture, label] : labels) {
        // The first case runs before any fixture has been set and so gets the general words. After
        // that the id stands in for a missing name, and a name wins over the id: "fx8" with "Spot
        // SL" is shown as 'Spot SL'. The order of the cases matters, as the host keeps the
        // fixture.
        if (!fixture.first.isEmpty()) host->set_current_fixture(fixture.first, fixture.second);
        asked.clear();
        EXPECT_TRUE(host->request_calibration_switch_guard(u"z"_qs, [&] { ++answers; }));
        ASSERT_EQ(asked.count(), 1);
        EXPECT_EQ(asked[0].at(0).toString(), u"Abort Calibration"_qs);
        EXPECT_EQ(asked[0].at(1).toString(), u"Calibration is still active for '"_qs + label +
                                                 u"'.\n\nDo you want to abort this calibration?"_qs);
        EXPECT_EQ(asked[0].at(2).toString(), u"Abort calibration"_qs);
    }
    // Four questions have been asked since the window was shown and none answered. One acceptance
    // runs one callback, not all that were ever passed in.
    host->bridge()->handleConfirmAccepted();
    EXPECT_EQ(answers, 1);
}

TEST_F(CalibrationHost, ADiscardCloseRestoresTheMeshEvenWhenTheCallbackFails) {
    const QList<QPointF> mesh{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}};
    host->set_mesh_points(mesh);
    host->bridge()->startMeshEdit();
    // The edit adds a fourth point; the discard must hand back the three points from before the
    // edit.
    host->on_mesh_changed(mesh + QList<QPointF>{{0.5, 0.5}});
    ASSERT_TRUE(host->is_mesh_editing());
    QSignalSpy stopped(host.get(), &QmlCalibrationHost::mesh_edit_stopped);
    restore_throws = true;
    test::LogCapture logs;
    // The callback throws inside this call. The exception must not come out of it: it is logged
    // once, and the edit still ends and reports its stop, or the host would stay in editing after
    // a failed restore.
    host->discardMeshAndPrepareClose();
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0], mesh);
    EXPECT_EQ(logs.count(
                  "WARNING ui.qml_shell.pages.calibration_host: restore_mesh_cb failed during discard close"),
              1);
    EXPECT_FALSE(host->is_mesh_editing());
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_FALSE(host->close_mark());

    // The controller's close marks and clears; the host never refuses.
    show_and_wait(*host);
    const auto events = record_outcome(*host);
    // With no mesh edit under way, the controller's close goes straight through, and the mark is
    // down again when the call returns.
    host->dialog_controller()->acceptDialog();
    EXPECT_FALSE(host->close_mark());
    EXPECT_EQ(*events, (QStringList{u"accepted"_qs, u"finished 1"_qs}));
}

// The page asks before a frame close during a mesh edit; the discard answer closes the window
// through the host.
TEST_F(CalibrationHost, AFrameCloseDuringAMeshEditAsksFirst) {
    host->set_mesh_points({{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}});
    host->bridge()->startMeshEdit();
    show_and_wait(*host);
    const auto events = record_outcome(*host);
    host->window()->close();
    // Runs the event loop for a moment, so that a close which wrongly went through would show as a
    // hidden window or a recorded outcome.
    QTest::qWait(20);
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(events->isEmpty());
    QObject* popup = host->window()->findChild<QObject*>(u"requestPopup"_qs);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(spotwright::test::wait_for([&] { return popup->property("visible").toBool(); }));
    // Functions written in QML take their arguments as QVariant, so both are wrapped; with plain
    // bool and QString types the call would not find the function.
    QMetaObject::invokeMethod(host->window(), "answer", Q_ARG(QVariant, true), Q_ARG(QVariant, QString()));
    EXPECT_TRUE(spotwright::test::wait_for([&] { return !host->isVisible(); }));
    EXPECT_FALSE(host->is_mesh_editing());
    // One restore shows that the discard went through the host's callback, and did so once for the
    // whole close.
    EXPECT_EQ(restored.size(), 1u);
    EXPECT_EQ(*events, (QStringList{u"rejected"_qs, u"finished 0"_qs}));
}

class BeamHost : public WindowHosts {
protected:
    void SetUp() override {
        host = std::make_unique<QmlBeamCalibrationHost>();
        guard.watch(*host->engine());
        host->set_mesh_points(QList<QPointF>{{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}});
    }
    // Gives the host what opening needs, a fixture and then a mode, before it asks for the window.
    // The mesh points come from SetUp.
    void open_zoom() {
        host->set_active_fixture(u"fx"_qs, u"Spot"_qs, core::JsonObject{{"zoom", 255}});
        host->set_mode(BEAM_ZOOM);
        host->open_for_fixture();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
    }
    std::unique_ptr<QmlBeamCalibrationHost> host;
};

// The two missing conditions are treated differently: without a fixture the call does nothing and
// says nothing, while a fixture without a mode brings one notice. In neither case is the window
// shown or reported as opened.
TEST_F(BeamHost, OpensOnlyForAFixtureWithAMode) {
    QSignalSpy alerts(host->bridge(), &BeamCalibrationBridge::alertRequested);
    QSignalSpy opened(host.get(), &QmlBeamCalibrationHost::beam_dialog_opened);
    host->open_for_fixture();
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(alerts.count(), 0);

    host->set_active_fixture(u"fx"_qs);
    host->open_for_fixture();
    EXPECT_FALSE(host->isVisible());
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts[0].at(0).toString(), u"Beam Compensation"_qs);
    EXPECT_EQ(alerts[0].at(2).toString(), u"info"_qs);
    EXPECT_EQ(opened.count(), 0);
}

TEST_F(BeamHost, TheParentIsAWidgetsHandleAWindowOrNone) {
    QWindow first;
    QWidget widget;
    widget.winId();  // gives the widget its window handle
    QObject plain;
    host->set_active_fixture(u"fx"_qs, u"Spot"_qs, core::JsonObject{{"zoom", 255}});
    host->set_mode(BEAM_ZOOM);
    // The cases build on each other, since the host remembers the last parent it was given: null
    // keeps it, and an object that is neither a widget nor a window clears it. Reordering them
    // changes what the second one should expect.
    const std::pair<QObject*, QWindow*> cases[] = {
        {&first, &first},
        {nullptr, &first},  // kept from the call before
        {&widget, widget.windowHandle()},
        {&plain, nullptr},  // cleared: the focus window, or none
    };
    for (const auto& [given, expected] : cases) {
        host->window()->hide();
        // Cleared in each round, so that a parent found afterwards was set by this call and is not
        // left from the one before.
        host->window()->setTransientParent(nullptr);
        host->open_for_fixture(given);
        if (expected) {
            EXPECT_EQ(host->window()->transientParent(), expected);
        } else {
            // Null can't be asked for here, because the window that has the focus may be taken
            // instead; it is enough that neither earlier parent is still in use.
            EXPECT_TRUE(host->window()->transientParent() != &first &&
                        host->window()->transientParent() != widget.windowHandle());
        }
    }
}

TEST_F(BeamHost, AnyCloseDuringASessionAbortsItBeforeTheOutcome) {
    const std::pair<const char*, std::function<void(QmlBeamCalibrationHost&)>> closes[] = {
        {"close button", [](QmlBeamCalibrationHost& h) { h.requestClose(); }},
        {"title bar", [](QmlBeamCalibrationHost& h) { h.window()->close(); }},
    };
    for (const auto& [name, close] : closes) {
        SCOPED_TRACE(name);
        open_zoom();
        host->bridge()->startStopCalibration();
        ASSERT_TRUE(host->is_beam_calibrating());
        QStringList events;
        // The connections are kept so that each round can end its own: the lambdas refer to this
        // round's list, which is gone in the next round while the host lives on.
        std::vector<QMetaObject::Connection> links{
            QObject::connect(host.get(), &QmlBeamCalibrationHost::selected_point_changed, host.get(),
                             [&](int index) { events << u"point %1"_qs.arg(index); }),
            QObject::connect(host.get(), &QmlBeamCalibrationHost::beam_calibration_stopped, host.get(),
                             [&] { events << u"stopped"_qs; }),
            QObject::connect(host.get(), &QmlBeamCalibrationHost::beam_dialog_closed, host.get(),
                             [&] { events << u"closed"_qs; }),
            QObject::connect(host.get(), &QmlQuickWindowHost::rejected, host.get(),
                             [&] { events << u"rejected"_qs; }),
            QObject::connect(host.get(), &QmlQuickWindowHost::finished, host.get(),
                             [&](int result) { events << u"finished %1"_qs.arg(result); })};
        close(*host);
        EXPECT_TRUE(spotwright::test::wait_for([&] { return !host->isVisible(); }));
        EXPECT_FALSE(host->is_beam_calibrating());
        // The session is wound up before the window reports its end: the selection goes to -1, the
        // calibration stops, the dialog reports its close, and only then come rejected and
        // finished 0. A listener to the outcome therefore never meets a running session.
        EXPECT_EQ(events, (QStringList{u"point -1"_qs, u"stopped"_qs, u"closed"_qs, u"rejected"_qs,
                                       u"finished 0"_qs}));
        for (const auto& link : links) QObject::disconnect(link);
    }
}

TEST_F(BeamHost, TheFeedSwitchGuardAsksOnlyInTheShownWindow) {
    QSignalSpy asked(host->bridge(), &BeamCalibrationBridge::confirmRequested);
    bool ran = false;
    // The refused request must not be kept either; only the one made in the shown window is asked
    // about.
    EXPECT_FALSE(host->request_feed_switch_guard(u"z"_qs, [&] { ran = true; }));
    EXPECT_EQ(asked.count(), 0);
    open_zoom();
    EXPECT_TRUE(host->request_feed_switch_guard(u"z"_qs, [&] { ran = true; }));
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0].at(0).toString(), u"Abort Beam Calibration"_qs);
    host->bridge()->handleConfirmAccepted();
    EXPECT_TRUE(ran);
}

class ShellHost : public ::testing::Test {
protected:
    static QStringList names(const ContextProperties& props) {
        QStringList out;
        for (const auto& [name, value] : props) out << name;
        return out;
    }
    // Null is the answer both for a name that isn't there and for a name holding a null object, so
    // a test that must tell them apart checks the names as well.
    static QObject* object(const ContextProperties& props, const QString& name) {
        for (const auto& [n, value] : props)
            if (n == name) return value.value<QObject*>();
        return nullptr;
    }
    // Objects given to deleteLater stay alive until their delete event is handled. The tests here
    // run no event loop, so this delivers those events at once and lets a test choose the moment
    // of deletion.
    static void flush_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    test::TempHome home;
};

TEST_F(ShellHost, PublishesSixNamesInOrderWithNullsForBridgesNotBuilt) {
    QmlShellHost host;
    const ContextProperties props = host.context_properties();
    EXPECT_EQ(names(props),
              (QStringList{u"appStateBridge"_qs, u"networkBridge"_qs, u"patchBridge"_qs,
                           u"remoteSettingsBridge"_qs, u"externalMappingsBridge"_qs, u"videoFeedBridge"_qs}));
    EXPECT_EQ(object(props, u"appStateBridge"_qs), host.app_state_bridge());
    // The first name is skipped: the app state bridge exists from the start, the other five are
    // null until they are configured.
    for (const QString& name : names(props).mid(1)) {
        // Tells a null object pointer from an empty variant, which object() can't do, as it
        // returns null for both.
        EXPECT_TRUE(props[names(props).indexOf(name)].second.canConvert<QObject*>()) << name.toStdString();
        EXPECT_EQ(object(props, name), nullptr) << name.toStdString();
    }

    QObject video;
    host.set_video_bridge(&video);
    host.set_network_config(core::Json());
    host.set_patch_config(core::Json::object());
    host.set_remote_config(core::Json());
    test::ScriptedMidiBackend midi;
    ExternalMappingsController controller(nullptr, midi);
    host.set_external_config(core::Json(), &controller);
    const ContextProperties built = host.context_properties();
    EXPECT_EQ(object(built, u"networkBridge"_qs), host.network_bridge());
    EXPECT_EQ(object(built, u"patchBridge"_qs), host.patch_bridge());
    EXPECT_EQ(object(built, u"remoteSettingsBridge"_qs), host.remote_bridge());
    EXPECT_EQ(object(built, u"externalMappingsBridge"_qs), host.ext_bridge());
    EXPECT_EQ(object(built, u"videoFeedBridge"_qs), &video);
}

TEST_F(ShellHost, AReplacedBridgeRelaysUntilItIsDeleted) {
    QmlShellHost host;
    QSignalSpy saved(&host, &QmlShellHost::patchSaved);
    host.set_patch_config(core::parse_json(R"({"fixtures": []})"));
    QPointer<PatchBridge> first = host.patch_bridge();
    host.set_patch_config(core::parse_json(R"({"fixtures": []})"));
    ASSERT_NE(host.patch_bridge(), first.data());
    // The replaced bridge is only marked for deletion. Until the event is handled it is still
    // alive and its signals still reach the host, so a save reported late is not lost.
    ASSERT_FALSE(first.isNull());
    emit first->saved(core::parse_json(R"({"late": true})"));
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0].at(0).value<core::Json>(), core::parse_json(R"({"late": true})"));
    flush_deletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(host.patch_bridge(), nullptr);
}

TEST_F(ShellHost, TheOldRemoteBridgeIsStoppedAndEachPageKeepsItsOwn) {
    QmlShellHost host;
    host.set_network_config(core::Json());
    NetworkBridge* network = host.network_bridge();
    host.set_remote_config(core::Json());
    QPointer<RemoteSettingsBridge> old = host.remote_bridge();
    // Both the old and the new bridge own a timer. The old one must stop at the replacement itself
    // and not at the later deletion, or the two would run side by side for a while.
    ASSERT_TRUE(old->_timer()->isActive());
    QSignalSpy preview(&host, &QmlShellHost::remoteVideoPresetPreview);
    host.set_remote_config(core::Json());
    EXPECT_FALSE(old->_timer()->isActive());
    EXPECT_TRUE(host.remote_bridge()->_timer()->isActive());
    emit host.remote_bridge()->videoPresetPreview(u"high"_qs);
    EXPECT_EQ(preview.count(), 1);
    // Configuring the remote page leaves the network page's bridge as it was: same object, not a
    // rebuilt one.
    EXPECT_EQ(host.network_bridge(), network);
}

TEST_F(ShellHost, TheMappingsBridgeGetsItsTargetsAndAUniverseOnlyWhenOneIsSet) {
    QmlShellHost host;
    test::ScriptedMidiBackend midi;
    ExternalMappingsController controller(nullptr, midi);
    host.set_external_config(core::Json(), &controller);
    // With no targets or universe given, the bridge holds an empty array, not a null value, and
    // universe 0.
    EXPECT_EQ(host.ext_bridge()->targets(), core::Json::array());
    EXPECT_EQ(host.ext_bridge()->mapping_universe(), 0);
    EXPECT_EQ(host.ext_bridge()->controller(), &controller);

    const core::Json targets = core::parse_json(R"([{"kind": "fixture", "id": "1"}])");
    host.set_external_config(core::Json(), &controller, targets, 5, u"artnet"_qs);
    EXPECT_EQ(host.ext_bridge()->targets(), targets);
    EXPECT_EQ(host.ext_bridge()->mapping_universe(), 5);
    EXPECT_EQ(host.ext_bridge()->mapping_protocol(), u"artnet"_qs);
    QSignalSpy saved(&host, &QmlShellHost::externalSaved);
    host.ext_bridge()->saveMidi();
    EXPECT_EQ(saved.count(), 1);
}

TEST_F(ShellHost, ABridgeThatCannotBeBuiltLeavesNone) {
    QmlShellHost host;
    host.set_network_config(core::Json());
    QPointer<NetworkBridge> old = host.network_bridge();
    // A number where the universes belong makes the build throw, and the exception reaches the
    // caller. By then the old bridge has already been let go, so the host is left with null and
    // not with a bridge for settings that no longer apply.
    EXPECT_THROW(host.set_network_config(core::parse_json(R"({"universes": 7})")), std::exception);
    EXPECT_EQ(host.network_bridge(), nullptr);
    // Index 1 is networkBridge in the published order.
    EXPECT_EQ(host.context_properties()[1].second.value<QObject*>(), nullptr);
    flush_deletes();
    EXPECT_TRUE(old.isNull());
}

TEST_F(ShellHost, ItsEndTakesItsBridgesButNotTheVideoOne) {
    QObject video;
    QPointer<QObject> app_state;
    QPointer<QObject> patch;
    {
        QmlShellHost host;
        host.set_video_bridge(&video);
        host.set_patch_config(core::Json());
        app_state = host.app_state_bridge();
        patch = host.patch_bridge();
    }
    // No delete events are flushed here: the bridges must go together with the host, not at some
    // later turn of the event loop.
    EXPECT_TRUE(app_state.isNull());
    EXPECT_TRUE(patch.isNull());
    // The video object belongs to the caller. If the host had made itself its parent, Qt would
    // have deleted it with the host, and here it is a local variable.
    EXPECT_EQ(video.parent(), nullptr);
}

}  // namespace
}  // namespace spotwright::ui::qml_shell

#include "window_hosts_test.moc"
