import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A thin scroll bar that stays out of the way until the pointer is near.
ScrollBar {
    id: bar

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: bar.pressed ? Theme.textMuted : Theme.controlLight
        opacity: bar.policy === ScrollBar.AlwaysOn || bar.active ? 1 : 0.4
    }
}
