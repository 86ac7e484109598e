import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A top-level window of the program: the booth background, the interface family and a dark palette
// for any plain control a page still uses.
ApplicationWindow {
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
    palette.highlight: Theme.accent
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
