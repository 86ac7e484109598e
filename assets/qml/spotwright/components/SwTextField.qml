import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A one-line text field; `mono` for addresses and numbers, `invalid` marks a value that will not be
// accepted. Ctrl+Z with nothing of the field's own to undo is the window's undo (Ctrl+Shift+Z its
// redo), so a field that keeps the focus never swallows the Edit menu's step. A text wider than the
// field shows its beginning whenever the field has no focus: a column of long names reads by their
// first words, not by the ends they share.
TextField {
    id: control

    property bool mono: false
    property bool invalid: false

    implicitHeight: 30
    leftPadding: 8
    rightPadding: 8
    font.family: mono ? Fonts.mono : Fonts.ui
    font.pixelSize: Fonts.body
    color: Theme.text
    placeholderTextColor: Theme.textMuted
    selectionColor: Theme.accentFill
    selectedTextColor: Theme.highlightedText
    opacity: enabled ? 1 : 0.45

    autoScroll: activeFocus

    Keys.onPressed: event => {
        const w = control.Window.window
        if (w && typeof w.fieldUndoKey === "function")
            event.accepted = w.fieldUndoKey(event, control.canUndo, control.canRedo)
    }

    background: Rectangle {
        implicitWidth: 160
        radius: 4
        color: control.readOnly ? Theme.panel : Theme.controlDark
        border.width: control.activeFocus || control.invalid ? 2 : 1
        border.color: control.invalid ? Theme.danger : control.activeFocus ? Theme.focus : Theme.border
    }
}
