import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A number, address or DMX value, in the fixed-width family.
Label {
    property bool muted: false

    color: muted ? Theme.textMuted : Theme.text
    font.family: Fonts.mono
    font.pixelSize: Fonts.body
    elide: Text.ElideRight
}
