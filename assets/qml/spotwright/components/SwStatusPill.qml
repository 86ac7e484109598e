import QtQuick
import spotwright 1.0

// A state at a glance: a dot and a short word. `tone` is what the state means ("ok", "info",
// "warning", "danger", or "off" for a state that is simply not on); `filled` draws the whole pill in
// the tone colour for a state that must catch the eye from across the booth; `large` sets the word
// in the booth's size for a state read from a distance (who holds a tracker, who drives a fixture).
// Given less room than its word needs, the pill elides the word.
Rectangle {
    id: pill

    property string text
    property string tone: "off"
    property bool filled: false
    property bool mono: false
    property bool large: false

    readonly property color toneColor: tone === "ok" ? Theme.ok : tone === "info" ? Theme.info
                                     : tone === "warning" ? Theme.warning : tone === "danger" ? Theme.danger
                                     : Theme.textMuted
    readonly property real _dotRoom: dot.visible ? dot.width + row.spacing : 0

    // Whole pixels: a layout sets a width rounded down, and a fraction short of its text elides it.
    implicitWidth: Math.ceil(label.implicitWidth + _dotRoom + 16)
    implicitHeight: large ? 28 : 22
    radius: height / 2
    color: filled ? toneColor : Theme.controlDark
    border.width: 1
    border.color: filled ? toneColor : tone === "off" ? Theme.border : Qt.darker(toneColor, 1.6)

    Row {
        id: row

        anchors.centerIn: parent
        spacing: 6

        Rectangle {
            id: dot

            anchors.verticalCenter: parent.verticalCenter
            width: pill.large ? 10 : 8
            height: width
            radius: width / 2
            visible: !pill.filled
            color: pill.tone === "off" ? "transparent" : pill.toneColor
            border.width: pill.tone === "off" ? 1 : 0
            border.color: Theme.textMuted
        }

        Text {
            id: label

            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(implicitWidth, pill.width - 16 - pill._dotRoom))
            text: pill.text
            elide: Text.ElideRight
            color: pill.filled ? Theme.toneText : pill.tone === "off" ? Theme.textMuted : Theme.text
            font.family: pill.mono ? Fonts.mono : Fonts.ui
            font.pixelSize: pill.large ? Fonts.heading : Fonts.small + 1
            font.weight: pill.filled || pill.large ? Font.Bold : Font.DemiBold
        }
    }
}
