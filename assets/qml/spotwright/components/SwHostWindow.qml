import QtQuick
import spotwright 1.0

// The root of every window that has a host of its own. A close from the window system (the title
// bar's button, Alt+F4) is refused and handed to the host's requestClose on the next turn, so it
// passes the host's close hook like every close the program makes; a close the host started
// (closeDirect) goes through. A page that must ask first (a mesh edit) sets closeGuard: a function
// that returns false when the page has put its own question up and will close the window itself.
// The window's dialog layer answers the questions of `dialogBridges`.
SwWindow {
    id: window

    readonly property var windowHost: typeof quickDialogHost !== "undefined" ? quickDialogHost : null
    property var closeGuard: null
    property alias dialogBridges: dialogLayer.bridges
    readonly property alias dialogLayer: dialogLayer

    onClosing: close => {
        if (!window.windowHost || window.windowHost.closeDirect)
            return
        close.accepted = false
        if (window.closeGuard && !window.closeGuard())
            return
        Qt.callLater(() => {
            if (window.windowHost && !window.windowHost.closeDirect)
                window.windowHost.requestClose()
        })
    }

    SwDialogLayer {
        id: dialogLayer
        objectName: "windowDialogLayer"
        anchors.fill: parent
        z: 1000
    }
}
