import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Spotwright 1.0
import spotwright 1.0
import spotwright.components 1.0

// The video feeds of the show: one tab per zone (camera feed) with Add, Rename and Delete, the
// current zone's source kind and settings beside its live preview, and Save and Cancel. The
// questions (names, the delete confirmation, refusals) go through the window's dialog layer. Every
// edit goes through videoFeedBridge; nothing is stored until Save.
Pane {
    id: root
    objectName: "videoFeedPage"

    readonly property var bridge: typeof videoFeedBridge !== "undefined" ? videoFeedBridge : null
    readonly property bool hasZones: bridge !== null && bridge.hasZones
    readonly property string sourceError: bridge ? bridge.sourceErrorText : ""
    readonly property string overlay: bridge ? bridge.previewOverlayText : ""
    // A frame is shown exactly when the overlay has nothing to say.
    readonly property bool previewing: hasZones && overlay === "" && sourceError === ""

    readonly property var kinds: [
        { key: "ndi", text: qsTr("NDI") },
        { key: "rtsp", text: qsTr("RTSP camera") },
        { key: "srt", text: qsTr("SRT stream") },
        { key: "camera", text: qsTr("Local camera") }
    ]
    function kindIndex(key) {
        for (let i = 0; i < kinds.length; ++i) {
            if (kinds[i].key === key)
                return i
        }
        return 0
    }

    padding: 12
    font.pixelSize: Theme.fontSizeBody
    background: null

    component FieldLabel: SwLabel {
        textFormat: Text.PlainText
        color: Theme.textMuted
    }
    component FieldValue: SwValue {
        textFormat: Text.PlainText
        elide: Text.ElideRight
        Layout.fillWidth: true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        enabled: root.bridge !== null

        // ---- zones ---------------------------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            SwSectionHeader {
                text: qsTr("Feeds")
                Layout.fillWidth: false
            }
            Flickable {
                id: tabStrip
                Layout.fillWidth: true
                Layout.preferredHeight: 34
                contentWidth: tabRow.implicitWidth
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Row {
                    id: tabRow
                    objectName: "zoneTabs"
                    spacing: 2

                    Repeater {
                        model: root.bridge ? root.bridge.zoneTabs : []

                        SwTabButton {
                            required property var modelData
                            required property int index

                            objectName: "zoneTab" + index
                            text: modelData.text.length > 0 ? modelData.text : qsTr("(unnamed)")
                            checked: root.bridge !== null && index === root.bridge.currentZoneIndex
                            onClicked: root.bridge.switchZone(index)
                        }
                    }
                }
            }
            SwLabel {
                visible: !root.hasZones
                text: qsTr("No feeds yet")
                color: Theme.textMuted
            }
            SwButton {
                objectName: "addZoneButton"
                text: qsTr("Add Feed…")
                onClicked: root.bridge.addZone()
            }
            SwButton {
                objectName: "renameZoneButton"
                text: qsTr("Rename…")
                enabled: root.hasZones
                onClicked: root.bridge.renameCurrentZone()
            }
            SwButton {
                objectName: "deleteZoneButton"
                text: qsTr("Delete…")
                tone: "danger"
                enabled: root.bridge !== null && root.bridge.canDeleteZone
                onClicked: root.bridge.deleteCurrentZone()
            }
        }

        // ---- source and preview --------------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            SwPanel {
                title: qsTr("Source")
                Layout.preferredWidth: 380
                Layout.fillHeight: true
                enabled: root.hasZones

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8

                    GridLayout {
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 8
                        Layout.fillWidth: true

                        FieldLabel { text: qsTr("Kind") }
                        SwComboBox {
                            objectName: "sourceKind"
                            Layout.fillWidth: true
                            model: root.kinds.map(k => k.text)
                            currentIndex: root.kindIndex(root.bridge ? root.bridge.protocol : "ndi")
                            onActivated: index => root.bridge.setProtocol(root.kinds[index].key)
                        }
                    }

                    // What the loaded zone's source names; the editors of each kind go here.
                    GridLayout {
                        objectName: "rtspSettings"
                        visible: root.bridge !== null && root.bridge.protocol === "rtsp"
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 6
                        Layout.fillWidth: true

                        FieldLabel { text: qsTr("Camera") }
                        FieldValue { text: root.bridge ? root.bridge.rtspHost + ":" + root.bridge.rtspPort : "" }
                        FieldLabel { text: qsTr("Stream") }
                        FieldValue { text: root.bridge && root.bridge.rtspStream !== "" ? root.bridge.rtspStream : "—" }
                        FieldLabel { text: qsTr("User") }
                        FieldValue { text: root.bridge && root.bridge.rtspUser !== "" ? root.bridge.rtspUser : "—" }
                        FieldLabel { text: qsTr("Password") }
                        SwTextField {
                            objectName: "rtspPassword"
                            Layout.fillWidth: true
                            readOnly: true
                            echoMode: TextInput.Password
                            text: root.bridge ? root.bridge.rtspPassword : ""
                        }
                        FieldLabel { text: qsTr("Connection") }
                        SwStatusPill {
                            text: root.bridge && root.bridge.rtspConnected ? qsTr("Connect on") : qsTr("Not connected")
                            tone: root.bridge && root.bridge.rtspConnected ? "ok" : "off"
                        }
                    }
                    GridLayout {
                        objectName: "srtSettings"
                        visible: root.bridge !== null && root.bridge.protocol === "srt"
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 6
                        Layout.fillWidth: true

                        FieldLabel { text: qsTr("Mode") }
                        FieldValue { text: root.bridge ? root.bridge.srtMode : "" }
                        FieldLabel { text: qsTr("Peer") }
                        FieldValue { text: root.bridge ? (root.bridge.srtHost || "—") + ":" + root.bridge.srtPort : "" }
                        FieldLabel { text: qsTr("Passphrase") }
                        SwTextField {
                            objectName: "srtPassphrase"
                            Layout.fillWidth: true
                            readOnly: true
                            echoMode: TextInput.Password
                            text: root.bridge ? root.bridge.srtPassphrase : ""
                        }
                    }
                    GridLayout {
                        objectName: "ndiSettings"
                        visible: root.bridge !== null && root.bridge.protocol === "ndi"
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 6
                        Layout.fillWidth: true

                        FieldLabel { text: qsTr("Sources found") }
                        FieldValue { text: root.bridge ? String(root.bridge.ndiClients.length) : "0" }
                        FieldLabel { text: qsTr("Bandwidth") }
                        FieldValue { text: root.bridge && root.bridge.currentNdiBandwidthIndex === 0 ? qsTr("High") : qsTr("Low") }
                    }
                    GridLayout {
                        objectName: "cameraSettings"
                        visible: root.bridge !== null && root.bridge.protocol === "camera"
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 6
                        Layout.fillWidth: true

                        FieldLabel { text: qsTr("Devices") }
                        FieldValue { text: root.bridge ? String(root.bridge.deviceNames.length) : "0" }
                    }

                    SwSectionHeader { text: qsTr("PTZ camera") }
                    GridLayout {
                        objectName: "ptzSettings"
                        columns: 2
                        columnSpacing: 12
                        rowSpacing: 6
                        Layout.fillWidth: true

                        FieldLabel { text: qsTr("ONVIF camera") }
                        FieldValue {
                            text: root.bridge && root.bridge.ptzHost !== "" ? root.bridge.ptzHost + ":" + (root.bridge.ptzPort > 0 ? root.bridge.ptzPort : 80) : qsTr("None")
                        }
                        FieldLabel { text: qsTr("State") }
                        SwStatusPill {
                            text: root.bridge && root.bridge.ptzConnected ? qsTr("Connected") : qsTr("Not connected")
                            tone: root.bridge && root.bridge.ptzConnected ? "ok" : "off"
                        }
                    }
                    SwLabel {
                        objectName: "ptzError"
                        visible: text.length > 0
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: Theme.danger
                        text: root.bridge ? root.bridge.ptzErrorText : ""
                    }
                }
            }

            SwPanel {
                title: qsTr("Preview")
                Layout.fillWidth: true
                Layout.fillHeight: true
                tools: SwStatusPill {
                    objectName: "previewState"
                    text: !root.hasZones ? qsTr("No feed") : root.sourceError !== "" ? qsTr("Error")
                        : root.previewing ? qsTr("Live") : qsTr("Waiting")
                    tone: !root.hasZones ? "off" : root.sourceError !== "" ? "danger" : root.previewing ? "ok" : "info"
                }

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 8

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        color: Theme.controlDark
                        border.color: root.sourceError !== "" ? Theme.danger : Theme.border
                        radius: 4

                        VideoPreviewItem {
                            id: preview
                            objectName: "videoPreview"
                            anchors.fill: parent
                            anchors.margins: 1
                            Component.onCompleted: if (root.bridge) root.bridge.setPreviewItem(preview)
                            Component.onDestruction: if (root.bridge) root.bridge.setPreviewItem(null)
                        }
                        SwLabel {
                            objectName: "previewOverlay"
                            anchors.centerIn: parent
                            width: Math.min(parent.width - 40, 460)
                            visible: text.length > 0
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            color: Theme.textMuted
                            text: root.overlay
                        }
                    }
                    SwLabel {
                        objectName: "sourceError"
                        visible: text.length > 0
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: Theme.danger
                        text: root.sourceError
                    }
                }
            }
        }

        // ---- save and cancel -----------------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Item { Layout.fillWidth: true }
            SwButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: root.bridge.cancel()
            }
            SwButton {
                objectName: "saveButton"
                text: qsTr("Save")
                tone: "primary"
                onClicked: root.bridge.save()
            }
        }
    }
}
