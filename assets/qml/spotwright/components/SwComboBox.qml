import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A drop-down list of choices; `mono` for lists of numbers or addresses.
ComboBox {
    id: control

    property bool mono: false
    // The width that shows the current choice whole, with the arrow.
    readonly property real neededWidth: Math.ceil(leftPadding + rightPadding + implicitContentWidth)

    implicitHeight: 30
    focusPolicy: Qt.StrongFocus
    font.family: mono ? Fonts.mono : Fonts.ui
    font.pixelSize: Fonts.body
    leftPadding: 8
    opacity: enabled ? 1 : 0.45

    delegate: ItemDelegate {
        id: row

        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: 28
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                                   : modelData
            color: row.highlighted ? Theme.highlightedText : Theme.text
            font: control.font
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: row.highlighted ? Theme.accentFill : "transparent"
        }
    }

    indicator: Text {
        x: control.width - width - 8
        y: (control.height - height) / 2
        text: "\u25be"
        color: Theme.textMuted
        font.pixelSize: Fonts.body
    }

    contentItem: Text {
        leftPadding: 0
        rightPadding: 20
        text: control.displayText
        font: control.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 140
        radius: 4
        color: control.down ? Theme.controlLight : Theme.control
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.focus : Theme.border
    }

    popup: Popup {
        y: control.height + 2
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + 2, 320)
        padding: 1

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Rectangle {
            color: Theme.panel
            border.color: Theme.border
            radius: 4
        }
    }
}
