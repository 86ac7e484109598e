import QtQuick
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The home view: trackers and the plan on the left, the stage canvas in the middle, the selected
// fixture and the follow settings on the right. A panel whose own file is not here yet holds its
// place with a note of what goes there.
Item {
    id: home

    objectName: "homeView"

    component EmptyState: SwLabel {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 16)
        muted: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        ColumnLayout {
            Layout.preferredWidth: 320
            Layout.fillWidth: false
            Layout.fillHeight: true
            spacing: 8

            // The tracker list and the plan once the page publishes their bridges.
            Loader {
                objectName: "homeTrackersSlot"
                Layout.fillWidth: true
                Layout.preferredHeight: 300
                Layout.minimumHeight: 200
                sourceComponent: typeof homeTrackersBridge !== "undefined" && homeTrackersBridge ? trackersPanel
                                                                                                 : trackersEmpty
            }
            HomePresetsPanel {
                objectName: "homePresetsSlot"
                Layout.fillWidth: true
                Layout.preferredHeight: 290
            }
            Loader {
                objectName: "homeTopologySlot"
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: typeof homeTopologyBridge !== "undefined" && homeTopologyBridge ? topologyPanel
                                                                                                 : topologyEmpty
            }
            Component {
                id: trackersPanel

                HomeTrackersPanel {}
            }
            Component {
                id: trackersEmpty

                SwPanel {
                    title: qsTr("Trackers")
                    EmptyState {
                        text: qsTr("No trackers in this project")
                    }
                }
            }
            Component {
                id: topologyPanel

                HomeTopologyPanel {}
            }
            Component {
                id: topologyEmpty

                SwPanel {
                    title: qsTr("Plan")
                    EmptyState {
                        text: qsTr("No plan positions")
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
            // The canvas once the page publishes its bridge.
            Loader {
                anchors.fill: parent
                active: typeof homeCanvasBridge !== "undefined" && homeCanvasBridge !== null
                sourceComponent: HomeCanvas {}
            }
            EmptyState {
                visible: typeof homeCanvasBridge === "undefined" || homeCanvasBridge === null
                text: qsTr("No video feed on the stage yet.\nAdd a feed under Setup \u203a Video Feeds.")
            }
        }

        ColumnLayout {
            Layout.preferredWidth: 360
            Layout.fillWidth: false
            Layout.fillHeight: true
            spacing: 8

            // Shows no fixture, quietly, until the page publishes its bridge.
            HomeSelectedFixturePanel {
                objectName: "homeSelectedFixtureSlot"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 240
            }
            // The tracking settings panel once the page publishes its bridge.
            Loader {
                objectName: "homeTrackingSettingsSlot"
                Layout.fillWidth: true
                Layout.preferredHeight: 520
                sourceComponent: typeof trackingSettingsBridge !== "undefined" ? trackingSettingsPanel
                                                                              : trackingSettingsPlaceholder
            }
            Component {
                id: trackingSettingsPanel
                HomeTrackingSettingsPanel {}
            }
            Component {
                id: trackingSettingsPlaceholder
                SwPanel {
                    title: qsTr("Tracking")
                    EmptyState {
                        text: qsTr("Select a tracker to set how it follows")
                    }
                }
            }
        }
    }
}
