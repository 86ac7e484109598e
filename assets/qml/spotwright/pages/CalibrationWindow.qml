import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import QtQuick.Window
import spotwright 1.0
import spotwright.components 1.0

// The position calibration window of the active zone: step 1 builds and locks the mesh of
// calibration points, step 2 aims the current fixture at every point. Everything shown comes from
// `calibrationBridge`; the window only lays it out and passes the operator's actions back.
SwHostWindow {
    id: root

    readonly property var bridge: calibrationBridge
    readonly property var controller: typeof dialogController !== "undefined" ? dialogController : null

    // Questions waiting for the operator, the first one shown. Each is {kind, title, body, severity,
    // acceptLabel, rejectLabel, input, label, placeholder, value, onAccept(text), onReject()}.
    property var requests: []
    readonly property var shownRequest: requests.length > 0 ? requests[0] : null

    // Narrow enough to sit over the main window's left column (the host places it there), beside the
    // stage, the Plan and the fixture panel the calibration needs.
    width: 290
    height: 480
    minimumWidth: 280
    minimumHeight: 400
    visible: false
    title: qsTr("Position Calibration")
    color: Theme.window
    font.family: Fonts.ui
    font.pixelSize: Theme.fontSizeBody

    // A newer request of a kind that answers through one pending slot replaces the older one, whose
    // answer would go to the newer request anyway. Alerts queue up.
    function ask(request) {
        const kept = request.kind === "alert" ? requests : requests.filter(r => r.kind !== request.kind)
        requests = kept.concat([request])
    }

    // The request leaves the queue before its answer runs, so the answer may ask again.
    function answer(accepted, text) {
        const request = shownRequest
        if (request === null)
            return
        requests = requests.slice(1)
        if (accepted)
            request.onAccept(text)
        else
            request.onReject()
    }

    // Ending a session without finishing it puts the fixture's values from before it back. `then`
    // runs after an abort the operator chose, never after "Keep calibrating".
    property var afterAbort: null
    function askAbort() {
        askAbortThen(null)
    }
    function askAbortThen(then) {
        afterAbort = then || null
        abortQuestion.message = bridge.abortQuestionText
        abortQuestion.open()
    }

    // The one way out of a running session other than Finish: the abort question where the session
    // recorded values the abort throws away, else the abort at once; `then` follows the abort.
    function leaveSession(then) {
        if (!bridge.calibrating) {
            then()
            return
        }
        if (bridge.sessionChanged) {
            askAbortThen(then)
            return
        }
        bridge.abort_calibration()
        then()
    }

    function requestClose() {
        if (bridge.meshButtonChecked) {
            ask({
                kind: "close", title: qsTr("Mesh Edit Still Active"),
                body: qsTr("The mesh is still being edited. Discard the changes and close, or stay and finish the mesh?"),
                severity: "warning", acceptLabel: qsTr("Discard"), rejectLabel: qsTr("Stay"),
                input: false, onAccept: root.discardAndClose, onReject: () => {}
            })
            return
        }
        leaveSession(root.closeWindow)
    }

    function closeWindow() {
        if (controller)
            controller.rejectDialog()
        else
            root.close()
    }

    function discardAndClose() {
        if (windowHost)
            windowHost.discardMeshAndPrepareClose()
        else
            bridge.discard_mesh_edit()
        closeWindow()
    }

    function stepChip(state) {
        return state === "active" ? {text: qsTr("Editing"), color: Theme.warning}
             : state === "done" ? {text: qsTr("Locked"), color: Theme.ok}
             : {text: qsTr("Not started"), color: Theme.textMuted}
    }

    // A close from the frame during a mesh edit or a session asks what the Close button asks; the
    // window closes once the frame's close is over.
    closeGuard: () => {
        if (bridge.meshButtonChecked) {
            root.requestClose()
            return false
        }
        if (!bridge.calibrating)
            return true
        root.leaveSession(() => Qt.callLater(root.closeWindow))
        return false
    }

    Connections {
        target: root.bridge
        function onAlertRequested(title, body, severity) {
            root.ask({kind: "alert", title: title, body: body, severity: severity, acceptLabel: qsTr("OK"),
                      rejectLabel: "", input: false, onAccept: () => {}, onReject: () => {}})
        }
        function onConfirmRequested(title, body, confirmLabel, severity) {
            root.ask({kind: "confirm", title: title, body: body, severity: severity, acceptLabel: confirmLabel,
                      rejectLabel: qsTr("Cancel"), input: false,
                      onAccept: () => root.bridge.handleConfirmAccepted(),
                      onReject: () => root.bridge.handleConfirmRejected()})
        }
        function onInputRequested(title, label, placeholder, currentValue) {
            root.ask({kind: "input", title: title, body: "", severity: "info", acceptLabel: qsTr("OK"),
                      rejectLabel: qsTr("Cancel"), input: true, label: label, placeholder: placeholder,
                      value: currentValue, onAccept: text => root.bridge.handleInputConfirmed(text),
                      onReject: () => root.bridge.handleInputRejected()})
        }
    }

    // One question with its answers; shown in the window, or in a small window of its own while the
    // calibration window is hidden.
    component RequestView: ColumnLayout {
        id: view

        property string namePrefix
        readonly property var request: root.shownRequest
        readonly property color severityColor: request ? Theme.severityColor(request.severity) : Theme.textMuted
        // A question whose accept does what cannot be taken back: its accept is red, and Cancel
        // holds the focus and Enter.
        readonly property bool dangerous: request !== null && request.kind !== "alert" && request.severity === "danger"

        function focusDefault() {
            if (request && request.input)
                inputField.forceActiveFocus()
            else if (dangerous && rejectButton.visible)
                rejectButton.forceActiveFocus()
            else
                acceptButton.forceActiveFocus()
        }

        spacing: 12

        onRequestChanged: {
            if (request && request.input)
                inputField.text = request.value
        }

        RowLayout {
            spacing: 10
            Rectangle {
                Layout.preferredWidth: 4
                Layout.fillHeight: true
                radius: 2
                color: view.severityColor
            }
            SwLabel {
                objectName: view.namePrefix + "Title"
                Layout.fillWidth: true
                text: view.request ? view.request.title : ""
                textFormat: Text.PlainText
                color: Theme.text
                font.pixelSize: Theme.fontSizeBody + 3
                font.weight: Font.DemiBold
                wrapMode: Text.WordWrap
            }
        }
        SwLabel {
            objectName: view.namePrefix + "Body"
            Layout.fillWidth: true
            visible: text.length > 0
            text: view.request ? view.request.body : ""
            textFormat: Text.PlainText
            color: Theme.text
            wrapMode: Text.WordWrap
        }
        SwLabel {
            Layout.fillWidth: true
            visible: view.request !== null && view.request.input
            text: view.request && view.request.input ? view.request.label : ""
            textFormat: Text.PlainText
            color: Theme.textMuted
        }
        SwTextField {
            id: inputField
            objectName: view.namePrefix + "Input"
            Layout.fillWidth: true
            visible: view.request !== null && view.request.input
            placeholderText: view.request && view.request.input ? view.request.placeholder : ""
            onAccepted: root.answer(true, text)
            Keys.onEscapePressed: root.answer(false, "")
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            SwButton {
                id: rejectButton
                objectName: view.namePrefix + "Reject"
                visible: view.request !== null && view.request.rejectLabel.length > 0
                text: view.request ? view.request.rejectLabel : ""
                onClicked: root.answer(false, "")
                Keys.onReturnPressed: root.answer(false, "")
                Keys.onEnterPressed: root.answer(false, "")
                Keys.onEscapePressed: root.answer(false, "")
            }
            SwButton {
                id: acceptButton
                objectName: view.namePrefix + "Accept"
                text: view.request ? view.request.acceptLabel : ""
                tone: view.dangerous ? "danger" : "normal"
                onClicked: root.answer(true, inputField.text)
                // Never Enter for a red answer: a click or Space takes it.
                Keys.onReturnPressed: {
                    if (!view.dangerous)
                        root.answer(true, inputField.text)
                }
                Keys.onEnterPressed: {
                    if (!view.dangerous)
                        root.answer(true, inputField.text)
                }
                // An alert has one answer; Escape gives the safe one of the others.
                Keys.onEscapePressed: root.answer(view.request !== null && view.request.kind === "alert", "")
            }
        }
    }

    // The abort question in the shared dialog style; aborting is its red answer.
    SwDialogFrame {
        id: abortQuestion

        objectName: "abortQuestion"
        title: qsTr("Abort Calibration")
        severity: "danger"
        question: true
        acceptText: qsTr("Abort calibration")
        rejectText: qsTr("Keep calibrating")
        onAccepted: {
            const then = root.afterAbort
            root.afterAbort = null
            root.bridge.abort_calibration()
            if (then)
                then()
        }
        onRejected: root.afterAbort = null
    }

    Popup {
        id: requestPopup
        objectName: "requestPopup"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, root.width - 40)
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: root.shownRequest !== null && root.visible
        padding: 20
        background: Rectangle {
            color: Theme.panel
            border.color: Theme.border
            radius: 6
        }
        T.Overlay.modal: Rectangle {
            color: "#99000000"
        }
        onOpened: popupView.focusDefault()
        contentItem: RequestView {
            id: popupView
            namePrefix: "popup"
        }
    }

    // The question's own window while the calibration window is hidden. Made without a parent
    // window, so it does not wait for the hidden one to be shown.
    property Window requestWindow: null
    readonly property bool requestWindowWanted: root.shownRequest !== null && !root.visible
    onRequestWindowWantedChanged: {
        if (requestWindowWanted && requestWindow === null)
            requestWindow = requestWindowComponent.createObject(null)
        if (requestWindow !== null)
            requestWindow.visible = requestWindowWanted
    }
    Component.onDestruction: {
        if (requestWindow !== null)
            requestWindow.destroy()
    }

    Component {
        id: requestWindowComponent
        Window {
            id: ownWindow
            objectName: "requestWindow"
            flags: Qt.Dialog
            modality: Qt.ApplicationModal
            title: root.shownRequest ? root.shownRequest.title : ""
            width: 420
            height: windowView.implicitHeight + 40
            color: Theme.panel
            onVisibleChanged: {
                if (visible)
                    windowView.focusDefault()
            }
            onClosing: close => {
                close.accepted = false
                root.answer(root.shownRequest !== null && root.shownRequest.kind === "alert", "")
            }
            RequestView {
                id: windowView
                namePrefix: "window"
                x: 20
                y: 20
                width: ownWindow.width - 40
            }
        }
    }

    // The steps scroll in a window too low for them, the current one scrolled into sight.
    SwFormFlickable {
        id: content

        objectName: "calibrationContent"
        anchors.fill: parent
        anchors.margins: 8
        contentHeight: steps.height + 8

        ColumnLayout {
            id: steps

            x: 4
            y: 4
            width: content.width - 8
            height: Math.max(content.height - 8, implicitHeight)
            spacing: 10

            // The window's title beside Close, and the zone under it, whole.
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                SwLabel {
                    Layout.fillWidth: true
                    text: root.title
                    color: Theme.text
                    font.pixelSize: Theme.fontSizeBody + 3
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                SwButton {
                    objectName: "closeButton"
                    text: qsTr("Close")
                    onClicked: root.requestClose()
                }
            }
            SwLabel {
                objectName: "zoneLabel"
                Layout.fillWidth: true
                Layout.topMargin: -6
                visible: text.length > 0
                text: root.bridge.activeZone
                textFormat: Text.PlainText
                color: Theme.textMuted
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }

            SwLabel {
                objectName: "noZoneHint"
                Layout.fillWidth: true
                visible: !root.bridge.showContent
                text: qsTr("No camera feed selected. Select a feed on the canvas to calibrate its zone.")
                color: Theme.textMuted
                wrapMode: Text.WordWrap
            }

            // Step 1: the mesh.
            Rectangle {
                Layout.fillWidth: true
                visible: root.bridge.showContent
                implicitHeight: meshStep.implicitHeight + 28
                color: Theme.panel
                border.color: root.bridge.meshButtonChecked ? Theme.warning : Theme.border
                radius: 6

                ColumnLayout {
                    id: meshStep
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 10

                    RowLayout {
                        spacing: 10
                        SwLabel {
                            text: qsTr("1  Mesh")
                            color: Theme.text
                            font.weight: Font.DemiBold
                        }
                        Rectangle {
                            objectName: "step1Chip"
                            readonly property var chip: root.stepChip(root.bridge.step1State)
                            readonly property string stateKey: root.bridge.step1State
                            implicitWidth: chipText.implicitWidth + 16
                            implicitHeight: chipText.implicitHeight + 6
                            radius: height / 2
                            color: "transparent"
                            border.color: chip.color
                            SwLabel {
                                id: chipText
                                anchors.centerIn: parent
                                text: parent.chip.text
                                color: parent.chip.color
                                font.pixelSize: Theme.fontSizeBody - 1
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                    }
                    SwLabel {
                        objectName: "pointsLabel"
                        Layout.fillWidth: true
                        text: root.bridge.pointsLabel
                        textFormat: Text.PlainText
                        color: Theme.textMuted
                        wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        spacing: 8
                        SwButton {
                            objectName: "meshButton"
                            text: root.bridge.meshButtonLabel
                            enabled: root.bridge.meshButtonEnabled
                            highlighted: root.bridge.meshButtonChecked
                            onClicked: root.bridge.meshButtonChecked ? root.bridge.finishMeshEdit_qml()
                                                                     : root.bridge.startMeshEdit()
                        }
                        SwButton {
                            objectName: "resetButton"
                            text: qsTr("Reset Mesh")
                            visible: root.bridge.meshButtonChecked
                            enabled: root.bridge.clearButtonEnabled
                            onClicked: root.bridge.clearMesh()
                        }
                    }
                    SwLabel {
                        Layout.fillWidth: true
                        visible: root.bridge.meshButtonChecked
                        text: qsTr("Add, move or delete points on the camera image.")
                        color: Theme.textMuted
                        wrapMode: Text.WordWrap
                    }
                }
            }

            // Step 2: the fixture, never lower than its table's three rows need.
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: fixtureStep.implicitHeight + 28
                visible: root.bridge.showContent
                color: Theme.panel
                border.color: root.bridge.calibrating ? Theme.accent : Theme.border
                radius: 6

                ColumnLayout {
                    id: fixtureStep

                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 10

                    RowLayout {
                        spacing: 10
                        SwLabel {
                            text: qsTr("2  Fixture")
                            color: Theme.text
                            font.weight: Font.DemiBold
                        }
                        // Without a fixture the status line below says to choose one.
                        SwLabel {
                            objectName: "fixtureLabel"
                            Layout.fillWidth: true
                            text: root.bridge.fixtureLabel
                            textFormat: Text.PlainText
                            color: Theme.text
                            elide: Text.ElideRight
                        }
                    }
                    SwLabel {
                        objectName: "statusText"
                        Layout.fillWidth: true
                        text: root.bridge.statusText
                        textFormat: Text.PlainText
                        color: Theme.text
                        wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        spacing: 8
                        SwButton {
                            objectName: "calibrationButton"
                            text: !root.bridge.calibrating ? root.bridge.startLabelIdle
                                  : root.bridge.allVisited ? qsTr("Finish") : qsTr("Abort")
                            enabled: root.bridge.calibrating || root.bridge.canStart
                            highlighted: root.bridge.calibrating && root.bridge.allVisited
                            onClicked: {
                                if (root.bridge.calibrating && !root.bridge.allVisited)
                                    root.askAbort()
                                else
                                    root.bridge.startStopCalibration()
                            }
                        }
                        // A session with every point recorded (an edit) can still be left unchanged.
                        SwButton {
                            objectName: "cancelSessionButton"
                            visible: root.bridge.calibrating && root.bridge.allVisited
                            text: qsTr("Cancel")
                            onClicked: root.askAbort()
                        }
                        SwLabel {
                            objectName: "pointStatus"
                            Layout.fillWidth: true
                            visible: root.bridge.pointStatusVisible
                            text: root.bridge.pointStatus
                            textFormat: Text.PlainText
                            color: Theme.accent
                            wrapMode: Text.WordWrap
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        visible: root.bridge.tableVisible
                        Repeater {
                            model: [qsTr("Point"), qsTr("Pan"), qsTr("Tilt")]
                            SwLabel {
                                required property string modelData
                                required property int index
                                Layout.preferredWidth: index === 0 ? 56 : 76
                                text: modelData
                                color: Theme.textMuted
                            }
                        }
                    }
                    ListView {
                        id: pointTable
                        objectName: "pointTable"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        // Three points at least, so the current one is seen among its neighbours.
                        Layout.minimumHeight: 3 * 28
                        visible: root.bridge.tableVisible
                        clip: true
                        model: root.bridge.rows
                        currentIndex: root.bridge.currentRow
                        keyNavigationEnabled: false
                        activeFocusOnTab: true
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: SwScrollBar {
                            policy: pointTable.contentHeight > pointTable.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                        }
                        Keys.onUpPressed: root.bridge.onRowClicked(Math.max(0, root.bridge.currentRow - 1))
                        Keys.onDownPressed: root.bridge.onRowClicked(Math.min(count - 1, root.bridge.currentRow + 1))
                        onCurrentIndexChanged: {
                            if (currentIndex >= 0)
                                positionViewAtIndex(currentIndex, ListView.Contain)
                        }

                        delegate: Rectangle {
                            id: row
                            required property var modelData
                            required property int index
                            readonly property string shownState: index === root.bridge.currentRow ? "current"
                                                                                                  : modelData.state
                            objectName: "pointRow" + index
                            width: ListView.view.width
                            height: 28
                            color: shownState === "current" ? Qt.darker(Theme.accent, 2.2) : (index % 2 ? Theme.window : "transparent")
                            border.color: shownState === "current" && pointTable.activeFocus ? Theme.accent : "transparent"
                            radius: 3

                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                Repeater {
                                    model: row.modelData.cells
                                    SwLabel {
                                        required property string modelData
                                        required property int index
                                        width: index === 0 ? 56 : 76
                                        leftPadding: 6
                                        text: modelData
                                        textFormat: Text.PlainText
                                        color: row.modelData.state === "ok" ? Theme.text : Theme.textMuted
                                    }
                                }
                                SwLabel {
                                    text: row.modelData.state === "ok" ? "✓" : ""
                                    color: Theme.ok
                                }
                            }
                            TapHandler {
                                onTapped: {
                                    pointTable.forceActiveFocus()
                                    root.bridge.onRowClicked(row.index)
                                }
                            }
                        }
                    }
                    Item {
                        Layout.fillHeight: true
                        visible: !root.bridge.tableVisible
                    }
                }
            }

            // Summary: the fixtures done, then the current one's state across the whole width.
            ColumnLayout {
                Layout.fillWidth: true
                visible: root.bridge.showContent && (root.bridge.calibrationSummary.length > 0
                                                     || root.bridge.fixturesDone.length > 0)
                spacing: 2
                SwLabel {
                    objectName: "fixturesDone"
                    visible: text.length > 0
                    text: root.bridge.fixturesDone
                    textFormat: Text.PlainText
                    color: Theme.ok
                }
                SwLabel {
                    objectName: "calibrationSummary"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.bridge.calibrationSummary
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    wrapMode: Text.WordWrap
                }
            }

        }
    }

    Shortcut {
        sequence: StandardKey.Cancel
        enabled: root.shownRequest === null && !abortQuestion.opened
        onActivated: root.requestClose()
    }
}
