import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A one-line text field; `mono` for addresses and numbers, `invalid` marks a value that will not be
// accepted. Ctrl+Z with nothing of the field's own to undo is the window's undo (Ctrl+Shift+Z its
// redo), so a field that keeps the focus never swallows the Edit menu's step. A text wider than the
// field shows its beginning whenever the field has no focus: a column of long names reads by their
// first words, not by the ends they share. Return and Enter are the field's own: they end its edit
// (accepted, editingFinished) and never reach a window's shortcut, so a page whose Return answers a
// default button still lets a field take what was typed first. A field that hands its text over only
// once its edit ends (Return, Tab, leaving it) sets `commitsOnFinish`: while what was typed since the
// edit began differs from what the field held then, `pendingEdit` is true, and the page's Apply
// (SwApplyButton) lights for it. It stays true until the turn after the edit ends, so the page has
// taken the text by then and Apply never goes dark under the press that ended the edit.
TextField {
    id: control

    property bool mono: false
    property bool invalid: false
    property bool commitsOnFinish: false
    readonly property bool pendingEdit: commitsOnFinish && _edited
    // The text when the edit began, and whether the keys have changed it since.
    property string _editStart: ""
    property bool _edited: false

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
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Return || event.key === Qt.Key_Enter

    // Beside whatever the page does on these signals.
    Connections {
        target: control
        function onActiveFocusChanged() {
            if (control.activeFocus) {
                control._editStart = control.text
                control._edited = false
            } else {
                editEnded.start()
            }
        }
        function onTextEdited() {
            control._edited = control.text !== control._editStart
        }
        function onEditingFinished() {
            editEnded.start()
        }
        function onPendingEditChanged() {
            SwEdits.track(control, control.pendingEdit)
        }
    }
    Component.onDestruction: SwEdits.track(control, false)
    Timer {
        id: editEnded

        interval: 0
        onTriggered: {
            control._editStart = control.text
            control._edited = false
        }
    }

    background: Rectangle {
        implicitWidth: 160
        radius: 4
        color: control.readOnly ? Theme.panel : Theme.controlDark
        border.width: control.activeFocus || control.invalid ? 2 : 1
        border.color: control.invalid ? Theme.danger : control.activeFocus ? Theme.focus : Theme.border
    }
}
