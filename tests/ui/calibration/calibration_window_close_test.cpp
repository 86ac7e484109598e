// Closing the position calibration window during a session, on its real host and bridge: Escape,
// the Close button, the window system's close of the frame and a hide. A session that recorded
// values asks what Cancel and Abort ask, and its answers keep the session or put the values back; a
// session that recorded nothing ends at once. Either way no session outlives the window.
#include <gtest/gtest.h>

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <string>

#include "core/json.h"
#include "support/qml_warnings.h"
#include "support/quick_window_support.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"
#include "ui/qml_shell/pages/calibration_host.h"

namespace spotwright::test::calibration {
namespace {

using ui::qml_shell::CalibrationPanelBridge;
using ui::qml_shell::QmlCalibrationHost;

// Fixture "A" recorded at every point of a three-point mesh: an edit session, which every point
// counts as visited from the start (its question is Cancel's); fixture "B" with nothing recorded,
// whose session is Abort's.
constexpr const char* RECORD = R"({"mesh_points": [[0.1, 0.1], [0.9, 0.1], [0.5, 0.9]],
    "calib_data": {"A": {"0": [1000, 2000], "1": [3000, 4000], "2": [5000, 6000]}},
    "completed_fixtures": ["A"]})";

class CalibrationWindowClose : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<QmlCalibrationHost>();
        guard.watch(*host->engine());
        window = host->window();
        ASSERT_NE(window, nullptr);
        host->set_active_zone(u"Stage"_qs);
        host->load_save_data(core::parse_json(RECORD));
    }

    // The window shown with a session of the fixture started from its Start button.
    void start_session(const QString& fixture) {
        ASSERT_TRUE(host->set_current_fixture(fixture, u"Spot "_qs + fixture));
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        quick::settle(window);
        quick::click_item(quick::item(window, u"calibrationButton"_qs));
        ASSERT_TRUE(host->is_calibrating());
    }
    // A point picked on the stage and the fixture's aim there, as the fixture panel reports it.
    void record(int point, int pan, int tilt) {
        host->on_point_clicked(point);
        host->on_fixture_values_changed(pan, tilt);
    }
    void close_by(const std::string& way) { quick::close_by(window, way); }
    QObject* question() const { return window->findChild<QObject*>(u"abortQuestion"_qs); }
    bool asked() const { return question() && question()->property("opened").toBool(); }
    void answer(const char* name) {
        auto* answers = question()->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(answers, nullptr);
        quick::click_item(answers->findChild<QQuickItem*>(QString::fromLatin1(name)));
        quick::settle(window);
    }
    std::optional<ui::qml_shell::PanTiltValue> at(const char* fixture, int point) const {
        return host->get_fixture_point_values(QString::fromLatin1(fixture), point);
    }

    TempHome home;
    QmlWarningGuard guard;
    std::unique_ptr<QmlCalibrationHost> host;
    QQuickWindow* window = nullptr;
};

TEST_F(CalibrationWindowClose, ASessionThatRecordedValuesAsksAndItsAnswersKeepOrPutThemBack) {
    struct Case {
        const char* way;
        const char* fixture;
        const char* message;
    };
    const Case cases[] = {
        {"escape", "A", "Cancelling puts back the values 'Spot A' had before this session."},
        {"close", "B",
         "Not every point has been visited. Aborting discards the values recorded in this session for "
         "'Spot B'."},
        {"frame", "A", "Cancelling puts back the values 'Spot A' had before this session."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        start_session(QString::fromLatin1(c.fixture));
        record(1, 30100, 30200);
        QSignalSpy stopped(host.get(), &QmlCalibrationHost::calibration_stopped);
        QSignalSpy finished(host.get(), &QmlCalibrationHost::finished);
        bool ended_before_finished = false;
        const auto heard = QObject::connect(host.get(), &QmlCalibrationHost::finished, host.get(),
                                            [&] { ended_before_finished = stopped.count() == 1; });

        close_by(c.way);
        ASSERT_TRUE(asked()) << "closed without the abort question";
        EXPECT_EQ(question()->property("message").toString(), QString::fromUtf8(c.message));
        answer("dialogReject");  // Keep calibrating
        EXPECT_TRUE(host->isVisible());
        EXPECT_TRUE(host->is_calibrating());
        EXPECT_EQ(at(c.fixture, 1), (ui::qml_shell::PanTiltValue{30100, 30200}));

        close_by(c.way);
        ASSERT_TRUE(asked());
        answer("dialogAccept");  // Abort calibration
        ASSERT_TRUE(wait_for([&] { return !host->isVisible(); }));
        QObject::disconnect(heard);
        EXPECT_FALSE(host->is_calibrating());
        EXPECT_EQ(stopped.count(), 1);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_TRUE(ended_before_finished) << "the window's close went out with the session running";
        if (std::string(c.fixture) == "A") {
            EXPECT_EQ(at("A", 1), (ui::qml_shell::PanTiltValue{3000, 4000})) << "the values stayed";
        } else {
            EXPECT_FALSE(at("B", 1).has_value()) << "the values stayed";
        }
    }
}

TEST_F(CalibrationWindowClose, ASessionThatRecordedNothingEndsAtEveryCloseWithoutAQuestion) {
    for (const char* way : {"escape", "close", "frame", "hide"}) {
        SCOPED_TRACE(way);
        start_session(u"A"_qs);
        QSignalSpy stopped(host.get(), &QmlCalibrationHost::calibration_stopped);
        close_by(way);
        ASSERT_TRUE(wait_for([&] { return !host->isVisible(); }));
        EXPECT_FALSE(asked());
        EXPECT_FALSE(host->is_calibrating());
        EXPECT_EQ(stopped.count(), 1);
        EXPECT_EQ(at("A", 1), (ui::qml_shell::PanTiltValue{3000, 4000}));
    }
}

}  // namespace
}  // namespace spotwright::test::calibration
