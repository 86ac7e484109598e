// The position calibration window on a real bridge: a whole calibration run through the window, its
// questions, and closing during a mesh edit.
#include <gtest/gtest.h>

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "calibration_panel_test_support.h"
#include "support/qml_warnings.h"
#include "support/quick_window_support.h"
#include "support/temp_home.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui {
namespace {

using qml_shell::CalibState;
using test::calibration::WiredBridge;

// Stands in for the window host the page talks to: the discard before a close, and the controller's
// close, which goes through the close path as the host's does.
class FakeCalibrationHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool closeDirect READ closeDirect NOTIFY _closeDirectChanged)
public:
    // The bridge is kept by reference, so it has to outlive this host; the fixture declares it
    // first.
    explicit FakeCalibrationHost(qml_shell::CalibrationPanelBridge& bridge) : _bridge(bridge) {}
    bool closeDirect() const { return _close_direct; }
    QQuickWindow* window = nullptr;
    int discards = 0;
    int rejects = 0;

public slots:
    // Counts the call and ends the edit through the bridge. It leaves the canvas points as they
    // are, so a test that accepts a discard has to put the pre-edit points on the canvas itself.
    void discardMeshAndPrepareClose() {
        ++discards;
        _bridge.discard_mesh_edit();
    }
    // closeDirect is true only while window->close() runs, with a notify on each side so that
    // bindings see both values. The reset matters: were the flag left up, a later close would
    // still read as a direct one.
    void rejectDialog() {
        ++rejects;
        _close_direct = true;
        emit _closeDirectChanged();
        if (window) window->close();
        _close_direct = false;
        emit _closeDirectChanged();
    }
    // Accepting and requestClose both end in rejectDialog, so rejects counts every close that goes
    // through this host, whichever slot asked for it.
    void acceptDialog() { rejectDialog(); }
    // The window root hands a frame close here.
    void requestClose() { rejectDialog(); }

signals:
    void _closeDirectChanged();

private:
    qml_shell::CalibrationPanelBridge& _bridge;
    bool _close_direct = false;
};

// Nine points row by row over the unit square, so index = row * 3 + col: index 5 is row 1, col 2,
// at (1.0, 0.5). Dividing by 2.0 keeps the halves; an integer 1 / 2 would put the middle row and
// column on 0.
QList<QPointF> grid3() {
    QList<QPointF> points;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) points.push_back({col / 2.0, row / 2.0});
    return points;
}

class CalibrationWindowTest : public ::testing::Test {
protected:
    // The context properties are set before the load because the page's bindings look these names
    // up while it is created. The fatal checks stop the setup before a null window is used.
    void SetUp() override {
        engine = std::make_unique<QQmlApplicationEngine>();
        guard.watch(*engine);
        qml_shell::registry::configure_engine(*engine);
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(u"uiTypography"_qs, qml_shell::registry::typography_bridge());
        context->setContextProperty(u"calibrationBridge"_qs, &wb.bridge);
        // One object answers to both names, so discards and closes land in the same counters
        // whichever name the page calls.
        context->setContextProperty(u"quickDialogHost"_qs, &host);
        context->setContextProperty(u"dialogController"_qs, &host);
        engine->load(QUrl::fromLocalFile(QDir(qml_shell::pages_dir()).filePath(u"CalibrationWindow.qml"_qs)));
        // A load that fails throws nothing; it only leaves the list of root objects empty.
        ASSERT_EQ(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        ASSERT_NE(window, nullptr);
        // The root exists only after the load, and until this assignment the host's close does
        // nothing but count and flip the flag.
        host.window = window;
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    QQuickItem* item(const QString& name) const { return test::quick::item(window, name); }
    QString text(const QString& name) const { return test::quick::text(window, name); }
    // Looks in the given window first and then in the main one, after settling so that pending
    // layout is done. The fatal check returns from this helper only: the test goes on after a
    // missing item, and its next expectations fail as well.
    void click(const QString& name, QQuickWindow* in = nullptr) {
        QQuickWindow* target = in ? in : window;
        settle(target);
        auto* found = target->findChild<QQuickItem*>(name);
        if (!found) found = window->findChild<QQuickItem*>(name);
        ASSERT_NE(found, nullptr) << name.toStdString();
        test::quick::click_item(found);
    }
    static void settle(QQuickWindow* target) { test::quick::settle(target); }
    // The row, scrolled into the table's view first (the narrow window shows a few), as the operator
    // would scroll to it.
    QQuickItem* row(int index) const {
        // A list view creates delegates only around its visible part, so a row further down may
        // have no item until the view is moved to it.
        QMetaObject::invokeMethod(item(u"pointTable"_qs), "positionViewAtIndex", Q_ARG(int, index),
                                  Q_ARG(int, 4 /* ListView.Contain */));
        return test::quick::list_row(window, u"pointTable"_qs, index);
    }
    void click_row(int index) {
        QQuickItem* found = row(index);
        ASSERT_NE(found, nullptr);
        // Scene coordinates are the window coordinates mouseClick expects. A row 200 wide and 30
        // high is hit at its local (100, 15).
        const QPointF centre = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }
    // A popup that cannot be found counts as not shown, so a false result alone does not prove
    // that it exists.
    bool popup_shown() const {
        QObject* popup = window->findChild<QObject*>(u"requestPopup"_qs);
        return popup && popup->property("visible").toBool();
    }

    // Declared first, so the temporary home is in place before the bridge is built and goes away
    // after everything else.
    test::TempHome home;
    test::QmlWarningGuard guard;
    WiredBridge wb;
    FakeCalibrationHost host{wb.bridge};
    // Declared after the bridge and the host, so it is destroyed before them and the page never
    // outlives the objects its context points to.
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};

// One run through IDLE, MESH_EDIT, MESH_LOCKED, CALIBRATING, COMPUTED, back to MESH_EDIT and IDLE.
// Each step starts from the state the one before left, so the blocks cannot be reordered.
TEST_F(CalibrationWindowTest, RunsAWholeCalibration) {
    qml_shell::CalibrationPanelBridge& b = wb.bridge;
    EXPECT_TRUE(item(u"noZoneHint"_qs)->isVisible());
    b.set_active_zone(u"Stage <i>Left</i>"_qs);
    EXPECT_FALSE(item(u"noZoneHint"_qs)->isVisible());
    // The zone name carries markup on purpose: only plain text shows the tags as typed instead of
    // rendering them.
    EXPECT_EQ(item(u"zoneLabel"_qs)->property("textFormat").toInt(), Qt::PlainText);

    // Step 1: the mesh, fed as the canvas editor reports it.
    EXPECT_EQ(text(u"meshButton"_qs), u"Start Mesh"_qs);
    click(u"meshButton"_qs);
    EXPECT_EQ(b.state(), CalibState::MESH_EDIT);
    EXPECT_EQ(item(u"step1Chip"_qs)->property("stateKey").toString(), u"active"_qs);
    // Two points are one short of the minimum of three, so the next click on the button asks
    // instead of locking the mesh.
    wb.canvas_edit(grid3().mid(0, 2));
    EXPECT_EQ(text(u"pointsLabel"_qs), u"2 / 24 points  ·  min. 3 required"_qs);
    click(u"meshButton"_qs);
    ASSERT_TRUE(popup_shown());
    EXPECT_EQ(text(u"popupTitle"_qs), u"Not Enough Points"_qs);
    click(u"popupAccept"_qs);
    EXPECT_FALSE(popup_shown());
    // The edit is still open after the message, so the full grid can be reported without starting
    // again.
    wb.canvas_edit(grid3());
    click(u"meshButton"_qs);
    EXPECT_EQ(b.state(), CalibState::MESH_LOCKED);
    // Ending the edit makes the listener in WiredBridge hand the canvas points back to the bridge,
    // so this also shows that the grid survives that round trip.
    EXPECT_EQ(b.mesh_points(), grid3());
    EXPECT_EQ(item(u"step1Chip"_qs)->property("stateKey").toString(), u"done"_qs);

    // Step 2: the session, rows picked by click and by arrow key, the fixture's aim reported live.
    b.set_current_fixture(u"A"_qs, u"Spot <b>A</b>"_qs);
    EXPECT_EQ(text(u"fixtureLabel"_qs), u"Spot <b>A</b>"_qs);
    EXPECT_EQ(item(u"fixtureLabel"_qs)->property("textFormat").toInt(), Qt::PlainText);
    EXPECT_EQ(text(u"calibrationButton"_qs), u"Start Calibration"_qs);
    click(u"calibrationButton"_qs);
    ASSERT_EQ(b.state(), CalibState::CALIBRATING);
    EXPECT_EQ(text(u"calibrationButton"_qs), u"Abort"_qs);

    // Abort asks first; staying keeps the session.
    click(u"calibrationButton"_qs);
    QObject* question = window->findChild<QObject*>(u"abortQuestion"_qs);
    ASSERT_NE(question, nullptr);
    ASSERT_TRUE(question->property("opened").toBool());
    EXPECT_EQ(question->property("title").toString(), u"Abort Calibration"_qs);
    // The buttons are looked up below the dialog's content item, not from the window as the other
    // items are.
    auto* answers = question->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(answers, nullptr);
    EXPECT_EQ(answers->findChild<QQuickItem*>(u"dialogAccept"_qs)->property("tone").toString(), u"danger"_qs);
    test::quick::click_item(answers->findChild<QQuickItem*>(u"dialogReject"_qs));
    EXPECT_EQ(b.state(), CalibState::CALIBRATING);

    for (int i = 0; i < 9; ++i) {
        if (i == 4) {
            // Row 3 was clicked just before, so one step down has to land on row 4.
            QTest::keyClick(window, Qt::Key_Down);  // the table has the focus from the last click
        } else {
            click_row(i);
        }
        ASSERT_EQ(b.currentRow(), i);
        EXPECT_EQ(row(i)->property("shownState").toString(), u"current"_qs);
        // Each point gets its own pair, so a value stored at the wrong point would show: i = 2
        // gives 30200 and 19800, which the status line reports as point 3 because it counts from
        // one.
        b.on_fixture_values_changed(30000 + 100 * i, 20000 - 100 * i);
        if (i == 2) {
            EXPECT_EQ(text(u"pointStatus"_qs), u"Point 3 ✓  pan=30200  tilt=19800  (3/9 done)"_qs);
        }
    }
    // Row 1 has its values and is no longer the current row, which is 8 by now.
    EXPECT_EQ(row(1)->property("shownState").toString(), u"ok"_qs);
    // With all nine points visited the button offers Finish instead of Abort, and pressing it asks
    // nothing.
    EXPECT_EQ(text(u"calibrationButton"_qs), u"Finish"_qs);
    click(u"calibrationButton"_qs);
    EXPECT_EQ(b.state(), CalibState::COMPUTED);
    EXPECT_FALSE(popup_shown());
    // After the session no row is current any more, so the last one visited reads ok too.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(row(i)->property("shownState").toString(), u"ok"_qs) << i;
    EXPECT_EQ(text(u"fixturesDone"_qs), u"1 fixture calibrated ✓"_qs);
    EXPECT_EQ(text(u"statusText"_qs), u"Calibration ready ✓ — Spot <b>A</b>"_qs);

    // Reset, answered in the window's dialog.
    click(u"meshButton"_qs);
    ASSERT_EQ(b.state(), CalibState::MESH_EDIT);
    click(u"resetButton"_qs);
    ASSERT_TRUE(popup_shown());
    EXPECT_EQ(text(u"popupTitle"_qs), u"Reset Mesh"_qs);
    EXPECT_EQ(text(u"popupAccept"_qs), u"Reset"_qs);
    click(u"popupAccept"_qs);
    EXPECT_EQ(b.state(), CalibState::IDLE);
    EXPECT_TRUE(b.mesh_points().isEmpty());
    // The reset drops the computed transforms along with the mesh they were fitted on.
    EXPECT_TRUE(b.get_transforms().empty());
    EXPECT_FALSE(popup_shown());

    // The text channel: the current value is offered, the edited text comes back.
    QStringList entered;
    b._input(u"Rename"_qs, u"Name"_qs, u"zone name"_qs, u"old"_qs, [&](const QString& t) { entered << t; });
    ASSERT_TRUE(popup_shown());
    EXPECT_EQ(text(u"popupInput"_qs), u"old"_qs);
    item(u"popupInput"_qs)->setProperty("text", u"new"_qs);
    click(u"popupAccept"_qs);
    EXPECT_EQ(entered, QStringList{u"new"_qs});
}

// Tries both ways out of an open edit: staying after a frame close, then discarding after the
// Close button. The last part reuses the hidden window this leaves behind.
TEST_F(CalibrationWindowTest, ClosingDuringAMeshEditOffersDiscardOrStay) {
    qml_shell::CalibrationPanelBridge& b = wb.bridge;
    b.set_active_zone(u"Stage"_qs);
    b.load_save_data(core::parse_json(R"({"mesh_points": [[0, 0], [1, 0], [0, 1]]})"));
    // Loading fills only the bridge; the canvas list is brought in line by hand.
    wb.canvas_points = b.mesh_points();
    click(u"meshButton"_qs);
    // A single point differs from the three saved ones, so the size at the end tells whether the
    // old mesh came back.
    wb.canvas_edit({{0.5, 0.5}});

    window->close();  // as the window system closes it
    // The page refuses the close event, so the window stays up behind its question.
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(popup_shown());
    EXPECT_EQ(text(u"popupAccept"_qs), u"Discard"_qs);
    click(u"popupReject"_qs);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(b.state(), CalibState::MESH_EDIT);

    click(u"closeButton"_qs);
    ASSERT_TRUE(popup_shown());
    // This has to come before the accept: on mesh_edit_stopped the listener copies canvas_points
    // into the bridge, and the single edited point would be handed back in place of the three.
    wb.canvas_points = b.mesh_points_before_edit();  // what the host's restore does to the canvas
    click(u"popupAccept"_qs);
    EXPECT_EQ(host.discards, 1);
    EXPECT_EQ(host.rejects, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(b.state(), CalibState::MESH_LOCKED);
    EXPECT_EQ(b.mesh_points().size(), 3);

    // A question while the window is hidden comes in a window of its own.
    b.clearMesh();
    auto* own = window->property("requestWindow").value<QQuickWindow*>();
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(own));
    EXPECT_EQ(own->title(), u"Reset Mesh"_qs);
    // The button belongs to the separate window, so that window is passed as the place to look
    // first.
    click(u"windowReject"_qs, own);
    EXPECT_FALSE(own->isVisible());
    EXPECT_EQ(b.mesh_points().size(), 3) << "rejected: nothing reset";
}

}  // namespace
}  // namespace spotwright::ui

#include "calibration_window_test.moc"
