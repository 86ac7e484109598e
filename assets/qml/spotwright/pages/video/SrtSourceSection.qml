import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// An SRT stream as the zone's source: who calls whom, the peer's address (a listener has none, it
// waits on its port), the port, the passphrase and Connect. The page previews an SRT stream only
// once Connect is pressed; changed settings reach the running stream at once. Every field hands its
// text to the bridge as it is typed; Enter in a field connects. The passphrase is never shown.
GridLayout {
    id: section

    objectName: "srtSection"

    property var bridge: typeof videoFeedBridge !== "undefined" ? videoFeedBridge : null
    // The page shows the stream's pictures.
    property bool live: false

    readonly property var modes: [
        { key: "caller", text: qsTr("Caller"), hint: qsTr("Spotwright calls the camera at its address.") },
        { key: "listener", text: qsTr("Listener"), hint: qsTr("The camera calls Spotwright on this port.") },
        { key: "rendezvous", text: qsTr("Rendezvous"), hint: qsTr("Both sides call each other at the same time.") }
    ]
    readonly property string mode: bridge ? bridge.srtMode : "caller"
    readonly property int modeIndex: Math.max(0, modes.findIndex(m => m.key === mode))
    readonly property bool listener: mode === "listener"
    readonly property bool connected: bridge !== null && bridge.srtConnected
    readonly property bool failed: bridge !== null && bridge.sourceErrorText !== ""
    readonly property var connection: !connected ? { text: qsTr("Off"), tone: "off" }
                                    : live ? { text: qsTr("Live"), tone: "ok" }
                                    : failed ? { text: qsTr("Error"), tone: "danger" }
                                    : listener ? { text: qsTr("Waiting for caller"), tone: "info" }
                                    : { text: qsTr("Connecting"), tone: "info" }

    // The width of the field names, the same in every section, so the fields line up.
    readonly property int labelWidth: 84

    component FieldName: SwLabel {
        Layout.preferredWidth: section.labelWidth
        muted: true
    }

    function connectNow() {
        if (bridge)
            bridge.connectSrt()
    }

    columns: 2
    columnSpacing: 12
    rowSpacing: 8

    FieldName {
        text: qsTr("Mode")
    }
    SwComboBox {
        objectName: "srtMode"
        Layout.fillWidth: true
        model: section.modes.map(m => m.text)
        currentIndex: section.modeIndex
        onActivated: index => section.bridge.setSrtMode(section.modes[index].key)
    }
    Item { Layout.preferredWidth: section.labelWidth }
    SwLabel {
        objectName: "srtModeHint"
        Layout.fillWidth: true
        muted: true
        wrapMode: Text.Wrap
        font.pixelSize: Fonts.small + 1
        text: section.modes[section.modeIndex].hint
    }

    FieldName {
        visible: !section.listener
        text: qsTr("Camera IP")
    }
    SwTextField {
        objectName: "srtHost"
        visible: !section.listener
        Layout.fillWidth: true
        mono: true
        placeholderText: qsTr("IP address or name")
        text: section.bridge ? section.bridge.srtHost : ""
        onTextEdited: section.bridge.setSrtHost(text)
        onAccepted: section.connectNow()
    }

    FieldName {
        text: qsTr("Port")
    }
    SwTextField {
        objectName: "srtPort"
        Layout.preferredWidth: 90
        mono: true
        placeholderText: "9000"
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
        text: section.bridge ? section.bridge.srtPort : ""
        onTextEdited: section.bridge.setSrtPort(text)
        onAccepted: section.connectNow()
    }

    FieldName {
        text: qsTr("Passphrase")
    }
    SwTextField {
        objectName: "srtPassphrase"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        passwordCharacter: "\u2022"
        placeholderText: qsTr("Optional; empty sends unencrypted")
        text: section.bridge ? section.bridge.srtPassphrase : ""
        onTextEdited: section.bridge.setSrtPassphrase(text)
        onAccepted: section.connectNow()
    }
    RowLayout {
        Layout.columnSpan: 2
        Layout.fillWidth: true
        spacing: 6

        SwStatusPill {
            objectName: "srtState"
            text: section.connection.text
            tone: section.connection.tone
        }
        Item { Layout.fillWidth: true }
        SwButton {
            objectName: "srtConnect"
            text: qsTr("Connect")
            tone: "primary"
            enabled: !section.connected
            onClicked: section.connectNow()
        }
        SwButton {
            objectName: "srtDisconnect"
            text: qsTr("Disconnect")
            enabled: section.connected
            onClicked: section.bridge.disconnectSrt()
        }
    }
}
