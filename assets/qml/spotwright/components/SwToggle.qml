import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// An on/off switch with its label. `onColor` is what "on" means here (output live, tracking
// armed); by default it is the "ok" green.
Switch {
    id: control

    property color onColor: Theme.ok

    focusPolicy: Qt.StrongFocus
    font.family: Fonts.ui
    font.pixelSize: Fonts.body
    spacing: 8
    padding: 2
    opacity: enabled ? 1 : 0.45

    indicator: Rectangle {
        implicitWidth: 34
        implicitHeight: 18
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 9
        color: control.checked ? control.onColor : Theme.controlDark
        border.width: 1
        border.color: control.checked ? control.onColor : Theme.border

        Rectangle {
            width: 14
            height: 14
            radius: 7
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: control.checked ? Theme.highlightedText : Theme.textMuted
            Behavior on x {
                NumberAnimation { duration: 80 }
            }
        }

        SwFocusRing {
            shown: control.visualFocus
            radius: 11
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: Theme.text
        leftPadding: control.text.length > 0 ? control.indicator.width + control.spacing : control.indicator.width
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
