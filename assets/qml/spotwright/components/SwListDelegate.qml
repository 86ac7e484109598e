import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// One row of a list: a colour marker (a tracker's colour, an owner), the main text, a secondary
// text, a short state word before the value (`stateText` in `stateColor`), and a value on the right
// in the fixed-width family. `highlighted` marks the current row.
ItemDelegate {
    id: row

    property string secondaryText
    property string valueText
    property color markerColor: "transparent"
    property string stateText
    property color stateColor: Theme.ok

    implicitHeight: secondaryText.length > 0 ? 42 : 30
    leftPadding: 12
    rightPadding: 10
    focusPolicy: Qt.StrongFocus
    font.family: Fonts.ui
    font.pixelSize: Fonts.body
    opacity: enabled ? 1 : 0.45

    contentItem: Item {
        implicitHeight: column.implicitHeight

        Column {
            id: column

            anchors.left: parent.left
            anchors.right: stateLabel.visible ? stateLabel.left : value.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1

            Text {
                width: parent.width
                text: row.text
                textFormat: Text.PlainText
                color: Theme.text
                font: row.font
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                visible: row.secondaryText.length > 0
                text: row.secondaryText
                textFormat: Text.PlainText
                color: Theme.textMuted
                font.family: Fonts.ui
                font.pixelSize: Fonts.small
                elide: Text.ElideRight
            }
        }

        Text {
            id: stateLabel

            objectName: "stateText"
            anchors.right: value.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: row.stateText.length > 0
            text: row.stateText
            color: row.stateColor
            font.family: Fonts.ui
            font.pixelSize: Fonts.small
            font.weight: Font.DemiBold
        }
        Text {
            id: value

            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.valueText
            color: Theme.textMuted
            font.family: Fonts.mono
            font.pixelSize: Fonts.body
        }
    }

    background: Rectangle {
        color: row.highlighted ? Theme.selection : row.down ? Theme.controlLight : row.hovered ? Theme.control : "transparent"

        Rectangle {
            width: 3
            height: parent.height
            color: row.markerColor
        }
        Rectangle {
            visible: row.highlighted
            anchors.right: parent.right
            width: 2
            height: parent.height
            color: Theme.accent
        }
        SwFocusRing {
            anchors.margins: 1
            radius: 2
            shown: row.visualFocus
        }
    }
}
