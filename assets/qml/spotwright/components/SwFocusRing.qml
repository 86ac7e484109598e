import QtQuick
import spotwright 1.0

// The keyboard-focus mark drawn around a control: visible only while focus came from the keyboard.
// It lies just outside the control's edge by design (`overhang`, for the renderer's bounds check).
Rectangle {
    property bool shown: false
    readonly property bool overhang: true

    anchors.fill: parent
    anchors.margins: -2
    radius: 5
    color: "transparent"
    border.width: 2
    border.color: Theme.focus
    visible: shown
}
