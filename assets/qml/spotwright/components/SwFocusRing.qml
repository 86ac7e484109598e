import QtQuick
import spotwright 1.0

// The keyboard-focus mark drawn around a control: visible only while focus came from the keyboard.
Rectangle {
    property bool shown: false

    anchors.fill: parent
    anchors.margins: -2
    radius: 5
    color: "transparent"
    border.width: 2
    border.color: Theme.focus
    visible: shown
}
