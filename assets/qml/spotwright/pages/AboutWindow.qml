import QtQuick
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The About window: the program's name, version, description and ownership notice beside its logo,
// with the manual link and Close. Everything shown comes from `aboutHost`; without one the window
// shows the name alone.
SwHostWindow {
    id: root

    readonly property var host: typeof aboutHost !== "undefined" ? aboutHost : null

    width: 520
    height: 300
    minimumWidth: 440
    minimumHeight: 260
    visible: false
    title: qsTr("About %1").arg(root.host ? root.host.appName : "Spotwright")
    flags: Qt.Dialog

    function closeWindow() {
        if (root.host)
            root.host.closeWindow()
        else
            root.close()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: root.closeWindow()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 20

            Image {
                objectName: "aboutLogo"
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 112
                Layout.preferredHeight: 112
                source: root.host ? root.host.logoSource : ""
                sourceSize: Qt.size(224, 224)
                fillMode: Image.PreserveAspectFit
                smooth: true
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 6

                SwLabel {
                    objectName: "aboutName"
                    text: root.host ? root.host.appName : "Spotwright"
                    strong: true
                    font.pixelSize: Fonts.title + 4
                }
                SwValue {
                    objectName: "aboutVersion"
                    text: root.host ? root.host.versionText : ""
                    muted: true
                }
                SwLabel {
                    objectName: "aboutDescription"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: root.host ? root.host.descriptionText : ""
                    wrapMode: Text.WordWrap
                    elide: Text.ElideNone
                    lineHeight: 1.2
                }
                SwLabel {
                    objectName: "aboutCopyright"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: root.host ? root.host.copyrightText : ""
                    muted: true
                    font.pixelSize: Fonts.small
                    wrapMode: Text.WordWrap
                    elide: Text.ElideNone
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Item {
                Layout.fillWidth: true
            }
            SwButton {
                objectName: "aboutManual"
                text: qsTr("Online Manual")
                enabled: root.host !== null
                onClicked: root.host.openManual()
            }
            SwButton {
                objectName: "aboutClose"
                text: qsTr("Close")
                tone: "primary"
                onClicked: root.closeWindow()
            }
        }
    }
}
