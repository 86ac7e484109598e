import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// DMX Remotes: DMX input on or off and which channel of the control universe drives each preset,
// fixture attribute and pan or tilt offset. The control universe and its protocol are set on the
// Network page. Learn waits for the channel a console moves. Every edit goes through
// externalMappingsBridge's working copy; nothing drives the show until Apply; Cancel drops the edits.
Pane {
    id: root
    objectName: "dmxRemotesPage"

    readonly property var bridge: typeof externalMappingsBridge !== "undefined" ? externalMappingsBridge : null
    readonly property bool learning: bridge !== null && bridge.dmxLearningTargetId !== ""
    readonly property int universe: bridge ? bridge.dmxMappingUniverse : 0
    readonly property string protocol: bridge ? bridge.dmxMappingProtocol : ""
    // Set once its protocol is chosen: Art-Net counts from universe 0, sACN from 1.
    readonly property bool hasUniverse: protocol === "artnet" || protocol === "sacn"
    readonly property string protocolName: protocol === "artnet" ? "Art-Net" : protocol === "sacn" ? "sACN" : protocol
    // The applied DMX input as it runs: off, not_running, waiting, receiving or lost.
    readonly property string inputState: bridge ? bridge.dmxInputState : "off"

    padding: 12
    font.pixelSize: Theme.fontSizeBody
    background: null

    Keys.onEscapePressed: if (root.learning) root.bridge.cancelDmx()

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        enabled: root.bridge !== null

        SwSectionHeader { text: qsTr("DMX input") }
        RowLayout {
            spacing: 12
            SwToggle {
                objectName: "dmxEnabledSwitch"
                text: qsTr("Drive targets from the control universe")
                checked: root.bridge ? root.bridge.dmxEnabled : false
                onToggled: {
                    root.bridge.setDmxEnabled(checked)
                    checked = Qt.binding(() => root.bridge ? root.bridge.dmxEnabled : false)
                }
            }
            Item { Layout.preferredWidth: 24 }
            SwLabel { text: qsTr("Control universe") }
            SwValue {
                objectName: "controlUniverseValue"
                visible: root.hasUniverse
                text: qsTr("%1 · %2").arg(root.universe).arg(root.protocolName)
                textFormat: Text.PlainText
            }
            SwLabel {
                objectName: "noUniverseNote"
                visible: !root.hasUniverse
                text: qsTr("Not set. Choose its protocol and universe under Setup \u203a Network \u203a Control input.")
                color: Theme.warning
                textFormat: Text.PlainText
            }
        }
        RowLayout {
            spacing: 8
            SwStatusPill {
                objectName: "dmxStatePill"
                tone: root.learning ? "info"
                    : root.inputState === "receiving" ? "ok"
                    : root.inputState === "lost" ? "danger"
                    : root.inputState === "off" ? "off" : "warning"
                filled: !root.learning && root.inputState === "lost"
                text: root.learning ? qsTr("Learning")
                    : root.inputState === "receiving" ? qsTr("Receiving")
                    : root.inputState === "lost" ? qsTr("Source lost")
                    : root.inputState === "waiting" ? qsTr("No source")
                    : root.inputState === "not_running" ? qsTr("Not running") : qsTr("Off")
            }
            SwLabel {
                objectName: "dmxInputLabel"
                visible: text !== ""
                text: root.bridge ? root.bridge.dmxInputText : ""
                color: root.inputState === "lost" ? Theme.danger : Theme.text
                textFormat: Text.PlainText
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }
        SwLabel {
            objectName: "dmxStatusLabel"
            text: root.bridge && root.bridge.dmxStatus !== "" ? root.bridge.dmxStatus : qsTr("Learn a channel, or clear one, then Apply.")
            muted: !root.bridge || root.bridge.dmxStatus === ""
            textFormat: Text.PlainText
            Layout.fillWidth: true
            elide: Text.ElideRight
        }

        SwSectionHeader { text: qsTr("Targets") }
        MappingTargetList {
            objectName: "dmxTargetList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120
            bridge: root.bridge
            side: "dmx"
            // Nothing can be learnt before the Network page names the universe to listen to.
            learnEnabled: root.hasUniverse
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            SwLabel {
                text: qsTr("Learned channels take effect after Apply.")
                muted: true
                Layout.fillWidth: true
            }
            SwButton {
                objectName: "stopLearningButton"
                visible: root.learning
                text: qsTr("Stop learning")
                onClicked: root.bridge.cancelDmx()
            }
            SwButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: root.bridge.cancel()
            }
            SwApplyButton {
                objectName: "applyButton"
                changes: root.bridge !== null && root.bridge.hasChanges
                onClicked: root.bridge.saveDmx()
            }
        }
    }
}
