import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The home side column's tracker list: a field that adds a tracker on Enter, then one row per
// tracker with its number, colour, name and visibility. The list takes the keyboard: Up/Down move the
// current row, Shift or Ctrl extend the selection, Ctrl+Up/Down reorder, F2 renames in a dialog,
// Enter renames in place, Space shows or hides, C picks a colour, Delete removes the selection.
// Rows can also be dragged by their grip. The bridge's dialog requests are answered by the main
// window's dialog layer.
SwPanel {
    id: panel

    readonly property var bridge: homeTrackersBridge
    // Tracker name -> {operator, address} of the remote client that holds it, when the window has the
    // canvas bridge.
    readonly property var remoteLocks: typeof homeCanvasTrackersBridge !== "undefined" && homeCanvasTrackersBridge
                                       ? homeCanvasTrackersBridge.remoteLocks : ({})
    // Selected rows (row -> true); the current row counts when nothing else is selected.
    property var selectedRows: ({})
    property int editingRow: -1
    property int dropRow: -1
    // A lock chip shrinks to its dot and the first letters of the holder's name, and only when the
    // row has no room left beside the tracker's name.
    readonly property int lockChipMinimum: 64
    // What a row holds besides its name, chip and shown mark: the margins, grip, number, swatch and
    // the gaps between them all.
    readonly property int rowFixedWidth: 12 + 14 + 16 + 16 + 4 * 8
    readonly property int rowHeight: 36
    // The height at which the panel shows the add field and three rows; the key hint below them
    // shows only with room to spare.
    readonly property int leastHeight: 34 + draftRow.implicitHeight + 16 + 1 + 3 * rowHeight + 2

    title: qsTr("Trackers")
    padding: 0
    implicitWidth: 300
    implicitHeight: 360
    tools: SwStatusPill {
        objectName: "trackerCount"
        text: list.count === 1 ? qsTr("1 tracker") : qsTr("%1 trackers").arg(list.count)
        tone: list.count > 0 ? "info" : "off"
        mono: true
    }

    function rowsToDelete() {
        const rows = Object.keys(selectedRows).map(Number).filter(r => r >= 0 && r < list.count)
        return rows.length > 0 ? rows : (list.currentIndex >= 0 ? [list.currentIndex] : [])
    }
    function selectOnly(row) {
        const s = {}
        if (row >= 0)
            s[row] = true
        selectedRows = s
    }
    function toggleSelected(row) {
        const s = Object.assign({}, selectedRows)
        if (s[row])
            delete s[row]
        else
            s[row] = true
        selectedRows = s
    }
    function selectRange(from, to) {
        const s = {}
        for (let r = Math.min(from, to); r <= Math.max(from, to); ++r)
            s[r] = true
        selectedRows = s
    }
    // Adds the draft; the new tracker, last in the list, becomes the current row and the list takes
    // the keys, so the next Ctrl+Z reaches the window's undo of the add.
    function addDraft() {
        if (!bridge.addTracker())
            return
        list.currentIndex = list.count - 1
        selectOnly(list.currentIndex)
        list.forceActiveFocus(Qt.OtherFocusReason)
    }
    function moveCurrent(step) {
        const from = list.currentIndex
        const to = from + step
        if (from < 0 || to < 0 || to >= list.count)
            return
        bridge.moveTrackerRow(from, to)
        list.currentIndex = to
        selectOnly(to)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: draftRow

            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 6

            SwTextField {
                id: draft

                objectName: "trackerDraftField"
                Layout.fillWidth: true
                placeholderText: qsTr("New tracker name")
                text: panel.bridge.draftName
                onTextEdited: panel.bridge.setDraftName(text)
                Keys.onReturnPressed: panel.addDraft()
                Keys.onEnterPressed: panel.addDraft()
                Keys.onDownPressed: list.forceActiveFocus()
            }
            SwButton {
                objectName: "trackerAddButton"
                text: qsTr("Add")
                tone: "primary"
                compact: true
                enabled: panel.bridge.draftName.trim().length > 0
                onClicked: panel.addDraft()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: Theme.border
        }

        ListView {
            id: list

            objectName: "trackerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 3 * panel.rowHeight
            clip: true
            model: panel.bridge.trackerModel
            keyNavigationEnabled: false
            activeFocusOnTab: true
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: SwScrollBar {}

            onCountChanged: {
                if (currentIndex >= count)
                    currentIndex = count - 1
                panel.selectedRows = ({})
            }

            Keys.onPressed: event => {
                const ctrl = event.modifiers & Qt.ControlModifier
                const shift = event.modifiers & Qt.ShiftModifier
                const row = list.currentIndex
                if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                    const step = event.key === Qt.Key_Up ? -1 : 1
                    if (ctrl) {
                        panel.moveCurrent(step)
                    } else {
                        const anchorRow = row < 0 ? 0 : row
                        const next = Math.max(0, Math.min(list.count - 1, row < 0 ? 0 : row + step))
                        list.currentIndex = next
                        if (shift)
                            panel.selectRange(anchorRow, next)
                        else
                            panel.selectOnly(next)
                    }
                } else if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
                    const rows = panel.rowsToDelete()
                    if (rows.length > 0)
                        panel.bridge.deleteTrackerRows(rows)
                } else if (event.key === Qt.Key_F2 && row >= 0) {
                    panel.bridge.renameTracker(row)
                } else if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && row >= 0) {
                    panel.editingRow = row
                } else if (event.key === Qt.Key_Space && row >= 0) {
                    list.currentItem.toggleVisible()
                } else if (event.key === Qt.Key_C && !ctrl && row >= 0) {
                    panel.bridge.pickColor(row)
                } else if (event.key === Qt.Key_A && ctrl) {
                    panel.selectRange(0, list.count - 1)
                } else {
                    return
                }
                event.accepted = true
            }

            delegate: Rectangle {
                id: row

                required property int index
                required property var model
                readonly property string name: model.name
                readonly property int r: model.r
                readonly property int g: model.g
                readonly property int b: model.b
                readonly property bool current: ListView.isCurrentItem
                readonly property bool selected: !!panel.selectedRows[index]
                readonly property bool shown: model.visible
                readonly property var lock: panel.remoteLocks[name] || null
                // A delegate being made for a reloaded list has no row yet (-1): never "being edited".
                readonly property bool editing: index >= 0 && panel.editingRow === index

                function toggleVisible() {
                    panel.bridge.setTrackerVisible(index, !shown)
                }

                objectName: "trackerRow" + index
                width: ListView.view.width
                height: panel.rowHeight
                color: selected ? Theme.selection : mouse.containsMouse ? Theme.control : "transparent"

                Rectangle {
                    anchors.fill: parent
                    color: "transparent"
                    border.width: row.current && list.activeFocus ? 1 : 0
                    border.color: Theme.focus
                }
                Rectangle {
                    visible: panel.dropRow === row.index
                    width: parent.width
                    height: 2
                    color: Theme.accent
                }

                MouseArea {
                    id: mouse

                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton
                    onClicked: event => {
                        list.forceActiveFocus()
                        if (event.modifiers & Qt.ControlModifier) {
                            panel.toggleSelected(row.index)
                        } else if ((event.modifiers & Qt.ShiftModifier) && list.currentIndex >= 0) {
                            panel.selectRange(list.currentIndex, row.index)
                        } else {
                            panel.selectOnly(row.index)
                        }
                        list.currentIndex = row.index
                    }
                    onDoubleClicked: panel.editingRow = row.index
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 4
                    anchors.rightMargin: 8
                    spacing: 8

                    // The grip: drag it up or down to move the tracker.
                    Text {
                        objectName: "trackerGrip" + row.index
                        text: "\u2261"
                        color: Theme.textMuted
                        font.pixelSize: 16
                        Layout.preferredWidth: 14
                        horizontalAlignment: Text.AlignHCenter

                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -4
                            cursorShape: Qt.SizeVerCursor
                            preventStealing: true
                            function target(mouseY) {
                                const y = mapToItem(list.contentItem, 0, mouseY).y
                                const at = list.indexAt(0, y)
                                return at < 0 ? (y < 0 ? 0 : list.count - 1) : at
                            }
                            onPositionChanged: mouse => panel.dropRow = target(mouse.y)
                            onReleased: mouse => {
                                const to = target(mouse.y)
                                panel.dropRow = -1
                                if (to !== row.index) {
                                    panel.bridge.moveTrackerRow(row.index, to)
                                    list.currentIndex = to
                                    panel.selectOnly(to)
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "trackerNumber" + row.index
                        text: String(row.index + 1)
                        color: Theme.textMuted
                        font.family: Fonts.mono
                        font.pixelSize: Fonts.body
                        horizontalAlignment: Text.AlignRight
                        Layout.preferredWidth: 16
                    }
                    // The tracker's colour; a click opens the colour dialog.
                    Rectangle {
                        objectName: "trackerSwatch" + row.index
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                        radius: 8
                        color: Qt.rgba(row.r / 255, row.g / 255, row.b / 255, 1)
                        border.color: Theme.border
                        opacity: row.shown ? 1 : 0.35

                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -4
                            cursorShape: Qt.PointingHandCursor
                            onClicked: panel.bridge.pickColor(row.index)
                        }
                    }
                    // The name and the lock chip take what they need and leave the rest of the row
                    // empty; short of room, the chip gives way to its first letters before the name
                    // is elided.
                    Item {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredWidth: Math.ceil(nameText.implicitWidth)
                        Layout.maximumWidth: Math.ceil(nameText.implicitWidth)
                        Layout.minimumWidth: Math.min(Math.ceil(nameText.implicitWidth),
                                                      row.width - panel.rowFixedWidth - shownMark.least
                                                      - (row.lock !== null ? panel.lockChipMinimum + 8 : 0))

                        Text {
                            id: nameText

                            objectName: "trackerName" + row.index
                            anchors.fill: parent
                            visible: !row.editing
                            text: row.name
                            textFormat: Text.PlainText
                            color: row.shown ? Theme.text : Theme.textMuted
                            font.family: Fonts.ui
                            font.pixelSize: Fonts.body
                            font.strikeout: !row.shown
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                        }
                        Loader {
                            anchors.fill: parent
                            anchors.topMargin: 3
                            anchors.bottomMargin: 3
                            active: row.editing
                            sourceComponent: SwTextField {
                                objectName: "trackerNameEditor"
                                text: row.name
                                Component.onCompleted: {
                                    selectAll()
                                    forceActiveFocus()
                                }
                                function finish(apply) {
                                    const at = row.index
                                    const value = text
                                    panel.editingRow = -1
                                    list.forceActiveFocus()
                                    if (apply)
                                        panel.bridge.renameTrackerTo(at, value)
                                }
                                Keys.onReturnPressed: finish(true)
                                Keys.onEnterPressed: finish(true)
                                Keys.onEscapePressed: finish(false)
                                onActiveFocusChanged: {
                                    if (!activeFocus && panel.editingRow === row.index)
                                        finish(true)
                                }
                            }
                        }
                    }
                    // The remote client that holds the tracker, by the name it logged in with, large
                    // enough to read from the booth; it elides before the tracker's name does.
                    SwStatusPill {
                        id: lockPill

                        objectName: "trackerLock" + row.index
                        visible: row.lock !== null
                        Layout.fillWidth: true
                        Layout.preferredWidth: implicitWidth
                        Layout.maximumWidth: implicitWidth
                        Layout.minimumWidth: Math.min(implicitWidth, panel.lockChipMinimum)
                        large: true
                        text: row.lock ? row.lock.operator : ""
                        tone: "info"
                        color: Qt.rgba(0.96, 0.45, 0.71, 0.2)
                        border.color: Theme.remoteOwner
                    }
                    // Shown or hidden on the canvas, at the row's right end: it takes the room the
                    // name and the chip leave. A shown tracker's plain "Shown" gives way to the name
                    // of who holds it where the row has no room for both.
                    Item {
                        id: shownMark

                        readonly property bool wordFits: row.lock === null
                            || row.width - panel.rowFixedWidth - Math.ceil(nameText.implicitWidth) - lockPill.implicitWidth - 8
                               >= Math.ceil(shownText.implicitWidth)
                        readonly property real least: Math.ceil(!row.shown ? hiddenPill.implicitWidth
                                                                : wordFits ? shownText.implicitWidth : 0)

                        objectName: "trackerVisible" + row.index
                        Layout.fillWidth: true
                        Layout.preferredWidth: least
                        Layout.minimumWidth: least
                        Layout.fillHeight: true

                        SwStatusPill {
                            id: hiddenPill

                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !row.shown
                            text: qsTr("Hidden")
                            tone: "warning"
                        }
                        Text {
                            id: shownText

                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.shown && shownMark.wordFits
                            text: qsTr("Shown")
                            color: Theme.textMuted
                            font.family: Fonts.ui
                            font.pixelSize: Fonts.small
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: row.toggleVisible()
                        }
                    }
                }
            }

            SwLabel {
                anchors.centerIn: parent
                visible: list.count === 0
                muted: true
                text: qsTr("No trackers yet")
            }
            SwViewFocusRing {
                parent: list
                view: list
            }
        }

        // The list's keys, while the column has room for them besides three rows (they are also
        // under Help > Keyboard Shortcuts).
        SwLabel {
            id: keyHint

            Layout.fillWidth: true
            Layout.margins: 8
            visible: panel.height >= panel.leastHeight + implicitHeight + 16
            muted: true
            font.pixelSize: Fonts.small
            wrapMode: Text.WordWrap
            text: qsTr("F2 rename · Enter edit · Space show/hide · C colour · Del delete · Ctrl+↑↓ move")
        }
    }
}
