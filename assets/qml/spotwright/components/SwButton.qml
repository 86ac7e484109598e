import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A push button. `tone` "primary" marks the default action of a group, "danger" one that destroys
// or takes over; a checkable button shows its checked state in the accent colour. A `mnemonic`
// letter is underlined; the window binds the key to it.
Button {
    id: control

    property string tone: "normal"
    property bool compact: false
    // Sized for a press in the dark during a show: at least Theme.boothTarget high, larger type.
    property bool booth: false
    property string mnemonic: ""
    // The ring shows whenever the button has the keys, however it got them: for the answer a key
    // takes, where the ring must say so from the moment it is offered.
    property bool ringWhileFocused: false

    // Off, a button loses its tone as well: a grey one reads as off, a dimmed red one still as armed.
    // Every ground a label sits on is a colour of the theme, held to the contrast of body text.
    readonly property bool _filled: checked || (enabled && tone !== "normal")
    readonly property color _toneColor: !_filled ? Theme.control : tone === "danger" && !checked ? Theme.dangerFill
                                                                                                   : Theme.accentFill
    readonly property color _hoverColor: !_filled ? Theme.controlLight : tone === "danger" && !checked ? Theme.dangerFillHover
                                                                                                        : Theme.accentFillHover
    // The label's colour; a button that draws a background of its own gives the text that reads on it.
    property color textColor: !enabled ? Theme.textMuted : tone === "danger" ? Theme.dangerFillText
                                       : tone === "normal" && !checked ? Theme.text : Theme.highlightedText

    // Whole pixels: a layout sets a width rounded down, and a fraction short of its label elides it.
    implicitWidth: Math.ceil(Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                      implicitContentWidth + leftPadding + rightPadding))
    implicitHeight: booth ? Theme.boothTarget : compact ? 24 : Theme.controlHeight
    horizontalPadding: booth ? 18 : compact ? 8 : 14
    verticalPadding: 0
    focusPolicy: Qt.StrongFocus
    font.family: Fonts.ui
    font.pixelSize: booth ? Fonts.heading : compact ? Fonts.small + 1 : Fonts.body
    font.weight: tone === "normal" ? Font.Medium : Font.DemiBold
    opacity: enabled ? 1 : 0.45

    contentItem: SwMnemonicText {
        plain: control.text
        mnemonic: control.mnemonic
        font: control.font
        color: control.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: control.booth ? Theme.boothTarget * 2 : control.compact ? 48 : 72
        radius: 4
        color: {
            if (control.flat && !control.checked && !control.down && !control.hovered)
                return "transparent"
            return control.down ? Qt.darker(control._toneColor, 1.25) : control.hovered ? control._hoverColor
                                                                                         : control._toneColor
        }
        border.width: control.flat || (control.tone !== "normal" && control.enabled) || control.checked ? 0 : 1
        border.color: Theme.border

        SwFocusRing {
            shown: control.visualFocus || (control.ringWhileFocused && control.activeFocus)
        }
    }
}
