import QtQuick
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The main window's status bar: the output strip, the console input, how many camera feeds are
// live, and the remote server when it is open without a password or has clients.
Rectangle {
    id: bar

    objectName: "statusBar"

    property var runtime: null
    property var canvas: null

    readonly property int feeds: canvas ? canvas.feedCount : 0
    readonly property int liveFeeds: canvas ? canvas.liveFeedCount : 0

    implicitHeight: 40
    color: Theme.panel

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 8

        SwStatusPill {
            objectName: "dmxOutPill"
            readonly property bool down: bar.runtime !== null && bar.runtime.dmxOutProblem !== ""

            text: down ? qsTr("DMX out down") : qsTr("DMX out")
            tone: down ? "danger" : bar.runtime && bar.runtime.dmxOutEnabled ? "ok" : "off"
            filled: down
        }
        OutputStrip {
            runtime: bar.runtime
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        SwStatusPill {
            objectName: "dmxInPill"
            // The console on the control input, while DMX input bindings are on; else merge input.
            readonly property string control: bar.runtime ? bar.runtime.dmxControlState : "off"

            text: control === "receiving" ? qsTr("DMX in \u00b7 console")
                : control === "lost" ? qsTr("DMX in lost since %1").arg(bar.runtime.dmxControlLostSince)
                : control === "waiting" || control === "not_running" ? qsTr("DMX in \u00b7 no console")
                : qsTr("DMX in")
            tone: control === "receiving" ? "ok" : control === "lost" ? "danger"
                : control !== "off" ? "warning" : bar.runtime && bar.runtime.dmxInEnabled ? "ok" : "off"
            filled: control === "lost"
            Accessible.description: bar.runtime ? bar.runtime.dmxControlText : ""
        }
        SwStatusPill {
            objectName: "liveFeedsPill"
            text: bar.feeds === 0 ? qsTr("No feeds") : qsTr("Feeds %1/%2 live").arg(bar.liveFeeds).arg(bar.feeds)
            tone: bar.feeds === 0 ? "off" : bar.liveFeeds === bar.feeds ? "ok" : bar.liveFeeds === 0 ? "danger"
                                                                                                         : "warning"
            mono: true
        }
        SwStatusPill {
            objectName: "remoteOpenChip"
            visible: bar.runtime !== null && (bar.runtime.remoteOpen || bar.runtime.remoteClients > 0)
            readonly property int clients: bar.runtime ? bar.runtime.remoteClients : 0
            readonly property string clientsText: clients === 1 ? qsTr("1 client") : qsTr("%1 clients").arg(clients)
            text: bar.runtime && bar.runtime.remoteOpen ? qsTr("Remote open \u2014 no password \u00b7 %1").arg(clientsText)
                                                        : qsTr("Remote \u00b7 %1").arg(clientsText)
            tone: bar.runtime && bar.runtime.remoteOpen ? "warning" : "info"
            filled: bar.runtime !== null && bar.runtime.remoteOpen
        }
    }
}
