import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0
import spotwright.components 1.0

// What the editing and calibration flows draw over the zones: the intensity masks, the calibration
// meshes (the other zones' faint, the active one numbered) and, in layout edit, the zones' handles.
// The layer fills the stage and draws from the canvas's bridges.
Item {
    id: overlayLayer

    objectName: "homeCanvasOverlays"

    readonly property var bridge: homeCanvasBridge
    readonly property var masksBridge: homeCanvasMasksBridge
    readonly property var meshBridge: homeCanvasMeshBridge
    // The lists, read once per change: the bridges hand out a new list on each read.
    readonly property var maskList: masksBridge.masks
    readonly property var layoutFeeds: homeCanvasLayoutBridge.layoutEditFeeds
    readonly property var meshPoints: meshBridge.meshPoints
    // Where the active mesh's points are drawn with their numbers, in stage pixels, while it shows:
    // what the failure plates and the helper keep clear of.
    readonly property real pointReach: 10
    readonly property real numberWidth: 28
    readonly property var meshPointRects: {
        if (!meshBridge.meshVisible)
            return [];
        return meshPoints.map(p => Qt.rect(p.x * width - pointReach, p.y * height - pointReach,
                                           2 * pointReach + numberWidth, 2 * pointReach));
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

    // --- intensity masks --------------------------------------------------------------------
    Repeater {
        model: overlayLayer.maskList.length

        delegate: Item {
            id: maskItem

            required property int index
            readonly property var m: overlayLayer.maskList[index]
            readonly property bool editable: overlayLayer.masksBridge.maskEditActive && m && m.selected

            objectName: "canvasMask" + index
            z: 1000
            opacity: overlayLayer.bridge.layoutEditing ? 0.4 : 1.0
            width: m ? m.width * overlayLayer.width : 0
            height: m ? m.height * overlayLayer.height : 0
            x: m ? m.cx * overlayLayer.width - width / 2 : 0
            y: m ? m.cy * overlayLayer.height - height / 2 : 0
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
            model: overlayLayer.meshBridge.backgroundMeshEdges
            delegate: EdgeLine {
                pw: overlayLayer.width
                ph: overlayLayer.height
                required property var modelData
                ax: modelData.ax
                ay: modelData.ay
                bx: modelData.bx
                by: modelData.by
                color: Qt.rgba(0.61, 0.64, 0.69, 0.35)
            }
        }
        Repeater {
            model: overlayLayer.meshBridge.backgroundMeshPoints
            delegate: Rectangle {
                required property var modelData
                width: 6
                height: 6
                radius: 3
                x: modelData.x * overlayLayer.width - 3
                y: modelData.y * overlayLayer.height - 3
                color: Qt.rgba(0.61, 0.64, 0.69, 0.5)
            }
        }
    }
    // The active mesh: its web, and each point numbered, the picked one larger and white-ringed,
    // the recorded ones green. It may lie over its zone's badge (HomeCanvasZones).
    Item {
        readonly property string sightGroup: "zoneMarks"

        anchors.fill: parent
        z: 2001
        visible: overlayLayer.meshBridge.meshVisible

        Repeater {
            model: overlayLayer.meshBridge.meshEdges
            delegate: EdgeLine {
                pw: overlayLayer.width
                ph: overlayLayer.height
                required property var modelData
                ax: modelData.ax
                ay: modelData.ay
                bx: modelData.bx
                by: modelData.by
                color: Theme.info
            }
        }
        Repeater {
            model: overlayLayer.meshPoints
            // A dot at the point with its number beside it, on a plate of its own. The points are what
            // the operator clicks: nothing of the canvas but a tracker lies over them, and they may lie
            // over their zone's badge (the cover rule reads this).
            delegate: Item {
                id: meshPoint
                required property var modelData
                readonly property int sightRank: 1
                readonly property string sightGroup: "zoneMarks"
                x: modelData.x * overlayLayer.width
                y: modelData.y * overlayLayer.height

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
        model: overlayLayer.bridge.layoutEditing ? overlayLayer.layoutFeeds.length : 0

        delegate: Item {
            id: handles

            required property int index
            readonly property var f: overlayLayer.layoutFeeds[index]
            readonly property color tone: f && f.selected ? Theme.accent : Theme.textMuted

            objectName: "canvasLayoutHandles_" + (f ? f.zone_id : "")
            anchors.fill: parent
            z: 3000

            Repeater {
                model: 4
                delegate: EdgeLine {
                    required property int index
                    readonly property int next: (index + 1) % 4

                    pw: overlayLayer.width
                    ph: overlayLayer.height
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
                    x: (handles.f ? handles.f["corner_" + index + "_x"] : 0) * overlayLayer.width - 6
                    y: (handles.f ? handles.f["corner_" + index + "_y"] : 0) * overlayLayer.height - 6
                    color: handles.tone
                    border.color: Theme.controlDark
                }
            }
            Rectangle {
                visible: handles.f && handles.f.rotation_handle_visible
                width: 16
                height: 16
                radius: 8
                x: (handles.f ? handles.f.rotation_handle_x : 0) * overlayLayer.width - 8
                y: (handles.f ? handles.f.rotation_handle_y : 0) * overlayLayer.height - 8
                color: Theme.panel
                border.color: Theme.accent
                border.width: 2
            }
        }
    }
}
