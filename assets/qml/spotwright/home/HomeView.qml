import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The home view: trackers, presets and the plan on the left, the stage canvas in the middle, the
// selected fixture and the follow settings on the right. The stage keeps the room: each side column
// can be hidden from the stage's header (and hides by itself when the window is too narrow for all
// three), each panel folds to its header, and the panels of a column share its height, so nothing
// lies below the window's edge at 1280 x 800 or larger and every list shows three rows at least. In a
// window lower than that (a small screen with the desktop's own bars) a side column scrolls instead,
// its lists still three rows high. A panel whose bridge is not published yet holds its place with a
// note of what goes there. Tab runs in reading order: the left column, the stage, the right column.
Item {
    id: home

    objectName: "homeView"

    // The side columns as the operator set them; below `narrowWidth` only one shows beside the stage.
    property bool leftShown: true
    property bool rightShown: true
    readonly property int narrowWidth: 1100
    readonly property bool narrow: width < narrowWidth
    readonly property bool leftVisible: leftShown
    readonly property bool rightVisible: rightShown && !(narrow && leftShown)
    readonly property int sideWidth: width >= 1800 ? 360 : width >= 1500 ? 330 : 290
    // The height at which the side columns show every panel without scrolling, and the least the
    // view needs at all: the stage's, the columns scrolling beside it.
    readonly property int columnsLeastHeight: 2 * row.anchors.margins + Math.max(columnLeast(leftColumn),
                                                                                  columnLeast(rightColumn))
    readonly property int stageLeast: 420
    readonly property int leastHeight: 2 * row.anchors.margins + stageLeast

    function columnLeast(column) {
        let sum = 0
        let count = 0
        for (let i = 0; i < column.children.length; ++i) {
            const child = column.children[i]
            if (child.least !== undefined) {
                sum += child.least
                ++count
            }
        }
        return sum + Math.max(0, count - 1) * column.spacing
    }

    // Tracker `number` (as the list numbers them) becomes the plan's selection, and the stage takes
    // the keys so the arrows move it. A number past the list does nothing.
    function pickTracker(number) {
        if (typeof homeTopologyBridge === "undefined" || !homeTopologyBridge)
            return
        const names = homeTopologyBridge.trackerNames
        if (number < 1 || number > names.length)
            return
        homeTopologyBridge.selectTrackerName(names[number - 1])
        if (canvasLoader.item)
            canvasLoader.item.forceActiveFocus(Qt.ShortcutFocusReason)
    }
    // Preset `number` (its place in the list) is recalled; a number past the list does nothing.
    function recallPreset(number) {
        if (typeof homePresetsBridge !== "undefined" && homePresetsBridge && number >= 1)
            homePresetsBridge.applyPresetRow(number - 1)
    }

    component EmptyState: SwLabel {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 16)
        muted: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    // A panel's place in a side column: its share of the column while open, its header while folded.
    // A slot's minimum is what its panel shows without cutting anything off: its own `leastHeight`
    // (three rows of each list) where it gives one, else `minimum`. The three of a column fit
    // together in a window 800 px high.
    component Slot: Loader {
        property real share: 1
        property int minimum: 140
        readonly property bool folded: item !== null && item.folded === true
        readonly property int least: folded ? 36 : item !== null && item.leastHeight !== undefined ? item.leastHeight
                                                                                                 : minimum
        Layout.fillWidth: true
        Layout.fillHeight: !folded
        Layout.preferredHeight: folded ? 36 : share * 1000
        Layout.minimumHeight: least
        Layout.maximumHeight: folded ? 36 : Number.POSITIVE_INFINITY
    }

    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        SwFormFlickable {
            id: leftScroll

            objectName: "homeLeftScroll"
            visible: home.leftVisible
            Layout.preferredWidth: home.sideWidth
            Layout.fillWidth: false
            Layout.fillHeight: true
            contentHeight: leftColumn.height

            ColumnLayout {
                id: leftColumn

                objectName: "homeLeftColumn"
                width: leftScroll.width
                height: Math.max(leftScroll.height, home.columnLeast(leftColumn))
                spacing: 8

                // The tracker list and the plan once the page publishes their bridges.
                Slot {
                    objectName: "homeTrackersSlot"
                    share: 1.0
                    minimum: 196
                    sourceComponent: typeof homeTrackersBridge !== "undefined" && homeTrackersBridge ? trackersPanel
                                                                                                     : trackersEmpty
                }
                Slot {
                    objectName: "homePresetsSlot"
                    share: 0.8
                    minimum: 200
                    sourceComponent: presetsPanel
                }
                Slot {
                    objectName: "homeTopologySlot"
                    share: 1.4
                    minimum: 256
                    sourceComponent: typeof homeTopologyBridge !== "undefined" && homeTopologyBridge ? topologyPanel
                                                                                                     : topologyEmpty
                }
                Component {
                    id: trackersPanel

                    HomeTrackersPanel {
                        foldable: true
                    }
                }
                Component {
                    id: trackersEmpty

                    SwPanel {
                        title: qsTr("Trackers")
                        foldable: true
                        EmptyState {
                            text: qsTr("No trackers in this project")
                        }
                    }
                }
                Component {
                    id: presetsPanel

                    HomePresetsPanel {
                        foldable: true
                    }
                }
                Component {
                    id: topologyPanel

                    HomeTopologyPanel {
                        foldable: true
                    }
                }
                Component {
                    id: topologyEmpty

                    SwPanel {
                        title: qsTr("Plan")
                        foldable: true
                        EmptyState {
                            text: qsTr("No plan positions")
                        }
                    }
                }
            }
        }

        SwPanel {
            objectName: "homeCanvasSlot"
            title: qsTr("Stage")
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 0
            color: Theme.controlDark
            tools: [
                SwButton {
                    objectName: "toggleLeftColumn"
                    compact: true
                    checkable: true
                    checked: home.leftShown
                    text: qsTr("\u25e7 Trackers")
                    Accessible.name: home.leftShown ? qsTr("Hide the trackers column") : qsTr("Show the trackers column")
                    onClicked: home.leftShown = !home.leftShown
                },
                SwButton {
                    objectName: "toggleRightColumn"
                    compact: true
                    checkable: true
                    checked: home.rightVisible
                    text: qsTr("Fixture \u25e8")
                    Accessible.name: home.rightVisible ? qsTr("Hide the fixture column") : qsTr("Show the fixture column")
                    onClicked: {
                        if (home.rightVisible) {
                            home.rightShown = false
                        } else {
                            home.rightShown = true
                            // A narrow window shows one column beside the stage.
                            if (home.narrow)
                                home.leftShown = false
                        }
                    }
                }
            ]
            // The canvas once the page publishes its bridge.
            Loader {
                id: canvasLoader

                anchors.fill: parent
                active: typeof homeCanvasBridge !== "undefined" && homeCanvasBridge !== null
                sourceComponent: HomeCanvas {}
            }
            EmptyState {
                visible: typeof homeCanvasBridge === "undefined" || homeCanvasBridge === null
                text: qsTr("No video feed on the stage yet.\nAdd a feed under Setup \u203a Video Feeds.")
            }
        }

        SwFormFlickable {
            id: rightScroll

            objectName: "homeRightScroll"
            visible: home.rightVisible
            Layout.preferredWidth: home.sideWidth + 20
            Layout.fillWidth: false
            Layout.fillHeight: true
            contentHeight: rightColumn.height

            ColumnLayout {
                id: rightColumn

                objectName: "homeRightColumn"
                width: rightScroll.width
                height: Math.max(rightScroll.height, home.columnLeast(rightColumn))
                spacing: 8

                // Shows no fixture, quietly, until the page publishes its bridge.
                Slot {
                    objectName: "homeSelectedFixtureSlot"
                    share: 1.0
                    minimum: 200
                    sourceComponent: selectedFixturePanel
                }
                // The tracking settings panel once the page publishes its bridge.
                Slot {
                    objectName: "homeTrackingSettingsSlot"
                    share: 1.1
                    minimum: 200
                    sourceComponent: typeof trackingSettingsBridge !== "undefined" ? trackingSettingsPanel
                                                                                  : trackingSettingsPlaceholder
                }
                Component {
                    id: selectedFixturePanel
                    HomeSelectedFixturePanel {
                        foldable: true
                    }
                }
                Component {
                    id: trackingSettingsPanel
                    HomeTrackingSettingsPanel {
                        foldable: true
                    }
                }
                Component {
                    id: trackingSettingsPlaceholder
                    SwPanel {
                        title: qsTr("Tracking")
                        foldable: true
                        EmptyState {
                            text: qsTr("Select a tracker to set how it follows")
                        }
                    }
                }
            }
        }
    }

}
