import QtQuick
import spotwright 1.0

// A state at a glance: a dot and a short word. `tone` is what the state means ("ok", "info",
// "warning", "danger", or "off" for a state that is simply not on); `filled` draws the whole pill in
// the tone colour for a state that must catch the eye from across the booth.
Rectangle {
    id: pill

    property string text
    property string tone: "off"
    property bool filled: false
    property bool mono: false

    readonly property color toneColor: tone === "ok" ? Theme.ok : tone === "info" ? Theme.info
                                     : tone === "warning" ? Theme.warning : tone === "danger" ? Theme.danger
                                     : Theme.textMuted

    implicitWidth: row.implicitWidth + 16
    implicitHeight: 22
    radius: height / 2
    color: filled ? toneColor : Theme.controlDark
    border.width: 1
    border.color: filled ? toneColor : tone === "off" ? Theme.border : Qt.darker(toneColor, 1.6)

    Row {
        id: row

        anchors.centerIn: parent
        spacing: 6

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            visible: !pill.filled
            color: pill.tone === "off" ? "transparent" : pill.toneColor
            border.width: pill.tone === "off" ? 1 : 0
            border.color: Theme.textMuted
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.text
            color: pill.filled ? Theme.window : pill.tone === "off" ? Theme.textMuted : Theme.text
            font.family: pill.mono ? Fonts.mono : Fonts.ui
            font.pixelSize: Fonts.small + 1
            font.weight: pill.filled ? Font.Bold : Font.DemiBold
        }
    }
}
