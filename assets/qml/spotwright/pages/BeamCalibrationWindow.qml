import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import spotwright 1.0

// The beam size calibration window. Its host shows it for the selected fixture; until a fixture is
// chosen it only says how to get there.
ApplicationWindow {
    id: root

    readonly property string familyUI: typeof uiTypography !== "undefined" ? uiTypography.familyUI : ""

    width: 520
    height: 320
    minimumWidth: 360
    minimumHeight: 220
    visible: false
    title: qsTr("Beam Calibration")
    color: Theme.window
    font.family: root.familyUI
    font.pixelSize: Theme.fontSizeBody
    palette.window: Theme.panel
    palette.windowText: Theme.text
    palette.base: Theme.window
    palette.text: Theme.text
    palette.button: Theme.control
    palette.buttonText: Theme.text
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.highlightedText
    palette.light: Theme.controlLight
    palette.midlight: Theme.controlLight
    palette.mid: Theme.controlMid
    palette.dark: Theme.controlDark
    palette.shadow: Theme.controlDark

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label {
            text: root.title
            color: Theme.text
            font.pixelSize: Theme.fontSizeBody + 5
            font.weight: Font.DemiBold
        }

        Label {
            Layout.fillWidth: true
            text: qsTr("No fixture selected. Choose a fixture in the tracking settings to calibrate its beam size.")
            color: Theme.textMuted
            wrapMode: Text.WordWrap
        }

        Item {
            Layout.fillHeight: true
        }

        Button {
            id: closeButton
            Layout.alignment: Qt.AlignRight
            text: qsTr("Close")
            focus: true
            onClicked: root.close()
            Keys.onReturnPressed: root.close()
            Keys.onEnterPressed: root.close()
        }
    }

    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: root.close()
    }
}
