import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The intensity masks editor: the masks of the working copy on the left, the selected mask's name,
// size, rotation and feather on the right. Every change goes to intensityMasksBridge at once, which
// keeps the home canvas in step. What is shown comes from the bridge's mask model, so a mask dragged
// on the canvas moves the values here live; the controls call the bridge only on the operator's own
// actions.
FocusScope {
    id: page

    readonly property int selectedIndex: intensityMasksBridge.selectedIndex
    // The list entry of the selected mask, which carries its values; null when none is selected.
    readonly property var current: maskList.currentItem
    readonly property bool hasSelection: page.selectedIndex >= 0 && page.current !== null

    // OK ends an edit in progress first, so a name being typed is kept.
    function finish(ok) {
        if (ok) {
            focusSink.forceActiveFocus()
            intensityMasksBridge.accept()
        } else {
            intensityMasksBridge.reject()
        }
    }

    function commitName() {
        const i = nameField.editIndex
        if (i < 0 || nameField.text === intensityMasksBridge.nameForIndex(i))
            return
        intensityMasksBridge.renameMask(i, nameField.text)
    }

    function unnamedLabel(index) {
        return qsTr("Mask %1").arg(index + 1)
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: page.finish(true)
    }

    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: page.finish(false)
    }

    // Takes the focus away from an edit field so that it finishes its edit.
    Item {
        id: focusSink
        activeFocusOnTab: false
    }

    // One value: its name, a slider and a spin box over the same range, and the unit.
    component ValueRow: RowLayout {
        id: valueRow

        property string key
        property string label
        property string unit
        property real from
        property real to
        // The shown value, in the row's unit.
        property real value
        // The operator set a value, in the row's unit.
        signal edited(real v)

        Layout.fillWidth: true
        spacing: 10

        SwLabel {
            text: valueRow.label
            color: Theme.textMuted
            Layout.preferredWidth: 70
        }

        SwSlider {
            objectName: valueRow.key + "Slider"
            Layout.fillWidth: true
            from: valueRow.from
            to: valueRow.to
            stepSize: 1
            value: valueRow.value
            onMoved: valueRow.edited(value)
        }

        SwSpinBox {
            objectName: valueRow.key + "Spin"
            Layout.preferredWidth: 110
            from: valueRow.from
            to: valueRow.to
            editable: true
            value: Math.round(valueRow.value)
            onValueModified: valueRow.edited(value)
        }

        SwLabel {
            text: valueRow.unit
            color: Theme.textMuted
            Layout.preferredWidth: 16
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            // The masks.
            Rectangle {
                Layout.preferredWidth: 220
                Layout.fillHeight: true
                color: Theme.panel
                // The accent shows where the arrow and Delete keys go.
                border.color: maskList.activeFocus ? Theme.accent : Theme.border
                radius: 4

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 8

                    SwLabel {
                        objectName: "maskCount"
                        text: maskList.count === 1 ? qsTr("1 mask") : qsTr("%1 masks").arg(maskList.count)
                        color: Theme.textMuted
                    }

                    ListView {
                        id: maskList
                        objectName: "maskList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: intensityMasksBridge.maskModel
                        currentIndex: page.selectedIndex
                        activeFocusOnTab: true
                        focus: true
                        highlightMoveDuration: 0
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar {}

                        Keys.onUpPressed: {
                            if (page.selectedIndex > 0)
                                intensityMasksBridge.selectMask(page.selectedIndex - 1)
                        }
                        Keys.onDownPressed: {
                            if (page.selectedIndex < maskList.count - 1)
                                intensityMasksBridge.selectMask(page.selectedIndex + 1)
                        }
                        Keys.onDeletePressed: {
                            if (page.selectedIndex >= 0)
                                intensityMasksBridge.removeMask(page.selectedIndex)
                        }

                        delegate: ItemDelegate {
                            id: entry

                            required property var model
                            required property int index
                            readonly property string maskName: entry.model.name
                            readonly property real maskWidth: entry.model.width
                            readonly property real maskHeight: entry.model.height
                            readonly property real maskRotation: entry.model.rotation
                            readonly property real maskFeather: entry.model.feather

                            objectName: "maskEntry" + entry.index
                            width: maskList.width
                            highlighted: ListView.isCurrentItem
                            focusPolicy: Qt.NoFocus
                            onClicked: {
                                maskList.forceActiveFocus()
                                intensityMasksBridge.selectMask(entry.index)
                            }

                            contentItem: RowLayout {
                                spacing: 8

                                SwLabel {
                                    objectName: "maskLabel"
                                    Layout.fillWidth: true
                                    elide: Text.ElideRight
                                    text: entry.maskName !== "" ? entry.maskName : page.unnamedLabel(entry.index)
                                    color: entry.highlighted ? Theme.highlightedText
                                                             : entry.maskName !== "" ? Theme.text : Theme.textMuted
                                    font.italic: entry.maskName === ""
                                }

                                SwLabel {
                                    text: qsTr("%1 × %2 %").arg(Math.round(entry.maskWidth * 100))
                                                           .arg(Math.round(entry.maskHeight * 100))
                                    color: entry.highlighted ? Theme.highlightedText : Theme.textMuted
                                    opacity: entry.highlighted ? 0.8 : 1.0
                                }
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8

                        SwButton {
                            objectName: "addButton"
                            text: qsTr("Add")
                            Layout.fillWidth: true
                            onClicked: {
                                intensityMasksBridge.addMask()
                                maskList.forceActiveFocus()
                            }
                        }

                        SwButton {
                            objectName: "removeButton"
                            text: qsTr("Remove")
                            Layout.fillWidth: true
                            enabled: page.selectedIndex >= 0
                            opacity: enabled ? 1.0 : 0.4
                            onClicked: intensityMasksBridge.removeMask(page.selectedIndex)
                        }
                    }
                }
            }

            // The selected mask.
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Theme.panel
                border.color: Theme.border
                radius: 4

                ColumnLayout {
                    objectName: "maskEditor"
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    visible: page.hasSelection

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10

                        SwLabel {
                            text: qsTr("Name")
                            color: Theme.textMuted
                            Layout.preferredWidth: 70
                        }

                        SwTextField {
                            id: nameField

                            // The row whose name is being edited: the selection when editing began.
                            property int editIndex: -1

                            objectName: "nameField"
                            Layout.fillWidth: true
                            placeholderText: page.unnamedLabel(page.selectedIndex)
                            onActiveFocusChanged: {
                                if (activeFocus)
                                    editIndex = page.selectedIndex
                            }
                            onEditingFinished: page.commitName()
                        }
                    }

                    ValueRow {
                        key: "width"
                        label: qsTr("Width")
                        unit: "%"
                        from: 2
                        to: 100
                        value: page.current ? page.current.maskWidth * 100 : from
                        onEdited: v => intensityMasksBridge.setWidth(page.selectedIndex, v / 100)
                    }

                    ValueRow {
                        key: "height"
                        label: qsTr("Height")
                        unit: "%"
                        from: 2
                        to: 100
                        value: page.current ? page.current.maskHeight * 100 : from
                        onEdited: v => intensityMasksBridge.setHeight(page.selectedIndex, v / 100)
                    }

                    ValueRow {
                        key: "rotation"
                        label: qsTr("Rotation")
                        unit: "°"
                        from: -180
                        to: 180
                        value: page.current ? page.current.maskRotation : 0
                        onEdited: v => intensityMasksBridge.setRotation(page.selectedIndex, v)
                    }

                    ValueRow {
                        key: "feather"
                        label: qsTr("Feather")
                        unit: "%"
                        from: 0
                        to: 100
                        value: page.current ? page.current.maskFeather * 100 : 0
                        onEdited: v => intensityMasksBridge.setFeather(page.selectedIndex, v / 100)
                    }

                    Item {
                        Layout.fillHeight: true
                    }
                }

                SwLabel {
                    objectName: "emptyState"
                    anchors.fill: parent
                    anchors.margins: 24
                    visible: !page.hasSelection
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                    color: Theme.textMuted
                    text: maskList.count === 0
                          ? qsTr("No masks yet. Add a mask, then drag it on the canvas to place it.")
                          : qsTr("Select a mask in the list or on the canvas to edit it.")
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            SwLabel {
                Layout.fillWidth: true
                text: qsTr("Changes show on the canvas at once.")
                color: Theme.textMuted
                elide: Text.ElideRight
            }

            SwButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: page.finish(false)
            }

            SwButton {
                objectName: "okButton"
                text: qsTr("OK")
                tone: "primary"
                onClicked: page.finish(true)
            }
        }
    }

    Binding {
        target: nameField
        property: "text"
        value: page.current ? page.current.maskName : ""
        when: !nameField.activeFocus
        restoreMode: Binding.RestoreNone
    }
}
