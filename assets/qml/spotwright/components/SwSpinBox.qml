import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A whole-number field with step buttons; the number is in the fixed-width family. Return and Enter
// are the field's own, as in SwTextField. A spin box whose value is part of what a page applies sets
// `commitsOnFinish`: a number typed takes effect only once its edit ends, and from the key that makes
// the typed text differ from the value until the turn after the edit ends `pendingEdit` is true, so the
// page's Apply (SwApplyButton) lights for it, as for SwTextField.
SpinBox {
    id: control

    property bool commitsOnFinish: false
    readonly property bool pendingEdit: commitsOnFinish && input.edited
    onPendingEditChanged: SwEdits.track(control, pendingEdit)
    Component.onDestruction: SwEdits.track(control, false)

    focusPolicy: Qt.StrongFocus
    editable: true
    font.family: Fonts.mono
    font.pixelSize: Fonts.body
    implicitHeight: 30
    opacity: enabled ? 1 : 0.45

    contentItem: TextInput {
        id: input

        property bool edited: false

        onTextEdited: edited = text !== control.displayText
        onActiveFocusChanged: if (!activeFocus) editEnded.start()
        onEditingFinished: editEnded.start()
        Timer {
            id: editEnded

            interval: 0
            onTriggered: input.edited = false
        }

        text: control.displayText
        font: control.font
        color: Theme.text
        selectionColor: Theme.accentFill
        selectedTextColor: Theme.highlightedText
        horizontalAlignment: Qt.AlignRight
        verticalAlignment: Qt.AlignVCenter
        rightPadding: 6
        readOnly: !control.editable
        validator: control.validator
        inputMethodHints: Qt.ImhDigitsOnly
        // As in SwTextField: with nothing of its own to undo, Ctrl+Z is the window's.
        Keys.onPressed: event => {
            const w = input.Window.window
            if (w && typeof w.fieldUndoKey === "function")
                event.accepted = w.fieldUndoKey(event, input.canUndo, input.canRedo)
        }
        Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    }

    up.indicator: Rectangle {
        x: control.mirrored ? 0 : parent.width - width
        height: parent.height
        implicitWidth: 24
        color: control.up.pressed ? Theme.controlLight : "transparent"
        Text {
            anchors.centerIn: parent
            text: "+"
            color: control.value < control.to ? Theme.text : Theme.textMuted
            font.family: Fonts.ui
            font.pixelSize: Fonts.heading
        }
    }

    down.indicator: Rectangle {
        x: control.mirrored ? parent.width - width : 0
        height: parent.height
        implicitWidth: 24
        color: control.down.pressed ? Theme.controlLight : "transparent"
        Text {
            anchors.centerIn: parent
            text: "\u2212"
            color: control.value > control.from ? Theme.text : Theme.textMuted
            font.family: Fonts.ui
            font.pixelSize: Fonts.heading
        }
    }

    background: Rectangle {
        implicitWidth: 110
        radius: 4
        color: Theme.controlDark
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Theme.focus : Theme.border
    }
}
