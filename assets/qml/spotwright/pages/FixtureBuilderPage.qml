import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The fixture type builder: the type's header (manufacturer, model, id; New, imports, Clear), its
// modes, the mode editor with live conflict marks and channel counts, and the way out (Save to
// library, Export copy, Cancel). Everything goes through fixtureBridge; its questions reach the
// window's dialog layer.
Page {
    id: root

    readonly property var bridge: typeof fixtureBridge !== "undefined" ? fixtureBridge : null
    // The workspace's commands, where the page is part of the main window.
    readonly property var workspace: typeof serverWorkspaceActions !== "undefined" ? serverWorkspaceActions : null
    readonly property bool hasFixture: root.bridge !== null && root.bridge.hasFixture
    readonly property bool editorOpen: root.bridge !== null && root.bridge.modeEditorOpen
    readonly property var attrModel: root.bridge ? root.bridge.attrModel : null
    readonly property var presets: root.bridge ? root.bridge.presetAttrs : []
    // The last file written, with what wrote it.
    readonly property string writtenText: root.bridge ? root.bridge.writtenText : ""

    readonly property int numberWidth: 78
    readonly property int markWidth: 64
    // What an attribute row holds besides the name: the mark, the preset, three numbers, the move and
    // remove buttons, their gaps and the scroll bar. The name takes the rest, up to 220.
    readonly property int attrRowFixedWidth: 10 + markWidth + 110 + 3 * numberWidth + 2 * 48 + 64 + 8 * 6 + 12
    readonly property int nameWidth: Math.max(120, Math.min(220, editorPanel.width - attrRowFixedWidth))

    font.family: Fonts.ui
    font.pixelSize: Theme.fontSizeBody
    background: null

    function numberText(value) {
        return value < 0 ? "" : String(value)
    }
    // An empty field means unset.
    function numberValue(text) {
        const t = text.trim()
        return t.length === 0 ? -1 : parseInt(t, 10)
    }

    component HeaderLabel: SwLabel {
        color: Theme.textMuted
        font.pixelSize: Fonts.small
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.6
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
    }

    // A channel or value field: empty while unset, a number otherwise; the model decides what stays.
    component NumberField: SwTextField {
        id: field
        required property int value
        signal committed(int value)
        mono: true
        horizontalAlignment: Text.AlignRight
        placeholderText: "\u2014"
        selectByMouse: true
        text: root.numberText(field.value)
        validator: RegularExpressionValidator { regularExpression: /-?[0-9]{0,4}/ }
        onEditingFinished: {
            const next = root.numberValue(field.text)
            if (next !== field.value)
                field.committed(next)
            field.text = Qt.binding(() => root.numberText(field.value))
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        // --- header: the fixture type and the commands that replace it
        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            SwLabel {
                text: qsTr("Fixture builder")
                font.pixelSize: Theme.fontSizeBody + 5
                font.weight: Font.DemiBold
                Layout.rightMargin: 8
            }
            SwTextField {
                id: manufacturerField
                objectName: "manufacturerField"
                Layout.preferredWidth: 200
                placeholderText: qsTr("Manufacturer")
                selectByMouse: true
                text: root.bridge ? root.bridge.manufacturer : ""
                onEditingFinished: {
                    if (root.hasFixture && text !== root.bridge.manufacturer)
                        root.bridge.setManufacturer(text)
                    if (root.hasFixture)
                        text = Qt.binding(() => root.bridge.manufacturer)
                }
            }
            SwTextField {
                id: modelField
                objectName: "modelField"
                Layout.preferredWidth: 200
                placeholderText: qsTr("Model")
                selectByMouse: true
                text: root.bridge ? root.bridge.model : ""
                onEditingFinished: {
                    if (root.hasFixture && text !== root.bridge.model)
                        root.bridge.setModel(text)
                    if (root.hasFixture)
                        text = Qt.binding(() => root.bridge.model)
                }
            }
            SwValue {
                objectName: "fixtureIdLabel"
                muted: true
                textFormat: Text.PlainText
                text: root.hasFixture ? root.bridge.fixtureTypeId : qsTr("no fixture type")
                // Bound, so the row lays itself out again as the id grows (a type taken over while
                // the page is being shown).
                Layout.preferredWidth: implicitWidth
                Layout.maximumWidth: 280
            }
            Item { Layout.fillWidth: true }
            SwButton {
                objectName: "newButton"
                text: qsTr("New")
                tone: root.hasFixture ? "normal" : "primary"
                enabled: root.bridge !== null
                onClicked: root.bridge.newFixture(manufacturerField.text, modelField.text)
            }
            SwButton {
                objectName: "importJsonButton"
                text: qsTr("Import JSON\u2026")
                enabled: root.bridge !== null
                onClicked: root.bridge.importLocal()
            }
            SwButton {
                objectName: "importGdtfButton"
                text: qsTr("Import GDTF\u2026")
                enabled: root.bridge !== null
                onClicked: root.bridge.importGdtf()
            }
            SwButton {
                objectName: "clearButton"
                text: qsTr("Clear")
                tone: "danger"
                enabled: root.hasFixture
                onClicked: root.bridge.clearFixture()
            }
        }

        // --- the fixture library's problems: files it could not read, a data folder it cannot write
        Rectangle {
            objectName: "libraryNotices"
            Layout.fillWidth: true
            visible: root.bridge !== null && (root.bridge.storageNotice !== "" || root.bridge.unreadableFiles.length > 0)
            implicitHeight: noticeColumn.implicitHeight + 16
            color: "transparent"
            border.color: Theme.warning
            radius: 4

            ColumnLayout {
                id: noticeColumn
                anchors.fill: parent
                anchors.margins: 8
                spacing: 4

                SwLabel {
                    objectName: "storageNotice"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: root.bridge ? root.bridge.storageNotice : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.warning
                }
                RowLayout {
                    Layout.fillWidth: true
                    visible: root.bridge !== null && root.bridge.unreadableFiles.length > 0
                    spacing: 8

                    SwLabel {
                        objectName: "unreadableAdvice"
                        Layout.fillWidth: true
                        text: qsTr("These files in the fixture folder could not be read, so their fixture types are not offered. Correct or remove them, then open the Fixture Builder again.")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.warning
                    }
                    SwButton {
                        objectName: "openFixtureFolderButton"
                        visible: root.workspace !== null && typeof root.workspace.openFixtureFolder === "function"
                        compact: true
                        text: qsTr("Open Fixture Folder")
                        onClicked: root.workspace.openFixtureFolder()
                    }
                }
                // Each file by its name, with what the reader found (for whoever corrects it).
                Repeater {
                    model: root.bridge ? root.bridge.unreadableFiles : []
                    delegate: SwLabel {
                        required property var modelData
                        required property int index
                        objectName: "unreadableFile_" + index
                        Layout.fillWidth: true
                        text: qsTr("%1 \u2014 not a readable fixture file: %2")
                              .arg(String(modelData.file).split(/[\\/]/).pop()).arg(modelData.error)
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        font.family: Fonts.mono
                        font.pixelSize: Fonts.small
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 16

            // --- the modes of the type
            SwPanel {
                objectName: "modesPanel"
                title: qsTr("Modes")
                Layout.preferredWidth: 460
                Layout.fillHeight: true
                padding: 0
                enabled: root.hasFixture

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 0

                    ListView {
                        id: modeList
                        objectName: "modeList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: root.bridge ? root.bridge.modesModel : null
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: SwScrollBar {}

                        // A mode: its name across the row, whole; its counts with Edit and Remove;
                        // its intensity among its dimmers; what the import left out of it and what
                        // keeps it from being saved.
                        delegate: Rectangle {
                            id: modeRow
                            required property int index
                            required property string name
                            required property var channels
                            required property int attrCount
                            required property string problem
                            required property var leftOut
                            required property string intensity
                            required property var dimmers
                            readonly property bool editing: root.bridge !== null && root.bridge.editingRow === modeRow.index
                            readonly property int intensityIndex: {
                                for (let i = 0; i < modeRow.dimmers.length; ++i) {
                                    if (modeRow.dimmers[i].attr === "intensity")
                                        return i
                                }
                                return -1
                            }

                            width: ListView.view.width
                            height: modeColumn.implicitHeight + 16
                            color: modeRow.editing ? Theme.selection : (modeRow.index % 2 ? Theme.panel : Theme.window)

                            Rectangle {
                                visible: modeRow.editing
                                width: 3
                                height: parent.height
                                color: Theme.accent
                            }

                            ColumnLayout {
                                id: modeColumn
                                x: 10
                                y: 8
                                width: parent.width - 20 - 12
                                spacing: 6

                                SwTextField {
                                    objectName: "modeName" + modeRow.index
                                    Layout.fillWidth: true
                                    text: modeRow.name
                                    selectByMouse: true
                                    onEditingFinished: {
                                        if (text !== modeRow.name)
                                            root.bridge.setModeName(modeRow.index, text)
                                        text = Qt.binding(() => modeRow.name)
                                    }
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 6

                                    // The mode open in the editor counts as the editor does, so the
                                    // two never disagree.
                                    SwValue {
                                        id: channelCount
                                        objectName: "modeChannels" + modeRow.index
                                        text: String(modeRow.editing ? root.bridge.computedChannels : modeRow.channels)
                                    }
                                    SwLabel {
                                        muted: true
                                        text: channelCount.text === "1" ? qsTr("channel") : qsTr("channels")
                                        Layout.rightMargin: 8
                                    }
                                    SwValue {
                                        id: attrCountValue
                                        objectName: "modeAttrCount" + modeRow.index
                                        text: String(modeRow.editing ? attrList.count : modeRow.attrCount)
                                    }
                                    SwLabel {
                                        muted: true
                                        text: attrCountValue.text === "1" ? qsTr("attribute") : qsTr("attributes")
                                    }
                                    Item { Layout.fillWidth: true }
                                    SwButton {
                                        objectName: "editMode" + modeRow.index
                                        compact: true
                                        text: qsTr("Edit")
                                        onClicked: root.bridge.openModeEditor(modeRow.index)
                                    }
                                    SwButton {
                                        objectName: "removeMode" + modeRow.index
                                        compact: true
                                        text: qsTr("Remove")
                                        onClicked: root.bridge.removeMode(modeRow.index)
                                    }
                                }
                                // Which channel the tracking, the masks and the intensity slider
                                // drive; another of the mode's dimmers can take it.
                                RowLayout {
                                    Layout.fillWidth: true
                                    visible: modeRow.dimmers.length > 0
                                    spacing: 8

                                    SwLabel {
                                        muted: true
                                        text: qsTr("Intensity")
                                    }
                                    SwValue {
                                        objectName: "modeIntensity" + modeRow.index
                                        visible: modeRow.dimmers.length === 1 && modeRow.intensityIndex === 0
                                        Layout.fillWidth: true
                                        text: modeRow.intensity
                                        wrapMode: Text.Wrap
                                        elide: Text.ElideNone
                                    }
                                    SwComboBox {
                                        objectName: "modeIntensityBox" + modeRow.index
                                        visible: !(modeRow.dimmers.length === 1 && modeRow.intensityIndex === 0)
                                        Layout.fillWidth: true
                                        // Each dimmer whole, with the beams it holds: two over the
                                        // same beams differ in their geometry and what they hold directly.
                                        wrap: true
                                        fitList: true
                                        // The editor's copy of this mode would overwrite a change here.
                                        enabled: !modeRow.editing
                                        model: modeRow.dimmers
                                        textRole: "label"
                                        currentIndex: modeRow.intensityIndex
                                        displayText: modeRow.intensityIndex >= 0 ? modeRow.intensity : qsTr("none — choose a dimmer")
                                        onActivated: index => root.bridge.setModeIntensity(modeRow.index, modeRow.dimmers[index].attr)
                                    }
                                }
                                Repeater {
                                    model: modeRow.leftOut
                                    delegate: SwLabel {
                                        required property string modelData
                                        required property int index
                                        objectName: "modeLeftOut" + modeRow.index + "_" + index
                                        Layout.fillWidth: true
                                        text: modelData
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        color: Theme.warning
                                    }
                                }
                                SwLabel {
                                    objectName: "modeProblem" + modeRow.index
                                    Layout.fillWidth: true
                                    // The open editor checks its own rows as they are edited.
                                    visible: modeRow.problem !== "" && !modeRow.editing
                                    text: qsTr("Cannot be saved: %1").arg(modeRow.problem)
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: Theme.danger
                                }
                            }
                        }

                        SwLabel {
                            anchors.centerIn: parent
                            visible: modeList.count === 0
                            muted: true
                            text: root.hasFixture ? qsTr("No modes yet: add one below.")
                                                  : qsTr("Create a fixture type or import one.")
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Theme.border
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 10
                        spacing: 8
                        SwTextField {
                            id: newModeName
                            objectName: "newModeName"
                            Layout.fillWidth: true
                            placeholderText: qsTr("New mode name")
                            selectByMouse: true
                            onAccepted: if (addModeButton.enabled) addModeButton.clicked()
                        }
                        SwButton {
                            id: addModeButton
                            objectName: "addModeButton"
                            text: qsTr("Add mode")
                            enabled: root.hasFixture && newModeName.text.trim().length > 0
                            onClicked: {
                                root.bridge.addMode(newModeName.text)
                                newModeName.text = ""
                            }
                        }
                    }
                }
            }

            // --- the mode editor
            SwPanel {
                id: editorPanel
                objectName: "modeEditor"
                title: root.editorOpen ? root.bridge.modeEditorTitle : qsTr("Mode editor")
                Layout.fillWidth: true
                Layout.fillHeight: true
                padding: 0

                tools: [
                    SwValue {
                        objectName: "editorCounts"
                        visible: root.editorOpen
                        muted: true
                        text: root.bridge ? qsTr("%1 \u00b7 %2 \u00b7 %3")
                                            .arg(root.bridge.computedChannels === 1 ? qsTr("1 channel")
                                                 : qsTr("%1 channels").arg(root.bridge.computedChannels))
                                            .arg(qsTr("%1 used").arg(root.bridge.computedAssigned))
                                            .arg(root.bridge.computedGaps === 1 ? qsTr("1 gap")
                                                 : qsTr("%1 gaps").arg(root.bridge.computedGaps)) : ""
                    },
                    SwStatusPill {
                        visible: root.editorOpen
                        text: root.bridge && root.bridge.hasConflicts ? qsTr("Conflicts") : qsTr("No conflicts")
                        tone: root.bridge && root.bridge.hasConflicts ? "danger" : "ok"
                    }
                ]

                SwLabel {
                    anchors.centerIn: parent
                    visible: !root.editorOpen
                    muted: true
                    text: qsTr("Choose Edit on a mode to change its attributes.")
                }

                ColumnLayout {
                    anchors.fill: parent
                    visible: root.editorOpen
                    spacing: 0

                    Rectangle {
                        objectName: "conflictBanner"
                        Layout.fillWidth: true
                        Layout.preferredHeight: bannerText.implicitHeight + 16
                        visible: root.bridge !== null && root.bridge.hasConflicts
                        color: Theme.dangerGround
                        border.color: Theme.danger
                        SwLabel {
                            id: bannerText
                            objectName: "conflictMessage"
                            anchors.fill: parent
                            anchors.margins: 8
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.danger
                            text: root.bridge ? root.bridge.conflictMessage : ""
                        }
                    }

                    Row {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 30
                        leftPadding: 10
                        spacing: 6
                        HeaderLabel { width: root.markWidth; height: 30; text: "" }
                        HeaderLabel { width: root.nameWidth + 116; height: 30; text: qsTr("Attribute") }
                        HeaderLabel { width: root.numberWidth; height: 30; text: qsTr("Coarse") }
                        HeaderLabel { width: root.numberWidth; height: 30; text: qsTr("Fine") }
                        HeaderLabel { width: root.numberWidth; height: 30; text: qsTr("Default") }
                    }

                    ListView {
                        id: attrList
                        objectName: "attrList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        model: root.attrModel
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: SwScrollBar {}

                        delegate: Rectangle {
                            id: attrRow
                            required property int index
                            required property string attrName
                            required property int coarse
                            required property int fine
                            required property int defaultVal
                            required property bool isRequired
                            required property bool hasConflict
                            required property bool hasNameConflict
                            required property bool hasChannelConflict

                            width: ListView.view.width
                            height: 40
                            color: attrRow.index % 2 ? Theme.panel : Theme.window

                            Rectangle {
                                width: 3
                                height: parent.height
                                color: Theme.danger
                                visible: attrRow.hasConflict
                            }

                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                leftPadding: 10
                                spacing: 6

                                SwLabel {
                                    objectName: "conflictMark" + attrRow.index
                                    width: root.markWidth
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: Theme.danger
                                    font.weight: Font.DemiBold
                                    font.pixelSize: Fonts.small + 1
                                    text: attrRow.hasNameConflict && attrRow.hasChannelConflict ? qsTr("name, ch")
                                          : attrRow.hasNameConflict ? qsTr("name")
                                          : attrRow.hasChannelConflict ? qsTr("ch") : ""
                                }
                                SwTextField {
                                    objectName: "attrName" + attrRow.index
                                    width: root.nameWidth
                                    readOnly: attrRow.isRequired
                                    invalid: attrRow.hasNameConflict
                                    placeholderText: qsTr("attribute name")
                                    selectByMouse: true
                                    text: attrRow.attrName
                                    onEditingFinished: {
                                        if (!readOnly && text !== attrRow.attrName)
                                            root.attrModel.setAttrName(attrRow.index, text)
                                        text = Qt.binding(() => attrRow.attrName)
                                    }
                                }
                                // The presets by their labels; a required row keeps its name.
                                SwComboBox {
                                    objectName: "attrPreset" + attrRow.index
                                    width: 110
                                    visible: !attrRow.isRequired
                                    model: root.presets
                                    displayText: qsTr("Preset")
                                    delegate: ItemDelegate {
                                        id: presetItem
                                        required property var modelData
                                        required property int index
                                        width: ListView.view ? ListView.view.width : implicitWidth
                                        highlighted: ListView.view ? ListView.view.currentIndex === presetItem.index : false
                                        contentItem: Text {
                                            text: root.bridge ? root.bridge.attrDisplayName(presetItem.modelData) : ""
                                            color: Theme.text
                                            font.family: Fonts.ui
                                            font.pixelSize: Fonts.body
                                            verticalAlignment: Text.AlignVCenter
                                        }
                                        background: Rectangle {
                                            color: presetItem.highlighted ? Theme.accentFill : "transparent"
                                        }
                                    }
                                    onActivated: index => root.attrModel.setAttrName(attrRow.index, root.presets[index])
                                }
                                SwLabel {
                                    width: 110
                                    visible: attrRow.isRequired
                                    anchors.verticalCenter: parent.verticalCenter
                                    objectName: "attrLock" + attrRow.index
                                    muted: true
                                    text: qsTr("\u25cf Required")
                                }
                                NumberField {
                                    objectName: "coarse" + attrRow.index
                                    width: root.numberWidth
                                    value: attrRow.coarse
                                    onCommitted: value => root.attrModel.setCoarse(attrRow.index, value)
                                }
                                NumberField {
                                    objectName: "fine" + attrRow.index
                                    width: root.numberWidth
                                    value: attrRow.fine
                                    onCommitted: value => root.attrModel.setFine(attrRow.index, value)
                                }
                                NumberField {
                                    objectName: "default" + attrRow.index
                                    width: root.numberWidth
                                    value: attrRow.defaultVal
                                    onCommitted: value => root.attrModel.setDefault(attrRow.index, value)
                                }
                                SwButton {
                                    objectName: "moveUp" + attrRow.index
                                    compact: true
                                    text: "\u2191"
                                    enabled: attrRow.index > 0
                                    onClicked: root.attrModel.moveRow(attrRow.index, attrRow.index - 1)
                                }
                                SwButton {
                                    objectName: "moveDown" + attrRow.index
                                    compact: true
                                    text: "\u2193"
                                    enabled: attrRow.index < attrList.count - 1
                                    onClicked: root.attrModel.moveRow(attrRow.index, attrRow.index + 1)
                                }
                                SwButton {
                                    objectName: "removeAttr" + attrRow.index
                                    compact: true
                                    text: qsTr("Remove")
                                    enabled: !attrRow.isRequired
                                    onClicked: root.attrModel.removeAttr(attrRow.index)
                                }
                            }
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Theme.border
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 10
                        spacing: 8
                        SwButton {
                            objectName: "addAttrButton"
                            text: qsTr("Add attribute")
                            onClicked: root.attrModel.addAttr()
                        }
                        SwLabel {
                            objectName: "editorError"
                            Layout.fillWidth: true
                            textFormat: Text.PlainText
                            color: Theme.danger
                            visible: text.length > 0
                            text: root.bridge ? root.bridge.editorError : ""
                        }
                        Item { Layout.fillWidth: true }
                        SwButton {
                            objectName: "closeModeButton"
                            text: qsTr("Close")
                            onClicked: root.bridge.closeModeEditor()
                        }
                        SwButton {
                            objectName: "saveModeButton"
                            text: qsTr("Save mode")
                            tone: "primary"
                            enabled: root.bridge !== null && !root.bridge.hasConflicts
                            onClicked: root.bridge.saveModeEditor()
                        }
                    }
                }
            }
        }

        // --- the way out
        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            SwLabel {
                objectName: "errorLabel"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                color: Theme.danger
                visible: text.length > 0
                text: root.bridge ? root.bridge.errorText : ""
            }
            SwValue {
                objectName: "writtenLabel"
                Layout.fillWidth: true
                visible: text.length > 0 && root.bridge !== null && root.bridge.errorText.length === 0
                muted: true
                text: root.writtenText
            }
            Item {
                Layout.fillWidth: true
                visible: root.bridge === null || (root.bridge.errorText.length === 0 && root.writtenText.length === 0)
            }
            SwButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                enabled: root.bridge !== null
                onClicked: root.bridge.cancel()
            }
            SwButton {
                objectName: "exportButton"
                text: qsTr("Export copy\u2026")
                enabled: root.bridge !== null && root.bridge.canExport
                onClicked: root.bridge.exportCopy()
            }
            SwButton {
                objectName: "saveLibraryButton"
                text: qsTr("Save to library")
                tone: "primary"
                enabled: root.hasFixture
                onClicked: root.bridge.saveToLibrary()
            }
        }
    }
}
