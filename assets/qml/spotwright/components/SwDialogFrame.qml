import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import QtQuick.Layouts
import spotwright 1.0

// A modal question or alert over the window: the title, the message, an optional text field and up
// to three answers. An alert carries its severity as a bar and a word ("Error", "Warning", "Info"); a
// `question` carries none, since asking is not a fault: a dangerous one shows its danger in red on
// the answers that do the dangerous thing, the safe way on in the accent and the rest grey. Those are
// `dangerAnswers` ("accept", "alternate", "reject") where the asker names them; else, of a question of
// severity "danger", a confirmation's accept or a three-way choice's alternate (the answer that gives
// something up, such as Discard). This is the one style of the program's questions. Enter answers
// the focused answer, but never a red one; the focus starts on the accept (or the text field), and on
// Cancel where an answer is red, so a habitual Enter changes nothing there; the answer with the
// focus always shows its ring, whatever the pointer did before. Escape rejects (or
// dismisses an alert); Tab moves between the field and the buttons, Space presses the focused
// button. The frame closes itself before it reports the answer.
Popup {
    id: frame

    property string title
    property string message
    property string severity: "warning"
    property bool question: false
    property string acceptText: qsTr("OK")
    property string rejectText: qsTr("Cancel")
    property string alternateText: ""
    property bool inputVisible: false
    readonly property bool dangerous: question && severity === "danger"
    readonly property bool choice: alternateText.length > 0
    property var dangerAnswers: []
    readonly property var _danger: dangerAnswers && dangerAnswers.length > 0 ? dangerAnswers
                                 : dangerous ? [choice ? "alternate" : "accept"] : []
    function _tone(answer, safe) {
        return _danger.indexOf(answer) >= 0 ? "danger" : safe
    }
    // A question with a red answer holds Cancel, the answer that changes nothing, as its default.
    readonly property bool cancelFirst: question && _danger.length > 0 && rejectText.length > 0
    property string inputLabel: ""
    property alias inputPlaceholder: field.placeholderText
    property alias inputText: field.text

    signal accepted(string text)
    signal rejected()
    signal alternateChosen()

    function accept() {
        const text = field.text
        close()
        accepted(text)
    }
    function reject() {
        close()
        rejected()
    }
    function chooseAlternate() {
        close()
        alternateChosen()
    }
    // Puts the keyboard where the answer is typed or chosen.
    function focusAnswer() {
        if (inputVisible) {
            field.forceActiveFocus()
            field.selectAll()
        } else if (cancelFirst) {
            rejectButton.forceActiveFocus(Qt.TabFocusReason)
        } else {
            acceptButton.forceActiveFocus(Qt.TabFocusReason)
        }
    }
    // Enter: the focused answer unless it is red (then nothing), else the default one.
    function answerEnter() {
        const focused = rejectButton.activeFocus ? rejectButton : alternateButton.activeFocus ? alternateButton
                      : acceptButton.activeFocus ? acceptButton : null
        if (focused !== null && focused.tone === "danger")
            return
        if (focused === rejectButton || (focused === null && cancelFirst))
            frame.reject()
        else if (focused === alternateButton)
            frame.chooseAlternate()
        else
            frame.accept()
    }

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(480, (parent ? parent.width : 480) - 48)
    modal: true
    dim: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    onOpened: focusAnswer()

    T.Overlay.modal: Rectangle {
        color: "#b3000000"
    }

    background: Rectangle {
        color: Theme.panel
        border.color: Theme.border
        radius: 6

        Rectangle {
            objectName: "dialogSeverityBar"
            visible: !frame.question
            x: 1
            y: 1
            width: 4
            height: parent.height - 2
            radius: 2
            color: Theme.severityColor(frame.severity)
        }
    }

    contentItem: ColumnLayout {
        spacing: 12

        Shortcut {
            sequences: ["Return", "Enter"]
            enabled: frame.opened
            onActivated: frame.answerEnter()
        }
        Shortcut {
            sequence: "Escape"
            enabled: frame.opened
            onActivated: frame.reject()
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 16
            Layout.topMargin: 16
            spacing: 10

            SwStatusPill {
                objectName: "dialogSeverity"
                visible: !frame.question
                text: frame.severity === "danger" ? qsTr("Error") : frame.severity === "info" ? qsTr("Info") : qsTr("Warning")
                tone: frame.severity === "danger" ? "danger" : frame.severity === "info" ? "info" : "warning"
            }
            SwLabel {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                text: frame.title
                strong: true
                font.pixelSize: Fonts.heading
            }
        }

        SwLabel {
            objectName: "dialogBody"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 16
            visible: text.length > 0
            text: frame.message
            // Bodies carry names from outside (files, remote operators): shown as they are written.
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            elide: Text.ElideNone
            color: Theme.text
            lineHeight: 1.15
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 16
            visible: frame.inputVisible
            spacing: 4

            SwLabel {
                visible: text.length > 0
                text: frame.inputLabel
                muted: true
            }
            SwTextField {
                id: field

                objectName: "dialogInput"
                Layout.fillWidth: true
                // Return in the field is the field's own, and answers as Enter does.
                onAccepted: frame.answerEnter()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 4
            implicitHeight: buttons.implicitHeight + 24
            color: Theme.controlMid
            radius: 6

            // The answers side by side at the right where they fit; in a narrow window (a tool
            // window's) one above the other across the frame, the answer itself last.
            GridLayout {
                id: buttons

                readonly property real rowNeed: (rejectButton.visible ? rejectButton.implicitWidth + columnSpacing : 0)
                                                + (alternateButton.visible ? alternateButton.implicitWidth + columnSpacing : 0)
                                                + acceptButton.implicitWidth
                readonly property bool stacked: rowNeed > width

                anchors.fill: parent
                anchors.leftMargin: 20
                anchors.rightMargin: 12
                anchors.topMargin: stacked ? 12 : 0
                anchors.bottomMargin: stacked ? 12 : 0
                columns: stacked ? 1 : 4
                columnSpacing: 8
                rowSpacing: 8

                Item {
                    visible: !buttons.stacked
                    Layout.fillWidth: true
                }
                SwButton {
                    id: rejectButton

                    Layout.fillWidth: buttons.stacked
                    objectName: "dialogReject"
                    ringWhileFocused: true
                    visible: frame.rejectText.length > 0
                    text: frame.rejectText
                    tone: frame._tone("reject", "normal")
                    onClicked: frame.reject()
                }
                SwButton {
                    id: alternateButton

                    Layout.fillWidth: buttons.stacked
                    objectName: "dialogAlternate"
                    ringWhileFocused: true
                    visible: frame.choice
                    text: frame.alternateText
                    tone: frame._tone("alternate", "normal")
                    onClicked: frame.chooseAlternate()
                }
                SwButton {
                    id: acceptButton

                    Layout.fillWidth: buttons.stacked
                    objectName: "dialogAccept"
                    ringWhileFocused: true
                    text: frame.acceptText
                    // Red only on an answer that does the dangerous thing; an alert's OK does nothing.
                    tone: frame._tone("accept", "primary")
                    onClicked: frame.accept()
                }
            }
        }
    }
}
