import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A check box with its label.
CheckBox {
    id: control

    focusPolicy: Qt.StrongFocus
    font.family: Fonts.ui
    font.pixelSize: Fonts.body
    spacing: 8
    padding: 2
    opacity: enabled ? 1 : 0.45

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 3
        color: control.checkState === Qt.Unchecked ? Theme.controlDark : Theme.accentFill
        border.width: 1
        border.color: control.checkState === Qt.Unchecked ? Theme.border : Theme.accent

        Text {
            anchors.centerIn: parent
            text: control.checkState === Qt.Checked ? "\u2713" : control.checkState === Qt.PartiallyChecked ? "\u2013" : ""
            color: Theme.highlightedText
            font.pixelSize: 12
            font.bold: true
        }

        SwFocusRing {
            shown: control.visualFocus
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: Theme.text
        leftPadding: control.indicator.width + control.spacing
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
