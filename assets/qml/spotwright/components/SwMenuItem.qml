import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A menu entry with its shortcut shown on the right (`shortcutText`, or the action's shortcut). A
// checkable entry shows its check box on the left. Its `mnemonic` letter, underlined, picks it while
// its menu is open.
MenuItem {
    id: item

    property string shortcutText: action && action.shortcut ? String(action.shortcut) : ""
    property string mnemonic: ""

    // What a click does, for the mnemonic: the action (or the check and triggered), then the menu closes.
    function pick() {
        if (!item.enabled)
            return
        if (item.action) {
            item.action.trigger(item)
        } else {
            if (item.checkable)
                item.toggle()
            item.triggered()
        }
        if (item.menu)
            item.menu.close()
    }

    Shortcut {
        sequence: item.mnemonic
        enabled: item.mnemonic.length === 1 && item.enabled && item.visible && item.menu !== null && item.menu.opened
        onActivated: item.pick()
    }

    implicitHeight: 28
    leftPadding: 12
    rightPadding: 12
    font.family: Fonts.ui
    font.pixelSize: Fonts.body

    indicator: Rectangle {
        id: checkBox

        visible: item.checkable
        implicitWidth: 14
        implicitHeight: 14
        x: item.leftPadding
        y: (item.height - height) / 2
        radius: 3
        color: item.checked ? Theme.accentFill : Theme.controlDark
        border.width: 1
        border.color: item.checked ? Theme.accentFill : Theme.border

        Text {
            anchors.centerIn: parent
            text: item.checked ? "\u2713" : ""
            color: Theme.highlightedText
            font.pixelSize: 11
            font.bold: true
        }
    }

    contentItem: Item {
        implicitWidth: Math.ceil(label.implicitWidth + (item.checkable ? checkBox.width + 8 : 0) + keys.implicitWidth + 32)
        implicitHeight: label.implicitHeight

        SwMnemonicText {
            id: label

            // A long entry elides before its shortcut, which stays whole.
            anchors.left: parent.left
            anchors.leftMargin: item.checkable ? checkBox.width + 8 : 0
            anchors.right: keys.left
            anchors.rightMargin: keys.text.length > 0 ? 24 : 0
            anchors.verticalCenter: parent.verticalCenter
            plain: item.text
            mnemonic: item.mnemonic
            font: item.font
            color: item.enabled ? (item.highlighted ? Theme.highlightedText : Theme.text) : Theme.textMuted
            elide: Text.ElideRight
        }
        Text {
            id: keys

            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: item.shortcutText
            font.family: Fonts.mono
            font.pixelSize: Fonts.small
            color: item.highlighted ? Theme.highlightedText : Theme.textMuted
        }
    }

    background: Rectangle {
        implicitWidth: 220
        radius: 3
        color: item.highlighted && item.enabled ? Theme.accentFill : "transparent"
    }
}
