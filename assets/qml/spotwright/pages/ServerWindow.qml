import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import spotwright 1.0

// The server's main window. The workspace sets the title. The workspace's alerts, confirmations and
// choices arrive through serverRuntimeBridge and are answered through it.
Window {
    id: root

    readonly property string familyUI: typeof uiTypography !== "undefined" ? uiTypography.familyUI : ""

    width: 1280
    height: 800
    minimumWidth: 640
    minimumHeight: 400
    visible: true
    title: "Spotwright"
    color: Theme.window

    Column {
        anchors.centerIn: parent
        spacing: 12

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            color: Theme.text
            font.family: root.familyUI
            font.pixelSize: Theme.fontSizeTitle
            font.weight: Font.DemiBold
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                radius: 5
                color: Theme.ok
            }

            Text {
                text: qsTr("Server running")
                color: Theme.textMuted
                font.family: root.familyUI
                font.pixelSize: Theme.fontSizeBody
            }
        }
    }

    // One request at a time per kind; a new request of a kind replaces the one shown.
    component RequestDialog: Dialog {
        id: dialog

        property string body
        property string severity: "warning"

        anchors.centerIn: parent
        width: Math.min(480, root.width - 80)
        modal: true
        closePolicy: Popup.NoAutoClose
        padding: 16
        topPadding: 8
        font.family: root.familyUI
        font.pixelSize: Theme.fontSizeBody
        palette.window: Theme.panel
        palette.windowText: Theme.text
        palette.base: Theme.window
        palette.text: Theme.text
        palette.button: Theme.control
        palette.buttonText: Theme.text
        palette.highlight: Theme.accent
        palette.highlightedText: Theme.highlightedText
        palette.light: Theme.controlLight
        palette.midlight: Theme.controlLight
        palette.mid: Theme.controlMid
        palette.dark: Theme.controlDark
        palette.shadow: Theme.controlDark

        background: Rectangle {
            color: Theme.panel
            border.color: Theme.border
            radius: 6

            Rectangle {
                width: 4
                height: parent.height
                radius: 2
                color: Theme.severityColor(dialog.severity)
            }
        }

        header: Label {
            text: dialog.title
            color: Theme.text
            font.pixelSize: Theme.fontSizeBody + 3
            font.weight: Font.DemiBold
            padding: 16
            bottomPadding: 0
            elide: Text.ElideRight
        }

        contentItem: Label {
            text: dialog.body
            color: Theme.textMuted
            wrapMode: Text.WordWrap
        }
    }

    RequestDialog {
        id: alertDialog
        objectName: "alertDialog"

        footer: DialogButtonBox {
            padding: 12
            background: null

            Button {
                text: qsTr("OK")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    RequestDialog {
        id: confirmDialog
        objectName: "confirmDialog"

        property string confirmLabel

        onAccepted: serverRuntimeBridge.handleConfirmAccepted()
        onRejected: serverRuntimeBridge.handleConfirmRejected()

        footer: DialogButtonBox {
            padding: 12
            background: null

            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                text: confirmDialog.confirmLabel
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    RequestDialog {
        id: choiceDialog
        objectName: "choiceDialog"

        property string acceptLabel
        property string alternateLabel

        onAccepted: serverRuntimeBridge.handleChoiceAccepted()
        onRejected: serverRuntimeBridge.handleChoiceRejected()

        footer: DialogButtonBox {
            padding: 12
            background: null

            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                text: choiceDialog.alternateLabel
                onClicked: {
                    choiceDialog.close()
                    serverRuntimeBridge.handleChoiceAlternate()
                }
            }
            Button {
                text: choiceDialog.acceptLabel
                highlighted: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    // Escape answers the topmost open dialog as Cancel.
    Shortcut {
        sequence: StandardKey.Cancel
        enabled: alertDialog.visible || confirmDialog.visible || choiceDialog.visible
        onActivated: {
            if (choiceDialog.visible)
                choiceDialog.reject()
            else if (confirmDialog.visible)
                confirmDialog.reject()
            else
                alertDialog.close()
        }
    }

    Connections {
        target: serverRuntimeBridge

        function onAlertRequested(title, body, severity) {
            alertDialog.title = title
            alertDialog.body = body
            alertDialog.severity = severity
            alertDialog.open()
        }

        function onConfirmRequested(title, body, confirmLabel, severity) {
            confirmDialog.title = title
            confirmDialog.body = body
            confirmDialog.confirmLabel = confirmLabel
            confirmDialog.severity = severity
            confirmDialog.open()
        }

        function onChoiceRequested(title, body, acceptLabel, alternateLabel, severity) {
            choiceDialog.title = title
            choiceDialog.body = body
            choiceDialog.acceptLabel = acceptLabel
            choiceDialog.alternateLabel = alternateLabel
            choiceDialog.severity = severity
            choiceDialog.open()
        }
    }
}
