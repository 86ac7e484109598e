// The canvas bridges as the QML sees them: all twenty-five properties bound in one snippet on an engine made
// as every engine is, the records' keys, one re-evaluation per change, the pointer slot and the
// three requests.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <memory>

#include "home_canvas_bridge_test_support.h"
#include "support/qml_warnings.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::test::home {
namespace {

// Every bound property has the same name as the bridge property it reads, which lets the first
// test look each one up by its meta-object name. The counters rise with each change signal of the
// three lists they watch, and the Connections block joins the arguments of a request with "|" so
// that a test can compare them as one string.
const char* const SNIPPET = R"(
import QtQuick
Item {
    property var feedViews: homeCanvasBridge.feedViews
    property string selectedZoneId: homeCanvasBridge.selectedZoneId
    property bool layoutEditing: homeCanvasBridge.layoutEditing
    property bool calibrationActive: homeCanvasBridge.calibrationActive
    property bool showDecorations: homeCanvasBridge.showDecorations
    property string interactionMode: homeCanvasBridge.interactionMode
    property var meshPoints: homeCanvasMeshBridge.meshPoints
    property var meshEdges: homeCanvasMeshBridge.meshEdges
    property var backgroundMeshPoints: homeCanvasMeshBridge.backgroundMeshPoints
    property var backgroundMeshEdges: homeCanvasMeshBridge.backgroundMeshEdges
    property bool meshVisible: homeCanvasMeshBridge.meshVisible
    property string meshHelperText: homeCanvasMeshBridge.meshHelperText
    property var layoutEditFeeds: homeCanvasLayoutBridge.layoutEditFeeds
    property var trackers: homeCanvasTrackersBridge.trackers
    property var trackerModel: homeCanvasTrackersBridge.trackerModel
    property bool trackersLive: homeCanvasTrackersBridge.trackersLive
    property bool trackersInteractive: homeCanvasTrackersBridge.trackersInteractive
    property var masks: homeCanvasMasksBridge.masks
    property bool maskEditActive: homeCanvasMasksBridge.maskEditActive
    property bool freeMoveActive: homeCanvasTrackersBridge.freeMoveActive
    property real canvasAspectRatio: homeCanvasVideoBridge.canvasAspectRatio
    property var remoteLocks: homeCanvasTrackersBridge.remoteLocks
    property var feedStatus: homeCanvasVideoBridge.feedStatus
    property int liveFeedCount: homeCanvasVideoBridge.liveFeedCount
    property int feedCount: homeCanvasVideoBridge.feedCount

    property int listLengths: feedViews.length + meshPoints.length + meshEdges.length
        + backgroundMeshPoints.length + backgroundMeshEdges.length + layoutEditFeeds.length
        + trackers.length + masks.length
    property real firstVisibleW: feedViews.length > 0 ? feedViews[0].visible_w : -1
    property bool firstCalibrated: meshPoints.length > 0 ? meshPoints[0].calibrated : false
    property int feedViewsEvaluations: 0
    property int meshPointsEvaluations: 0
    property int meshEdgesEvaluations: 0
    onFeedViewsChanged: feedViewsEvaluations++
    onMeshPointsChanged: meshPointsEvaluations++
    onMeshEdgesChanged: meshEdgesEvaluations++

    property string lastAlert
    property string lastConfirm
    property string lastInput
    Connections {
        target: homeCanvasBridge
        function onAlertRequested(title, body, severity) { lastAlert = [title, body, severity].join("|") }
        function onConfirmRequested(title, body, label, severity) {
            lastConfirm = [title, body, label, severity].join("|")
        }
        function onInputRequested(title, label, placeholder, current) {
            lastInput = [title, label, placeholder, current].join("|")
        }
    }

    function press() { homeCanvasMeshBridge.handlePointerPress(0.5, 0.5, Qt.LeftButton) }
    // Tries to change a list it was handed and a record of it, then reads the property again.
    function spoilAndReread() {
        var views = homeCanvasBridge.feedViews
        try { views[0] = null } catch (e) {}
        try { views.push({}) } catch (e) {}
        var first = views[0]
        first.zone_id = "X"
        var again = homeCanvasBridge.feedViews
        return again.length + ":" + again[0].zone_id
    }
}
)";

// Builds on BridgeRig, so the bridge exists before the engine and is destroyed after it. The names
// are published before the component is created, because its bindings are evaluated during
// create().
struct QmlRig : BridgeRig {
    QmlRig() {
        ui::qml_shell::registry::configure_engine(engine);
        guard.watch(engine);
        ui::qml_shell::publish_home_canvas_bridge(*engine.rootContext(), bridge.get());
        QQmlComponent component(&engine);
        // The source comes from memory; the URL gives it a name to appear under in error messages.
        component.setData(SNIPPET, QUrl(QStringLiteral("home_canvas_bridge.qml")));
        root.reset(component.create());
        // A fatal assertion cannot be used in a constructor, so a failed creation is recorded here
        // and root stays null. That is why each test first asserts that root is set.
        if (!root) ADD_FAILURE() << component.errorString().toStdString();
    }
    // An unknown name gives an invalid QVariant, which the binding test relies on. Needs a root
    // that was created.
    QVariant read(const char* name) const { return root->property(name); }

    QQmlEngine engine;
    QmlWarningGuard guard;
    // Declared after the engine, so the object tree is gone before the engine that runs its
    // bindings.
    std::unique_ptr<QObject> root;
};

TEST(HomeCanvasBridgeQml, BindsAllTwentyFivePropertiesWithTheirFirstValues) {
    QmlRig rig;
    ASSERT_NE(rig.root, nullptr);
    int bound = 0;
    // Walks the published objects instead of a fixed list of names. A property added to a bridge
    // but not to the snippet fails the isValid check, and one added or removed also breaks the
    // total of 25.
    for (const auto& [name, object] : rig.bridge->qml_context_properties()) {
        const QMetaObject& meta = *object->metaObject();
        // Starting at propertyOffset leaves out inherited properties such as objectName, which
        // would spoil the count.
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            EXPECT_TRUE(rig.read(meta.property(i).name()).isValid()) << meta.property(i).name();
            ++bound;
        }
    }
    EXPECT_EQ(bound, 25);
    EXPECT_EQ(rig.read("interactionMode").toString(), "none");
    // This is 16 / 9 as the nearest double, so the comparison can be exact.
    EXPECT_EQ(rig.read("canvasAspectRatio").toDouble(), 1.7777777777777777);
    // The sum runs over eight lists, and as lengths are never negative it is zero only when all of
    // them are empty.
    EXPECT_EQ(rig.read("listLengths").toInt(), 0);
    EXPECT_FALSE(rig.read("trackersInteractive").toBool());
}

TEST(HomeCanvasBridgeQml, ReevaluatesOncePerChangeAndHandsOutListsTheQmlCannotSpoil) {
    QmlRig rig;
    ASSERT_NE(rig.root, nullptr);
    // Loading the snippet may already have counted some changes, so the tests compare with a
    // number taken beforehand, not with zero.
    const int loaded = rig.read("feedViewsEvaluations").toInt();
    // The zone covers the left half of the canvas, so its feed view has a visible width of 0.5.
    rig.set_zones({zone("A", 0.0, 0.0, 0.5, 1.0)});
    EXPECT_EQ(rig.read("feedViewsEvaluations").toInt(), loaded + 1);
    EXPECT_EQ(rig.read("firstVisibleW").toDouble(), 0.5);
    rig.select_with_mesh("A", {{0.5, 0.5}, {0.2, 0.2}});
    rig.calibration.fixture_id = "1";
    // A value for fixture 1 at point 0 marks the first mesh point as calibrated. Writing it into
    // the fake host emits nothing, so the QML learns of it only through the refresh below.
    rig.calibration.point_values[{"1", 0}] = {1000, 2000};
    // Taken after the selection and the mesh were set, so that their own changes are not counted
    // as part of the refresh.
    const int feed_views = rig.read("feedViewsEvaluations").toInt();
    const int mesh_points = rig.read("meshPointsEvaluations").toInt();
    rig.bridge->refresh();
    // Only the calibrated flag inside a record changed. That is enough to publish the point list
    // again, and it happens once.
    EXPECT_EQ(rig.read("meshPointsEvaluations").toInt(), mesh_points + 1);
    EXPECT_TRUE(rig.read("firstCalibrated").toBool());
    EXPECT_EQ(rig.read("feedViewsEvaluations").toInt(), feed_views) << "the feed views did not change";

    // Two refreshes in a row with the same state must leave all three counters where they are;
    // otherwise every refresh would rebuild the items bound to these lists.
    const int edges = rig.read("meshEdgesEvaluations").toInt();
    rig.bridge->refresh();
    rig.bridge->refresh();
    EXPECT_EQ(rig.read("meshPointsEvaluations").toInt(), mesh_points + 1);
    EXPECT_EQ(rig.read("meshEdgesEvaluations").toInt(), edges);
    EXPECT_EQ(rig.read("feedViewsEvaluations").toInt(), feed_views);

    QVariant reread;
    // A QML function without type annotations returns its result as a QVariant, so the return
    // argument has to have that type.
    ASSERT_TRUE(QMetaObject::invokeMethod(rig.root.get(), "spoilAndReread", Q_RETURN_ARG(QVariant, reread)));
    // The property read afresh still has one record, and its zone id is A, not the X written into
    // the copy.
    EXPECT_EQ(reread.toString(), "1:A");
}

TEST(HomeCanvasBridgeQml, PressesFromQmlAndHearsTheThreeRequests) {
    QmlRig rig;
    ASSERT_NE(rig.root, nullptr);
    rig.set_zones({zone("A", 0.0, 0.0, 1.0, 1.0)});
    // Setting the field emits nothing; the refresh is what asks the host and changes the mode.
    rig.calibration.visible = true;
    rig.bridge->refresh();
    ASSERT_EQ(rig.read("interactionMode").toString(), "feed_select_for_position");
    // The snippet presses at (0.5, 0.5), inside the zone that fills the canvas, so in this mode
    // the press selects A.
    ASSERT_TRUE(QMetaObject::invokeMethod(rig.root.get(), "press"));
    EXPECT_EQ(rig.read("selectedZoneId").toString(), "A");

    rig.peer->alert("Title", "Body");
    // The actions can be empty because the snippet only records the requests and never answers
    // them.
    rig.peer->confirm("Sure?", [] {});
    rig.peer->input("Rename", [](const QString&) {});
    // The calls above leave out texts such as the severity and the button label, so these strings
    // also pin the values filled in on the way to the QML.
    EXPECT_EQ(rig.read("lastAlert").toString(), "Title|Body|warning");
    EXPECT_EQ(rig.read("lastConfirm").toString(), "Sure?|body|Confirm|danger");
    EXPECT_EQ(rig.read("lastInput").toString(), "Rename|Name|placeholder|current");
}

}  // namespace
}  // namespace spotwright::test::home
