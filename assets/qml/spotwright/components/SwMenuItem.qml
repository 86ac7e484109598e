import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A menu entry with its shortcut shown on the right (`shortcutText`, or the action's shortcut).
MenuItem {
    id: item

    property string shortcutText: action && action.shortcut ? String(action.shortcut) : ""

    implicitHeight: 28
    leftPadding: 12
    rightPadding: 12
    font.family: Fonts.ui
    font.pixelSize: Fonts.body

    contentItem: Item {
        implicitWidth: label.implicitWidth + keys.implicitWidth + 32
        implicitHeight: label.implicitHeight

        Text {
            id: label

            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: item.text
            font: item.font
            color: item.enabled ? (item.highlighted ? Theme.highlightedText : Theme.text) : Theme.textMuted
            elide: Text.ElideRight
        }
        Text {
            id: keys

            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: item.shortcutText
            font.family: Fonts.mono
            font.pixelSize: Fonts.small
            color: item.highlighted ? Theme.highlightedText : Theme.textMuted
        }
    }

    background: Rectangle {
        implicitWidth: 220
        radius: 3
        color: item.highlighted && item.enabled ? Theme.accent : "transparent"
    }
}
