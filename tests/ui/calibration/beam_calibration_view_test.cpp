/*
 * Tests the beam calibration window host from outside: building it through its factory, relaying
 * the bridge's signals, reporting the window's opening and closing, being owned by a parent, and
 * refusing a page it cannot use. Each test makes a temporary home before any host. The tests that
 * load the real page also watch the engine for QML warnings, with the guard declared before the
 * host so that it is destroyed after it. The last test instead passes its own page folder and
 * expects the constructor to throw.
 */
#include "ui/qml_shell/pages/beam_calibration_view.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "support/qml_warnings.h"
#include "support/temp_home.h"
#include "support/wait_for.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"
#include "ui/qml_shell/pages/beam_calibration_host.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

using qml_shell::QmlBeamCalibrationHost;

TEST(BeamCalibrationView, EachCallGivesAHostOfItsOwnThatStartsIdleAndHidden) {
    test::TempHome home;
    test::QmlWarningGuard guard;
    std::unique_ptr<QmlBeamCalibrationHost> first(make_beam_calibration_view());
    std::unique_ptr<QmlBeamCalibrationHost> second(make_beam_calibration_view());
    guard.watch(*first->engine());
    ASSERT_NE(first->window(), nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(first->engine(), second->engine());
    EXPECT_NE(first->window(), second->window());
    EXPECT_NE(first->bridge(), second->bridge());
    // The bridge is a child of its host and is deleted with it, so a pointer from bridge() must
    // not be kept longer than the host.
    EXPECT_EQ(first->bridge()->parent(), first.get());

    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(first->is_beam_calibrating());
    EXPECT_TRUE(first->get_save_data().is_object());
    EXPECT_TRUE(first->get_save_data().as_object().empty());
    bool asked = false;
    // False means that no question was opened, as no session runs. Both callbacks set the same
    // flag, so a call of either one would show.
    EXPECT_FALSE(first->request_feed_switch_guard(
        u"zone_0"_qs, [&] { asked = true; }, [&] { asked = true; }));
    EXPECT_FALSE(asked);
    // No fixture was chosen, so the request to open leaves the window hidden.
    first->open_for_fixture();
    EXPECT_FALSE(first->isVisible());
}

TEST(BeamCalibrationView, RelaysTheBridgeAndReportsTheWindowOpeningAndClosing) {
    test::TempHome home;
    test::QmlWarningGuard guard;
    QmlBeamCalibrationHost host;
    guard.watch(*host.engine());
    // A QSignalSpy counts only what is emitted after it was made, so all five come before the
    // first emit.
    QSignalSpy started(&host, &QmlBeamCalibrationHost::beam_calibration_started);
    QSignalSpy restore(&host, &QmlBeamCalibrationHost::beam_restore_values_requested);
    QSignalSpy point(&host, &QmlBeamCalibrationHost::selected_point_changed);
    QSignalSpy opened(&host, &QmlBeamCalibrationHost::beam_dialog_opened);
    QSignalSpy closed(&host, &QmlBeamCalibrationHost::beam_dialog_closed);

    // Emitting on the bridge directly needs no session; the counts of 1 then show that the host
    // forwards each signal once with its argument.
    emit host.bridge()->beam_calibration_started();
    emit host.bridge()->beam_restore_values_requested({{u"Iris"_qs, 12}});
    emit host.bridge()->selected_point_changed(3);
    EXPECT_EQ(started.count(), 1);
    ASSERT_EQ(restore.count(), 1);
    EXPECT_EQ(restore[0].at(0).toMap().value(u"Iris"_qs).toInt(), 12);
    ASSERT_EQ(point.count(), 1);
    EXPECT_EQ(point[0].at(0).toInt(), 3);

    // The window is shown directly, not through open_for_fixture(), and the host still reports it
    // as opened.
    host.window()->show();
    EXPECT_TRUE(host.isVisible());
    // The frame's close reaches the host on the next turn of the event loop.
    host.window()->close();
    EXPECT_TRUE(spotwright::test::wait_for([&] { return !host.isVisible(); }));
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(closed.count(), 1);
}

TEST(BeamCalibrationView, AParentedHostGoesWithItsParent) {
    test::TempHome home;
    test::QmlWarningGuard guard;
    auto parent = std::make_unique<QObject>();
    // A QPointer turns null when its object is destroyed, which is what the last check reads after
    // the parent is gone. The parent owns this host, so no unique_ptr may hold it as well.
    QPointer<QmlBeamCalibrationHost> host = make_beam_calibration_view(parent.get());
    ASSERT_FALSE(host.isNull());
    guard.watch(*host->engine());
    EXPECT_EQ(host->parent(), parent.get());
    parent.reset();
    EXPECT_TRUE(host.isNull());
}

TEST(BeamCalibrationView, APageWithoutARootWindowFailsTheConstruction) {
    test::TempHome home;
    QTemporaryDir pages;
    const QString page = QDir(pages.path()).filePath(QString::fromLatin1(qml_shell::BEAM_CALIBRATION_PAGE));
    // The three cases run in this order on one folder: no page file, a page with a syntax error,
    // and a valid page whose root is an Item and not a window. The first two share one message.
    const std::pair<QByteArray, const char*> cases[] = {
        {QByteArray(), "Failed to load BeamCalibrationWindow.qml"},
        {QByteArray("import QtQuick\nItem {"), "Failed to load BeamCalibrationWindow.qml"},
        {QByteArray("import QtQuick\nItem {}\n"), "BeamCalibrationWindow.qml root is not a QQuickWindow"}};
    for (const auto& [text, message] : cases) {
        // Null, unlike empty, stands for "write no file". The QFile is closed at the end of this
        // block, so the text is on disk before the host reads it.
        if (!text.isNull()) {
            QFile file(page);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        }
        try {
            QmlBeamCalibrationHost host(nullptr, pages.path());
            ADD_FAILURE() << "built from " << text.toStdString();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), message) << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
