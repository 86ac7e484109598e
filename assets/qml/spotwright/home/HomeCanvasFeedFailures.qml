import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0
import spotwright.components 1.0

// What went wrong with a zone's camera, low in the zone, on a plate of its own above the masks, the
// meshes and the layout handles, so none of them is drawn through "No signal", and below the
// trackers, so a tracker, its label and who holds it stay in sight on a zone that is down. The layer
// fills the stage and takes no input; the canvas hands it the zones it draws.
Item {
    id: failureLayer

    objectName: "canvasFailureLayer"

    // The zones' ids, in the canvas's order, and zone id -> its view record.
    property var zoneIds: []
    property var feedsById: ({})
    // Zone id -> {state, fps, text, down, retry} of its camera feed.
    property var feedStatus: ({})

    clip: true

    Repeater {
        model: failureLayer.zoneIds

        delegate: Item {
            id: failure

            required property string modelData
            readonly property var fv: failureLayer.feedsById[modelData] || null
            readonly property var health: failureLayer.feedStatus[modelData] || null

            objectName: "canvasZoneFailure_" + modelData
            visible: health !== null && health.down
            x: fv ? fv.x * failureLayer.width : 0
            y: fv ? fv.y * failureLayer.height : 0
            width: fv ? fv.w * failureLayer.width : 0
            height: fv ? fv.h * failureLayer.height : 0
            rotation: fv ? fv.rotation_deg : 0

            Item {
                readonly property int sightRank: 1
                x: failure.fv ? (failure.fv.visible_x - failure.fv.x) * failureLayer.width : 0
                y: failure.fv ? (failure.fv.visible_y - failure.fv.y) * failureLayer.height : 0
                width: failure.fv ? failure.fv.visible_w * failureLayer.width : 0
                height: failure.fv ? failure.fv.visible_h * failureLayer.height : 0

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
