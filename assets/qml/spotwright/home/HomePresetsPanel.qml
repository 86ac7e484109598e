import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The assignment presets of the Home side column: store the current assignments under a new name,
// recall a preset (a button or Enter, never a single click during a show), update one after a
// question of its own, rename (F2), delete (Delete, also several rows picked with Ctrl or Shift),
// and reorder (Ctrl+Up / Ctrl+Down). The preset recalled last is marked. The bridge's own questions
// go to the window's dialog layer.
SwPanel {
    id: panel

    readonly property var bridge: typeof homePresetsBridge !== "undefined" ? homePresetsBridge : null
    readonly property int count: list.count
    // Rows picked for a multiple delete, besides the current row.
    property var picked: []

    readonly property int rowHeight: 30
    // The height at which the panel shows the store field, three rows and the recall bar.
    readonly property int leastHeight: 34 + storeRow.implicitHeight + 16 + 1 + 3 * rowHeight + 1
                                       + recallRow.implicitHeight + 16 + 2

    title: qsTr("Presets")
    padding: 0
    implicitWidth: 300
    implicitHeight: 320

    // The edits of the current row sit in the header, so the row below keeps the room for Recall
    // in the narrowest column.
    tools: [
        SwButton {
            objectName: "presetRenameButton"
            text: qsTr("Rename")
            compact: true
            enabled: panel.hasSelection
            onClicked: panel.rename()
        },
        SwButton {
            objectName: "presetDeleteButton"
            text: qsTr("Delete")
            tone: "danger"
            compact: true
            enabled: panel.hasSelection || panel.picked.length > 0
            onClicked: panel.remove()
        },
        SwValue {
            text: panel.count
            muted: true
        }
    ]

    // A preset is selected when a row shows it: the buttons that act on one are off otherwise.
    readonly property bool hasSelection: bridge !== null && bridge.selectedName.length > 0 && list.currentIndex >= 0
                                         && list.currentIndex < list.count

    function _currentRow() {
        return list.currentIndex >= 0 && list.currentIndex < list.count ? list.currentIndex : -1
    }
    function _rowsToDelete() {
        const rows = panel.picked.slice()
        const current = _currentRow()
        if (current >= 0 && rows.indexOf(current) < 0)
            rows.push(current)
        return rows
    }
    function recall() {
        if (panel.bridge && _currentRow() >= 0)
            panel.bridge.applyPresetRow(_currentRow())
    }
    function askUpdate() {
        const row = _currentRow()
        if (!panel.bridge || row < 0)
            return
        updateQuestion.row = row
        updateQuestion.message = qsTr("Store the current assignments in preset '%1'?").arg(list.currentItem ? list.currentItem.presetName : "")
        updateQuestion.open()
    }
    function rename() {
        if (panel.bridge && _currentRow() >= 0)
            panel.bridge.renamePreset(_currentRow())
    }
    function remove() {
        if (!panel.bridge)
            return
        const rows = _rowsToDelete()
        if (rows.length === 1)
            panel.bridge.deletePreset(rows[0])
        else if (rows.length > 1)
            panel.bridge.deletePresetRows(rows)
    }
    function move(step) {
        const row = _currentRow()
        if (!panel.bridge || row < 0 || row + step < 0 || row + step >= list.count)
            return
        panel.bridge.movePresetRow(row, row + step)
        panel.picked = []
        list.currentIndex = row + step
    }
    function _pick(row, modifiers) {
        if (modifiers & (Qt.ControlModifier | Qt.ShiftModifier)) {
            const rows = panel.picked.slice()
            const at = rows.indexOf(row)
            if (at >= 0)
                rows.splice(at, 1)
            else
                rows.push(row)
            if (list.currentIndex >= 0 && rows.indexOf(list.currentIndex) < 0 && list.currentIndex !== row)
                rows.push(list.currentIndex)
            panel.picked = rows
        } else {
            panel.picked = []
        }
        list.currentIndex = row
        list.forceActiveFocus()
    }

    ColumnLayout {
        width: parent.width
        height: parent.height
        spacing: 0

        RowLayout {
            id: storeRow

            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 6

            SwTextField {
                id: nameField

                objectName: "presetNameField"
                Layout.fillWidth: true
                placeholderText: qsTr("New preset name")
                enabled: panel.bridge !== null
                text: panel.bridge ? panel.bridge.draftName : ""
                onTextEdited: if (panel.bridge) panel.bridge.setDraftName(text)
                Keys.onReturnPressed: storeButton.clicked()
                Keys.onEnterPressed: storeButton.clicked()
            }
            SwButton {
                id: storeButton

                objectName: "presetStoreButton"
                text: qsTr("Store")
                tone: "primary"
                enabled: panel.bridge !== null && nameField.text.trim().length > 0
                onClicked: if (panel.bridge) panel.bridge.addPreset()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.border
        }

        ListView {
            id: list

            objectName: "presetList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 3 * panel.rowHeight
            clip: true
            focus: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            currentIndex: -1
            model: panel.bridge ? panel.bridge.presetModel : null
            ScrollBar.vertical: SwScrollBar {}

            onCountChanged: {
                panel.picked = []
                if (currentIndex >= count)
                    currentIndex = count - 1
            }
            onCurrentIndexChanged: if (currentItem && panel.bridge) panel.bridge.setSelectedName(currentItem.presetName)
            Component.onCompleted: if (panel.bridge) currentIndex = panel.bridge.rowForName(panel.bridge.selectedName)
            // A preset picked from elsewhere (a recall by its key or a mapping) becomes the current
            // row, scrolled into sight.
            Connections {
                target: panel.bridge
                function on_SelectedNameChanged() {
                    const row = panel.bridge.rowForName(panel.bridge.selectedName)
                    // Nothing picked (another show opened): no row is current either.
                    if (row < 0 && panel.bridge.selectedName.length === 0)
                        list.currentIndex = -1
                    if (row < 0)
                        return
                    if (row !== list.currentIndex)
                        list.currentIndex = row
                    list.positionViewAtIndex(row, ListView.Contain)
                }
            }

            Keys.onReturnPressed: panel.recall()
            Keys.onEnterPressed: panel.recall()
            Keys.onDeletePressed: panel.remove()
            Keys.onPressed: event => {
                if (event.key === Qt.Key_F2) {
                    panel.rename()
                    event.accepted = true
                } else if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_Up) {
                    panel.move(-1)
                    event.accepted = true
                } else if ((event.modifiers & Qt.ControlModifier) && event.key === Qt.Key_Down) {
                    panel.move(1)
                    event.accepted = true
                }
            }

            delegate: SwListDelegate {
                required property int index
                required property string name
                required property string presetId
                readonly property string presetName: name

                width: ListView.view.width
                text: name
                valueText: String(index + 1).padStart(2, "0")
                // The preset whose assignments the rig got last, by a recall here or from a mapping.
                stateText: panel.bridge !== null && presetId === panel.bridge.recalledPresetId ? qsTr("\u25b6 Recalled") : ""
                highlighted: panel.bridge !== null && name === panel.bridge.selectedName
                markerColor: panel.picked.indexOf(index) >= 0 || (ListView.isCurrentItem && panel.picked.length > 0) ? Theme.accent : "transparent"
                focusPolicy: Qt.NoFocus
                onClicked: panel._pick(index, Qt.NoModifier)
                onDoubleClicked: panel.rename()

                TapHandler {
                    acceptedModifiers: Qt.ControlModifier | Qt.ShiftModifier
                    onTapped: (point, button) => panel._pick(index, point.modifiers)
                }
            }

            SwLabel {
                anchors.centerIn: parent
                visible: list.count === 0
                muted: true
                text: qsTr("No presets yet")
            }
            SwViewFocusRing {
                parent: list
                view: list
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.border
        }

        RowLayout {
            id: recallRow

            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 6

            SwButton {
                objectName: "presetRecallButton"
                Layout.fillWidth: true
                text: qsTr("Recall")
                tone: "primary"
                enabled: panel.hasSelection
                onClicked: panel.recall()
            }
            SwButton {
                objectName: "presetUpdateButton"
                text: qsTr("Update")
                enabled: panel.hasSelection
                onClicked: panel.askUpdate()
            }
        }
    }

    SwDialogFrame {
        id: updateQuestion

        property int row: -1

        title: qsTr("Update Preset")
        question: true
        acceptText: qsTr("Update")
        onAccepted: if (panel.bridge) panel.bridge.updatePreset(row)
    }
}
