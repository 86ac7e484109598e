import QtQuick
import spotwright 1.0

// The keyboard-focus ring of a view that is no control (a list, the stage, the plan): shown while
// `view` has the keys, unless a press of the pointer on it gave them (a click on a row, a drag on the
// stage), so a Tab or a shortcut always marks where the keys go and a click never leaves a ring
// behind. Put it inside the view (a list's: with `parent: list`, so it stays out of the rows); it
// fills its parent, and notices presses without taking them from what lies below.
Item {
    id: mark

    // The view whose keys it marks; its parent unless set.
    property Item view: parent
    property bool _byPointer: false
    readonly property bool shown: view !== null && view.activeFocus && !_byPointer

    anchors.fill: parent
    z: 1000

    Connections {
        target: mark.view
        function onActiveFocusChanged() {
            if (mark.view && !mark.view.activeFocus)
                mark._byPointer = false
        }
    }

    PointHandler {
        acceptedButtons: Qt.AllButtons
        onActiveChanged: {
            if (active)
                mark._byPointer = true
        }
    }

    // Inside the view's edge: a list or the stage clips what passes it.
    SwFocusRing {
        objectName: "viewFocusRing"
        anchors.margins: 0
        shown: mark.shown
    }
}
