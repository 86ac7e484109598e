import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A drop-down menu of SwMenuItem and SwMenuSeparator.
Menu {
    id: menu

    padding: 4
    font.family: Fonts.ui
    font.pixelSize: Fonts.body

    delegate: SwMenuItem {}

    background: Rectangle {
        implicitWidth: 240
        color: Theme.panel
        border.color: Theme.border
        radius: 4
    }
}
