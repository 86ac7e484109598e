import QtQuick
import QtQuick.Controls.Basic
import Spotwright 1.0
import spotwright 1.0
import spotwright.components 1.0

// The stage canvas of the home view: the zones' live video, the intensity masks, the calibration
// mesh, the trackers and, in layout edit, the zones' handles. Everything drawn comes from
// homeCanvasBridge, and every pointer action goes to one of its slots; the only state kept here is
// what a drag needs between two events (what was grabbed).
FocusScope {
    id: canvas

    objectName: "homeCanvas"

    readonly property var bridge: homeCanvasBridge
    readonly property var masksBridge: homeCanvasMasksBridge
    readonly property var trackersBridge: homeCanvasTrackersBridge
    readonly property var videoBridge: homeCanvasVideoBridge
    readonly property var layoutBridge: homeCanvasLayoutBridge
    readonly property var meshBridge: homeCanvasMeshBridge
    readonly property var workspace: typeof serverWorkspaceActions !== "undefined" ? serverWorkspaceActions : null
    readonly property string mode: bridge.interactionMode
    // What the pressed button holds: "", "tracker", "mask", "layout" or "pointer" (the bridge's own
    // press routing: calibration picks and mesh point drags).
    property string grab: ""
    property string grabbedTracker: ""

    // The lists, read once per change: the bridge hands out a new list on each read.
    readonly property var feeds: bridge.feedViews
    readonly property var maskList: masksBridge.masks
    readonly property var layoutFeeds: layoutBridge.layoutEditFeeds
    // The delegates are made per zone, so a moving zone changes bindings only, never the items (the
    // tiles stay registered). The trackers' markers draw from the bridge's model, where a move
    // changes the moved tracker's row alone.
    readonly property string zoneKey: feeds.map(f => f.zone_id).join("\n")
    readonly property var trackerModel: trackersBridge.trackerModel

    // The tracker selected on the plan, when the window has the plan's bridge.
    readonly property string selectedTracker: typeof homeTopologyBridge !== "undefined" && homeTopologyBridge
                                              ? homeTopologyBridge.selectedTrackerName : ""
    // Tracker name -> {operator, address} of the remote client that holds it, as the remote
    // server tells the canvas bridge.
    readonly property var remoteLocks: trackersBridge.remoteLocks
    // Zone id -> {state, fps, text, down} of its camera feed.
    readonly property var feedStatus: videoBridge.feedStatus

    // What a feed's badge says.
    function feedBadge(h) {
        if (!h)
            return "";
        switch (h.state) {
        case "live":
            return qsTr("LIVE %1 fps").arg(h.fps);
        case "connecting":
            return qsTr("Connecting\u2026");
        case "stalled":
            return qsTr("STALLED");
        case "no_signal":
            return qsTr("NO SIGNAL");
        }
        return qsTr("No source");
    }
    function lockText(lock) {
        if (!lock)
            return "";
        return lock.operator === lock.address ? qsTr("held by %1").arg(lock.address)
                                              : qsTr("held by %1 (%2)").arg(lock.operator).arg(lock.address);
    }
    function trackerLabel(t) {
        if (!t)
            return "";
        let out = t.name;
        if (t.rise !== 0)
            out += "  \u2195 " + (t.rise > 0 ? "+" : "") + t.rise;
        const lock = remoteLocks[t.name];
        if (lock)
            out += "  \u00b7  " + lockText(lock);
        return out;
    }

    // The trackers' labels kept apart, as the trackers bridge places them from the labels' widths:
    // tracker name -> the label's top-left corner relative to the marker's centre.
    property var labelOffsets: ({})
    // {reach, labelHeight, labelOffset}: the sizes the bridge hit-tests and places labels with.
    readonly property var markerGeometry: trackersBridge.markerGeometry()
    readonly property real markerReach: markerGeometry.reach
    // The text's margin on either side inside a tracker's label.
    readonly property real labelPadding: 8
    FontMetrics {
        id: labelMetrics

        font.family: Fonts.ui
        font.pixelSize: Fonts.body
        font.weight: Font.DemiBold
    }
    function placeLabels() {
        const widths = {};
        for (const t of trackersBridge.trackers)
            if (!(t.name in widths))
                widths[t.name] = labelMetrics.advanceWidth(trackerLabel(t)) + 2 * labelPadding;
        labelOffsets = trackersBridge.placeTrackerLabels(widths);
    }
    // The labels are placed again a moment after the trackers change, at most every tenth of a
    // second: a drag that moves a marker many times a frame places them as often as that, not per
    // move.
    Timer {
        id: labelPlacing

        interval: 100
        onTriggered: canvas.placeLabels()
    }
    function placeLabelsSoon() {
        if (!labelPlacing.running)
            labelPlacing.start();
    }
    Connections {
        target: canvas.trackerModel
        function onDataChanged() { canvas.placeLabelsSoon(); }
        function onModelReset() { canvas.placeLabelsSoon(); }
    }
    Component.onCompleted: placeLabelsSoon()
    onRemoteLocksChanged: placeLabelsSoon()

    function feedById(zoneId) {
        for (let i = 0; i < feeds.length; ++i)
            if (feeds[i].zone_id === zoneId)
                return feeds[i];
        return null;
    }
    function layoutFeedById(zoneId) {
        for (let i = 0; i < layoutFeeds.length; ++i)
            if (layoutFeeds[i].zone_id === zoneId)
                return layoutFeeds[i];
        return null;
    }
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

    // A straight line between two canvas points, on a stage of pw x ph pixels.
    component EdgeLine: Rectangle {
        property real pw
        property real ph
        property real ax
        property real ay
        property real bx
        property real by
        readonly property real dx: (bx - ax) * pw
        readonly property real dy: (by - ay) * ph
        x: ax * pw
        y: ay * ph - height / 2
        width: Math.sqrt(dx * dx + dy * dy)
        height: 1.5
        transformOrigin: Item.Left
        rotation: Math.atan2(dy, dx) * 180 / Math.PI
        antialiasing: true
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

        onWidthChanged: {
            canvas.bridge.setViewportSize(Math.round(width), Math.round(height))
            Qt.callLater(canvas.placeLabels)
        }
        onHeightChanged: {
            canvas.bridge.setViewportSize(Math.round(width), Math.round(height))
            Qt.callLater(canvas.placeLabels)
        }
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

        // --- zones ----------------------------------------------------------------------------
        Repeater {
            model: canvas.zoneKey.length > 0 ? canvas.zoneKey.split("\n") : []

            delegate: Item {
                id: zone

                required property string modelData
                required property int index
                readonly property var fv: canvas.feedById(modelData)
                readonly property real cl: fv ? fv.crop_left : 0
                readonly property real ct: fv ? fv.crop_top : 0
                readonly property real cr: fv ? fv.crop_right : 0
                readonly property real cb: fv ? fv.crop_bottom : 0

                objectName: "canvasZone_" + modelData
                x: fv ? fv.x * stage.width : 0
                y: fv ? fv.y * stage.height : 0
                width: fv ? fv.w * stage.width : 0
                height: fv ? fv.h * stage.height : 0
                rotation: fv ? fv.rotation_deg : 0
                z: fv ? fv.z_order : 0

                HomeVideoTile {
                    id: tile

                    objectName: "canvasTile_" + zone.modelData
                    anchors.fill: parent
                    sourceCrop: Qt.rect(zone.cl, zone.ct, Math.max(0, 1 - zone.cl - zone.cr),
                                        Math.max(0, 1 - zone.ct - zone.cb))
                    // The bridge gives a new tile its zone's flips and last frame.
                    Component.onCompleted: canvas.videoBridge.registerVideoTile(tile, zone.modelData)
                    Component.onDestruction: canvas.videoBridge.unregisterVideoTile(zone.modelData)
                }
                // The selected zone's frame, and in layout edit the crop frame.
                Rectangle {
                    objectName: "canvasZoneFrame_" + zone.modelData
                    x: zone.fv ? (zone.fv.visible_x - zone.fv.x) * stage.width : 0
                    y: zone.fv ? (zone.fv.visible_y - zone.fv.y) * stage.height : 0
                    width: zone.fv ? zone.fv.visible_w * stage.width : 0
                    height: zone.fv ? zone.fv.visible_h * stage.height : 0
                    color: "transparent"
                    visible: canvas.bridge.showDecorations || canvas.bridge.layoutEditing
                    border.width: zone.fv && zone.fv.selected ? 2 : 1
                    border.color: zone.fv && zone.fv.selected ? Theme.accent : Theme.border
                }
                // The feed's health: a badge in the corner, and while it is down the picture dims
                // behind a red frame, so a frozen picture never passes for a live one; what went wrong
                // is said on a plate above every overlay (failurePlates below).
                readonly property var health: canvas.feedStatus[modelData] || null
                readonly property bool down: health !== null && health.down
                Rectangle {
                    objectName: "canvasZoneDown_" + zone.modelData
                    x: zone.fv ? (zone.fv.visible_x - zone.fv.x) * stage.width : 0
                    y: zone.fv ? (zone.fv.visible_y - zone.fv.y) * stage.height : 0
                    width: zone.fv ? zone.fv.visible_w * stage.width : 0
                    height: zone.fv ? zone.fv.visible_h * stage.height : 0
                    visible: zone.down
                    color: Qt.rgba(0.02, 0.03, 0.05, 0.72)
                    border.width: 3
                    border.color: Theme.danger
                }
                // The zone's name on its plate, above the dimmed picture: the word that says which
                // camera is down reads at full contrast.
                Rectangle {
                    objectName: "canvasZoneNamePlate_" + zone.modelData
                    visible: canvas.bridge.showDecorations || canvas.bridge.layoutEditing
                    x: 6
                    y: 6
                    width: zoneName.implicitWidth + 12
                    height: zoneName.implicitHeight + 4
                    radius: 3
                    color: Theme.plate
                    SwLabel {
                        id: zoneName

                        objectName: "canvasZoneName_" + zone.modelData
                        anchors.centerIn: parent
                        text: zone.fv ? zone.fv.name : ""
                        textFormat: Text.PlainText
                        strong: zone.fv && zone.fv.selected
                    }
                }
                Rectangle {
                    objectName: "canvasZoneBadge_" + zone.modelData
                    readonly property string state: zone.health ? zone.health.state : ""
                    visible: zone.health !== null && !canvas.bridge.layoutEditing
                    x: zone.fv ? (zone.fv.visible_x + zone.fv.visible_w - zone.fv.x) * stage.width - width - 6 : 0
                    y: zone.fv ? (zone.fv.visible_y - zone.fv.y) * stage.height + 6 : 0
                    width: badgeText.implicitWidth + 16
                    height: 24
                    radius: 12
                    color: zone.down ? Theme.dangerFill : Theme.plate
                    border.width: 1
                    border.color: state === "live" ? Theme.ok : zone.down ? Theme.danger
                                                                          : state === "connecting" ? Theme.warning : Theme.border
                    SwLabel {
                        id: badgeText

                        objectName: "canvasZoneBadgeText_" + zone.modelData
                        anchors.centerIn: parent
                        text: canvas.feedBadge(zone.health)
                        textFormat: Text.PlainText
                        font.family: Fonts.mono
                        font.pixelSize: Fonts.small + 1
                        font.weight: Font.Bold
                        color: parent.state === "live" ? Theme.ok : zone.down ? Theme.dangerFillText
                                                                             : parent.state === "connecting" ? Theme.warning
                                                                                                             : Theme.textMuted
                    }
                }
                SwLabel {
                    objectName: "canvasZoneNote_" + zone.modelData
                    visible: zone.health !== null && zone.health.state === "live" && zone.health.text.length > 0
                    x: zone.fv ? (zone.fv.visible_x - zone.fv.x) * stage.width + 8 : 0
                    y: zone.fv ? (zone.fv.visible_y + zone.fv.visible_h - zone.fv.y) * stage.height - height - 8 : 0
                    width: zone.fv ? zone.fv.visible_w * stage.width - 16 : 0
                    wrapMode: Text.WordWrap
                    textFormat: Text.PlainText
                    color: Theme.warning
                    text: zone.health ? zone.health.text : ""
                    background: Rectangle {
                        color: Theme.plate
                        radius: 3
                    }
                }
            }
        }

        // --- intensity masks --------------------------------------------------------------------
        Repeater {
            model: canvas.maskList.length

            delegate: Item {
                id: maskItem

                required property int index
                readonly property var m: canvas.maskList[index]
                readonly property bool editable: canvas.masksBridge.maskEditActive && m && m.selected

                objectName: "canvasMask" + index
                z: 1000
                opacity: canvas.bridge.layoutEditing ? 0.4 : 1.0
                width: m ? m.width * stage.width : 0
                height: m ? m.height * stage.height : 0
                x: m ? m.cx * stage.width - width / 2 : 0
                y: m ? m.cy * stage.height - height / 2 : 0
                rotation: m ? m.rotation : 0

                Rectangle {
                    anchors.fill: parent
                    color: Qt.rgba(0, 0, 0, 0.25)
                    border.width: maskItem.editable ? 2 : 1
                    border.color: maskItem.editable ? Theme.warning : Theme.textMuted
                }
                // Where the feather starts: inside this line the mask is at full strength.
                Rectangle {
                    readonly property real inset: maskItem.m ? maskItem.m.feather * Math.min(maskItem.width,
                                                                                             maskItem.height) / 2 : 0
                    anchors.fill: parent
                    anchors.margins: inset
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.35)
                    visible: inset > 1
                }
                SwLabel {
                    anchors.centerIn: parent
                    text: maskItem.m ? maskItem.m.name : ""
                    textFormat: Text.PlainText
                    muted: !maskItem.editable
                }
                Repeater {
                    model: maskItem.editable ? 4 : 0
                    delegate: Rectangle {
                        required property int index
                        objectName: "canvasMaskCorner" + maskItem.index + "_" + index
                        width: 10
                        height: 10
                        x: (index === 1 || index === 2 ? maskItem.width : 0) - 5
                        y: (index >= 2 ? maskItem.height : 0) - 5
                        color: Theme.warning
                    }
                }
                Rectangle {
                    readonly property bool below: maskItem.m && maskItem.m.rotHandleBelow
                    visible: maskItem.editable
                    width: 1
                    height: 28
                    x: maskItem.width / 2
                    y: below ? maskItem.height : -28
                    color: Theme.warning
                }
                Rectangle {
                    readonly property bool below: maskItem.m && maskItem.m.rotHandleBelow
                    visible: maskItem.editable
                    width: 14
                    height: 14
                    radius: 7
                    x: maskItem.width / 2 - 7
                    y: below ? maskItem.height + 28 - 7 : -28 - 7
                    color: Theme.panel
                    border.color: Theme.warning
                    border.width: 2
                }
            }
        }

        // --- calibration meshes ----------------------------------------------------------------
        // The other zones' meshes, faint, under the active one.
        Item {
            anchors.fill: parent
            z: 2000

            Repeater {
                model: canvas.meshBridge.backgroundMeshEdges
                delegate: EdgeLine {
                    pw: stage.width
                    ph: stage.height
                    required property var modelData
                    ax: modelData.ax
                    ay: modelData.ay
                    bx: modelData.bx
                    by: modelData.by
                    color: Qt.rgba(0.61, 0.64, 0.69, 0.35)
                }
            }
            Repeater {
                model: canvas.meshBridge.backgroundMeshPoints
                delegate: Rectangle {
                    required property var modelData
                    width: 6
                    height: 6
                    radius: 3
                    x: modelData.x * stage.width - 3
                    y: modelData.y * stage.height - 3
                    color: Qt.rgba(0.61, 0.64, 0.69, 0.5)
                }
            }
        }
        // The active mesh: its web, and each point numbered, the picked one larger and white-ringed,
        // the recorded ones green.
        Item {
            anchors.fill: parent
            z: 2001
            visible: canvas.meshBridge.meshVisible

            Repeater {
                model: canvas.meshBridge.meshEdges
                delegate: EdgeLine {
                    pw: stage.width
                    ph: stage.height
                    required property var modelData
                    ax: modelData.ax
                    ay: modelData.ay
                    bx: modelData.bx
                    by: modelData.by
                    color: Theme.info
                }
            }
            Repeater {
                model: canvas.meshBridge.meshPoints
                // A dot at the point with its number beside it, on a plate of its own.
                delegate: Item {
                    id: meshPoint
                    required property var modelData
                    x: modelData.x * stage.width
                    y: modelData.y * stage.height

                    Rectangle {
                        id: meshDot
                        objectName: "canvasMeshPoint" + meshPoint.modelData.index
                        readonly property real size: meshPoint.modelData.selected ? 18 : 13
                        width: size
                        height: size
                        radius: size / 2
                        x: -size / 2
                        y: -size / 2
                        color: meshPoint.modelData.calibrated ? Theme.ok : Theme.panel
                        border.color: meshPoint.modelData.selected ? Theme.highlightedText : Theme.info
                        border.width: meshPoint.modelData.selected ? 3 : 2
                    }
                    SwLabel {
                        anchors.left: meshDot.right
                        anchors.leftMargin: 3
                        anchors.verticalCenter: meshDot.verticalCenter
                        text: String(meshPoint.modelData.index + 1)
                        font.pixelSize: Fonts.body
                        font.weight: Font.Bold
                        leftPadding: 3
                        rightPadding: 3
                        background: Rectangle {
                            color: Theme.plate
                            radius: 3
                        }
                    }
                }
            }
        }

        // --- layout-edit handles ----------------------------------------------------------------
        Repeater {
            model: canvas.bridge.layoutEditing ? canvas.layoutFeeds.length : 0

            delegate: Item {
                id: handles

                required property int index
                readonly property var f: canvas.layoutFeeds[index]
                readonly property color tone: f && f.selected ? Theme.accent : Theme.textMuted

                objectName: "canvasLayoutHandles_" + (f ? f.zone_id : "")
                anchors.fill: parent
                z: 3000

                Repeater {
                    model: 4
                    delegate: EdgeLine {
                        required property int index
                        readonly property int next: (index + 1) % 4

                        pw: stage.width
                        ph: stage.height
                        ax: handles.f ? handles.f["corner_" + index + "_x"] : 0
                        ay: handles.f ? handles.f["corner_" + index + "_y"] : 0
                        bx: handles.f ? handles.f["corner_" + next + "_x"] : 0
                        by: handles.f ? handles.f["corner_" + next + "_y"] : 0
                        color: handles.tone
                    }
                }
                Repeater {
                    model: 4
                    delegate: Rectangle {
                        required property int index
                        width: 12
                        height: 12
                        x: (handles.f ? handles.f["corner_" + index + "_x"] : 0) * stage.width - 6
                        y: (handles.f ? handles.f["corner_" + index + "_y"] : 0) * stage.height - 6
                        color: handles.tone
                        border.color: Theme.controlDark
                    }
                }
                Rectangle {
                    visible: handles.f && handles.f.rotation_handle_visible
                    width: 16
                    height: 16
                    radius: 8
                    x: (handles.f ? handles.f.rotation_handle_x : 0) * stage.width - 8
                    y: (handles.f ? handles.f.rotation_handle_y : 0) * stage.height - 8
                    color: Theme.panel
                    border.color: Theme.accent
                    border.width: 2
                }
            }
        }

        // --- trackers ---------------------------------------------------------------------------
        // A disc in the tracker's colour with its number, on a dark halo that keeps it readable on
        // any picture; its name beside it, placed clear of the other labels. A white ring when it is
        // the selected tracker or in hand, a ring in the remote owner's colour with the operator's
        // name when a remote client holds it, a blue ring in free move.
        Repeater {
            model: canvas.trackerModel

            delegate: Item {
                id: marker

                required property int index
                // The row's roles, each of its own: a move changes nx and ny alone.
                required property var model
                readonly property var t: model
                readonly property string name: model.name
                readonly property bool grabbed: canvas.grab === "tracker" && canvas.grabbedTracker === name
                readonly property bool selected: name.length > 0 && canvas.selectedTracker === name
                readonly property var lock: canvas.remoteLocks[name] || null
                readonly property bool locked: lock !== null
                readonly property bool freeMove: model.free_move
                readonly property var labelAt: canvas.labelOffsets[name] || canvas.markerGeometry.labelOffset

                objectName: "canvasTracker" + index
                visible: model.visible
                z: 4000 + (grabbed || freeMove ? 2 : selected ? 1 : 0)
                x: model.nx * stage.width
                y: model.ny * stage.height
                // Faint while the trackers are not live, dimmed while another interaction holds the
                // pointer (layout edit, calibration, mask edit).
                opacity: !canvas.trackersBridge.trackersLive ? 0.4 : canvas.trackersBridge.trackersInteractive ? 1.0 : 0.55

                // The halo: the marker's reach, which a press anywhere inside takes.
                Rectangle {
                    width: 2 * canvas.markerReach
                    height: width
                    radius: width / 2
                    x: -width / 2
                    y: -height / 2
                    color: Qt.rgba(0.02, 0.03, 0.05, 0.55)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.25)
                }
                // The ring of the strongest state: free move, then a remote lock, then in hand or
                // selected.
                Rectangle {
                    objectName: "canvasTrackerRing" + marker.index
                    readonly property string state: marker.freeMove ? "free" : marker.locked ? "locked"
                                                  : marker.grabbed || marker.selected ? "selected" : ""
                    visible: state.length > 0
                    width: 2 * canvas.markerReach + 6
                    height: width
                    radius: width / 2
                    x: -width / 2
                    y: -height / 2
                    color: "transparent"
                    border.width: 3
                    border.color: state === "free" ? Theme.info : state === "locked" ? Theme.remoteOwner
                                                                                      : Theme.highlightedText
                }
                Rectangle {
                    width: 28
                    height: 28
                    radius: 14
                    x: -14
                    y: -14
                    color: marker.model.color
                    border.color: Theme.controlDark
                    border.width: 2
                    Text {
                        objectName: "canvasTrackerNumber" + marker.index
                        anchors.centerIn: parent
                        text: String(marker.index + 1)
                        color: "#0b0d11"
                        font.family: Fonts.mono
                        font.pixelSize: Fonts.body
                        font.weight: Font.Bold
                    }
                }
                Rectangle {
                    objectName: "canvasTrackerLabel" + marker.index
                    x: marker.labelAt.dx
                    y: marker.labelAt.dy
                    width: trackerText.implicitWidth + 2 * canvas.labelPadding
                    height: canvas.markerGeometry.labelHeight
                    radius: 4
                    color: Theme.plate
                    border.width: marker.locked ? 2 : 0
                    border.color: Theme.remoteOwner
                    SwLabel {
                        id: trackerText

                        objectName: "canvasTrackerText" + marker.index
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        strong: true
                        text: canvas.trackerLabel(marker.t)
                    }
                }
            }
        }

        // --- pointer --------------------------------------------------------------------------
        MouseArea {
            id: pointer

            objectName: "homeCanvasPointer"
            anchors.fill: parent
            z: 5000
            acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
            hoverEnabled: true

            function nx(mouse) {
                return mouse.x / width;
            }
            function ny(mouse) {
                return mouse.y / height;
            }

            onPressed: mouse => {
                canvas.forceActiveFocus(Qt.MouseFocusReason);
                const x = nx(mouse), y = ny(mouse);
                const alt = (mouse.modifiers & Qt.AltModifier) !== 0;
                if (canvas.trackersBridge.freeMoveActive) {
                    canvas.trackersBridge.exitFreeMove("click");
                    return;
                }
                if (canvas.trackersBridge.trackersInteractive) {
                    const name = canvas.trackersBridge.trackerMarkerAt(x, y);
                    if (name.length > 0) {
                        if (mouse.button === Qt.LeftButton) {
                            canvas.grabbedTracker = name;
                            canvas.grab = "tracker";
                            canvas.trackersBridge.startTrackerDrag(name);
                        } else if (mouse.button === Qt.MiddleButton) {
                            canvas.trackersBridge.resetTrackerRise(name);
                        }
                        return;
                    }
                }
                if (canvas.bridge.layoutEditing) {
                    const hit = canvas.layoutBridge.hitLayoutHandle(x, y, alt);
                    if (mouse.button === Qt.RightButton) {
                        if (hit.zone_id.length > 0) zoneMenu.openFor(hit.zone_id, mouse.x, mouse.y);
                        return;
                    }
                    if (mouse.button === Qt.LeftButton) {
                        if (hit.zone_id.length > 0) {
                            canvas.grab = "layout";
                            canvas.layoutBridge.beginLayoutDrag(hit.zone_id, hit.handle, x, y);
                        } else {
                            canvas.layoutBridge.deselectInLayoutEdit();
                        }
                    }
                    return;
                }
                if (canvas.masksBridge.maskEditActive && mouse.button === Qt.LeftButton) {
                    const maskHit = canvas.masksBridge.maskHitAt(x, y);
                    if (maskHit.length > 0) {
                        const parts = maskHit.split(":");
                        canvas.grab = "mask";
                        canvas.masksBridge.maskBeginDrag(parseInt(parts[0]), parts[1], x, y);
                    } else {
                        canvas.masksBridge.maskSelectAt(-1);
                    }
                    return;
                }
                canvas.grab = "pointer";
                canvas.meshBridge.handlePointerPress(x, y, mouse.button);
            }
            // One bridge call per move.
            onPositionChanged: mouse => {
                const x = nx(mouse), y = ny(mouse);
                switch (canvas.grab) {
                case "tracker":
                    canvas.trackersBridge.updateTrackerDrag(canvas.grabbedTracker, x, y);
                    return;
                case "mask":
                    canvas.masksBridge.maskUpdateDrag(x, y);
                    return;
                case "layout":
                    canvas.layoutBridge.updateLayoutDrag(x, y, (mouse.modifiers & Qt.AltModifier) !== 0);
                    return;
                case "pointer":
                    canvas.meshBridge.handlePointerMove(x, y);
                    return;
                }
                if (canvas.trackersBridge.freeMoveActive)
                    canvas.trackersBridge.updateFreeMovePosition(x, y);
            }
            onReleased: mouse => pointer.release()
            onCanceled: pointer.release()
            function release() {
                const held = canvas.grab;
                canvas.grab = "";
                canvas.grabbedTracker = "";
                if (held === "tracker")
                    canvas.trackersBridge.endTrackerDrag();
                else if (held === "mask")
                    canvas.masksBridge.maskEndDrag();
                else if (held === "layout")
                    canvas.layoutBridge.endLayoutDrag();
                else if (held === "pointer")
                    canvas.meshBridge.handlePointerRelease();
            }
            onDoubleClicked: mouse => {
                if (mouse.button !== Qt.LeftButton || !canvas.trackersBridge.trackersInteractive) return;
                const name = canvas.trackersBridge.trackerMarkerAt(nx(mouse), ny(mouse));
                if (name.length > 0) canvas.trackersBridge.toggleFreeMove(name);
            }
            onWheel: wheel => {
                const name = canvas.grab === "tracker" ? canvas.grabbedTracker
                                                       : canvas.trackersBridge.trackersInteractive
                                                         ? canvas.trackersBridge.trackerMarkerAt(wheel.x / width, wheel.y / height)
                                                         : "";
                if (name.length === 0) {
                    wheel.accepted = false;
                    return;
                }
                canvas.trackersBridge.setTrackerHover(name);
                canvas.trackersBridge.adjustTrackerRise(name, wheel.angleDelta.y, wheel.pixelDelta.y);
            }
        }

        Timer {
            interval: 33
            repeat: true
            running: canvas.trackersBridge.freeMoveActive
            onTriggered: canvas.trackersBridge.tickFreeMove()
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

    // What went wrong with a zone's camera, low in the zone, clear of the trackers the operator keeps
    // near the middle, on a plate of its own above every overlay of the stage (masks, meshes, handles,
    // trackers, the mode and the helper text), so nothing is drawn through "No signal". The layer
    // lies over the stage and takes no input.
    Item {
        objectName: "canvasFailureLayer"
        x: stage.x
        y: stage.y
        width: stage.width
        height: stage.height
        clip: true
        z: 20

        Repeater {
            model: canvas.zoneKey.length > 0 ? canvas.zoneKey.split("\n") : []

            delegate: Item {
                id: failure

                required property string modelData
                readonly property var fv: canvas.feedById(modelData)
                readonly property var health: canvas.feedStatus[modelData] || null

                objectName: "canvasZoneFailure_" + modelData
                visible: health !== null && health.down
                x: fv ? fv.x * stage.width : 0
                y: fv ? fv.y * stage.height : 0
                width: fv ? fv.w * stage.width : 0
                height: fv ? fv.h * stage.height : 0
                rotation: fv ? fv.rotation_deg : 0

                Item {
                    x: failure.fv ? (failure.fv.visible_x - failure.fv.x) * stage.width : 0
                    y: failure.fv ? (failure.fv.visible_y - failure.fv.y) * stage.height : 0
                    width: failure.fv ? failure.fv.visible_w * stage.width : 0
                    height: failure.fv ? failure.fv.visible_h * stage.height : 0

                    Rectangle {
                        objectName: "canvasZoneDownPlate_" + failure.modelData
                        anchors.fill: downText
                        anchors.margins: -8
                        radius: 4
                        color: Theme.plate
                    }
                    Column {
                        id: downText

                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 14
                        width: Math.min(parent.width - 32, 420)
                        spacing: 4

                        SwLabel {
                            objectName: "canvasZoneDownTitle_" + failure.modelData
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: failure.health && failure.health.state === "stalled" ? qsTr("Stalled") : qsTr("No signal")
                            color: Theme.danger
                            font.pixelSize: Fonts.title
                            font.weight: Font.Bold
                        }
                        SwLabel {
                            objectName: "canvasZoneReason_" + failure.modelData
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.WordWrap
                            elide: Text.ElideNone
                            maximumLineCount: 3
                            textFormat: Text.PlainText
                            text: failure.health ? failure.health.text : ""
                        }
                        // What comes next: the count-down to the next try, or the reconnection.
                        SwLabel {
                            objectName: "canvasZoneRetry_" + failure.modelData
                            width: parent.width
                            visible: text.length > 0
                            horizontalAlignment: Text.AlignHCenter
                            textFormat: Text.PlainText
                            muted: true
                            text: failure.health && failure.health.retry ? failure.health.retry : ""
                        }
                    }
                }
            }
        }
    }

    // The mode, in the stage's top corner.
    Row {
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
    // Low on the stage, or under the mode while a camera is down, clear of its failure plate.
    readonly property bool anyZoneDown: {
        for (const zone in feedStatus)
            if (feedStatus[zone] && feedStatus[zone].down)
                return true
        return false
    }
    Rectangle {
        objectName: "canvasHelper"
        visible: helperText.text.length > 0
        y: canvas.anyZoneDown ? stage.y + 44 : stage.y + stage.height - height - 10
        anchors.horizontalCenter: stage.horizontalCenter
        width: Math.min(stage.width - 20, helperText.implicitWidth + 20)
        height: helperText.implicitHeight + 10
        radius: 4
        color: Theme.plate
        border.color: Theme.border
        z: 10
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
    // Above the middle, where trackers that were never placed wait.
    SwLabel {
        anchors.horizontalCenter: stage.horizontalCenter
        anchors.top: stage.top
        anchors.topMargin: stage.height * 0.22
        visible: canvas.feeds.length === 0
        muted: true
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("No video feed on the stage yet.\nAdd a feed under Setup \u203a Video Feeds.")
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
