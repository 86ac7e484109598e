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

            SwPanel {
                objectName: "homeTrackersSlot"
                title: qsTr("Trackers")
                Layout.fillWidth: true
                Layout.fillHeight: true
                EmptyState {
                    text: qsTr("The project's trackers appear here")
                }
            }
            HomePresetsPanel {
                objectName: "homePresetsSlot"
                Layout.fillWidth: true
                Layout.preferredHeight: 290
            }
            SwPanel {
                objectName: "homeTopologySlot"
                title: qsTr("Plan")
                Layout.fillWidth: true
                Layout.preferredHeight: 220
                EmptyState {
                    text: qsTr("The plan view of the trackers appears here")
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
            EmptyState {
                text: qsTr("No video feed on the stage yet.\nAdd a feed under Setup \u203a Video Feeds.")
            }
        }

        ColumnLayout {
            Layout.preferredWidth: 360
            Layout.fillWidth: false
            Layout.fillHeight: true
            spacing: 8

            SwPanel {
                objectName: "homeSelectedFixtureSlot"
                title: qsTr("Selected fixture")
                Layout.fillWidth: true
                Layout.fillHeight: true
                EmptyState {
                    text: qsTr("The selected fixture's values appear here")
                }
            }
            SwPanel {
                objectName: "homeTrackingSettingsSlot"
                title: qsTr("Follow settings")
                Layout.fillWidth: true
                Layout.preferredHeight: 280
                EmptyState {
                    text: qsTr("How the selected tracker follows appears here")
                }
            }
        }
    }
}
