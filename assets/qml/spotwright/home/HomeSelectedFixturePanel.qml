import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The selected-fixture panel of the Home side column: the shown fixture's name and type, one slider
// per attribute (standard ones first, the rest in a section that folds), the pan and tilt invert
// switches and the XY pad. Every value comes from selectedFixtureBridge's models; the bridge's slots
// are called only on the operator's own moves, so showing a fixture writes nothing.
SwPanel {
    id: panel

    // Null until the home page has made its panels: the panel then shows no fixture.
    readonly property var bridge: typeof selectedFixtureBridge !== "undefined" ? selectedFixtureBridge : null
    readonly property bool hasFixture: bridge ? bridge.hasFixture : false
    readonly property bool definitionMissing: bridge ? bridge.definitionMissing : false
    readonly property bool hasExtras: bridge ? bridge.hasExtraAttrs : false
    readonly property bool xyCoarse: bridge ? bridge.xyModeCoarse : true
    // The pad shows for a fixture with pan and tilt rows only, as the bridge says: the rows of the
    // fixture shown before are gone with their delegates.
    readonly property bool hasPad: bridge ? bridge.hasPanTilt : false
    property bool extrasOpen: false

    function sliderMoved(attr, value) {
        if (bridge)
            bridge.onSliderMoved(attr, value)
    }
    function invertToggled(attr, checked) {
        if (bridge)
            bridge.onInvertToggled(attr, checked)
    }
    function resetAttr(attr) {
        if (bridge)
            bridge.onDoubleClickReset(attr)
    }

    title: qsTr("Selected fixture")
    implicitWidth: 320
    implicitHeight: 720

    // Who drives the shown fixture, from the plan's record of it: its tracker (with the remote
    // operator who holds it), or the console where it drives the fixtures no tracker follows.
    readonly property var topology: typeof homeTopologyBridge !== "undefined" ? homeTopologyBridge : null
    readonly property var planNode: {
        if (!topology || topology.selectedFixtureId.length === 0)
            return null
        const nodes = topology.fixtureNodeList
        for (let i = 0; i < nodes.length; ++i)
            if (nodes[i].fixtureId === topology.selectedFixtureId)
                return nodes[i]
        return null
    }
    readonly property var locks: typeof homeCanvasTrackersBridge !== "undefined" && homeCanvasTrackersBridge ? homeCanvasTrackersBridge.remoteLocks
                                                                                               : ({})
    readonly property string owner: planNode
                                    ? Theme.fixtureOwner(planNode.tracker, locks,
                                                         typeof serverRuntimeBridge !== "undefined" && serverRuntimeBridge !== null
                                                         && serverRuntimeBridge.consoleDrivesIdle)
                                    : ""
    readonly property string holder: owner === "remote" ? locks[planNode.tracker].operator : ""

    tools: [
        SwStatusPill {
            objectName: "fixtureOwnerPill"
            visible: panel.owner.length > 0
            // Who drives the fixture, read from the booth; a long name elides before the title goes.
            large: true
            Layout.maximumWidth: 200
            // The tracker first, so its name is what stays when the pill elides.
            text: panel.owner === "remote" ? qsTr("%1 \u00b7 %2").arg(panel.planNode.tracker).arg(panel.holder)
                                           : panel.owner === "tracker" ? panel.planNode.tracker
                                                                       : qsTr("Console")
            Accessible.name: panel.owner === "remote" ? qsTr("Follows %1, held by the remote operator %2").arg(panel.planNode.tracker).arg(panel.holder)
                                                      : panel.owner === "tracker" ? qsTr("Follows %1").arg(panel.planNode.tracker)
                                                                                  : qsTr("Driven by the console")
            tone: "info"
            color: "transparent"
            border.color: panel.owner === "remote" ? Theme.remoteOwner : panel.owner === "tracker" ? Theme.trackerOwner
                                                                                                    : Theme.consoleOwner
        },
        SwStatusPill {
            objectName: "definitionPill"
            visible: panel.definitionMissing
            text: qsTr("No definition")
            tone: "warning"
        }
    ]

    // One attribute: name, slider 0..to_val, value, and the invert switch for pan and tilt.
    // Double-click or Delete resets to the definition's default.
    component AttrRow: ColumnLayout {
        id: row

        required property string attr_name
        required property string attr_label
        required property int value
        required property int default_value
        required property int to_val
        required property bool show_invert
        required property bool invert_checked
        required property bool has_fine
        // The channel a console holds the attribute by ("DMX 12"), empty when it holds none.
        required property string console_hold

        spacing: 2
        Layout.fillWidth: true

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            SwLabel {
                text: row.attr_label
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
            SwStatusPill {
                objectName: "consoleHold_" + row.attr_name
                visible: row.console_hold !== ""
                text: qsTr("Console \u00b7 %1").arg(row.console_hold)
                tone: "info"
                Accessible.name: qsTr("The console holds %1 by %2").arg(row.attr_label).arg(row.console_hold)
            }
            SwValue {
                objectName: "value_" + row.attr_name
                text: row.value
                horizontalAlignment: Text.AlignRight
            }
            SwValue {
                // A 16-bit value also as the coarse and fine channel values that go out.
                objectName: "bytes_" + row.attr_name
                visible: row.has_fine
                muted: true
                text: qsTr("coarse %1 \u00b7 fine %2").arg(row.value >> 8).arg(row.value & 255)
                font.pixelSize: Fonts.small
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            SwSlider {
                id: slider

                objectName: "slider_" + row.attr_name
                Layout.fillWidth: true
                from: 0
                to: row.to_val
                stepSize: 1
                // A held attribute does not move: the console would set it back at its next frame.
                enabled: row.console_hold === ""
                Accessible.name: row.attr_label
                onMoved: panel.sliderMoved(row.attr_name, Math.round(value))
                Keys.onDeletePressed: panel.resetAttr(row.attr_name)

                Binding on value {
                    value: row.value
                    when: !slider.pressed
                }
                TapHandler {
                    onDoubleTapped: panel.resetAttr(row.attr_name)
                }
            }
            SwToggle {
                id: invertSwitch

                objectName: "invert_" + row.attr_name
                visible: row.show_invert
                text: qsTr("Invert")
                onColor: Theme.warning
                onToggled: panel.invertToggled(row.attr_name, checked)

                Binding on checked {
                    value: row.invert_checked
                }
            }
        }
    }

    // The form scrolls in the room the column gives the panel; the control Tab lands on is
    // scrolled into sight with its ring.
    SwFormFlickable {
        id: scroll

        objectName: "selectedFixtureForm"
        anchors.fill: parent
        contentHeight: form.implicitHeight

        // Another fixture shown starts at its name, wherever the last one was scrolled to.
        Connections {
            target: panel.bridge
            function on_FixtureIdChanged() {
                scroll.contentY = 0
            }
        }

        ColumnLayout {
            id: form

            // Room for the scroll bar, so values never sit under it.
            width: scroll.width - 10
            spacing: 10

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                SwLabel {
                    objectName: "fixtureName"
                    Layout.fillWidth: true
                    text: panel.hasFixture ? (panel.bridge ? panel.bridge.fixtureName : "") : qsTr("No fixture selected")
                    muted: !panel.hasFixture
                    strong: panel.hasFixture
                    font.pixelSize: Fonts.heading
                }
                // The type by its maker and model; a type missing from the library is named, with what
                // to do, in the notice below.
                SwLabel {
                    objectName: "fixtureType"
                    Layout.fillWidth: true
                    visible: panel.hasFixture && !panel.definitionMissing
                    text: panel.bridge ? panel.bridge.fixtureTypeLabel : ""
                    textFormat: Text.PlainText
                    muted: true
                }
                SwLabel {
                    visible: !panel.hasFixture
                    Layout.fillWidth: true
                    text: qsTr("Pick a fixture on the plan to set its attributes.")
                    muted: true
                    wrapMode: Text.WordWrap
                }
            }

            Rectangle {
                objectName: "definitionNotice"
                visible: panel.definitionMissing
                Layout.fillWidth: true
                implicitHeight: noticeText.implicitHeight + 16
                radius: 4
                color: Theme.controlDark
                border.width: 1
                border.color: Theme.warning

                SwLabel {
                    id: noticeText

                    anchors.fill: parent
                    anchors.margins: 8
                    wrapMode: Text.WordWrap
                    text: qsTr("The fixture type \"%1\" is not in the fixture library or the project. Import or create it to control this fixture.").arg(panel.bridge ? panel.bridge.fixtureType : "")
                }
            }

            ColumnLayout {
                objectName: "standardRows"
                Layout.fillWidth: true
                spacing: 8

                Repeater {
                    id: standardRows

                    model: panel.bridge ? panel.bridge.standardAttrModel : null
                    delegate: AttrRow {
                        id: standardRow

                        readonly property bool isPan: attr_name === "pan"
                        readonly property bool isTilt: attr_name === "tilt"
                        readonly property real fraction: to_val > 0 ? value / to_val : 0

                        Binding {
                            target: pad
                            property: "panFraction"
                            value: standardRow.fraction
                            when: standardRow.isPan
                        }
                        Binding {
                            target: pad
                            property: "tiltFraction"
                            value: standardRow.fraction
                            when: standardRow.isTilt
                        }
                    }
                }
            }

            SwSectionHeader {
                visible: panel.hasPad
                text: qsTr("Pan / Tilt pad")
            }

            RowLayout {
                visible: panel.hasPad
                Layout.fillWidth: true
                spacing: 6

                SwButton {
                    objectName: "xyCoarse"
                    compact: true
                    text: qsTr("Coarse")
                    tone: panel.xyCoarse ? "primary" : "normal"
                    onClicked: if (panel.bridge) panel.bridge.setXyModeCoarse(true)
                }
                SwButton {
                    objectName: "xyFine"
                    compact: true
                    text: qsTr("Fine")
                    tone: panel.xyCoarse ? "normal" : "primary"
                    onClicked: if (panel.bridge) panel.bridge.setXyModeCoarse(false)
                }
                Item {
                    Layout.fillWidth: true
                }
                SwLabel {
                    text: qsTr("drag or arrow keys")
                    muted: true
                    font.pixelSize: Fonts.small
                }
            }

            // Drag deltas are fractions of the pad: right and up raise pan and tilt. Arrow keys step
            // by a hundredth of the pad, a tenth with Shift.
            Rectangle {
                id: pad

                property real panFraction: 0
                property real tiltFraction: 0
                property point last

                objectName: "xyPad"
                visible: panel.hasPad
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(parent.width, 240)
                Layout.preferredHeight: Layout.preferredWidth
                activeFocusOnTab: true
                radius: 4
                color: Theme.controlDark
                border.width: 1
                border.color: activeFocus ? Theme.focus : Theme.border
                Accessible.role: Accessible.Slider
                Accessible.name: qsTr("Pan and tilt pad")

                // The ring while the keys are on the pad (not after a drag on it).
                SwViewFocusRing {
                    view: pad
                }

                function step(dx, dy) {
                    if (panel.bridge)
                        panel.bridge.onXYDelta(dx, dy)
                }

                Keys.onPressed: event => {
                    const size = (event.modifiers & Qt.ShiftModifier) ? 0.1 : 0.01
                    if (event.key === Qt.Key_Left)
                        step(-size, 0)
                    else if (event.key === Qt.Key_Right)
                        step(size, 0)
                    else if (event.key === Qt.Key_Up)
                        step(0, size)
                    else if (event.key === Qt.Key_Down)
                        step(0, -size)
                    else
                        return
                    event.accepted = true
                }

                // The centre lines.
                Rectangle {
                    x: parent.width / 2
                    width: 1
                    height: parent.height
                    color: Theme.border
                }
                Rectangle {
                    y: parent.height / 2
                    width: parent.width
                    height: 1
                    color: Theme.border
                }

                // Where pan and tilt are now.
                Rectangle {
                    objectName: "xyMarker"
                    width: 12
                    height: 12
                    radius: 6
                    x: pad.panFraction * (pad.width - width)
                    y: (1 - pad.tiltFraction) * (pad.height - height)
                    color: Theme.accent
                    border.width: 2
                    border.color: Theme.text
                }

                MouseArea {
                    anchors.fill: parent
                    preventStealing: true
                    cursorShape: Qt.CrossCursor
                    onPressed: mouse => {
                        pad.forceActiveFocus()
                        pad.last = Qt.point(mouse.x, mouse.y)
                    }
                    onPositionChanged: mouse => {
                        const dx = (mouse.x - pad.last.x) / pad.width
                        const dy = (pad.last.y - mouse.y) / pad.height
                        pad.last = Qt.point(mouse.x, mouse.y)
                        if (dx !== 0 || dy !== 0)
                            pad.step(dx, dy)
                    }
                }
            }

            SwButton {
                objectName: "extrasToggle"
                visible: panel.hasExtras
                Layout.fillWidth: true
                compact: true
                text: (panel.extrasOpen ? "▾ " : "▸ ") + qsTr("Other attributes (%1)").arg(extraRows.count)
                onClicked: panel.extrasOpen = !panel.extrasOpen
            }

            ColumnLayout {
                objectName: "extraRows"
                visible: panel.extrasOpen && panel.hasExtras
                Layout.fillWidth: true
                spacing: 8

                Repeater {
                    id: extraRows

                    model: panel.bridge ? panel.bridge.extraAttrModel : null
                    delegate: AttrRow {}
                }
            }

            Item {
                Layout.fillHeight: true
            }
        }
    }
}
