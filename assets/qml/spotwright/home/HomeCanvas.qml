import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0
import spotwright.components 1.0

// The stage canvas of the home view, drawn in layers over the stage: the zones' live video
// (HomeCanvasZones), the masks, meshes and layout handles (HomeCanvasOverlays), the trackers
// (HomeCanvasTrackers) over the feeds' failure plates (HomeCanvasFeedFailures), and the pointer
// (HomeCanvasPointer). Everything drawn comes from homeCanvasBridge and the bridges beside it,
// and every pointer action goes to one of their slots.
FocusScope {
    id: canvas

    objectName: "homeCanvas"

    readonly property var bridge: homeCanvasBridge
    readonly property var trackersBridge: homeCanvasTrackersBridge
    readonly property var videoBridge: homeCanvasVideoBridge
    readonly property var layoutBridge: homeCanvasLayoutBridge
    readonly property var meshBridge: homeCanvasMeshBridge
    readonly property var workspace: typeof serverWorkspaceActions !== "undefined" ? serverWorkspaceActions : null
    readonly property string mode: bridge.interactionMode

    // The zones, read once per change: the bridge hands out a new list on each read. The layers make
    // their delegates per zone, so a moving zone changes bindings only, never the items (the tiles
    // stay registered).
    readonly property var feeds: bridge.feedViews
    readonly property string zoneKey: feeds.map(f => f.zone_id).join("\n")
    readonly property var zoneIds: zoneKey.length > 0 ? zoneKey.split("\n") : []
    readonly property var feedsById: {
        const out = {};
        for (const f of feeds)
            if (!(f.zone_id in out))
                out[f.zone_id] = f;
        return out;
    }

    // The tracker selected on the plan, when the window has the plan's bridge.
    readonly property string selectedTracker: typeof homeTopologyBridge !== "undefined" && homeTopologyBridge
                                              ? homeTopologyBridge.selectedTrackerName : ""
    // Zone id -> {state, fps, text, down} of its camera feed.
    readonly property var feedStatus: videoBridge.feedStatus

    function modeText(m) {
        switch (m) {
        case "layout_edit":
            return qsTr("Layout edit");
        case "position_calibration":
            return qsTr("Position calibration");
        case "beam_calibration":
            return qsTr("Beam calibration");
        case "mesh_edit":
            return qsTr("Mesh edit");
        // The zone is picked once a feed is selected; the window names it.
        case "feed_select_for_position":
            return bridge.selectedZoneId.length > 0 ? qsTr("Position calibration") : qsTr("Pick a zone");
        case "feed_select_for_beam":
            return bridge.selectedZoneId.length > 0 ? qsTr("Beam calibration") : qsTr("Pick a zone");
        case "mask_edit":
            return qsTr("Mask edit");
        }
        return "";
    }

    // The stage keeps the canvas's aspect ratio inside the panel.
    Item {
        id: stage

        objectName: "homeCanvasStage"
        readonly property real ar: canvas.videoBridge.canvasAspectRatio > 0 ? canvas.videoBridge.canvasAspectRatio : 16 / 9
        width: Math.max(1, Math.min(parent.width, parent.height * ar))
        height: Math.max(1, Math.min(parent.height, parent.width / ar))
        anchors.centerIn: parent
        clip: true

        onWidthChanged: canvas.bridge.setViewportSize(Math.round(width), Math.round(height))
        onHeightChanged: canvas.bridge.setViewportSize(Math.round(width), Math.round(height))
        Component.onCompleted: {
            canvas.bridge.setViewportSize(Math.round(width), Math.round(height))
            // The remote clients' video follows this stage's size. The workspace holds it by a
            // guarded reference, so the stage needs no unregistering when it goes (which may be while
            // the workspace itself is being taken down).
            if (canvas.workspace)
                canvas.workspace.registerRemoteCanvasItem(stage)
        }

        Rectangle {
            anchors.fill: parent
            color: Theme.controlDark
            border.color: Theme.border
        }

        // At the top, clear of the middle where trackers that were never placed wait with their
        // names around them, and under the trackers.
        SwLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 14
            visible: canvas.feeds.length === 0
            muted: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("No video feed on the stage yet.\nAdd a feed under Setup \u203a Video Feeds.")
        }
        HomeCanvasZones {
            id: zones

            anchors.fill: parent
            zoneIds: canvas.zoneIds
            feedsById: canvas.feedsById
            feedStatus: canvas.feedStatus
            keepClear: modeRow.width > 0 ? Qt.rect(modeRow.x - stage.x, modeRow.y - stage.y, modeRow.width, modeRow.height)
                                         : Qt.rect(0, 0, 0, 0)
        }
        HomeCanvasOverlays {
            id: overlays

            anchors.fill: parent
            z: 1000
        }
        // Above the masks, meshes and handles, below the trackers: a dropped camera says so without
        // hiding a tracker, its label or who holds it.
        HomeCanvasFeedFailures {
            id: failures

            anchors.fill: parent
            z: 3500
            zoneIds: canvas.zoneIds
            feedsById: canvas.feedsById
            feedStatus: canvas.feedStatus
            meshPointRects: overlays.meshPointRects
            keepClearRects: zones.badgeRects.concat([zones.keepClear])
        }
        // What the mesh editing and calibration ask for: low on the stage, else under the mode, else
        // mid-stage, where it lies over none of what stays in sight (a zone's badge or note, a failure
        // plate, the mesh's points); the helper lies below the trackers, which it never hides.
        Rectangle {
            id: helper

            objectName: "canvasHelper"
            readonly property int sightRank: 1
            readonly property var keepClearOf: zones.badgeRects.concat(zones.noteRects, failures.plateRects,
                                                                       overlays.meshPointRects)
            // The first place clear of all of keepClearOf. Every value it depends on is read before
            // the search, so each evaluation depends on the same properties whichever place it takes.
            readonly property real clearTop: {
                const rects = keepClearOf, left = x, w = width, h = height, stage = parent.height;
                const places = [stage - h - 10, 44, (stage - h) / 2];
                const clearAt = top => !rects.some(r => r.x < left + w && r.x + r.width > left && r.y < top + h
                                                        && r.y + r.height > top);
                for (const top of places)
                    if (clearAt(top))
                        return top;
                return places[1];
            }
            visible: helperText.text.length > 0
            y: clearTop
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 20, helperText.implicitWidth + 20)
            height: helperText.implicitHeight + 10
            radius: 4
            color: Theme.plate
            border.color: Theme.border
            z: 3600
            SwLabel {
                id: helperText

                anchors.centerIn: parent
                width: parent.width - 20
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: canvas.meshBridge.meshHelperText
            }
        }
        HomeCanvasTrackers {
            anchors.fill: parent
            z: 4000
            selectedTracker: canvas.selectedTracker
            grabbedTracker: pointer.grab === "tracker" ? pointer.grabbedTracker : ""
        }
        HomeCanvasPointer {
            id: pointer

            anchors.fill: parent
            z: 5000
            onFocusWanted: canvas.forceActiveFocus(Qt.MouseFocusReason)
            onZoneMenuRequested: (zoneId, px, py) => zoneMenu.openFor(zoneId, px, py)
        }
    }

    // The context actions of a zone in layout edit; the bridge asks before one that would clear a
    // calibration.
    SwMenu {
        id: zoneMenu

        objectName: "canvasZoneMenu"
        property string zoneId: ""
        function openFor(zoneId, px, py) {
            zoneMenu.zoneId = zoneId;
            zoneMenu.popup(stage, px, py);
        }

        SwMenuItem {
            text: qsTr("Flip horizontally")
            onTriggered: canvas.layoutBridge.requestContextMenuAction(zoneMenu.zoneId, "flip_h")
        }
        SwMenuItem {
            text: qsTr("Flip vertically")
            onTriggered: canvas.layoutBridge.requestContextMenuAction(zoneMenu.zoneId, "flip_v")
        }
        SwMenuSeparator {}
        SwMenuItem {
            text: qsTr("Bring to front")
            onTriggered: canvas.layoutBridge.requestContextMenuAction(zoneMenu.zoneId, "bring_front")
        }
        SwMenuItem {
            text: qsTr("Send to back")
            onTriggered: canvas.layoutBridge.requestContextMenuAction(zoneMenu.zoneId, "send_back")
        }
        SwMenuSeparator {}
        SwMenuItem {
            text: qsTr("Reset placement")
            onTriggered: canvas.layoutBridge.requestContextMenuAction(zoneMenu.zoneId, "reset")
        }
    }

    // The mode, in the stage's top corner; the zones' badges move below it.
    Row {
        id: modeRow

        readonly property int sightRank: 1
        anchors.top: stage.top
        anchors.right: stage.right
        anchors.margins: 8
        spacing: 6
        z: 10
        SwStatusPill {
            objectName: "canvasModePill"
            visible: text.length > 0
            text: canvas.modeText(canvas.mode)
            tone: canvas.mode === "layout_edit" || canvas.mode === "mask_edit" ? "warning" : "info"
        }
        SwStatusPill {
            visible: canvas.trackersBridge.freeMoveActive
            text: qsTr("Free move \u2014 Esc ends")
            tone: "warning"
        }
        SwButton {
            objectName: "canvasFinishLayout"
            visible: canvas.bridge.layoutEditing
            text: qsTr("Done")
            onClicked: canvas.layoutBridge.finishLayoutEdit()
        }
    }
    // The keyboard: Esc ends free move or layout edit, R resets the rise of the tracker last
    // touched, the arrows move the selected tracker, the menu key opens the selected zone's actions
    // in layout edit. Entering layout edit (from the menu too) gives the canvas the keys, so Esc
    // leaves it as it leaves a dialog.
    activeFocusOnTab: true
    readonly property bool layoutEditing: bridge.layoutEditing
    onLayoutEditingChanged: if (layoutEditing) canvas.forceActiveFocus(Qt.OtherFocusReason)
    Keys.onEscapePressed: {
        if (trackersBridge.freeMoveActive)
            trackersBridge.exitFreeMove("escape");
        else if (bridge.layoutEditing)
            layoutBridge.finishLayoutEdit();
    }
    // The arrow keys move the tracker selected on the plan, a hundredth of the stage a press (a
    // twentieth with Shift), as a drag of one step would.
    function nudgeSelected(dx, dy) {
        const name = canvas.selectedTracker;
        if (name.length === 0 || !trackersBridge.trackersInteractive)
            return false;
        const t = trackersBridge.trackers.find(r => r.name === name);
        if (!t || !t.visible)
            return false;
        trackersBridge.startTrackerDrag(name);
        trackersBridge.updateTrackerDrag(name, t.nx + dx, t.ny + dy);
        trackersBridge.endTrackerDrag();
        return true;
    }
    Keys.onPressed: event => {
        const step = (event.modifiers & Qt.ShiftModifier) ? 0.05 : 0.01;
        const arrows = {[Qt.Key_Left]: [-step, 0], [Qt.Key_Right]: [step, 0], [Qt.Key_Up]: [0, -step],
                        [Qt.Key_Down]: [0, step]};
        if (arrows[event.key] !== undefined) {
            event.accepted = canvas.nudgeSelected(arrows[event.key][0], arrows[event.key][1]);
        } else if (event.key === Qt.Key_R && event.modifiers === Qt.NoModifier) {
            trackersBridge.resetActiveTrackerRise();
            event.accepted = true;
        } else if (event.key === Qt.Key_Menu && bridge.layoutEditing && bridge.selectedZoneId.length > 0) {
            zoneMenu.openFor(bridge.selectedZoneId, stage.width / 2, stage.height / 2);
            event.accepted = true;
        }
    }
    // Round the stage while it has the keys (the arrows move the picked tracker), also with the
    // pointer resting on it; a press on the stage takes the ring away until the keys leave it.
    SwViewFocusRing {
        parent: stage
        view: canvas
        z: 6000
    }
}
