import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import QtQuick.Window
import spotwright 1.0
import spotwright.components 1.0

// The beam size calibration window of the selected fixture: its mode, the values set at every mesh
// point, the session and Compute. Everything shown comes from `beamBridge`; the window only lays it
// out and passes the operator's actions back. Every close, the frame's included, leaves a running
// session the way its Abort does, asking first where the session set values.
SwHostWindow {
    id: root

    readonly property var bridge: beamBridge

    // Questions waiting for the operator, the first one shown. Each is {kind, title, body, severity,
    // acceptLabel, rejectLabel, input, label, placeholder, value, onAccept(text), onReject()}.
    property var requests: []
    readonly property var shownRequest: requests.length > 0 ? requests[0] : null

    // Narrow enough to sit over the main window's left column (the host places it there), beside the
    // stage and the fixture panel the calibration needs.
    width: 290
    height: 440
    minimumWidth: 280
    minimumHeight: 360
    visible: false
    title: qsTr("Beam Calibration")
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

    // `then` runs after an abort the operator chose, never after "Keep calibrating".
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
    // set values the abort throws away, else the abort at once; `then` follows the abort.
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

    // The abort question in the shared dialog style; aborting is its red answer.
    SwDialogFrame {
        id: abortQuestion

        objectName: "abortQuestion"
        title: qsTr("Abort Beam Calibration")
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

    function requestClose() {
        leaveSession(root.closeWindow)
    }

    function closeWindow() {
        if (windowHost)
            windowHost.requestClose()
        else
            root.close()
    }

    // A close from the frame during a session asks what the Close button asks; the window closes
    // once the frame's close is over.
    closeGuard: () => {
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

    // The window's parts scroll in a window too low for them, the control with the keys in sight.
    SwFormFlickable {
        id: content

        objectName: "beamCalibrationContent"
        anchors.fill: parent
        anchors.margins: 8
        contentHeight: parts.height + 8

        ColumnLayout {
            id: parts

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
                }
                SwButton {
                    objectName: "closeButton"
                    text: qsTr("Close")
                    onClicked: root.requestClose()
                }
            }
            SwLabel {
                objectName: "zoneName"
                Layout.fillWidth: true
                Layout.topMargin: -6
                visible: text.length > 0
                text: root.bridge.zoneName
                textFormat: Text.PlainText
                color: Theme.textMuted
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }

            // Fixture and mode, always shown.
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                SwLabel {
                    text: qsTr("Fixture")
                    color: Theme.textMuted
                }
                SwLabel {
                    objectName: "fixtureName"
                    Layout.fillWidth: true
                    text: root.bridge.fixtureName
                    textFormat: Text.PlainText
                    color: Theme.text
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Rectangle {
                    objectName: "modeChip"
                    implicitWidth: modeText.implicitWidth + 16
                    implicitHeight: modeText.implicitHeight + 6
                    radius: height / 2
                    color: "transparent"
                    border.color: root.bridge.showContent ? Theme.accent : Theme.border
                    SwLabel {
                        id: modeText
                        anchors.centerIn: parent
                        text: root.bridge.modeLabel
                        textFormat: Text.PlainText
                        color: root.bridge.showContent ? Theme.text : Theme.textMuted
                        font.pixelSize: Theme.fontSizeBody - 1
                    }
                }
            }

            // Empty state: what to do, in the middle of the window, wrapped to its width.
            Item {
                objectName: "emptyState"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !root.bridge.showContent

                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    spacing: 6

                    SwLabel {
                        objectName: "emptyStateMessage"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: root.bridge.emptyStateMessage
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.pixelSize: Theme.fontSizeBody + 2
                        wrapMode: Text.WordWrap
                        elide: Text.ElideNone
                    }
                    SwLabel {
                        objectName: "emptyStateHint"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        visible: text.length > 0
                        text: root.bridge.emptyStateHint
                        textFormat: Text.PlainText
                        color: Theme.textMuted
                        wrapMode: Text.WordWrap
                        elide: Text.ElideNone
                    }
                }
            }

            // The session and its points, never lower than its table's three rows need.
            Rectangle {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: sessionStep.implicitHeight + 28
                visible: root.bridge.showContent
                color: Theme.panel
                border.color: root.bridge.calibrating ? Theme.accent : Theme.border
                radius: 6

                ColumnLayout {
                    id: sessionStep

                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 10

                    SwLabel {
                        objectName: "statusText"
                        Layout.fillWidth: true
                        text: root.bridge.statusText
                        textFormat: Text.PlainText
                        color: root.bridge.calibrating ? Theme.accent : Theme.text
                        wrapMode: Text.WordWrap
                    }
                    RowLayout {
                        spacing: 8
                        SwButton {
                            id: calibrationButton
                            objectName: "calibrationButton"
                            text: !root.bridge.calibrating ? root.bridge.startLabelIdle
                                  : root.bridge.allVisited ? qsTr("Finish") : qsTr("Abort")
                            enabled: root.bridge.calibrating || root.bridge.canStart
                            highlighted: root.bridge.calibrating && root.bridge.allVisited
                            focus: true
                            onClicked: {
                                if (root.bridge.calibrating && !root.bridge.allVisited)
                                    root.askAbort()
                                else
                                    root.bridge.startStopCalibration()
                            }
                        }
                        SwLabel {
                            objectName: "pointStatus"
                            Layout.fillWidth: true
                            visible: root.bridge.pointStatusVisible
                            text: root.bridge.pointStatus
                            textFormat: Text.PlainText
                            color: root.bridge.calibrating ? Theme.accent : Theme.textMuted
                            wrapMode: Text.WordWrap
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        visible: root.bridge.tableVisible
                        Repeater {
                            model: root.bridge.columns
                            SwLabel {
                                required property var modelData
                                required property int index
                                Layout.preferredWidth: index === 0 ? 56 : 76
                                leftPadding: 6
                                text: modelData
                                textFormat: Text.PlainText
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
                            readonly property bool selected: index === root.bridge.currentRow
                            objectName: "pointRow" + index
                            width: ListView.view.width
                            height: 28
                            color: row.modelData.state === "current" ? Qt.darker(Theme.accent, 2.2)
                                 : row.selected ? Theme.controlLight : (index % 2 ? Theme.window : "transparent")
                            border.color: row.selected && pointTable.activeFocus ? Theme.accent : "transparent"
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
                                        color: row.modelData.state === "missing" ? Theme.textMuted : Theme.text
                                    }
                                }
                                SwLabel {
                                    text: row.modelData.recorded ? "✓" : ""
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

                    // Compute.
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        SwButton {
                            objectName: "computeButton"
                            text: qsTr("Compute")
                            enabled: root.bridge.canCompute
                            highlighted: root.bridge.canCompute
                            onClicked: root.bridge.computeCalibration()
                        }
                        Rectangle {
                            objectName: "computedPill"
                            readonly property bool computed: root.bridge.isComputed
                            implicitWidth: pillText.implicitWidth + 16
                            implicitHeight: pillText.implicitHeight + 6
                            radius: height / 2
                            color: "transparent"
                            border.color: computed ? Theme.ok : Theme.border
                            SwLabel {
                                id: pillText
                                anchors.centerIn: parent
                                text: parent.computed ? qsTr("Computed") : qsTr("Not computed")
                                color: parent.computed ? Theme.ok : Theme.textMuted
                                font.pixelSize: Theme.fontSizeBody - 1
                            }
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                    }
                    SwLabel {
                        objectName: "computeStatus"
                        Layout.fillWidth: true
                        text: root.bridge.computeStatus
                        textFormat: Text.PlainText
                        color: Theme.textMuted
                        wrapMode: Text.WordWrap
                    }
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
