// The beam calibration window on its real host and bridge: a zoom session run through the window,
// an abort asked there, the notice shown while the window is hidden, and every way of closing during a
// session.
#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <map>

#include "beam_calibration_test_support.h"
#include "support/qml_warnings.h"
#include "support/quick_window_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "ui/qml_shell/pages/beam_calibration_host.h"

namespace spotwright::test::beam {
namespace {

using ui::qml_shell::QmlBeamCalibrationHost;

// Runs the real host, with a small hub that answers restore requests. Members are destroyed in
// reverse order, so the host goes before the warning guard and the temporary home it was built
// under.
class BeamWindowTest : public ::testing::Test {
protected:
    // The set-up is here and not in a constructor because ASSERT_NE returns from the function it
    // stands in, which a constructor does not allow.
    void SetUp() override {
        host = std::make_unique<QmlBeamCalibrationHost>();
        guard.watch(*host->engine());
        window = host->window();
        ASSERT_NE(window, nullptr);
        // The hub: a restore request is written into the fixture and comes back as live values.
        QObject::connect(host.get(), &QmlBeamCalibrationHost::beam_restore_values_requested, host.get(),
                         [this](const QVariantMap& values) {
                             // All restored attributes are stored before the one report below, so
                             // the bridge sees them arrive together in a single state map.
                             for (auto it = values.begin(); it != values.end(); ++it)
                                 live[it.key()] = it.value().toLongLong();
                             report();
                         });
        // Point 0 is (0.1, 0.1), point 1 is (0.9, 0.1) and point 2 is (0.5, 0.9). The tests pick
        // table rows by these indexes.
        host->set_mesh_points(core::parse_json("[[0.1,0.1],[0.9,0.1],[0.5,0.9]]"));
        host->set_active_zone(u"Stage <b>left</b>"_qs);
    }

    // Fixture and mode come before open_for_fixture(), which keeps the window hidden when the mode
    // is "off". The ASSERTs here end only this helper, and the calling test runs on after a
    // failure.
    void open(const QString& fixture, const QString& mode) {
        host->set_active_fixture(fixture, u"Spot <i>1</i>"_qs, core::JsonObject{{"zoom", 65535}});
        host->set_mode(mode);
        host->open_for_fixture();
        ASSERT_TRUE(host->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // The map is built for whichever fixture the bridge has selected now, so the values in live
    // are reported under that id even if they were set for another one.
    void report() { host->on_fixture_values_changed(state_map(host->bridge()->current_fixture_id(), live)); }
    // A zoom session for "fx" started in the window, one point picked in the table and set.
    void start_and_set_zoom(int point, std::int64_t zoom) {
        open(u"fx"_qs, u"zoom"_qs);
        click(u"calibrationButton"_qs);
        // The row is picked before the report because a reported value is recorded at the selected
        // point.
        click_item(row(point));
        live[u"zoom"_qs] = zoom;
        report();
    }
    BeamCalibrationBridge& bridge() const { return *host->bridge(); }

    static void settle(QQuickWindow* target) { quick::settle(target); }
    QQuickItem* item(const QString& name) const { return quick::item(window, name); }
    QString text(const QString& name) const { return quick::text(window, name); }
    static void click_item(QQuickItem* found) { quick::click_item(found); }
    // Settles the window before the item is looked up, since tests call this straight after
    // changes to the bridge or the dialogs.
    void click(const QString& name) {
        settle(window);
        click_item(item(name));
    }
    QQuickItem* row(int index) const { return quick::list_row(window, u"pointTable"_qs, index); }
    void close_by(const std::string& way) { quick::close_by(window, way); }

    TempHome home;
    QmlWarningGuard guard;
    std::unique_ptr<QmlBeamCalibrationHost> host;
    QQuickWindow* window = nullptr;
    // What the fixture currently outputs, by attribute name. It is kept between sessions of one
    // test, and a restore request overwrites it.
    std::map<QString, std::int64_t> live;
};

TEST_F(BeamWindowTest, AZoomSessionRunThroughTheWindow) {
    open(u"fx"_qs, u"zoom"_qs);
    EXPECT_EQ(text(u"fixtureName"_qs), u"Spot <i>1</i>"_qs);
    // The names carry markup on purpose: with PlainText the tags appear as typed and are not
    // turned into italics.
    EXPECT_EQ(item(u"fixtureName"_qs)->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(text(u"zoneName"_qs), u"Stage <b>left</b>"_qs);
    EXPECT_FALSE(item(u"emptyState"_qs)->isVisible());
    EXPECT_EQ(text(u"calibrationButton"_qs), u"Start Calibration"_qs);

    QSignalSpy started(host.get(), &QmlBeamCalibrationHost::beam_calibration_started);
    click(u"calibrationButton"_qs);
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(text(u"calibrationButton"_qs), u"Abort"_qs);
    EXPECT_EQ(text(u"statusText"_qs), u"Calibrating: Spot <i>1</i>"_qs);

    // The first point by mouse, the others by the arrow key; the fixture reports its zoom at each.
    click_item(row(0));
    // Row 0 is already selected by the click, so the key is pressed only for rows 1 and 2. The
    // recorded zooms become 10000, 20000 and 30000.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) QTest::keyClick(window, Qt::Key_Down);
        ASSERT_EQ(bridge().currentRow(), i);
        live[u"zoom"_qs] = 10000 * (i + 1);
        report();
    }
    // The text counts points from 1, so index 2 reads as 3.
    EXPECT_EQ(text(u"pointStatus"_qs), u"Selected point: 3 (3 of 3 recorded)"_qs);
    const QVariantList rows = bridge().rows();
    // Row 1 got 10000 * (1 + 1) = 20000, shown in the cell after the first one.
    EXPECT_EQ(rows[1].toMap().value(u"cells"_qs).toList().value(1).toString(), u"20000"_qs);
    EXPECT_EQ(row(2)->property("modelData").toMap().value(u"state"_qs).toString(), u"current"_qs);
    // With all three points recorded the same button reads "Finish" in place of "Abort", and
    // clicking it ends the session without a question.
    EXPECT_EQ(text(u"calibrationButton"_qs), u"Finish"_qs);

    click(u"calibrationButton"_qs);
    EXPECT_FALSE(bridge().calibrating());
    EXPECT_TRUE(bridge().completed());
    // Finishing marks the fixture as completed but computes nothing; that takes the separate click
    // on the compute button.
    EXPECT_FALSE(item(u"computedPill"_qs)->property("computed").toBool());
    click(u"computeButton"_qs);
    EXPECT_TRUE(bridge().isComputed());
    EXPECT_TRUE(item(u"computedPill"_qs)->property("computed").toBool());
    // (0.9, 0.1) is exactly mesh point 1, so the result must be the zoom recorded there, 20000.
    EXPECT_EQ(host->evaluate_beam_values(u"fx"_qs, 0.9, 0.1), (tracking::BeamValues{{"zoom", 20000}}));
}

TEST_F(BeamWindowTest, AnAbortAskedInTheWindowRestoresTheStart) {
    start_and_set_zoom(1, 500);
    // Makes sure that one record exists, since otherwise the final check for an empty record would
    // prove nothing.
    ASSERT_EQ(bridge()._beam_entry()->calib_data.size(), 1u);

    click(u"calibrationButton"_qs);  // "Abort": asks first, in the shared dialog, aborting in red
    settle(window);
    // The click only opened the question; the session runs until it is answered.
    EXPECT_TRUE(bridge().calibrating());
    QObject* question = window->findChild<QObject*>(u"abortQuestion"_qs);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->property("opened").toBool());
    // The buttons are searched for under the dialog's contentItem. If that is missing, abort
    // becomes null and the ASSERT reports it where a null access would crash the test.
    auto* answers = question->property("contentItem").value<QQuickItem*>();
    QQuickItem* abort = answers ? answers->findChild<QQuickItem*>(u"dialogAccept"_qs) : nullptr;
    ASSERT_NE(abort, nullptr);
    EXPECT_EQ(abort->property("text").toString(), u"Abort calibration"_qs);
    EXPECT_EQ(abort->property("tone").toString(), u"danger"_qs);
    click_item(abort);
    EXPECT_FALSE(bridge().calibrating());
    // The fixture had no record before this session, so going back to the start means an empty
    // one.
    EXPECT_TRUE(bridge()._beam_entry()->calib_data.empty());
}

TEST_F(BeamWindowTest, TheFeedSwitchGuardAsksInTheShownWindow) {
    start_and_set_zoom(0, 900);
    int accepted = 0;
    // True means the question is open and the answer comes later through the callback. The
    // callback ends the session by its own call, and accepted stays 0 until the popup's button is
    // clicked.
    ASSERT_TRUE(host->request_feed_switch_guard(u"zone_1"_qs, [&] {
        ++accepted;
        host->abort_calibration();
    }));
    settle(window);
    // As the calibration window is visible, the question is found inside it. With a hidden window
    // the notice has a window of its own.
    EXPECT_EQ(text(u"popupTitle"_qs), u"Abort Beam Calibration"_qs);
    EXPECT_EQ(accepted, 0);
    click(u"popupAccept"_qs);
    EXPECT_EQ(accepted, 1);
    EXPECT_FALSE(bridge().calibrating());
    EXPECT_TRUE(bridge()._beam_entry()->calib_data.empty());
}

// Escape, Close and the frame's close each ask, during a session that set values, what Abort asks:
// "Keep calibrating" keeps the window, the session and its values; "Abort calibration" puts the
// values back and closes, the session ended before the window's close goes out.
TEST_F(BeamWindowTest, EveryCloseDuringASessionThatSetValuesAsksAsAbortDoes) {
    // The three ways run on one host, so each round must end hidden and without a session for the
    // next start_and_set_zoom() to work.
    for (const char* way : {"close", "escape", "frame"}) {
        SCOPED_TRACE(way);
        start_and_set_zoom(0, 700);
        // The spies are made anew in each round and after the start, so each count covers just
        // this round's two closes.
        QSignalSpy stopped(host.get(), &QmlBeamCalibrationHost::beam_calibration_stopped);
        QSignalSpy closed(host.get(), &QmlBeamCalibrationHost::beam_dialog_closed);
        QSignalSpy finished(host.get(), &QmlBeamCalibrationHost::finished);
        QObject* question = window->findChild<QObject*>(u"abortQuestion"_qs);
        ASSERT_NE(question, nullptr);
        // Rejecting comes first: it must leave the session open so that the second close asks
        // again and can be accepted.
        for (const char* answer : {"dialogReject", "dialogAccept"}) {
            SCOPED_TRACE(answer);
            close_by(way);
            ASSERT_TRUE(question->property("opened").toBool()) << "closed without the abort question";
            EXPECT_EQ(question->property("message").toString(),
                      u"Not every point has been visited. Aborting discards the values set in this session "
                      u"for 'Spot <i>1</i>'."_qs);
            EXPECT_TRUE(host->isVisible());
            EXPECT_TRUE(bridge().calibrating());
            auto* answers = question->property("contentItem").value<QQuickItem*>();
            click_item(answers->findChild<QQuickItem*>(QString::fromLatin1(answer)));
            settle(window);
        }
        // The window may disappear only on a later turn of the event loop, so the test waits
        // before it reads the final state.
        ASSERT_TRUE(wait_for([&] { return !host->isVisible(); }));
        EXPECT_FALSE(bridge().calibrating());
        EXPECT_TRUE(bridge()._beam_entry()->calib_data.empty()) << "the values set stayed";
        // One stop and one close for the whole round: the rejected attempt emitted neither, and
        // the accepted one did not emit them twice.
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_EQ(closed.count(), 1);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0].at(0).toInt(), 0);
    }
}

// A session that set nothing ends at each close without a question, before the window's close goes
// out; so does one whose window goes by a hide that passes no close of the host.
TEST_F(BeamWindowTest, EveryCloseDuringASessionThatSetNothingEndsItAtOnce) {
    for (const char* way : {"escape", "close", "frame", "hide"}) {
        SCOPED_TRACE(way);
        open(u"fx"_qs, u"zoom"_qs);
        click(u"calibrationButton"_qs);
        ASSERT_TRUE(bridge().calibrating());
        QSignalSpy stopped(host.get(), &QmlBeamCalibrationHost::beam_calibration_stopped);
        QSignalSpy closed(host.get(), &QmlBeamCalibrationHost::beam_dialog_closed);
        // Whoever hears that the window closed finds the session over.
        bool over_at_close = false;
        // The counts below cannot show which signal came first, so this listener notes whether the
        // session was already over when the close was announced.
        const auto heard = QObject::connect(host.get(), &QmlBeamCalibrationHost::beam_dialog_closed,
                                            host.get(), [&] { over_at_close = !bridge().calibrating(); });
        close_by(way);
        ASSERT_TRUE(wait_for([&] { return !host->isVisible(); }));
        // The listener writes to a variable of this round. Left connected, it would write to a
        // dead variable in the next one.
        QObject::disconnect(heard);
        // No value was set, so there is nothing to lose and the question must not have opened.
        EXPECT_FALSE(window->findChild<QObject*>(u"abortQuestion"_qs)->property("opened").toBool());
        EXPECT_FALSE(bridge().calibrating());
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_TRUE(over_at_close);
    }
}

TEST_F(BeamWindowTest, AFixtureInModeOffGetsTheNoticeInAWindowOfItsOwn) {
    host->set_active_fixture(u"fx"_qs);
    host->set_mode(u"off"_qs);
    host->open_for_fixture();
    EXPECT_FALSE(host->isVisible());
    // The calibration window stays hidden in this mode, so the notice is reached through that
    // window's requestWindow property.
    auto* own = window->property("requestWindow").value<QQuickWindow*>();
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(own));
    auto* title = own->findChild<QQuickItem*>(u"windowTitle"_qs);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), u"Beam Compensation"_qs);
    settle(own);
    click_item(own->findChild<QQuickItem*>(u"windowAccept"_qs));
    EXPECT_FALSE(own->isVisible());
}

TEST_F(BeamWindowTest, WithoutAFixtureTheWindowShowsTheEmptyState) {
    // A fixture is set first because open_for_fixture() does not show the window without one.
    // Clearing it afterwards leaves the window open on the empty state.
    host->set_active_fixture(u"fx"_qs);
    host->set_mode(u"zoom"_qs);
    host->open_for_fixture();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    host->set_active_fixture(QString());
    settle(window);
    EXPECT_TRUE(item(u"emptyState"_qs)->isVisible());
    EXPECT_EQ(text(u"emptyStateMessage"_qs), u"Select a fixture to begin beam calibration"_qs);
    click(u"closeButton"_qs);
    EXPECT_FALSE(host->isVisible());
}

}  // namespace
}  // namespace spotwright::test::beam
