import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// MIDI Remotes: MIDI input on or off, the input device, and which control or note drives each
// preset, fixture attribute and pan or tilt offset. Learn waits for the next control moved on the
// chosen device. Every edit goes through externalMappingsBridge's working copy; nothing drives the
// show until Apply; Cancel drops the edits.
Pane {
    id: root
    objectName: "midiRemotesPage"

    readonly property var bridge: typeof externalMappingsBridge !== "undefined" ? externalMappingsBridge : null
    readonly property bool learning: bridge !== null && bridge.learningTargetId !== ""
    readonly property string status: bridge ? bridge.midiStatus : ""
    readonly property bool unavailable: bridge !== null && !bridge.midiAvailable

    padding: 12
    font.pixelSize: Theme.fontSizeBody
    background: null

    Keys.onEscapePressed: if (root.learning) root.bridge.cancelMidi()

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        enabled: root.bridge !== null

        SwSectionHeader { text: qsTr("MIDI input") }
        RowLayout {
            spacing: 12
            SwToggle {
                objectName: "midiEnabledSwitch"
                text: qsTr("Drive targets from MIDI")
                checked: root.bridge ? root.bridge.midiEnabled : false
                onToggled: {
                    root.bridge.setMidiEnabled(checked)
                    checked = Qt.binding(() => root.bridge ? root.bridge.midiEnabled : false)
                }
            }
            Item { Layout.preferredWidth: 24 }
            SwLabel { text: qsTr("Device") }
            SwComboBox {
                id: deviceBox
                objectName: "deviceBox"
                Layout.preferredWidth: 300
                model: root.bridge ? root.bridge.deviceList : null
                textRole: "display"
                displayText: root.bridge && root.bridge.deviceName !== "" ? root.bridge.deviceName : qsTr("No device chosen")
                onActivated: index => root.bridge.setDevice(textAt(index))
                Accessible.name: qsTr("MIDI input device")
            }
            SwButton {
                objectName: "refreshDevicesButton"
                text: qsTr("Refresh")
                enabled: !root.unavailable
                onClicked: root.bridge.refreshDevices()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SwStatusPill {
                objectName: "midiStatePill"
                // The state's word stays whole; the text beside it wraps.
                Layout.minimumWidth: implicitWidth
                tone: root.unavailable ? "warning" : root.learning ? "info" : root.bridge && root.bridge.midiEnabled ? "ok" : "off"
                text: root.unavailable ? qsTr("Unavailable") : root.learning ? qsTr("Learning") : root.bridge && root.bridge.midiEnabled ? qsTr("On") : qsTr("Off")
            }
            SwLabel {
                objectName: "midiStatusLabel"
                text: root.unavailable ? root.bridge.midiUnavailableText : root.status
                textFormat: Text.PlainText
                color: root.unavailable ? Theme.warning : Theme.text
                Layout.fillWidth: true
                // It takes the room the pill leaves, however long it is.
                Layout.preferredWidth: 100
                wrapMode: root.unavailable ? Text.WordWrap : Text.NoWrap
                elide: Text.ElideRight
            }
        }

        SwSectionHeader { text: qsTr("Targets") }
        MappingTargetList {
            objectName: "midiTargetList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120
            bridge: root.bridge
            side: "midi"
            learnEnabled: !root.unavailable
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SwLabel {
                text: qsTr("Learned inputs take effect after Apply.")
                muted: true
                Layout.fillWidth: true
            }
            SwButton {
                objectName: "stopLearningButton"
                visible: root.learning
                text: qsTr("Stop learning")
                onClicked: root.bridge.cancelMidi()
            }
            SwButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: root.bridge.cancel()
            }
            SwApplyButton {
                objectName: "applyButton"
                changes: root.bridge !== null && root.bridge.hasChanges
                onClicked: root.bridge.saveMidi()
            }
        }
    }
}
