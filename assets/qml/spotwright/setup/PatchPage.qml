import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The patch page: the patched fixtures with their type, mode and address, an add panel for blocks
// of fixtures with a suggested free start address, the conflict text and Apply / Cancel. Everything
// it changes goes through patchBridge; the rows come from its fixtureModel.
Page {
    id: root

    readonly property var bridge: typeof patchBridge !== "undefined" ? patchBridge : null
    // The workspace's commands, where the page is part of the main window.
    readonly property var workspace: typeof serverWorkspaceActions !== "undefined" && serverWorkspaceActions
                                     && typeof serverWorkspaceActions.openFixtureBuilder === "function"
                                     ? serverWorkspaceActions : null
    readonly property var fixtureModel: root.bridge ? root.bridge.fixtureModel : null
    // The catalog list, read once per bridge: [{fixture_type_id, label, modes: [{name, channels}]}].
    readonly property var catalog: root.bridge ? JSON.parse(root.bridge.fixtureCatalog) : []

    // Selected row indices, ascending.
    property var selectedRows: []
    property int anchorRow: -1

    // The number columns as wide as three digits; a conflict is marked inside the address field.
    readonly property int idWidth: 36
    readonly property int channelsWidth: 40
    readonly property int addressWidth: 96
    property real fixtureTableWidth: 824
    // The name, type and mode columns share what the table has besides the fixed ones: each first
    // gets what its widest entry needs (the type and mode names of the catalog whole), the rest goes
    // mostly to the names; short of that, each gives up the same part of its need, so the address
    // column stays in the table.
    FontMetrics {
        id: bodyMetrics

        font.family: Fonts.ui
        font.pixelSize: Theme.fontSizeBody
    }
    // A combo box's text sits between its padding and the room for its arrow, then the column's gap.
    readonly property int comboChrome: 8 + 20 + 6 + 4
    readonly property real typeNeed: {
        let widest = 0
        for (const entry of root.catalog)
            widest = Math.max(widest, bodyMetrics.advanceWidth(root.typeLabel(entry)))
        return Math.max(120, widest + comboChrome)
    }
    readonly property real modeNeed: {
        let widest = 0
        for (const entry of root.catalog)
            for (const mode of entry.modes)
                widest = Math.max(widest, bodyMetrics.advanceWidth(mode.name))
        return Math.max(90, widest + comboChrome)
    }
    readonly property real nameNeed: 110
    readonly property real textRoom: Math.max(0, fixtureTableWidth - 2 - idWidth - channelsWidth - addressWidth)
    readonly property real textNeed: nameNeed + typeNeed + modeNeed
    readonly property real textScale: Math.min(1, textRoom / textNeed)
    readonly property real textExtra: Math.max(0, textRoom - textNeed)
    readonly property int nameWidth: Math.floor(nameNeed * textScale + textExtra * 0.5)
    readonly property int typeWidth: Math.floor(typeNeed * textScale + textExtra * 0.3)
    readonly property int modeWidth: Math.floor(modeNeed * textScale + textExtra * 0.2)

    font.family: Fonts.ui
    font.pixelSize: Theme.fontSizeBody

    background: null

    function catalogEntry(typeId) {
        for (let i = 0; i < root.catalog.length; ++i) {
            if (root.catalog[i].fixture_type_id === typeId)
                return root.catalog[i]
        }
        return null
    }
    function modesOf(typeId) {
        const entry = root.catalogEntry(typeId)
        return entry ? entry.modes : []
    }
    function typeLabel(entry) {
        return entry.label !== "" ? entry.label : entry.fixture_type_id
    }
    function addressText(universe, channel) {
        let digits = String(channel)
        while (digits.length < 3)
            digits = "0" + digits
        return universe + "." + digits
    }
    function isSelected(row) {
        return root.selectedRows.indexOf(row) >= 0
    }
    // A click on a row: alone, with Ctrl to toggle, with Shift to extend from the last clicked row.
    function selectRow(row, modifiers) {
        if ((modifiers & Qt.ShiftModifier) && root.anchorRow >= 0) {
            const first = Math.min(root.anchorRow, row)
            const last = Math.max(root.anchorRow, row)
            const rows = []
            for (let i = first; i <= last; ++i)
                rows.push(i)
            root.selectedRows = rows
            return
        }
        if (modifiers & Qt.ControlModifier) {
            const rows = root.selectedRows.filter(r => r !== row)
            if (rows.length === root.selectedRows.length)
                rows.push(row)
            root.selectedRows = rows.sort((a, b) => a - b)
        } else {
            root.selectedRows = [row]
        }
        root.anchorRow = row
    }
    // The rows an edit of `row` applies to: the whole selection when the row is part of it.
    function editRows(row) {
        return root.isSelected(row) && root.selectedRows.length > 1 ? root.selectedRows : [row]
    }
    function removeSelected() {
        if (root.bridge && root.selectedRows.length > 0)
            root.bridge.removeRows(root.selectedRows)
    }

    Connections {
        target: root.fixtureModel
        function onRowsRemoved() {
            root.selectedRows = []
            root.anchorRow = -1
        }
        function onModelReset() {
            root.selectedRows = []
            root.anchorRow = -1
        }
    }

    component HeaderLabel: SwLabel {
        color: Theme.textMuted
        font.pixelSize: Fonts.small
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.6
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        leftPadding: 6
    }

    component PlainDelegate: ItemDelegate {
        id: plain
        required property string plainText
        // On more lines instead of cut, where the list is narrower than the text.
        property bool wrap: false
        width: ListView.view ? ListView.view.width : implicitWidth
        contentItem: Label {
            text: plain.plainText
            textFormat: Text.PlainText
            color: Theme.text
            elide: plain.wrap ? Text.ElideNone : Text.ElideRight
            wrapMode: plain.wrap ? Text.Wrap : Text.NoWrap
            verticalAlignment: Text.AlignVCenter
        }
    }

    // A combo box over the catalog types; `typeId` is the shown type.
    component TypeBox: SwComboBox {
        id: typeBox
        property string typeId: ""
        model: root.catalog
        textRole: "label"
        valueRole: "fixture_type_id"
        currentIndex: typeBox.indexOfValue(typeBox.typeId)
        displayText: {
            const entry = root.catalogEntry(typeBox.typeId)
            return entry ? root.typeLabel(entry) : typeBox.typeId
        }
        delegate: Component {
            PlainDelegate {
                required property var modelData
                required property int index
                objectName: typeBox.objectName + "_entry" + index
                plainText: root.typeLabel(modelData)
                wrap: typeBox.wrap
                highlighted: typeBox.highlightedIndex === index
            }
        }
    }

    // A combo box over the modes of one type; `modeName` is the shown mode.
    component ModeBox: SwComboBox {
        id: modeBox
        property string typeId: ""
        property string modeName: ""
        readonly property var modes: root.modesOf(modeBox.typeId)
        model: modeBox.modes
        displayText: modeBox.modeName
        function modeLabel(mode) {
            return mode.name + " (" + mode.channels + " ch)"
        }
        // The list shows every mode with its channel count whole: as wide as its widest entry needs
        // (its padding and the list's border) where the box is narrower, kept inside the window.
        readonly property real listNeed: {
            let widest = 0
            for (const mode of modeBox.modes)
                widest = Math.max(widest, bodyMetrics.advanceWidth(modeBox.modeLabel(mode)))
            return Math.ceil(widest) + 2 * 12 + 2 + 2
        }
        popup.width: Math.max(modeBox.width, modeBox.listNeed)
        popup.margins: 8
        delegate: Component {
            PlainDelegate {
                required property var modelData
                required property int index
                objectName: modeBox.objectName + "_entry" + index
                plainText: modeBox.modeLabel(modelData)
                highlighted: modeBox.highlightedIndex === index
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            SwLabel {
                text: qsTr("Fixture patch")
                color: Theme.text
                font.pixelSize: Theme.fontSizeBody + 5
                font.weight: Font.DemiBold
            }
            SwLabel {
                objectName: "rowCountLabel"
                text: fixtureList.count === 1 ? qsTr("1 fixture") : qsTr("%1 fixtures").arg(fixtureList.count)
                color: Theme.textMuted
            }
            Item {
                Layout.fillWidth: true
            }
            SwLabel {
                objectName: "selectionLabel"
                visible: root.selectedRows.length > 0
                text: qsTr("%1 selected").arg(root.selectedRows.length)
                color: Theme.textMuted
            }
            SwButton {
                objectName: "removeButton"
                text: qsTr("Remove")
                enabled: root.selectedRows.length > 0
                onClicked: root.removeSelected()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 16

            // The fixture table. It takes the keys for the selection: Up and Down move it (with Shift
            // they extend it), Delete removes the selected rows.
            Rectangle {
                id: table
                objectName: "fixtureTable"
                onWidthChanged: root.fixtureTableWidth = width
                Layout.fillWidth: true
                Layout.fillHeight: true
                color: Theme.panel
                border.color: table.activeFocus ? Theme.accent : Theme.border
                radius: 4
                activeFocusOnTab: true

                Keys.onDeletePressed: root.removeSelected()
                Keys.onUpPressed: event => {
                    if (fixtureList.count === 0)
                        return
                    const row = Math.max(0, (root.anchorRow < 0 ? fixtureList.count : root.anchorRow) - 1)
                    root.selectRow(row, event.modifiers & Qt.ShiftModifier)
                    fixtureList.positionViewAtIndex(row, ListView.Contain)
                }
                Keys.onDownPressed: event => {
                    if (fixtureList.count === 0)
                        return
                    const row = Math.min(fixtureList.count - 1, root.anchorRow + 1)
                    root.selectRow(row, event.modifiers & Qt.ShiftModifier)
                    fixtureList.positionViewAtIndex(row, ListView.Contain)
                }

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 1
                    spacing: 0

                    Row {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 30
                        HeaderLabel { width: root.idWidth; height: 30; text: qsTr("ID") }
                        HeaderLabel { width: root.nameWidth; height: 30; text: qsTr("Name") }
                        HeaderLabel { width: root.typeWidth; height: 30; text: qsTr("Type") }
                        HeaderLabel { width: root.modeWidth; height: 30; text: qsTr("Mode") }
                        HeaderLabel { width: root.channelsWidth; height: 30; text: qsTr("Ch") }
                        HeaderLabel { width: root.addressWidth; height: 30; text: qsTr("Address") }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Theme.border
                    }

                    ListView {
                        id: fixtureList
                        objectName: "fixtureList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: root.fixtureModel
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: SwScrollBar {}

                        delegate: Rectangle {
                            id: rowItem
                            required property int index
                            required property var fixtureId
                            required property string name
                            required property string fixtureTypeId
                            required property string modeName
                            required property var channels
                            required property var patchUniverse
                            required property var patchChannel
                            required property bool hasConflict
                            readonly property bool selected: root.isSelected(rowItem.index)

                            width: ListView.view.width
                            height: 36
                            color: rowItem.selected ? Qt.rgba(0.23, 0.51, 0.96, 0.22)
                                                    : (rowItem.index % 2 ? Theme.panel : Theme.window)

                            // Clicks on the row outside its fields select it.
                            MouseArea {
                                anchors.fill: parent
                                onClicked: mouse => {
                                    table.forceActiveFocus()
                                    root.selectRow(rowItem.index, mouse.modifiers)
                                }
                            }
                            Rectangle {
                                width: 3
                                height: parent.height
                                color: Theme.danger
                                visible: rowItem.hasConflict
                            }

                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                SwLabel {
                                    objectName: "idLabel" + rowItem.index
                                    width: root.idWidth
                                    leftPadding: 6
                                    text: String(rowItem.fixtureId)
                                    textFormat: Text.PlainText
                                    font.family: Fonts.mono
                                    color: Theme.text
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                SwTextField {
                                    objectName: "nameField" + rowItem.index
                                    width: root.nameWidth - 6
                                    text: rowItem.name
                                    selectByMouse: true
                                    commitsOnFinish: true
                                    onEditingFinished: {
                                        if (root.bridge && text !== rowItem.name)
                                            root.bridge.setName(rowItem.index, text)
                                        text = Qt.binding(() => rowItem.name)
                                    }
                                }
                                Item { width: 6; height: 1 }
                                TypeBox {
                                    objectName: "typeBox" + rowItem.index
                                    width: root.typeWidth - 6
                                    typeId: rowItem.fixtureTypeId
                                    onActivated: {
                                        const rows = root.editRows(rowItem.index)
                                        if (rows.length > 1)
                                            root.bridge.setFixtureTypeMulti(rows, currentValue)
                                        else
                                            root.bridge.setFixtureType(rowItem.index, currentValue)
                                    }
                                }
                                Item { width: 6; height: 1 }
                                ModeBox {
                                    objectName: "modeBox" + rowItem.index
                                    width: root.modeWidth - 6
                                    typeId: rowItem.fixtureTypeId
                                    modeName: rowItem.modeName
                                    onActivated: index => {
                                        const mode = modes[index]
                                        const rows = root.editRows(rowItem.index)
                                        if (rows.length > 1)
                                            root.bridge.setModeMulti(rows, mode.name, mode.channels)
                                        else
                                            root.bridge.setMode(rowItem.index, mode.name, mode.channels)
                                    }
                                }
                                Item { width: 6; height: 1 }
                                SwLabel {
                                    width: root.channelsWidth
                                    leftPadding: 6
                                    text: String(rowItem.channels)
                                    font.family: Fonts.mono
                                    color: Theme.text
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                SwTextField {
                                    objectName: "addressField" + rowItem.index
                                    width: root.addressWidth - 6
                                    text: root.addressText(rowItem.patchUniverse, rowItem.patchChannel)
                                    font.family: Fonts.mono
                                    selectByMouse: true
                                    commitsOnFinish: true
                                    color: rowItem.hasConflict ? Theme.danger : Theme.text
                                    rightPadding: 20
                                    onEditingFinished: {
                                        if (root.bridge)
                                            root.bridge.setPatch(rowItem.index, text)
                                        // A refused address leaves the row as it was: show that again.
                                        text = Qt.binding(() => root.addressText(rowItem.patchUniverse,
                                                                                 rowItem.patchChannel))
                                    }

                                    SwLabel {
                                        objectName: "conflictMark" + rowItem.index
                                        anchors.right: parent.right
                                        anchors.rightMargin: 8
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: rowItem.hasConflict ? "!" : ""
                                        color: Theme.danger
                                        font.weight: Font.Bold
                                    }
                                }
                            }
                        }

                        SwLabel {
                            parent: fixtureList
                            anchors.centerIn: parent
                            visible: fixtureList.count === 0
                            text: qsTr("No fixtures patched. Add fixtures with the panel on the right.")
                            color: Theme.textMuted
                        }
                    }
                }
            }

            // The add panel; in a low window its form scrolls.
            Rectangle {
                Layout.preferredWidth: 280
                Layout.fillHeight: true
                color: Theme.panel
                border.color: Theme.border
                radius: 4

                SwFormFlickable {
                    id: addScroll

                    objectName: "addForm"
                    anchors.fill: parent
                    anchors.margins: 10
                    contentHeight: addColumn.implicitHeight + 8

                    // Inset, so the focus rings round the fields stay inside the scrolled area and
                    // clear of its scroll bar.
                    ColumnLayout {
                        id: addColumn

                        x: 4
                        y: 4
                        width: addScroll.width - 18
                        spacing: 8

                        SwLabel {
                            text: qsTr("Add fixtures")
                            color: Theme.text
                            font.weight: Font.DemiBold
                        }
                        SwLabel { text: qsTr("Type"); color: Theme.textMuted }
                        TypeBox {
                            id: addType
                            objectName: "addTypeBox"
                            Layout.fillWidth: true
                            // Two types of one maker differ at the end of their names: each whole.
                            wrap: true
                            fitList: true
                            typeId: root.catalog.length > 0 ? root.catalog[0].fixture_type_id : ""
                            onActivated: {
                                typeId = currentValue
                                const modes = root.modesOf(typeId)
                                addMode.modeName = modes.length > 0 ? modes[0].name : ""
                            }
                        }
                        // A fixture type that is not in the list comes from the maker's GDTF file,
                        // which the Fixture Builder imports into the library.
                        SwLabel {
                            objectName: "addTypeAdvice"
                            Layout.fillWidth: true
                            text: qsTr("Not in the list? Import the maker's GDTF file in the Fixture Builder (Setup menu).")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textMuted
                            font.pixelSize: Fonts.small
                        }
                        SwButton {
                            objectName: "openFixtureBuilderButton"
                            visible: root.workspace !== null
                            compact: true
                            text: qsTr("Fixture Builder\u2026")
                            // Leaving the page drops its edits: apply or cancel them first.
                            enabled: root.bridge === null || !root.bridge.hasChanges
                            onClicked: root.workspace.openFixtureBuilder()
                        }
                        SwLabel { text: qsTr("Mode"); color: Theme.textMuted }
                        ModeBox {
                            id: addMode
                            objectName: "addModeBox"
                            Layout.fillWidth: true
                            typeId: addType.typeId
                            modeName: modes.length > 0 ? modes[0].name : ""
                            // The channel count of the chosen mode (0 when the type has none).
                            readonly property int chosenChannels: {
                                for (let i = 0; i < modes.length; ++i) {
                                    if (modes[i].name === modeName)
                                        return modes[i].channels
                                }
                                return 0
                            }
                            onActivated: index => modeName = modes[index].name
                        }
                        SwLabel { text: qsTr("Quantity"); color: Theme.textMuted }
                        SwSpinBox {
                            id: addQuantity
                            objectName: "addQuantity"
                            Layout.fillWidth: true
                            from: 1
                            to: 512
                            value: 1
                            editable: true
                        }
                        SwLabel { text: qsTr("Name prefix"); color: Theme.textMuted }
                        SwTextField {
                            id: addPrefix
                            objectName: "addPrefix"
                            Layout.fillWidth: true
                            placeholderText: qsTr("Fixture")
                            selectByMouse: true
                        }
                        SwLabel { text: qsTr("Start address"); color: Theme.textMuted }
                        RowLayout {
                            Layout.fillWidth: true
                            SwTextField {
                                id: addStart
                                objectName: "addStart"
                                Layout.fillWidth: true
                                text: "1.001"
                                font.family: Fonts.mono
                                selectByMouse: true
                                validator: RegularExpressionValidator {
                                    regularExpression: /\s*\d+\s*\.\s*\d+\s*/
                                }
                            }
                            SwButton {
                                objectName: "suggestButton"
                                text: qsTr("Suggest")
                                enabled: root.bridge !== null
                                onClicked: addStart.text = root.bridge.suggestPatch(addType.typeId, addMode.modeName,
                                                                                    addQuantity.value)
                            }
                        }
                        SwLabel {
                            text: qsTr("%1 channels each").arg(addMode.chosenChannels)
                            color: Theme.textMuted
                        }
                        SwButton {
                            objectName: "addButton"
                            Layout.fillWidth: true
                            text: addQuantity.value === 1 ? qsTr("Add 1 fixture")
                                                          : qsTr("Add %1 fixtures").arg(addQuantity.value)
                            enabled: root.bridge !== null && addType.typeId !== "" && addStart.acceptableInput
                            onClicked: {
                                // The form moves on to the next free address, so a second Add does not
                                // land on the first.
                                const parts = addStart.text.split(".")
                                addStart.text = root.bridge.addFixtures(addType.typeId, addMode.modeName,
                                                                        addMode.chosenChannels, addQuantity.value,
                                                                        addPrefix.text, parseInt(parts[0], 10),
                                                                        parseInt(parts[1], 10))
                            }
                        }
                    }
                }
            }
        }

        SwLabel {
            objectName: "errorLabel"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.bridge ? root.bridge.errorText : ""
            textFormat: Text.PlainText
            color: Theme.danger
            wrapMode: Text.Wrap
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            SwButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                enabled: root.bridge !== null
                onClicked: root.bridge.cancel()
            }
            SwApplyButton {
                objectName: "applyButton"
                allowed: root.bridge !== null && root.bridge.canSave
                changes: root.bridge !== null && root.bridge.hasChanges
                onClicked: root.bridge.save()
            }
        }
    }
}
