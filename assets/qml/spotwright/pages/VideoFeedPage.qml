import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Spotwright 1.0
import spotwright 1.0
import spotwright.components 1.0
import "video"

// The video feeds of the show: one tab per zone (camera feed) with Add, Rename and Delete, the
// current zone's settings beside its live preview, and Apply and Cancel. The settings are two
// sections, one open at a time: the video source (its kind, that kind's fields, the mirroring) and
// the zone's PTZ camera. The questions (names, the delete confirmation, refusals) go through the
// window's dialog layer. Every edit goes through videoFeedBridge; nothing is stored until Apply.
Pane {
    id: root
    objectName: "videoFeedPage"

    readonly property var bridge: typeof videoFeedBridge !== "undefined" ? videoFeedBridge : null
    readonly property bool hasZones: bridge !== null && bridge.hasZones
    readonly property string sourceError: bridge ? bridge.sourceErrorText : ""
    readonly property string overlay: bridge ? bridge.previewOverlayText : ""
    // A frame is shown exactly when the overlay has nothing to say.
    readonly property bool previewing: hasZones && overlay === "" && sourceError === ""
    readonly property string protocol: bridge ? bridge.protocol : "ndi"
    // The open settings section: "video", "ptz", or empty when both are closed.
    readonly property string section: bridge ? bridge.activeSection : "video"
    readonly property bool ptzConnected: bridge !== null && bridge.ptzConnected
    // Connected, but the camera stopped answering.
    readonly property bool ptzSilent: ptzConnected && !bridge.ptzAnswering
    readonly property string ptzError: bridge ? bridge.ptzErrorText : ""
    readonly property string ptzHost: bridge ? bridge.ptzHost.trim() : ""
    // The camera section shows its message in place of an empty device list.
    readonly property bool errorInSection: protocol === "camera" && bridge !== null && bridge.deviceNames.length === 0

    readonly property var kinds: [
        { key: "ndi", text: bridge === null || bridge.ndiInstalled ? qsTr("NDI") : qsTr("NDI (not installed)") },
        { key: "rtsp", text: qsTr("RTSP camera") },
        { key: "srt", text: qsTr("SRT stream") },
        { key: "camera", text: qsTr("Local camera") }
    ]
    function kindIndex(key) {
        for (let i = 0; i < kinds.length; ++i) {
            if (kinds[i].key === key)
                return i
        }
        return 0
    }

    padding: 12
    font.pixelSize: Theme.fontSizeBody
    background: null

    // Keyboard focus moving through the settings scrolls them to the focused control.
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: {
        let inside = focusedItem
        while (inside && inside !== sections)
            inside = inside.parent
        if (!inside)
            return
        const top = focusedItem.mapToItem(sections, 0, 0).y + sections.y - 8
        const bottom = top + focusedItem.height + 16
        if (top < settings.contentY)
            settings.contentY = Math.max(0, top)
        else if (bottom > settings.contentY + settings.height)
            settings.contentY = Math.max(0, Math.min(settings.contentHeight - settings.height, bottom - settings.height))
    }

    // The field names are as wide as those of the sections below them, so the fields line up.
    component FieldLabel: SwLabel {
        Layout.preferredWidth: 84
        textFormat: Text.PlainText
        color: Theme.textMuted
    }
    // The header of a settings section: opens it (closing the other) or closes it, with the
    // section's state on the right.
    component SectionToggle: AbstractButton {
        id: toggle

        property string title
        property bool open: false
        property string stateText
        property string stateTone: "off"

        implicitHeight: 34
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()

        contentItem: RowLayout {
            spacing: 8

            SwLabel {
                Layout.preferredWidth: 12
                muted: true
                text: toggle.open ? "\u25be" : "\u25b8"
            }
            SwLabel {
                Layout.fillWidth: true
                strong: true
                text: toggle.title
            }
            SwStatusPill {
                text: toggle.stateText
                tone: toggle.stateTone
            }
        }
        leftPadding: 10
        rightPadding: 8
        background: Rectangle {
            radius: 4
            color: toggle.down ? Theme.controlLight : toggle.hovered ? Theme.control : Theme.controlMid
            border.color: Theme.border

            SwFocusRing {
                shown: toggle.visualFocus
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10
        enabled: root.bridge !== null

        // ---- zones ---------------------------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            SwSectionHeader {
                text: qsTr("Feeds")
                Layout.fillWidth: false
            }
            Flickable {
                id: tabStrip
                Layout.fillWidth: true
                Layout.preferredHeight: 34
                contentWidth: tabRow.implicitWidth
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Row {
                    id: tabRow
                    objectName: "zoneTabs"
                    spacing: 2

                    Repeater {
                        model: root.bridge ? root.bridge.zoneTabs : []

                        SwTabButton {
                            required property var modelData
                            required property int index

                            objectName: "zoneTab" + index
                            text: modelData.text.length > 0 ? modelData.text : qsTr("(unnamed)")
                            checked: root.bridge !== null && index === root.bridge.currentZoneIndex
                            onClicked: root.bridge.switchZone(index)
                        }
                    }
                }
            }
            SwLabel {
                visible: !root.hasZones
                text: qsTr("No feeds yet")
                color: Theme.textMuted
            }
            SwButton {
                objectName: "addZoneButton"
                text: qsTr("Add Feed…")
                onClicked: root.bridge.addZone()
            }
            SwButton {
                objectName: "renameZoneButton"
                text: qsTr("Rename…")
                enabled: root.hasZones
                onClicked: root.bridge.renameCurrentZone()
            }
            SwButton {
                objectName: "deleteZoneButton"
                text: qsTr("Delete…")
                tone: "danger"
                enabled: root.bridge !== null && root.bridge.canDeleteZone
                onClicked: root.bridge.deleteCurrentZone()
            }
        }

        // ---- source and preview --------------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            SwPanel {
                objectName: "settingsPanel"
                Layout.preferredWidth: 420
                Layout.fillHeight: true
                padding: 0
                enabled: root.hasZones

                SwLabel {
                    anchors.centerIn: parent
                    width: parent.width - 40
                    visible: !root.hasZones
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    muted: true
                    text: qsTr("Add a feed, then choose its video source and PTZ camera here.")
                }
                Flickable {
                    id: settings

                    anchors.fill: parent
                    visible: root.hasZones
                    contentWidth: width
                    contentHeight: sections.implicitHeight + 24
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: SwScrollBar {
                        visible: settings.contentHeight > settings.height
                    }

                    ColumnLayout {
                        id: sections

                        x: 12
                        y: 12
                        width: settings.width - 24
                        spacing: 10

                        SectionToggle {
                            objectName: "videoSectionToggle"
                            Layout.fillWidth: true
                            title: qsTr("Video source")
                            open: root.section === "video"
                            stateText: root.kinds[root.kindIndex(root.protocol)].text
                            stateTone: root.sourceError !== "" ? "danger" : root.previewing ? "ok" : "off"
                            onClicked: root.bridge.openVideoSection()
                        }
                        ColumnLayout {
                            objectName: "videoSection"
                            Layout.fillWidth: true
                            visible: root.section === "video"
                            spacing: 10

                            GridLayout {
                                columns: 2
                                columnSpacing: 12
                                Layout.fillWidth: true

                                FieldLabel { text: qsTr("Kind") }
                                SwComboBox {
                                    objectName: "sourceKind"
                                    Layout.fillWidth: true
                                    model: root.kinds.map(k => k.text)
                                    currentIndex: root.kindIndex(root.protocol)
                                    onActivated: index => root.bridge.setProtocol(root.kinds[index].key)
                                }
                            }
                            NdiSourceSection {
                                Layout.fillWidth: true
                                visible: root.protocol === "ndi"
                                bridge: root.bridge
                            }
                            RtspSourceSection {
                                Layout.fillWidth: true
                                visible: root.protocol === "rtsp"
                                bridge: root.bridge
                                live: root.previewing
                            }
                            SrtSourceSection {
                                Layout.fillWidth: true
                                visible: root.protocol === "srt"
                                bridge: root.bridge
                                live: root.previewing
                            }
                            CameraSourceSection {
                                Layout.fillWidth: true
                                visible: root.protocol === "camera"
                                bridge: root.bridge
                            }
                            SwSectionHeader { text: qsTr("Picture") }
                            PictureFlipSection {
                                Layout.fillWidth: true
                                bridge: root.bridge
                            }
                        }

                        SectionToggle {
                            objectName: "ptzSectionToggle"
                            Layout.fillWidth: true
                            title: qsTr("PTZ camera")
                            open: root.section === "ptz"
                            stateText: root.ptzSilent ? qsTr("Not answering")
                                     : root.ptzConnected ? qsTr("Connected") : root.ptzError !== "" ? qsTr("Error")
                                     : root.ptzHost !== "" ? qsTr("Not connected") : qsTr("Not set up")
                            stateTone: root.ptzSilent ? "danger" : root.ptzConnected ? "ok"
                                     : root.ptzError !== "" ? "danger" : "off"
                            onClicked: root.bridge.openPtzSection()
                        }
                        PtzSection {
                            Layout.fillWidth: true
                            visible: root.section === "ptz"
                            bridge: root.bridge
                        }
                    }
                }
            }

            SwPanel {
                title: qsTr("Preview")
                Layout.fillWidth: true
                Layout.fillHeight: true
                // Only a picture is marked here: every other state is said once, by the source section's
                // state, the text over the preview and the error below it.
                tools: SwStatusPill {
                    objectName: "previewState"
                    visible: root.previewing
                    text: qsTr("Live")
                    tone: "ok"
                }

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 8

                    Rectangle {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        color: Theme.controlDark
                        border.color: root.sourceError !== "" ? Theme.danger : Theme.border
                        radius: 4

                        VideoPreviewItem {
                            id: preview
                            objectName: "videoPreview"
                            anchors.fill: parent
                            anchors.margins: 1
                            Component.onCompleted: if (root.bridge) root.bridge.setPreviewItem(preview)
                            Component.onDestruction: if (root.bridge) root.bridge.setPreviewItem(null)
                        }
                        SwLabel {
                            objectName: "previewOverlay"
                            anchors.centerIn: parent
                            width: Math.min(parent.width - 40, 460)
                            visible: text.length > 0
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            color: Theme.textMuted
                            text: root.overlay
                        }
                    }
                    SwLabel {
                        objectName: "sourceError"
                        visible: text.length > 0 && !root.errorInSection
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: Theme.danger
                        text: root.sourceError
                    }
                }
            }
        }

        // ---- save and cancel -----------------------------------------------------------------
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Item { Layout.fillWidth: true }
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
