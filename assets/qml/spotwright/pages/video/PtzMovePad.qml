import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Spotwright 1.0
import spotwright 1.0
import spotwright.components 1.0

// The PTZ camera's move pad: eight directions around Stop, and zoom in and out. A move runs while
// its button is held (press starts it, release stops it), or while an arrow key (pan and tilt) or
// + and − (zoom) are held with the pad focused; keys held together add up, so Up and Right move up
// and to the right. Which keys are held says PtzKeyHold: a held key is one move, however it repeats
// and whatever the modifiers make it read meanwhile, until its real release. The bridge scales
// every move by the PTZ speed. Losing focus, or the camera connection, stops what the keys or
// buttons were holding.
Item {
    id: pad

    objectName: "ptzMovePad"

    property var bridge: typeof videoFeedBridge !== "undefined" ? videoFeedBridge : null
    // What is held now: a source (a button or a key) to its [pan, tilt, zoom].
    property var held: ({})
    // The move last asked for, empty while none runs.
    property var moving: []

    readonly property int cell: 34

    function hold(source, move) {
        const next = Object.assign({}, held)
        if (move)
            next[source] = move
        else
            delete next[source]
        held = next
        _apply()
    }
    function releaseAll() {
        keyHold.clear()
        held = ({})
        _apply()
    }
    function stopNow() {
        keyHold.clear()
        held = ({})
        moving = []
        if (bridge)
            bridge.stopPtzMove()
    }
    function _apply() {
        const sum = [0, 0, 0]
        for (const source in held)
            for (let i = 0; i < 3; ++i)
                sum[i] += held[source][i]
        const move = sum.map(v => Math.max(-1, Math.min(1, v)))
        const still = move.every(v => v === 0)
        if (still) {
            if (moving.length > 0) {
                moving = []
                bridge.stopPtzMove()
            }
        } else if (moving.length === 0 || move.some((v, i) => v !== moving[i])) {
            moving = move
            bridge.startPtzMove(move[0], move[1], move[2])
        }
    }

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight
    activeFocusOnTab: true
    opacity: enabled ? 1 : 0.45

    onEnabledChanged: if (!enabled) releaseAll()
    onActiveFocusChanged: if (!activeFocus) releaseAll()
    Component.onDestruction: if (moving.length > 0 && bridge) bridge.stopPtzMove()

    PtzKeyHold {
        id: keyHold

        objectName: "ptzKeyHold"
        target: pad
        onHeld: (source, pan, tilt, zoom) => pad.hold(source, [pan, tilt, zoom])
        onReleased: source => pad.hold(source, null)
    }

    component PadButton: SwButton {
        id: button

        property var move: [0, 0, 0]
        property string source

        implicitWidth: pad.cell
        implicitHeight: pad.cell
        horizontalPadding: 0
        focusPolicy: Qt.NoFocus
        font.pixelSize: Fonts.heading + 2
        onPressedChanged: pad.hold(source, pressed ? move : null)
    }

    RowLayout {
        id: layout

        spacing: 8

        Grid {
            objectName: "ptzDirections"
            columns: 3
            spacing: 4

            PadButton { objectName: "ptzUpLeft"; source: "upLeft"; move: [-1, 1, 0]; text: "\u2196" }
            PadButton { objectName: "ptzUp"; source: "up"; move: [0, 1, 0]; text: "\u2191" }
            PadButton { objectName: "ptzUpRight"; source: "upRight"; move: [1, 1, 0]; text: "\u2197" }
            PadButton { objectName: "ptzLeft"; source: "left"; move: [-1, 0, 0]; text: "\u2190" }
            SwButton {
                objectName: "ptzStop"
                implicitWidth: pad.cell
                implicitHeight: pad.cell
                horizontalPadding: 0
                focusPolicy: Qt.NoFocus
                font.pixelSize: Fonts.small
                text: qsTr("Stop")
                onClicked: pad.stopNow()
            }
            PadButton { objectName: "ptzRight"; source: "right"; move: [1, 0, 0]; text: "\u2192" }
            PadButton { objectName: "ptzDownLeft"; source: "downLeft"; move: [-1, -1, 0]; text: "\u2199" }
            PadButton { objectName: "ptzDown"; source: "down"; move: [0, -1, 0]; text: "\u2193" }
            PadButton { objectName: "ptzDownRight"; source: "downRight"; move: [1, -1, 0]; text: "\u2198" }
        }

        ColumnLayout {
            spacing: 4

            PadButton { objectName: "ptzZoomIn"; source: "zoomIn"; move: [0, 0, 1]; text: "+" }
            SwLabel {
                Layout.alignment: Qt.AlignHCenter
                muted: true
                font.pixelSize: Fonts.small
                text: qsTr("Zoom")
            }
            PadButton { objectName: "ptzZoomOut"; source: "zoomOut"; move: [0, 0, -1]; text: "\u2212" }
        }
    }

    SwFocusRing {
        anchors.margins: -4
        radius: 6
        shown: pad.activeFocus
    }
}
