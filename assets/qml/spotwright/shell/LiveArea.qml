import QtQuick
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The one place where the program goes live and lets go: show mode, armed by holding its button
// (or answering its question), and the panic release, large and red, which only acts while live.
// F9 and F12 reach the same two through the window's shortcuts.
RowLayout {
    id: area

    objectName: "liveArea"

    // The status-bar runtime bridge, or null while the window has none.
    property var runtime: null
    // "standalone" or "merge" while show mode is on (from the application state).
    property string mode: ""

    readonly property bool live: runtime !== null && runtime.showModeEnabled
    readonly property bool released: live && runtime.releaseEnabled

    spacing: 8

    // The show mode the project runs in, as the application state says.
    SwStatusPill {
        objectName: "showModePill"
        text: area.mode.length > 0 ? (area.mode === "merge" ? qsTr("Merge") : qsTr("Standalone"))
                                   : qsTr("Show mode off")
        tone: area.mode.length > 0 ? "warning" : "off"
        filled: area.mode.length > 0
    }

    SwHoldButton {
        id: showMode

        objectName: "showModeButton"
        enabled: area.runtime !== null
        active: area.live
        text: area.live ? qsTr("LIVE") : qsTr("Go live")
        detail: area.live ? qsTr("hold or F9 to leave") : qsTr("hold, or F9")
        Layout.preferredWidth: 150
        Accessible.name: area.live ? qsTr("Leave show mode") : qsTr("Go live")
        // Held through: the hold was the confirmation. A short press asks.
        onHeld: area.runtime.toggleShowMode("button held")
        onShortPress: area.runtime.requestShowModeToggle("button")
    }

    SwButton {
        id: panic

        objectName: "panicButton"
        booth: true
        tone: "danger"
        checkable: false
        // Only show mode lets the panic release act; outside it there is nothing to let go of.
        enabled: area.live
        text: area.released ? qsTr("RELEASED \u00b7 F12") : qsTr("PANIC  F12")
        font.weight: Font.Bold
        Layout.preferredWidth: Math.max(implicitWidth, 170)
        Accessible.name: area.released ? qsTr("Resume tracking output") : qsTr("Panic release")
        onClicked: area.runtime.toggleRelease("button")

        // Dark text on amber while released, white on the deep red otherwise. Outside show mode it
        // is outlined in red on the dark ground at full strength, not dimmed: always found at a
        // glance, and plainly not armed.
        opacity: 1
        textColor: !enabled ? Theme.danger : area.released ? Theme.releasedFillText : Theme.dangerFillText
        background: Rectangle {
            readonly property color fill: area.released ? Theme.releasedFill : Theme.dangerFill
            radius: 6
            color: !panic.enabled ? Theme.controlDark : panic.down ? Qt.darker(fill, 1.2) : fill
            border.width: 2
            border.color: panic.enabled ? fill : Theme.danger

            SwFocusRing {
                shown: panic.visualFocus
            }
        }
    }
}
