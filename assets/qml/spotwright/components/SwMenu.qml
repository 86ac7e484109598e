import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A drop-down menu of SwMenuItem and SwMenuSeparator. Opened from the keyboard (popupFromKeys) its
// first entry that can be picked is current (the list itself takes the keys when none can), so the
// arrows, Enter and the entries' letters act at once; Left and Right ask for the neighbouring menu
// of the bar.
Menu {
    id: menu

    signal neighbourRequested(int step)

    function popupFromKeys(below) {
        popup(below, 0, below.height + 4)
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry && entry.highlighted !== undefined && entry.enabled && entry.visible) {
                currentIndex = i
                return
            }
        }
        contentItem.forceActiveFocus(Qt.TabFocusReason)
    }

    padding: 4
    font.family: Fonts.ui
    font.pixelSize: Fonts.body

    delegate: SwMenuItem {}

    // As the style's list, with the arrows to the neighbouring menus (a focused entry passes them on).
    contentItem: ListView {
        // As wide as its widest entry wants, so no entry is elided while the window has room.
        implicitWidth: {
            let widest = 0
            for (let i = 0; i < menu.count; ++i) {
                const entry = menu.itemAt(i)
                if (entry && entry.visible)
                    widest = Math.max(widest, entry.implicitWidth)
            }
            return widest
        }
        implicitHeight: contentHeight
        model: menu.contentModel
        interactive: Window.window ? contentHeight + menu.topPadding + menu.bottomPadding > Window.window.height : false
        clip: true
        currentIndex: menu.currentIndex
        Keys.onLeftPressed: menu.neighbourRequested(-1)
        Keys.onRightPressed: menu.neighbourRequested(1)
    }

    background: Rectangle {
        implicitWidth: 240
        color: Theme.panel
        border.color: Theme.border
        radius: 4
    }
}
