import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The setup view: the list of settings pages on the left and the current page on the right. The
// page follows `currentPage`; picking a page asks `openPage`, and Done asks `closeSetup`, which lets
// the workspace save the visited pages or stop on their conflicts.
Item {
    id: frame

    objectName: "setupFrame"

    property string currentPage: "network"
    signal openPage(string key)
    signal closeSetup()

    // The settings pages in their order. `file` is the page's QML beside this one; a page without a
    // file yet shows its empty state.
    readonly property var pages: [
        {key: "network", title: qsTr("Network"), hint: qsTr("Interface, universes, show mode"), file: "NetworkPage.qml"},
        {key: "patch", title: qsTr("Patch"), hint: qsTr("Fixtures and addresses"), file: "PatchPage.qml"},
        {key: "video", title: qsTr("Video Feeds"), hint: qsTr("Cameras and stage zones"), file: "../pages/VideoFeedPage.qml"},
        {key: "remote", title: qsTr("Remote"), hint: qsTr("Tablets and phones"), file: "../pages/RemoteSettingsPage.qml"},
        {key: "midi", title: qsTr("MIDI Remotes"), hint: qsTr("Controller mappings"), file: "../pages/MidiRemotesPage.qml"},
        {key: "dmx", title: qsTr("DMX Remotes"), hint: qsTr("Console control channels"), file: "../pages/DmxRemotesPage.qml"}
    ]
    readonly property var current: {
        for (let i = 0; i < pages.length; ++i)
            if (pages[i].key === currentPage)
                return pages[i]
        return pages[0]
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        SwPanel {
            Layout.preferredWidth: 240
            Layout.fillHeight: true
            title: qsTr("Setup")
            padding: 0

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                ListView {
                    id: pageList

                    objectName: "setupPageList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.topMargin: 4
                    model: frame.pages
                    currentIndex: frame.pages.indexOf(frame.current)
                    keyNavigationEnabled: true
                    activeFocusOnTab: true
                    boundsBehavior: Flickable.StopAtBounds

                    delegate: SwListDelegate {
                        required property var modelData
                        required property int index

                        objectName: "setupPage_" + modelData.key
                        width: ListView.view.width
                        text: modelData.title
                        secondaryText: modelData.hint
                        highlighted: ListView.isCurrentItem
                        focusPolicy: Qt.NoFocus
                        onClicked: frame.openPage(modelData.key)
                    }

                    Keys.onReturnPressed: frame.openPage(frame.pages[currentIndex].key)
                    Keys.onUpPressed: frame.openPage(frame.pages[Math.max(0, currentIndex - 1)].key)
                    Keys.onDownPressed: frame.openPage(frame.pages[Math.min(frame.pages.length - 1, currentIndex + 1)].key)

                    SwFocusRing {
                        anchors.margins: 0
                        shown: pageList.activeFocus
                    }
                }

                SwButton {
                    objectName: "setupDone"
                    Layout.fillWidth: true
                    Layout.margins: 10
                    text: qsTr("Done")
                    tone: "primary"
                    onClicked: frame.closeSetup()
                }
            }
        }

        SwPanel {
            objectName: "setupPageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            title: frame.current.title
            padding: 0

            Loader {
                id: pageLoader

                objectName: "setupPageLoader"
                anchors.fill: parent
                source: frame.current.file.length > 0 ? Qt.resolvedUrl(frame.current.file) : ""
            }

            SwLabel {
                anchors.centerIn: parent
                visible: frame.current.file.length === 0
                text: qsTr("%1 settings are not part of this version.").arg(frame.current.title)
                muted: true
            }
        }
    }
}
