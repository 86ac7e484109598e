import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// Body text. `muted` for secondary text, `strong` for names that matter.
Label {
    property bool muted: false
    property bool strong: false

    color: muted ? Theme.textMuted : Theme.text
    font.family: Fonts.ui
    font.pixelSize: Fonts.body
    font.weight: strong ? Font.DemiBold : Font.Normal
    elide: Text.ElideRight
}
