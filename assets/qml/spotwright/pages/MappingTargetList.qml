import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The targets an external control can drive, grouped under headers, as the MIDI and DMX Remotes
// pages list them: label, Button or Range, the bound input, a mark while a learn waits on the row,
// Learn and Clear. `side` "midi" or "dmx" picks which input, mark and slots the rows use. Tab moves
// through the rows' buttons; Up and Down move the current row, Return arms a learn on it, Delete
// clears its input.
ListView {
    id: list

    property var bridge: null
    property string side: "midi"
    // Off where the input cannot work (no MIDI on the computer): Learn stays off.
    property bool learnEnabled: true
    readonly property bool dmx: side === "dmx"

    function learn(id) {
        if (dmx)
            bridge.startDmxLearn(id)
        else
            bridge.startLearn(id)
    }
    function clear(id) {
        if (dmx)
            bridge.clearDmxBinding(id)
        else
            bridge.clearBinding(id)
    }

    clip: true
    spacing: 2
    boundsBehavior: Flickable.StopAtBounds
    keyNavigationEnabled: true
    activeFocusOnTab: true
    model: bridge ? bridge.targetsModel : null
    ScrollBar.vertical: SwScrollBar {}

    Keys.onReturnPressed: if (learnEnabled && currentItem && !currentItem.isGroup) list.learn(currentItem.targetId)
    Keys.onDeletePressed: if (currentItem && !currentItem.isGroup) list.clear(currentItem.targetId)

    header: RowLayout {
        width: list.width - 14
        spacing: 12
        SwLabel { text: qsTr("Target"); muted: true; Layout.fillWidth: true; Layout.leftMargin: 12 }
        SwLabel { text: qsTr("Type"); muted: true; Layout.preferredWidth: 64 }
        SwLabel { text: list.dmx ? qsTr("Channel") : qsTr("Input"); muted: true; Layout.preferredWidth: 130 }
        Item { Layout.preferredWidth: 186 }
    }

    delegate: Item {
        id: row

        required property int index
        required property var model
        readonly property string targetId: model.id
        readonly property bool isGroup: model.isGroup
        readonly property string label: model.label
        readonly property string mode: model.mode
        readonly property bool armed: list.dmx ? model.dmxLearning : model.learning
        readonly property string input: list.dmx ? model.dmxInput : model.midiInput
        readonly property bool bound: input !== "-" && input !== ""

        objectName: isGroup ? "group_" + label : "target_" + targetId
        // Clear of the scroll bar.
        width: list.width - 14
        height: isGroup ? 34 : 36

        SwSectionHeader {
            visible: row.isGroup
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 4
            text: row.label
        }

        Rectangle {
            visible: !row.isGroup
            anchors.fill: parent
            radius: 4
            color: row.armed ? Theme.selection : row.ListView.isCurrentItem && list.activeFocus ? Theme.controlMid : "transparent"
            border.width: row.armed ? 1 : 0
            border.color: Theme.accent

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 6
                spacing: 12

                SwLabel {
                    text: row.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                SwLabel {
                    text: row.mode === "Button" ? qsTr("Button") : qsTr("Range")
                    muted: true
                    Layout.preferredWidth: 64
                }
                Item {
                    Layout.preferredWidth: 130
                    implicitHeight: 24
                    SwValue {
                        objectName: "input_" + row.targetId
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !row.armed
                        text: row.input
                        muted: !row.bound
                        textFormat: Text.PlainText
                    }
                    SwStatusPill {
                        objectName: "armed_" + row.targetId
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.armed
                        tone: "info"
                        text: list.dmx ? qsTr("Move a fader") : qsTr("Move a control")
                    }
                }
                SwButton {
                    objectName: "learn_" + row.targetId
                    compact: true
                    enabled: list.learnEnabled
                    text: qsTr("Learn")
                    checkable: false
                    checked: row.armed
                    Layout.preferredWidth: 84
                    onClicked: {
                        list.currentIndex = row.index
                        list.learn(row.targetId)
                    }
                    Accessible.name: qsTr("Learn an input for %1").arg(row.label)
                }
                SwButton {
                    objectName: "clear_" + row.targetId
                    compact: true
                    text: qsTr("Clear")
                    enabled: row.bound
                    Layout.preferredWidth: 84
                    onClicked: list.clear(row.targetId)
                    Accessible.name: qsTr("Clear the input of %1").arg(row.label)
                }
            }
        }
    }

    SwLabel {
        anchors.centerIn: parent
        visible: list.count === 0
        text: qsTr("No targets yet: add presets or patch fixtures first.")
        muted: true
    }
}
