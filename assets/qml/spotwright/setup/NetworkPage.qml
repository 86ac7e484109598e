import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The DMX network settings: the interface DMX binds to, the control input, the show mode and the
// universe rows. Every edit goes through networkBridge; Apply stays off while a conflict stands, Cancel
// drops the edits.
Pane {
    id: root
    objectName: "networkPage"

    readonly property var bridge: typeof networkBridge !== "undefined" ? networkBridge : null
    // Rows picked for a multi-row edit, by index.
    property var selectedRows: []

    readonly property int artnetMin: 0
    readonly property int artnetMax: 32767
    readonly property int sacnMin: 1
    readonly property int sacnMax: 63999
    readonly property int localMax: 63999
    readonly property int priorityMax: 200

    function protocolMin(protocol) { return protocol === "sacn" ? sacnMin : artnetMin }
    function protocolMax(protocol) { return protocol === "sacn" ? sacnMax : artnetMax }
    // The modes a protocol can send in; the first is its default.
    function modesOf(protocol) {
        return protocol === "sacn" ? [{ value: "multicast", text: qsTr("Multicast") }, { value: "unicast", text: qsTr("Unicast") }]
                                   : [{ value: "broadcast", text: qsTr("Broadcast") }, { value: "unicast", text: qsTr("Unicast") }]
    }
    function indexOfValue(options, value) {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === value)
                return i
        }
        return -1
    }
    function toggleSelected(row, on) {
        const next = selectedRows.filter(r => r !== row)
        if (on)
            next.push(row)
        next.sort((a, b) => a - b)
        selectedRows = next
    }

    readonly property var directions: [{ value: "out", text: qsTr("Output") }, { value: "in", text: qsTr("Input") }]
    readonly property var protocols: [{ value: "artnet", text: qsTr("Art-Net") }, { value: "sacn", text: qsTr("sACN") }]
    readonly property var controlProtocols: [{ value: "", text: qsTr("Off") }, { value: "artnet", text: qsTr("Art-Net") },
                                             { value: "sacn", text: qsTr("sACN") }]
    // The names the bridge lets the show mode drive, each ticked under its title.
    readonly property var attrNames: bridge ? bridge.showModeAttrNames : []
    readonly property var attrTitles: bridge ? bridge.showModeAttrTitles : ({})

    padding: 12
    font.pixelSize: Theme.fontSizeBody
    background: null

    component SectionTitle: SwSectionHeader {}
    // A universe row's field and the word that names it, kept on one line when the row wraps.
    component Field: Row {
        property alias label: word.text
        spacing: 4
        SwLabel {
            id: word
            height: Theme.controlHeight
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
            color: Theme.textMuted
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        enabled: root.bridge !== null

        // ---- interface ---------------------------------------------------------------------
        SectionTitle { text: qsTr("Network interface") }
        RowLayout {
            spacing: 8
            SwComboBox {
                id: nicBox
                objectName: "nicBox"
                Layout.preferredWidth: 320
                model: root.bridge ? root.bridge.nicNames : []
                currentIndex: root.bridge ? root.bridge.selectedNicIndex : -1
                displayText: currentIndex < 0 ? qsTr("Choose an interface") : currentText
                onActivated: index => root.bridge.selectNic(index)
                delegate: ItemDelegate {
                    required property string modelData
                    required property int index
                    width: nicBox.width
                    highlighted: nicBox.highlightedIndex === index
                    contentItem: Label { text: modelData; textFormat: Text.PlainText; elide: Text.ElideRight }
                }
                Accessible.name: qsTr("Network interface")
            }
            SwButton {
                objectName: "refreshNicsButton"
                text: qsTr("Refresh")
                onClicked: root.bridge.refreshNics()
            }
            SwButton {
                objectName: "clearNicButton"
                text: qsTr("Clear")
                Accessible.name: qsTr("Use no interface (DMX output off)")
                enabled: root.bridge !== null && root.bridge.selectedNicIndex >= 0
                onClicked: root.bridge.selectNic(-1)
            }
            SwLabel {
                objectName: "noInterfaceLabel"
                visible: root.bridge !== null && root.bridge.selectedNicIndex < 0
                text: qsTr("No interface: DMX output is off")
                color: Theme.warning
                textFormat: Text.PlainText
            }
        }

        // ---- control input -----------------------------------------------------------------
        SectionTitle { text: qsTr("Control input") }
        RowLayout {
            spacing: 8
            SwComboBox {
                id: controlBox
                objectName: "controlProtocolBox"
                textRole: "text"
                valueRole: "value"
                model: root.controlProtocols
                currentIndex: root.bridge ? root.indexOfValue(root.controlProtocols, root.bridge.controlProtocol) : 0
                onActivated: index => root.bridge.setControlProtocol(root.controlProtocols[index].value)
                Accessible.name: qsTr("Control input protocol")
            }
            SwLabel { text: qsTr("Universe"); textFormat: Text.PlainText }
            SwSpinBox {
                objectName: "controlUniverseBox"
                editable: true
                enabled: root.bridge !== null && root.bridge.controlProtocol !== ""
                readonly property string protocol: root.bridge ? root.bridge.controlProtocol : ""
                readonly property int stored: root.bridge ? root.bridge.controlUniverse : 0
                from: Math.min(root.protocolMin(protocol), stored)
                to: Math.max(root.protocolMax(protocol), stored)
                value: stored
                onValueModified: root.bridge.setControlUniverse(value)
                Accessible.name: qsTr("Control input universe")
            }
        }
        // What the file held that the show does not run with, as the load warnings said it.
        SwLabel {
            objectName: "fileProblemsText"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.bridge ? root.bridge.fileProblems : ""
            color: Theme.warning
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        SwLabel {
            objectName: "controlSharingText"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.bridge ? root.bridge.controlSharing : ""
            color: Theme.warning
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        // ---- show mode ---------------------------------------------------------------------
        SectionTitle { text: qsTr("Show mode") }
        RowLayout {
            spacing: 8
            SwComboBox {
                objectName: "showModeBox"
                readonly property var modes: [{ value: "standalone", text: qsTr("Standalone") }, { value: "merge", text: qsTr("Merge with console") }]
                textRole: "text"
                valueRole: "value"
                model: modes
                currentIndex: root.bridge ? root.indexOfValue(modes, root.bridge.showMode) : 0
                onActivated: index => root.bridge.setShowMode(modes[index].value)
                Accessible.name: qsTr("Show mode")
            }
            Repeater {
                model: root.attrNames
                delegate: SwCheckBox {
                    required property string modelData
                    objectName: "attr_" + modelData
                    text: root.attrTitles[modelData]
                    checked: root.bridge !== null && root.bridge.allowedAttrs.indexOf(modelData) >= 0
                    onToggled: root.bridge.setAttrEnabled(modelData, checked)
                }
            }
            SwButton { objectName: "allAttrsButton"; text: qsTr("All"); onClicked: root.bridge.selectAllAttrs() }
            SwButton { objectName: "noAttrsButton"; text: qsTr("Clear"); onClicked: root.bridge.deselectAllAttrs() }
        }

        // ---- universe rows -----------------------------------------------------------------
        RowLayout {
            spacing: 8
            SectionTitle { text: qsTr("Universes") }
            Item { Layout.fillWidth: true }
            SwLabel {
                text: root.selectedRows.length > 0 ? qsTr("%1 selected:").arg(root.selectedRows.length) : ""
                textFormat: Text.PlainText
                color: Theme.textMuted
            }
            SwButton {
                objectName: "multiArtnetButton"
                text: qsTr("Art-Net")
                visible: root.selectedRows.length > 1
                onClicked: root.bridge.setUniverseFieldMulti(root.selectedRows, "protocol", "artnet")
            }
            SwButton {
                objectName: "multiSacnButton"
                text: qsTr("sACN")
                visible: root.selectedRows.length > 1
                onClicked: root.bridge.setUniverseFieldMulti(root.selectedRows, "protocol", "sacn")
            }
            SwButton {
                objectName: "multiOnButton"
                text: qsTr("On")
                visible: root.selectedRows.length > 1
                onClicked: root.bridge.setUniverseFieldMulti(root.selectedRows, "enabled", true)
            }
            SwButton {
                objectName: "multiOffButton"
                text: qsTr("Off")
                visible: root.selectedRows.length > 1
                onClicked: root.bridge.setUniverseFieldMulti(root.selectedRows, "enabled", false)
            }
            SwButton {
                objectName: "addUniverseButton"
                text: qsTr("Add universe")
                onClicked: root.bridge.addUniverse()
            }
        }

        ListView {
            id: rows
            objectName: "universeRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 120
            clip: true
            spacing: 4
            model: root.bridge ? root.bridge.universeModel : null
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: SwScrollBar {}

            delegate: Rectangle {
                id: row
                objectName: "universeRow_" + index
                required property int index
                required property var model
                readonly property string protocol: model.protocol
                readonly property var modes: root.modesOf(protocol)
                width: ListView.view.width - 10
                height: rowLayout.implicitHeight + 8
                radius: 3
                color: Theme.panel
                border.width: 1
                border.color: model.hasConflict ? Theme.danger : Theme.border
                opacity: model.enabled ? 1.0 : 0.6

                function set(field, value) { root.bridge.setUniverseField(index, field, value) }

                // The row's settings run on as far as the page is wide and go on below; Remove keeps
                // its place at the right.
                RowLayout {
                    id: rowLayout
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 4
                    spacing: 4

                    Flow {
                        Layout.fillWidth: true
                        spacing: 4

                        Item {
                            width: 22
                            height: Theme.controlHeight
                            SwCheckBox {
                                objectName: "select_" + row.index
                                anchors.centerIn: parent
                                checked: root.selectedRows.indexOf(row.index) >= 0
                                onToggled: root.toggleSelected(row.index, checked)
                                Accessible.name: qsTr("Select row")
                            }
                        }
                        Item {
                            width: 40
                            height: Theme.controlHeight
                            SwToggle {
                                objectName: "enabled_" + row.index
                                anchors.centerIn: parent
                                checked: row.model.enabled
                                onToggled: row.set("enabled", checked)
                                Accessible.name: qsTr("Row on")
                            }
                        }
                        // As wide as the name, up to a third of the row; the settings flow on after it.
                        SwLabel {
                            objectName: "rowName_" + row.index
                            width: Math.min(Math.ceil(implicitWidth), Math.max(84, Math.round(row.width / 3)))
                            height: Theme.controlHeight
                            verticalAlignment: Text.AlignVCenter
                            text: row.model.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                        SwComboBox {
                            objectName: "direction_" + row.index
                            width: 96
                            textRole: "text"
                            valueRole: "value"
                            model: root.directions
                            currentIndex: root.indexOfValue(root.directions, row.model.direction)
                            onActivated: index => row.set("direction", root.directions[index].value)
                            Accessible.name: qsTr("Direction")
                        }
                        SwComboBox {
                            objectName: "protocol_" + row.index
                            width: 96
                            textRole: "text"
                            valueRole: "value"
                            model: root.protocols
                            currentIndex: root.indexOfValue(root.protocols, row.protocol)
                            onActivated: index => row.set("protocol", root.protocols[index].value)
                            Accessible.name: qsTr("Protocol")
                        }
                        SwComboBox {
                            objectName: "mode_" + row.index
                            width: 112
                            enabled: row.model.direction === "out"
                            textRole: "text"
                            valueRole: "value"
                            model: row.modes
                            currentIndex: root.indexOfValue(row.modes, row.model.mode)
                            onActivated: index => row.set("mode", row.modes[index].value)
                            Accessible.name: qsTr("Mode")
                        }
                        SwTextField {
                            objectName: "destination_" + row.index
                            visible: row.model.mode === "unicast"
                            width: 116
                            placeholderText: qsTr("Destination IP")
                            text: row.model.destination_ip
                            inputMethodHints: Qt.ImhPreferNumbers
                            onEditingFinished: if (text !== row.model.destination_ip) row.set("destination_ip", text)
                            Accessible.name: qsTr("Destination IP")
                        }
                        Field {
                            label: qsTr("Local")
                            SwSpinBox {
                                objectName: "local_" + row.index
                                width: 90
                                editable: true
                                readonly property int stored: row.model.local_universe
                                from: Math.min(1, stored)
                                to: Math.max(root.localMax, stored)
                                value: stored
                                onValueModified: row.set("local_universe", value)
                                Accessible.name: qsTr("Local universe")
                            }
                        }
                        Field {
                            label: qsTr("Amount")
                            SwSpinBox {
                                objectName: "amount_" + row.index
                                width: 80
                                editable: true
                                readonly property int stored: row.model.amount
                                from: Math.min(1, stored)
                                to: Math.max(root.localMax, stored)
                                value: stored
                                onValueModified: row.set("amount", value)
                                Accessible.name: qsTr("Amount")
                            }
                        }
                        Field {
                            label: qsTr("Universe")
                            SwSpinBox {
                                objectName: "protocolUniverse_" + row.index
                                width: 90
                                editable: true
                                readonly property int stored: row.model.protocol_universe
                                from: Math.min(root.protocolMin(row.protocol), stored)
                                to: Math.max(root.protocolMax(row.protocol), stored)
                                value: stored
                                onValueModified: row.set("protocol_universe", value)
                                Accessible.name: qsTr("Protocol universe")
                            }
                        }
                        Field {
                            visible: row.protocol === "sacn"
                            label: qsTr("Priority")
                            SwSpinBox {
                                objectName: "priority_" + row.index
                                width: 90
                                editable: true
                                readonly property int stored: row.model.priority
                                from: Math.min(0, stored)
                                to: Math.max(root.priorityMax, stored)
                                value: stored
                                onValueModified: row.set("priority", value)
                                Accessible.name: qsTr("sACN priority")
                            }
                        }
                        // A row on another row's sACN sender goes out at that row's priority.
                        SwLabel {
                            objectName: "senderPriority_" + row.index
                            visible: row.protocol === "sacn" && row.model.senderPriority >= 0
                            height: Theme.controlHeight
                            verticalAlignment: Text.AlignVCenter
                            text: visible ? qsTr("Sent at priority %1: it shares the sender of %2").arg(row.model.senderPriority)
                                                                                                   .arg(row.model.senderRow)
                                          : ""
                            color: Theme.warning
                            textFormat: Text.PlainText
                        }
                        // An input row on universes the show sends itself: its own output there is no input.
                        SwLabel {
                            objectName: "sentByShow_" + row.index
                            visible: row.model.sentByShow !== ""
                            height: Theme.controlHeight
                            verticalAlignment: Text.AlignVCenter
                            text: visible ? qsTr("Also sent by this show (%1): its own output is not read as input").arg(row.model.sentByShow)
                                          : ""
                            color: Theme.warning
                            textFormat: Text.PlainText
                        }
                        // A row the file does not complete is off, and says what the file lacks.
                        SwLabel {
                            objectName: "incompleteMark_" + row.index
                            visible: row.model.missingKeys !== ""
                            height: Theme.controlHeight
                            verticalAlignment: Text.AlignVCenter
                            text: !visible ? ""
                                  : row.model.enabled ? qsTr("Incomplete: the file has no %1").arg(row.model.missingKeys)
                                  : qsTr("Incomplete, off: the file has no %1").arg(row.model.missingKeys)
                            color: Theme.warning
                            textFormat: Text.PlainText
                        }
                        // A value of the file the row does not hold, in the words of the load
                        // warnings: the row is off for it unless the row is not sent by it.
                        SwLabel {
                            objectName: "problemMark_" + row.index
                            visible: row.model.problems !== ""
                            width: Math.min(Math.ceil(implicitWidth), row.width - 120)
                            height: Math.max(Theme.controlHeight, implicitHeight)
                            verticalAlignment: Text.AlignVCenter
                            text: !visible ? ""
                                  : row.model.enabled ? qsTr("Not taken from the file: %1").arg(row.model.problems)
                                  : qsTr("Off: %1").arg(row.model.problems)
                            color: Theme.warning
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                        }
                        SwLabel {
                            objectName: "conflictMark_" + row.index
                            visible: row.model.hasConflict
                            height: Theme.controlHeight
                            verticalAlignment: Text.AlignVCenter
                            text: row.model.hasConflict ? qsTr("Conflict") : ""
                            color: Theme.danger
                            font.bold: true
                            textFormat: Text.PlainText
                        }
                    }
                    SwButton {
                        objectName: "remove_" + row.index
                        Layout.alignment: Qt.AlignTop
                        text: qsTr("Remove")
                        onClicked: {
                            root.selectedRows = []
                            root.bridge.removeUniverse(row.index)
                        }
                    }
                }
            }
        }

        // ---- conflicts and commands --------------------------------------------------------
        SwLabel {
            objectName: "conflictText"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.bridge ? root.bridge.conflictMessage : ""
            color: Theme.danger
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            SwButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: root.bridge.cancel()
            }
            SwButton {
                objectName: "applyButton"
                text: qsTr("Apply")
                tone: "primary"
                enabled: root.bridge !== null && root.bridge.canSave && !root.bridge.hasConflicts
                onClicked: root.bridge.save()
            }
        }
    }
}
