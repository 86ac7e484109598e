import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The Update Center: the running and the latest version, the state of the last check, and the
// commands of updateManager. Links open only through the manager, which checks them first; the
// download link is shown as text.
SwHostWindow {
    id: root

    // The manager's state; empty while there is none (the workspace's checker may go before the page).
    readonly property var manager: typeof updateManager !== "undefined" ? updateManager : null
    readonly property bool busy: manager ? manager.busy : false
    readonly property bool updateAvailable: manager ? manager.updateAvailable : false
    readonly property string currentVersion: manager ? manager.currentVersion : ""
    readonly property string latestVersion: manager ? manager.latestVersion : ""
    readonly property string statusText: manager ? manager.statusText : ""
    readonly property string lastCheckedText: manager ? manager.lastCheckedText : ""
    readonly property string releaseDateText: manager ? manager.releaseDateText : ""
    readonly property string downloadUrl: manager ? manager.downloadUrl : ""
    readonly property string notesUrl: manager ? manager.notesUrl : ""
    // Without an update address nothing here can be checked: the commands are off.
    readonly property bool configured: manager !== null && manager.backendConfigured

    // The last notice of the manager; empty until one comes.
    property string noticeTitle: ""
    property string noticeMessage: ""
    property string noticeSeverity: ""

    width: 520
    height: 400
    minimumWidth: 420
    minimumHeight: 340
    visible: false
    title: updateCenterHost.windowTitle
    color: Theme.window
    font.family: Fonts.ui
    font.pixelSize: Theme.fontSizeBody

    Connections {
        target: root.manager
        function onOperationFinished(title, message, severity) {
            root.noticeTitle = title
            root.noticeMessage = message
            root.noticeSeverity = severity
        }
    }

    component FieldLabel: SwLabel {
        color: Theme.textMuted
    }

    component ActionButton: SwButton {
        horizontalPadding: 14
        verticalPadding: 6
    }

    component ValueLabel: SwLabel {
        Layout.fillWidth: true
        color: Theme.text
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        SwLabel {
            text: root.title
            color: Theme.text
            font.pixelSize: Theme.fontSizeBody + 5
            font.weight: Font.DemiBold
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: 16
            rowSpacing: 8

            FieldLabel { text: qsTr("Current version") }
            ValueLabel {
                objectName: "currentVersionLabel"
                text: root.currentVersion
                font.family: Fonts.mono
            }

            FieldLabel { text: qsTr("Latest version") }
            ValueLabel {
                objectName: "latestVersionLabel"
                text: root.latestVersion
                font.family: Fonts.mono
                color: root.updateAvailable ? Theme.ok : Theme.text
                font.weight: root.updateAvailable ? Font.DemiBold : Font.Normal
            }

            FieldLabel { text: qsTr("Status") }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                BusyIndicator {
                    objectName: "busyIndicator"
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    padding: 0
                    running: root.busy
                    visible: running
                }

                ValueLabel {
                    objectName: "statusLabel"
                    text: root.busy ? qsTr("Checking for updates…") : root.statusText
                    color: root.updateAvailable && !root.busy ? Theme.ok : Theme.text
                }
            }

            FieldLabel { text: qsTr("Last checked") }
            ValueLabel {
                objectName: "lastCheckedLabel"
                text: root.lastCheckedText
            }

            FieldLabel { text: qsTr("Release date") }
            ValueLabel {
                objectName: "releaseDateLabel"
                text: root.releaseDateText
            }

            FieldLabel {
                text: qsTr("Download")
                visible: downloadLabel.visible
            }
            ValueLabel {
                id: downloadLabel
                objectName: "downloadLabel"
                visible: root.downloadUrl !== ""
                text: root.downloadUrl
                font.family: Fonts.mono
                color: Theme.textMuted
                wrapMode: Text.WrapAnywhere
            }
        }

        // The last notice; its left bar carries the severity.
        Rectangle {
            objectName: "notice"
            Layout.fillWidth: true
            Layout.preferredHeight: noticeColumn.implicitHeight + 16
            visible: root.noticeMessage !== ""
            color: Theme.panel
            border.color: Theme.border
            radius: 4

            Rectangle {
                width: 4
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                radius: 2
                color: root.noticeSeverity === "warning" ? Theme.warning : Theme.info
            }

            ColumnLayout {
                id: noticeColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 14
                anchors.rightMargin: 10
                spacing: 2

                SwLabel {
                    objectName: "noticeTitle"
                    text: root.noticeTitle
                    color: root.noticeSeverity === "warning" ? Theme.warning : Theme.text
                    font.weight: Font.DemiBold
                }
                SwLabel {
                    objectName: "noticeMessage"
                    Layout.fillWidth: true
                    text: root.noticeMessage
                    color: Theme.text
                    wrapMode: Text.Wrap
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            ActionButton {
                id: checkButton
                objectName: "checkButton"
                text: root.busy ? qsTr("Checking…") : qsTr("Check for Updates")
                enabled: !root.busy && root.configured
                focus: true
                onClicked: root.manager.manualCheck()
            }

            ActionButton {
                objectName: "releaseNotesButton"
                text: qsTr("Release Notes")
                visible: root.notesUrl !== ""
                onClicked: root.manager.openReleaseNotes()
            }

            ActionButton {
                objectName: "downloadPageButton"
                text: qsTr("Download Page")
                visible: root.configured
                onClicked: root.manager.openDownloadPage()
            }

            Item {
                Layout.fillWidth: true
            }

            ActionButton {
                objectName: "closeButton"
                text: qsTr("Close")
                onClicked: updateCenterHost.closeWindow()
            }
        }
    }

    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: updateCenterHost.closeWindow()
    }
}
