import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A top-level window of the program: the booth background, the interface family and a dark palette
// for any plain control a page still uses.
ApplicationWindow {
    id: window

    // The window's own undo and redo (objects with `enabled` and trigger()), null where it has none
    // or while it must not act (a question is up). A text field with nothing of its own to undo or
    // redo hands Ctrl+Z and Ctrl+Shift+Z on to them through fieldUndoKey.
    property var windowUndo: null
    property var windowRedo: null

    // For a text field's key handler: true when the key is undo or redo and the field has nothing of
    // its own to undo or redo, so the window's acted (when it could) and the key is spent.
    function fieldUndoKey(event, canUndo, canRedo) {
        const step = event.matches(StandardKey.Undo) && !canUndo ? window.windowUndo
                   : event.matches(StandardKey.Redo) && !canRedo ? window.windowRedo : undefined
        if (step === undefined)
            return false
        if (step !== null && step.enabled)
            step.trigger()
        return true
    }

    color: Theme.window
    font.family: Fonts.ui
    font.pixelSize: Fonts.body
    palette.window: Theme.panel
    palette.windowText: Theme.text
    palette.base: Theme.controlDark
    palette.alternateBase: Theme.controlMid
    palette.text: Theme.text
    palette.button: Theme.control
    palette.buttonText: Theme.text
    palette.highlight: Theme.accentFill
    palette.highlightedText: Theme.highlightedText
    palette.light: Theme.controlLight
    palette.midlight: Theme.controlLight
    palette.mid: Theme.controlMid
    palette.dark: Theme.controlDark
    palette.shadow: Theme.controlDark
    palette.placeholderText: Theme.textMuted
    palette.toolTipBase: Theme.panel
    palette.toolTipText: Theme.text
}
