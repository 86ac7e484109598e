import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// One segment of a view switch (Home / Setup) or a tab row: the checked one is underlined in the
// accent colour.
TabButton {
    id: tab

    implicitWidth: Math.ceil(Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                      implicitContentWidth + leftPadding + rightPadding))
    implicitHeight: 32
    focusPolicy: Qt.StrongFocus
    font.family: Fonts.ui
    font.pixelSize: Fonts.body
    font.weight: checked ? Font.DemiBold : Font.Medium
    horizontalPadding: 16

    contentItem: Text {
        text: tab.text
        font: tab.font
        color: tab.checked ? Theme.text : Theme.textMuted
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 80
        color: tab.checked ? Theme.control : tab.hovered ? Theme.controlMid : "transparent"
        radius: 4

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: tab.checked ? Theme.accent : "transparent"
        }
        SwFocusRing {
            shown: tab.visualFocus
        }
    }
}
