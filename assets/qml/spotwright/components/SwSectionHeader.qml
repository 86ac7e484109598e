import QtQuick
import QtQuick.Layouts
import spotwright 1.0

// The title of a group of fields inside a panel or page: small capitals with a rule after them.
Item {
    id: section

    property string text

    implicitWidth: label.implicitWidth + 24
    implicitHeight: label.implicitHeight + 8
    Layout.fillWidth: true

    SwLabel {
        id: label

        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 3
        text: section.text.toUpperCase()
        muted: true
        strong: true
        font.pixelSize: Fonts.small
        font.letterSpacing: 0.8
    }

    Rectangle {
        anchors.left: label.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.verticalCenter: label.verticalCenter
        height: 1
        color: Theme.border
    }
}
