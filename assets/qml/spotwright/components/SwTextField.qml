import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A one-line text field; `mono` for addresses and numbers, `invalid` marks a value that will not be
// accepted.
TextField {
    id: control

    property bool mono: false
    property bool invalid: false

    implicitHeight: 30
    leftPadding: 8
    rightPadding: 8
    font.family: mono ? Fonts.mono : Fonts.ui
    font.pixelSize: Fonts.body
    color: Theme.text
    placeholderTextColor: Theme.textMuted
    selectionColor: Theme.accent
    selectedTextColor: Theme.highlightedText
    opacity: enabled ? 1 : 0.45

    background: Rectangle {
        implicitWidth: 160
        radius: 4
        color: control.readOnly ? Theme.panel : Theme.controlDark
        border.width: control.activeFocus || control.invalid ? 2 : 1
        border.color: control.invalid ? Theme.danger : control.activeFocus ? Theme.focus : Theme.border
    }
}
