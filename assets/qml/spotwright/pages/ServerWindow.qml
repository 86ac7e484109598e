import QtQuick
import QtQuick.Window
import spotwright 1.0

// The server's main window. The workspace sets the title.
Window {
    id: root

    readonly property string familyUI: typeof uiTypography !== "undefined" ? uiTypography.familyUI : ""

    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 400
    visible: true
    title: "Spotwright"
    color: Theme.window

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            color: Theme.text
            font.family: root.familyUI
            font.pixelSize: Theme.fontSizeTitle
            font.weight: Font.DemiBold
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                radius: 5
                color: Theme.ok
            }

            Text {
                text: qsTr("Server running")
                color: Theme.textMuted
                font.family: root.familyUI
                font.pixelSize: Theme.fontSizeBody
            }
        }
    }
}
