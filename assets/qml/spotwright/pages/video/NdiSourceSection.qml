import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// An NDI source as the zone's source: the sending machine, then one of its streams, and the
// bandwidth asked of it. The lists are what the last search of the network found; Refresh searches
// again and shows the search until it ends (it takes up to about a second and a half). A machine
// that is no longer found shows no selection, and the zone keeps its choice. Without the NDI runtime
// on this computer nothing can be found, and the section says so.
GridLayout {
    id: section

    objectName: "ndiSection"

    property var bridge: typeof videoFeedBridge !== "undefined" ? videoFeedBridge : null

    readonly property bool searching: bridge !== null && bridge.ndiSearching
    readonly property bool installed: bridge === null || bridge.ndiInstalled
    readonly property var clients: bridge ? bridge.ndiClients : []
    readonly property var streams: bridge ? bridge.ndiStreams : []

    // The width of the field names, the same in every section, so the fields line up.
    readonly property int labelWidth: 84

    component FieldName: SwLabel {
        Layout.preferredWidth: section.labelWidth
        muted: true
    }

    columns: 2
    columnSpacing: 12
    rowSpacing: 8

    FieldName {
        text: qsTr("Sender")
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 6

        SwComboBox {
            objectName: "ndiClient"
            Layout.fillWidth: true
            enabled: section.clients.length > 0
            model: section.clients
            currentIndex: section.bridge ? section.bridge.currentNdiClientIndex : -1
            displayText: currentIndex >= 0 ? currentText : section.clients.length > 0 ? qsTr("Choose a machine") : qsTr("None found")
            onActivated: index => section.bridge.setNdiClientIndex(index)
        }
        SwButton {
            objectName: "ndiRefresh"
            text: section.searching ? qsTr("Searching\u2026") : qsTr("Refresh")
            enabled: section.installed && !section.searching
            onClicked: section.bridge.refreshNdi()
        }
    }

    FieldName {
        text: qsTr("Stream")
    }
    SwComboBox {
        objectName: "ndiStream"
        Layout.fillWidth: true
        enabled: section.streams.length > 0
        model: section.streams
        currentIndex: section.bridge ? section.bridge.currentNdiStreamIndex : -1
        displayText: currentIndex >= 0 ? currentText : section.streams.length > 0 ? qsTr("Choose a stream") : "\u2014"
        onActivated: index => section.bridge.setNdiStreamIndex(index)
    }

    FieldName {
        text: qsTr("Bandwidth")
    }
    SwComboBox {
        objectName: "ndiBandwidth"
        Layout.fillWidth: true
        model: [qsTr("High: full picture"), qsTr("Low: the sender's proxy stream")]
        currentIndex: section.bridge ? section.bridge.currentNdiBandwidthIndex : 0
        onActivated: index => section.bridge.setNdiBandwidthIndex(index)
    }

    Item { Layout.preferredWidth: section.labelWidth }
    SwLabel {
        objectName: "ndiFound"
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: Fonts.small + 1
        color: section.installed ? Theme.textMuted : Theme.warning
        text: !section.installed ? qsTr("NDI is not installed on this computer: install the NDI runtime to receive NDI senders, or choose another kind of source.")
            : section.searching ? qsTr("Looking for NDI senders on the network\u2026")
            : section.clients.length === 0 ? qsTr("No NDI sender found. Check that the sender is on this network, then press Refresh.")
            : section.clients.length === 1 ? qsTr("1 machine sends NDI.")
            : qsTr("%1 machines send NDI.").arg(section.clients.length)
    }
}
