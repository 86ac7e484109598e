import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// An RTSP camera as the zone's source: its address, login and stream path, how its pictures
// travel (the transport, and low latency), and Connect. The page previews an RTSP camera only once
// Connect is pressed; pressed again it tries afresh (after a failed start-up, or with changed
// settings). Every field hands its text to the bridge as it is typed, but for a whole rtsp://
// address in the Camera IP field, which stays as typed until it goes over (Enter or leaving the
// field) and fills every field; Enter in a field connects. The transport and low latency reach a running preview at
// once. The password is never shown.
GridLayout {
    id: section

    objectName: "rtspSection"

    property var bridge: typeof videoFeedBridge !== "undefined" ? videoFeedBridge : null
    // The page shows the camera's pictures.
    property bool live: false

    readonly property bool connected: bridge !== null && bridge.rtspConnected
    readonly property bool failed: bridge !== null && bridge.sourceErrorText !== ""
    // What the connection is doing, as a word and what it means.
    readonly property var connection: !connected ? (failed ? { text: qsTr("Failed"), tone: "danger" }
                                                      : { text: qsTr("Off"), tone: "off" })
                               : live ? { text: qsTr("Live"), tone: "ok" }
                               : failed ? { text: qsTr("Reconnecting"), tone: "warning" }
                               : { text: qsTr("Connecting"), tone: "info" }

    readonly property var transports: [
        { key: "auto", text: qsTr("Automatic"), hint: qsTr("UDP, or TCP where the camera refuses UDP.") },
        { key: "udp", text: qsTr("UDP"), hint: qsTr("Lowest delay; needs UDP to pass between camera and desk.") },
        { key: "tcp", text: qsTr("TCP"), hint: qsTr("Over the RTSP connection: passes firewalls and loses nothing, but a slow link delays the picture.") }
    ]
    readonly property int transportIndex: bridge ? transports.findIndex(t => t.key === bridge.rtspTransport) : 1

    // The width of the field names, the same in every section, so the fields line up.
    readonly property int labelWidth: 84

    component FieldName: SwLabel {
        Layout.preferredWidth: section.labelWidth
        muted: true
    }

    function connectNow() {
        if (bridge)
            bridge.connectRtsp()
    }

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
            id: hostField

            // A whole rtsp:// address being typed: the field's own until it goes over, so nothing
            // the page reads back meanwhile (the draft's host, which still holds what came before
            // the "://") replaces it under the operator's keys.
            property string typedAddress: ""
            // The address typed goes over, split into the RTSP fields; the field then shows the host.
            function handOver() {
                if (typedAddress.length === 0)
                    return
                const address = typedAddress
                typedAddress = ""
                section.bridge.setRtspHost(address)
            }

            objectName: "rtspHost"
            Layout.fillWidth: true
            mono: true
            placeholderText: qsTr("IP address, name or rtsp:// address")
            text: typedAddress.length > 0 ? typedAddress : section.bridge ? section.bridge.rtspHost : ""
            commitsOnFinish: typedAddress.length > 0
            // What the key made of the text decides: a binding on the text may not have followed yet.
            onTextEdited: {
                if (text.indexOf("://") >= 0) {
                    typedAddress = text
                } else {
                    typedAddress = ""
                    section.bridge.setRtspHost(text)
                }
            }
            onEditingFinished: handOver()
            onAccepted: {
                handOver()
                section.connectNow()
            }
            Connections {
                target: section.bridge
                // An address typed for one zone never goes over to another.
                function on_ZoneChanged() {
                    hostField.typedAddress = ""
                }
            }
        }
        SwTextField {
            objectName: "rtspPort"
            Layout.preferredWidth: 72
            mono: true
            placeholderText: "554"
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]{0,5}/ }
            text: section.bridge ? section.bridge.rtspPort : ""
            onTextEdited: section.bridge.setRtspPort(text)
            onAccepted: section.connectNow()
        }
    }

    FieldName {
        text: qsTr("Stream")
    }
    SwTextField {
        objectName: "rtspStream"
        Layout.fillWidth: true
        mono: true
        placeholderText: qsTr("Path after the port, e.g. stream1")
        text: section.bridge ? section.bridge.rtspStream : ""
        onTextEdited: section.bridge.setRtspStream(text)
        onAccepted: section.connectNow()
    }

    FieldName {
        text: qsTr("User")
    }
    SwTextField {
        objectName: "rtspUser"
        Layout.fillWidth: true
        placeholderText: qsTr("Optional")
        text: section.bridge ? section.bridge.rtspUser : ""
        onTextEdited: section.bridge.setRtspUser(text)
        onAccepted: section.connectNow()
    }

    FieldName {
        text: qsTr("Password")
    }
    SwTextField {
        objectName: "rtspPassword"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        passwordCharacter: "\u2022"
        placeholderText: qsTr("Optional")
        text: section.bridge ? section.bridge.rtspPassword : ""
        onTextEdited: section.bridge.setRtspPassword(text)
        onAccepted: section.connectNow()
    }

    FieldName {
        text: qsTr("Transport")
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        SwComboBox {
            objectName: "rtspTransport"
            Layout.preferredWidth: 150
            model: section.transports.map(t => t.text)
            currentIndex: section.transportIndex
            onActivated: index => section.bridge.setRtspTransport(section.transports[index].key)
        }
        SwToggle {
            objectName: "rtspLowLatency"
            text: qsTr("Low latency")
            onColor: Theme.accent
            checked: section.bridge !== null && section.bridge.rtspLowLatency
            onToggled: section.bridge.setRtspLowLatency(checked)
        }
        Item { Layout.fillWidth: true }
    }
    Item { Layout.preferredWidth: section.labelWidth }
    SwLabel {
        objectName: "rtspTransportHint"
        Layout.fillWidth: true
        muted: true
        wrapMode: Text.Wrap
        font.pixelSize: Fonts.small + 1
        text: section.transportIndex >= 0 ? section.transports[section.transportIndex].hint
                                          : qsTr("The camera's stored transport: %1.").arg(section.bridge ? section.bridge.rtspTransport : "")
    }
    RowLayout {
        Layout.columnSpan: 2
        Layout.fillWidth: true
        spacing: 6

        SwStatusPill {
            objectName: "rtspState"
            text: section.connection.text
            tone: section.connection.tone
        }
        Item { Layout.fillWidth: true }
        SwButton {
            objectName: "rtspConnect"
            text: section.connected ? qsTr("Reconnect") : qsTr("Connect")
            tone: section.connected ? "normal" : "primary"
            onClicked: section.connectNow()
        }
        SwButton {
            objectName: "rtspDisconnect"
            text: qsTr("Disconnect")
            enabled: section.connected
            onClicked: section.bridge.disconnectRtsp()
        }
    }
}
