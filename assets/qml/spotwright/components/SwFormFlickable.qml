import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A form that scrolls up and down in the room it is given, with its scroll bar: put the form's
// column in it and set `contentHeight` from the column. The control that takes the keyboard is
// scrolled into view, so Tab never lands on a field out of sight.
Flickable {
    id: flick

    contentWidth: width
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: SwScrollBar {}

    function _holds(item) {
        for (let p = item; p; p = p.parent) {
            if (p === flick.contentItem)
                return true
        }
        return false
    }

    // Scrolls just far enough that `item`, inside the form, is in view with a little room round it.
    function reveal(item) {
        const top = item.mapToItem(flick.contentItem, 0, 0).y
        if (top < contentY)
            contentY = Math.max(0, top - 10)
        else if (top + item.height > contentY + height)
            contentY = Math.min(contentHeight - height, top + item.height - height + 10)
    }

    Connections {
        target: flick.Window.window
        function onActiveFocusItemChanged() {
            const item = flick.Window.window.activeFocusItem
            if (item && flick._holds(item))
                flick.reveal(item)
        }
    }
}
