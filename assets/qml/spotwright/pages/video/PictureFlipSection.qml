import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// Mirrors the zone's picture, for a camera hung upside down or seen through a mirror. The preview
// mirrors at once; the zone keeps the setting when the feeds are saved.
RowLayout {
    id: section

    objectName: "flipSection"

    property var bridge: typeof videoFeedBridge !== "undefined" ? videoFeedBridge : null

    spacing: 16

    SwToggle {
        objectName: "flipH"
        text: qsTr("Mirror left\u2013right")
        onColor: Theme.accent
        checked: section.bridge !== null && section.bridge.flipH
        onToggled: section.bridge.setFlipH(checked)
    }
    SwToggle {
        objectName: "flipV"
        text: qsTr("Mirror top\u2013bottom")
        onColor: Theme.accent
        checked: section.bridge !== null && section.bridge.flipV
        onToggled: section.bridge.setFlipV(checked)
    }
    Item { Layout.fillWidth: true }
}
