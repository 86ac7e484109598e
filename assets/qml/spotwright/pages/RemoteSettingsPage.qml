import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The remote tracker server's settings: on or off, the advertised name, the client limit, the
// password, the video preset and the discovery interface, with the server's live status and its
// connected clients. Every edit goes through remoteSettingsBridge; nothing is stored until Apply.
Pane {
    id: root
    objectName: "remoteSettingsPage"

    readonly property var bridge: typeof remoteSettingsBridge !== "undefined" ? remoteSettingsBridge : null
    readonly property bool openServer: bridge !== null && bridge.enabled && bridge.password === ""

    // The presets in the order the operator reads them, each with what it sends.
    readonly property var presets: [
        { key: "low", text: qsTr("Low — JPEG 60%, 640 px wide, 30 fps") },
        { key: "mid", text: qsTr("Mid — JPEG 78%, 960 px wide, 25 fps") },
        { key: "high", text: qsTr("High — JPEG 86%, 1280 px wide, 20 fps") },
        { key: "extreme", text: qsTr("Extreme — JPEG 92%, 1600 px wide, 15 fps") }
    ]
    function presetIndex(key) {
        for (let i = 0; i < presets.length; ++i) {
            if (presets[i].key === key)
                return i
        }
        return 1
    }

    padding: 12
    font.pixelSize: Theme.fontSizeBody
    background: null

    component SectionTitle: SwSectionHeader {}
    component MonoLabel: SwValue {
        textFormat: Text.PlainText
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        enabled: root.bridge !== null

        // The settings scroll in a window too short for them; Cancel and Apply stay in view below.
        SwFormFlickable {
            id: form
            objectName: "remoteSettingsForm"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: fields.implicitHeight

            ColumnLayout {
                id: fields
                width: form.width - 12
                spacing: 10

                // ---- server ------------------------------------------------------------------------
                SectionTitle { text: qsTr("Remote tracker server") }
                SwToggle {
                    id: enabledSwitch
                    objectName: "enabledSwitch"
                    text: qsTr("Accept remote clients")
                    checked: root.bridge ? root.bridge.enabled : false
                    onToggled: root.bridge.setEnabled(checked)
                }
                GridLayout {
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 8

                    SwLabel { text: qsTr("Server name"); textFormat: Text.PlainText }
                    SwTextField {
                        id: nameField
                        objectName: "nameField"
                        Layout.preferredWidth: 320
                        text: root.bridge ? root.bridge.name : ""
                        placeholderText: qsTr("Spotwright Server")
                        commitsOnFinish: true
                        onEditingFinished: {
                            root.bridge.setName(text)
                            text = Qt.binding(() => root.bridge ? root.bridge.name : "")
                        }
                        Accessible.name: qsTr("Server name")
                    }

                    SwLabel { text: qsTr("Max clients"); textFormat: Text.PlainText }
                    SwSpinBox {
                        objectName: "maxClientsBox"
                        from: root.bridge ? root.bridge.maxClientsLowest : 1
                        to: root.bridge ? root.bridge.maxClientsHighest : 64
                        editable: true
                        commitsOnFinish: true
                        value: root.bridge ? root.bridge.maxClients : 4
                        onValueModified: root.bridge.setMaxClients(value)
                        Accessible.name: qsTr("Max clients")
                    }

                    SwLabel { text: qsTr("Password"); textFormat: Text.PlainText }
                    SwTextField {
                        objectName: "passwordField"
                        Layout.preferredWidth: 320
                        echoMode: TextInput.Password
                        text: root.bridge ? root.bridge.password : ""
                        placeholderText: qsTr("Set a password for remote clients")
                        onTextEdited: root.bridge.setPassword(text)
                        Accessible.name: qsTr("Password")
                    }
                }
                SwLabel {
                    objectName: "openServerWarning"
                    visible: root.openServer
                    text: qsTr("No password: any host on the network can move trackers")
                    color: Theme.danger
                    font.bold: true
                    textFormat: Text.PlainText
                }

                // ---- video -------------------------------------------------------------------------
                SectionTitle { text: qsTr("Video to remote clients") }
                SwComboBox {
                    objectName: "presetBox"
                    Layout.preferredWidth: 360
                    textRole: "text"
                    valueRole: "key"
                    model: root.presets
                    currentIndex: root.bridge ? root.presetIndex(root.bridge.videoPreset) : 1
                    onActivated: index => root.bridge.setVideoPreset(root.presets[index].key)
                    Accessible.name: qsTr("Video preset")
                }

                // ---- discovery ---------------------------------------------------------------------
                SectionTitle { text: qsTr("Discovery interface") }
                RowLayout {
                    spacing: 8
                    SwComboBox {
                        id: nicBox
                        objectName: "nicBox"
                        Layout.preferredWidth: 320
                        // Without a choice the advert still goes out, on the interface the system
                        // sends broadcasts on.
                        model: [qsTr("Chosen by the system")].concat(root.bridge ? root.bridge.nicNames : [])
                        currentIndex: root.bridge ? root.bridge.selectedNicIndex + 1 : 0
                        onActivated: index => root.bridge.selectNic(index - 1)
                        delegate: ItemDelegate {
                            required property string modelData
                            required property int index
                            width: nicBox.width
                            highlighted: nicBox.highlightedIndex === index
                            contentItem: Label { text: modelData; textFormat: Text.PlainText; elide: Text.ElideRight }
                        }
                        Accessible.name: qsTr("Discovery interface")
                    }
                    SwButton {
                        objectName: "refreshNicsButton"
                        text: qsTr("Refresh")
                        onClicked: root.bridge.refreshNics()
                    }
                }
                SwLabel {
                    objectName: "listenNote"
                    text: qsTr("The server listens on all interfaces at port 43992; the interface above only carries the discovery advert.")
                    color: Theme.textMuted
                    wrapMode: Text.WordWrap
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                }

                // ---- live state --------------------------------------------------------------------
                SectionTitle { text: qsTr("Server state") }
                RowLayout {
                    spacing: 8
                    SwStatusPill {
                        objectName: "statePill"
                        text: root.bridge ? root.bridge.stateWord : ""
                        tone: !root.bridge ? "off" : root.bridge.stateWord === "Listening" ? "ok"
                            : root.bridge.stateWord === "Off" ? "off" : "warning"
                    }
                    SwLabel {
                        objectName: "reachLabel"
                        text: root.bridge ? root.bridge.reachText : ""
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        wrapMode: Text.WordWrap
                    }
                }
                GridLayout {
                    columns: 2
                    columnSpacing: 12
                    rowSpacing: 4
                    SwLabel { text: qsTr("Clients"); color: Theme.textMuted; textFormat: Text.PlainText }
                    SwLabel { objectName: "clientsLabel"; text: root.bridge ? root.bridge.clientsText : ""; textFormat: Text.PlainText }
                    SwLabel { text: qsTr("Login"); color: Theme.textMuted; textFormat: Text.PlainText }
                    SwLabel { objectName: "loginLabel"; text: root.bridge ? root.bridge.loginText : ""; textFormat: Text.PlainText }
                    SwLabel { text: qsTr("Video sent"); color: Theme.textMuted; textFormat: Text.PlainText }
                    SwLabel { objectName: "videoLabel"; text: root.bridge ? root.bridge.videoText : ""; textFormat: Text.PlainText }
                }
                ListView {
                    id: clientsView
                    objectName: "clientsView"
                    Layout.fillWidth: true
                    // The page scrolls; the list is as long as its clients.
                    Layout.preferredHeight: Math.max(80, contentHeight)
                    interactive: false
                    clip: true
                    model: root.bridge ? root.bridge.clientsModel : null
                    // Who is at each client first, by the name they logged in with.
                    header: Row {
                        spacing: 12
                        bottomPadding: 4
                        SwLabel { text: qsTr("Operator"); color: Theme.textMuted; width: 180; textFormat: Text.PlainText }
                        SwLabel { text: qsTr("Client"); color: Theme.textMuted; width: 200; textFormat: Text.PlainText }
                        SwLabel { text: qsTr("Tracker"); color: Theme.textMuted; width: 180; textFormat: Text.PlainText }
                        SwLabel { text: qsTr("Login"); color: Theme.textMuted; textFormat: Text.PlainText }
                    }
                    delegate: Row {
                        required property var model
                        required property int index
                        objectName: "client_" + index
                        spacing: 12
                        SwLabel {
                            objectName: "clientOperator_" + index
                            width: 180
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: model.operator.length > 0 ? model.operator : qsTr("no name given")
                            muted: model.operator.length === 0
                        }
                        MonoLabel { text: model.id; width: 200; elide: Text.ElideRight }
                        MonoLabel { text: model.tracker; width: 180; elide: Text.ElideRight }
                        MonoLabel {
                            objectName: "clientAuth_" + index
                            text: model.auth
                            color: model.auth === "ok" ? Theme.ok : Theme.warning
                        }
                    }
                    SwLabel {
                        anchors.centerIn: parent
                        visible: clientsView.count === 0
                        text: qsTr("No clients connected")
                        color: Theme.textMuted
                        textFormat: Text.PlainText
                    }
                }
            }
        }

        // ---- actions -----------------------------------------------------------------------
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            SwButton {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                onClicked: root.bridge.cancel()
            }
            SwApplyButton {
                objectName: "applyButton"
                changes: root.bridge !== null && root.bridge.hasChanges
                onClicked: root.bridge.save()
            }
        }
    }
}
