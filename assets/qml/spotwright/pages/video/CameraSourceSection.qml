import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// A capture device of this computer as the zone's source: the device list (the system's default
// device first, marked), and Refresh, which reads the list again and asks for camera access where
// the system wants it asked. While the list is empty the source message says why (camera access
// not granted yet, or refused) and stands here, in place of the list, not under the preview.
GridLayout {
    id: section

    objectName: "cameraSection"

    property var bridge: typeof videoFeedBridge !== "undefined" ? videoFeedBridge : null

    readonly property var devices: bridge ? bridge.deviceNames : []
    readonly property string message: bridge ? bridge.sourceErrorText : ""

    // The width of the field names, the same in every section, so the fields line up.
    readonly property int labelWidth: 84

    component FieldName: SwLabel {
        Layout.preferredWidth: section.labelWidth
        muted: true
    }

    columns: 2
    columnSpacing: 12
    rowSpacing: 8

    FieldName {
        text: qsTr("Device")
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 6

        SwComboBox {
            objectName: "cameraDevice"
            Layout.fillWidth: true
            enabled: section.devices.length > 0
            model: section.devices
            currentIndex: section.bridge ? section.bridge.currentDeviceIndex : -1
            displayText: currentIndex >= 0 ? currentText : section.devices.length > 0 ? qsTr("Choose a device") : qsTr("None listed")
            onActivated: index => section.bridge.setCurrentDeviceIndex(index)
        }
        SwButton {
            objectName: "cameraRefresh"
            text: qsTr("Refresh")
            onClicked: section.bridge.refreshDevices()
        }
    }

    Item { Layout.preferredWidth: section.labelWidth }
    SwLabel {
        objectName: "cameraMessage"
        Layout.fillWidth: true
        visible: section.devices.length === 0
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: Fonts.small + 1
        color: section.message !== "" ? Theme.warning : Theme.textMuted
        text: section.message !== "" ? section.message
            : qsTr("No capture device found. Connect a camera, then press Refresh.")
    }
}
