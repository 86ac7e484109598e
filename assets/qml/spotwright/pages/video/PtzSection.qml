import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The zone's PTZ camera (ONVIF): its address and login with Connect and Disconnect, the move pad
// with the move speed (above everything that can grow, so an error never pushes Stop out of sight),
// what went wrong, and the camera's presets (recall, store the current position as a new preset,
// overwrite the selected one with it). Presets and moves work only while this zone's
// camera is shown connected, so nothing here moves another zone's camera unseen. Every field hands
// its text to the bridge as it is typed; Enter in a connection field connects, in the name field
// stores. The password is never shown.
ColumnLayout {
    id: section

    objectName: "ptzSection"

    property var bridge: typeof videoFeedBridge !== "undefined" ? videoFeedBridge : null
    // Set by Connect until the camera answers (connected, or an error), the zone changes, or a
    // while has passed.
    property bool connecting: false

    readonly property bool connected: bridge !== null && bridge.ptzConnected
    // Connected, but the camera stopped answering: its last request failed as the network fails.
    readonly property bool silent: connected && !bridge.ptzAnswering
    readonly property string error: bridge ? bridge.ptzErrorText : ""
    readonly property int presetIndex: bridge ? bridge.currentPtzPresetIndex : -1
    readonly property int zoneIndex: bridge ? bridge.currentZoneIndex : -1
    readonly property var connection: silent ? { text: qsTr("Not answering"), tone: "danger" }
                                    : connected ? { text: qsTr("Connected"), tone: "ok" }
                                    : error !== "" ? { text: qsTr("Error"), tone: "danger" }
                                    : connecting ? { text: qsTr("Connecting"), tone: "info" }
                                    : bridge && bridge.ptzHost.trim() !== "" ? { text: qsTr("Not connected"), tone: "off" }
                                    : { text: qsTr("No camera"), tone: "off" }

    // The width of the field names, the same in every section, so the fields line up.
    readonly property int labelWidth: 84

    component FieldName: SwLabel {
        Layout.preferredWidth: section.labelWidth
        muted: true
    }

    function connectNow() {
        if (!bridge)
            return
        bridge.connectPtz()
        connecting = bridge.ptzHost.trim() !== ""
        if (connecting)
            connectTimeout.restart()
    }
    function recall(index) {
        if (connected && index >= 0)
            bridge.recallPreset(index)
    }

    spacing: 8

    onConnectedChanged: connecting = false
    onErrorChanged: if (error !== "") connecting = false
    onZoneIndexChanged: connecting = false
    Timer {
        id: connectTimeout
        interval: 15000
        onTriggered: section.connecting = false
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        columnSpacing: 12
        rowSpacing: 8

        FieldName {
            text: qsTr("Camera IP")
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            SwTextField {
                objectName: "ptzHost"
                Layout.fillWidth: true
                mono: true
                placeholderText: qsTr("IP address or name")
                text: section.bridge ? section.bridge.ptzHost : ""
                onTextEdited: section.bridge.setPtzHost(text)
                onAccepted: section.connectNow()
            }
            SwTextField {
                objectName: "ptzPort"
                Layout.preferredWidth: 72
                mono: true
                placeholderText: "80"
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
                text: section.bridge && section.bridge.ptzPort > 0 ? String(section.bridge.ptzPort) : ""
                onTextEdited: section.bridge.setPtzPort(text === "" ? 0 : parseInt(text, 10))
                onAccepted: section.connectNow()
            }
        }

        FieldName {
            text: qsTr("User")
        }
        SwTextField {
            objectName: "ptzUser"
            Layout.fillWidth: true
            placeholderText: qsTr("Optional")
            text: section.bridge ? section.bridge.ptzUser : ""
            onTextEdited: section.bridge.setPtzUser(text)
            onAccepted: section.connectNow()
        }

        FieldName {
            text: qsTr("Password")
        }
        SwTextField {
            objectName: "ptzPassword"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            placeholderText: qsTr("Optional")
            text: section.bridge ? section.bridge.ptzPassword : ""
            onTextEdited: section.bridge.setPtzPassword(text)
            onAccepted: section.connectNow()
        }
        RowLayout {
            Layout.columnSpan: 2
            Layout.fillWidth: true
            spacing: 6

            SwStatusPill {
                objectName: "ptzState"
                text: section.connection.text
                tone: section.connection.tone
            }
            Item { Layout.fillWidth: true }
            SwButton {
                objectName: "ptzConnect"
                text: section.connected ? qsTr("Reconnect") : qsTr("Connect")
                tone: section.connected ? "normal" : "primary"
                onClicked: section.connectNow()
            }
            SwButton {
                objectName: "ptzDisconnect"
                text: qsTr("Disconnect")
                enabled: section.connected
                onClicked: section.bridge.disconnectPtz()
            }
        }
    }

    // ---- moves -----------------------------------------------------------------------------------
    SwSectionHeader {
        Layout.topMargin: 4
        text: qsTr("Move")
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        PtzMovePad {
            id: pad

            bridge: section.bridge
            enabled: section.connected
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2

            RowLayout {
                Layout.fillWidth: true

                SwLabel {
                    Layout.fillWidth: true
                    text: qsTr("Speed")
                    muted: true
                }
                SwValue {
                    objectName: "ptzSpeedValue"
                    text: Math.round((section.bridge ? section.bridge.ptzSpeed : 0.5) * 100) + " %"
                }
            }
            SwSlider {
                objectName: "ptzSpeed"
                Layout.fillWidth: true
                from: 0.1
                to: 1.0
                stepSize: 0.05
                value: section.bridge ? section.bridge.ptzSpeed : 0.5
                onMoved: section.bridge.setPtzSpeed(value)
            }
            SwLabel {
                Layout.fillWidth: true
                Layout.topMargin: 6
                muted: true
                wrapMode: Text.Wrap
                font.pixelSize: Fonts.small
                text: pad.activeFocus ? qsTr("Hold the arrow keys to move, + and \u2212 to zoom.")
                                      : qsTr("Hold a button to move. With the pad focused (Tab), the arrow keys move.")
            }
        }
    }

    SwLabel {
        objectName: "ptzError"
        visible: text.length > 0
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: Theme.danger
        text: section.error
    }

    // ---- presets ---------------------------------------------------------------------------------
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 6

        SwSectionHeader { text: qsTr("Presets") }
        SwButton {
            objectName: "ptzRefreshPresets"
            compact: true
            text: qsTr("Reload")
            enabled: section.connected
            onClicked: section.bridge.refreshPtzPresets()
        }
        SwButton {
            objectName: "ptzRecall"
            compact: true
            text: qsTr("Recall")
            tone: "primary"
            enabled: section.connected && section.presetIndex >= 0
            onClicked: section.recall(section.presetIndex)
        }
    }

    ListView {
        id: presets

        objectName: "ptzPresets"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(60, Math.min(count, 4) * 30)
        clip: true
        enabled: section.connected
        activeFocusOnTab: true
        model: section.bridge ? section.bridge.ptzPresetsModel : null
        currentIndex: section.presetIndex
        ScrollBar.vertical: SwScrollBar {
            visible: presets.contentHeight > presets.height
        }

        Keys.onUpPressed: if (section.presetIndex > 0) section.bridge.setCurrentPtzPresetIndex(section.presetIndex - 1)
        Keys.onDownPressed: if (section.presetIndex + 1 < count) section.bridge.setCurrentPtzPresetIndex(section.presetIndex + 1)
        Keys.onReturnPressed: section.recall(section.presetIndex)
        Keys.onEnterPressed: section.recall(section.presetIndex)

        delegate: SwListDelegate {
            required property int index
            required property string name

            width: ListView.view.width
            text: name
            valueText: String(index + 1).padStart(2, "0")
            highlighted: index === section.presetIndex
            focusPolicy: Qt.NoFocus
            onClicked: {
                section.bridge.setCurrentPtzPresetIndex(index)
                presets.forceActiveFocus()
            }
            onDoubleClicked: section.recall(index)
        }

        Rectangle {
            anchors.fill: parent
            z: -1
            color: Theme.controlDark
            border.color: presets.activeFocus ? Theme.focus : Theme.border
            border.width: presets.activeFocus ? 2 : 1
            radius: 4
        }
        SwLabel {
            anchors.centerIn: parent
            visible: presets.count === 0
            muted: true
            text: section.connected ? qsTr("The camera has no presets") : qsTr("Connect to list the camera's presets")
        }
    }

    // Store keeps where the camera points now as a new preset under the typed name; Overwrite puts
    // it into the selected preset, renamed when a name is typed.
    RowLayout {
        Layout.fillWidth: true
        spacing: 6

        SwTextField {
            objectName: "ptzPresetName"
            Layout.fillWidth: true
            enabled: section.connected
            placeholderText: qsTr("Name for Store or Overwrite")
            text: section.bridge ? section.bridge.ptzPresetName : ""
            onTextEdited: section.bridge.setPtzPresetName(text)
            onAccepted: section.bridge.storePreset()
        }
        SwButton {
            objectName: "ptzStore"
            text: qsTr("Store")
            enabled: section.connected
            onClicked: section.bridge.storePreset()
        }
        SwButton {
            objectName: "ptzOverwrite"
            text: qsTr("Overwrite")
            tone: "danger"
            enabled: section.connected && section.presetIndex >= 0
            onClicked: section.bridge.overwritePreset(section.presetIndex)
        }
    }
}
