import QtQuick
import spotwright 1.0

// The frame around the whole window while the program is live: red in show mode, amber while the
// panic release holds the rig. It takes no input.
Rectangle {
    id: frame

    objectName: "liveFrame"

    property bool live: false
    property bool released: false

    visible: live
    color: "transparent"
    border.width: 4
    border.color: released ? Theme.released : Theme.live
    z: 10000
}
