import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A horizontal or vertical slider; `fillColor` says what the value is (accent by default).
Slider {
    id: control

    property color fillColor: Theme.accent

    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.45

    background: Rectangle {
        readonly property bool horizontal: control.orientation === Qt.Horizontal
        x: control.leftPadding + (horizontal ? 0 : (control.availableWidth - width) / 2)
        y: control.topPadding + (horizontal ? (control.availableHeight - height) / 2 : 0)
        implicitWidth: horizontal ? 160 : 4
        implicitHeight: horizontal ? 4 : 160
        width: horizontal ? control.availableWidth : implicitWidth
        height: horizontal ? implicitHeight : control.availableHeight
        radius: 2
        color: Theme.controlDark
        border.width: 1
        border.color: Theme.border

        Rectangle {
            width: parent.horizontal ? control.visualPosition * parent.width : parent.width
            height: parent.horizontal ? parent.height : (1 - control.visualPosition) * parent.height
            y: parent.horizontal ? 0 : control.visualPosition * parent.height
            radius: 2
            color: control.fillColor
        }
    }

    handle: Rectangle {
        readonly property bool horizontal: control.orientation === Qt.Horizontal
        x: control.leftPadding + (horizontal ? control.visualPosition * (control.availableWidth - width)
                                             : (control.availableWidth - width) / 2)
        y: control.topPadding + (horizontal ? (control.availableHeight - height) / 2
                                            : control.visualPosition * (control.availableHeight - height))
        implicitWidth: 14
        implicitHeight: 14
        radius: 7
        color: control.pressed ? Theme.textMuted : Theme.text
        border.width: 1
        border.color: Theme.controlDark

        SwFocusRing {
            shown: control.visualFocus
            radius: 9
        }
    }
}
