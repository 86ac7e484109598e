import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A booth button for an action that must not happen on a slip: holding it down for `holdMs` fills
// it and emits `held`; a short press (or Space / Enter from the keyboard) emits `clicked`, which
// the page answers with a question. `fillColor` is what the held action means, `fillTextColor` the
// text that reads on it, `edgeColor` the outline that marks the button while it is not active.
AbstractButton {
    id: control

    property int holdMs: 800
    property color fillColor: Theme.liveFill
    property color fillTextColor: Theme.liveFillText
    property color edgeColor: Theme.live
    // The state the button shows: filled in `fillColor` while `active`.
    property bool active: false
    property string detail
    readonly property real progress: _progress

    signal held()

    property real _progress: 0
    property bool _fired: false

    implicitWidth: Math.ceil(Math.max(Theme.boothTarget * 3, label.implicitWidth + 36))
    implicitHeight: Theme.boothTarget
    focusPolicy: Qt.StrongFocus
    font.family: Fonts.ui
    font.pixelSize: Fonts.heading
    font.weight: Font.Bold
    opacity: enabled ? 1 : 0.45

    // A short press is a click; a press that was held through is not.
    onPressed: {
        _fired = false
        _progress = 0
        fill.restart()
    }
    onReleased: {
        fill.stop()
        _progress = 0
    }
    onCanceled: {
        fill.stop()
        _progress = 0
    }
    onClicked: {
        if (_fired)
            _fired = false
        else
            shortPress()
    }
    signal shortPress()

    NumberAnimation {
        id: fill

        target: control
        property: "_progress"
        from: 0
        to: 1
        duration: control.holdMs
        onFinished: {
            if (!control.pressed)
                return
            control._fired = true
            control._progress = 0
            control.held()
        }
    }

    Keys.onReturnPressed: shortPress()
    Keys.onEnterPressed: shortPress()

    background: Rectangle {
        radius: 6
        color: control.active ? control.fillColor : Theme.controlDark
        border.width: 2
        border.color: control.active ? control.fillColor : control.edgeColor

        Rectangle {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: 2
            width: (parent.width - 4) * control._progress
            radius: 4
            color: control.active ? Theme.controlDark : control.fillColor
            opacity: 0.85
        }

        SwFocusRing {
            shown: control.visualFocus
        }
    }

    contentItem: Column {
        spacing: 0

        Text {
            id: label

            anchors.horizontalCenter: parent.horizontalCenter
            text: control.text
            font: control.font
            color: control.active ? control.fillTextColor : Theme.text
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: text.length > 0
            text: control.detail
            font.family: Fonts.ui
            font.pixelSize: Fonts.small
            color: control.active ? control.fillTextColor : Theme.textMuted
        }
    }
}
