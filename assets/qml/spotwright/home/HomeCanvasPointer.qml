import QtQuick

// The pointer on the home canvas: every press, drag, release, double click and wheel step goes to
// one of the canvas bridges' slots, which decide what it does; the only state kept here is what a
// drag needs between two events (what was grabbed). The layer fills the stage, above everything
// drawn on it.
MouseArea {
    id: pointer

    objectName: "homeCanvasPointer"

    readonly property var bridge: homeCanvasBridge
    readonly property var masksBridge: homeCanvasMasksBridge
    readonly property var trackersBridge: homeCanvasTrackersBridge
    readonly property var layoutBridge: homeCanvasLayoutBridge
    readonly property var meshBridge: homeCanvasMeshBridge
    // What the pressed button holds: "", "tracker", "mask", "layout" or "pointer" (the bridge's own
    // press routing: calibration picks and mesh point drags).
    property string grab: ""
    property string grabbedTracker: ""

    // A press takes the keys to the canvas, first of all.
    signal focusWanted()
    // A zone's context actions asked for, at a point of the stage.
    signal zoneMenuRequested(string zoneId, real px, real py)

    acceptedButtons: Qt.LeftButton | Qt.RightButton | Qt.MiddleButton
    hoverEnabled: true

    function nx(mouse) {
        return mouse.x / width;
    }
    function ny(mouse) {
        return mouse.y / height;
    }

    onPressed: mouse => {
        pointer.focusWanted();
        const x = nx(mouse), y = ny(mouse);
        const alt = (mouse.modifiers & Qt.AltModifier) !== 0;
        if (pointer.trackersBridge.freeMoveActive) {
            pointer.trackersBridge.exitFreeMove("click");
            return;
        }
        if (pointer.trackersBridge.trackersInteractive) {
            const name = pointer.trackersBridge.trackerMarkerAt(x, y);
            if (name.length > 0) {
                if (mouse.button === Qt.LeftButton) {
                    pointer.grabbedTracker = name;
                    pointer.grab = "tracker";
                    pointer.trackersBridge.startTrackerDrag(name);
                } else if (mouse.button === Qt.MiddleButton) {
                    pointer.trackersBridge.resetTrackerRise(name);
                }
                return;
            }
        }
        if (pointer.bridge.layoutEditing) {
            const hit = pointer.layoutBridge.hitLayoutHandle(x, y, alt);
            if (mouse.button === Qt.RightButton) {
                if (hit.zone_id.length > 0) pointer.zoneMenuRequested(hit.zone_id, mouse.x, mouse.y);
                return;
            }
            if (mouse.button === Qt.LeftButton) {
                if (hit.zone_id.length > 0) {
                    pointer.grab = "layout";
                    pointer.layoutBridge.beginLayoutDrag(hit.zone_id, hit.handle, x, y);
                } else {
                    pointer.layoutBridge.deselectInLayoutEdit();
                }
            }
            return;
        }
        if (pointer.masksBridge.maskEditActive && mouse.button === Qt.LeftButton) {
            const maskHit = pointer.masksBridge.maskHitAt(x, y);
            if (maskHit.length > 0) {
                const parts = maskHit.split(":");
                pointer.grab = "mask";
                pointer.masksBridge.maskBeginDrag(parseInt(parts[0]), parts[1], x, y);
            } else {
                pointer.masksBridge.maskSelectAt(-1);
            }
            return;
        }
        pointer.grab = "pointer";
        pointer.meshBridge.handlePointerPress(x, y, mouse.button);
    }
    // One bridge call per move.
    onPositionChanged: mouse => {
        const x = nx(mouse), y = ny(mouse);
        switch (pointer.grab) {
        case "tracker":
            pointer.trackersBridge.updateTrackerDrag(pointer.grabbedTracker, x, y);
            return;
        case "mask":
            pointer.masksBridge.maskUpdateDrag(x, y);
            return;
        case "layout":
            pointer.layoutBridge.updateLayoutDrag(x, y, (mouse.modifiers & Qt.AltModifier) !== 0);
            return;
        case "pointer":
            pointer.meshBridge.handlePointerMove(x, y);
            return;
        }
        if (pointer.trackersBridge.freeMoveActive)
            pointer.trackersBridge.updateFreeMovePosition(x, y);
    }
    onReleased: mouse => pointer.release()
    onCanceled: pointer.release()
    function release() {
        const held = pointer.grab;
        pointer.grab = "";
        pointer.grabbedTracker = "";
        if (held === "tracker")
            pointer.trackersBridge.endTrackerDrag();
        else if (held === "mask")
            pointer.masksBridge.maskEndDrag();
        else if (held === "layout")
            pointer.layoutBridge.endLayoutDrag();
        else if (held === "pointer")
            pointer.meshBridge.handlePointerRelease();
    }
    onDoubleClicked: mouse => {
        if (mouse.button !== Qt.LeftButton || !pointer.trackersBridge.trackersInteractive) return;
        const name = pointer.trackersBridge.trackerMarkerAt(nx(mouse), ny(mouse));
        if (name.length > 0) pointer.trackersBridge.toggleFreeMove(name);
    }
    onWheel: wheel => {
        const name = pointer.grab === "tracker" ? pointer.grabbedTracker
                                               : pointer.trackersBridge.trackersInteractive
                                                 ? pointer.trackersBridge.trackerMarkerAt(wheel.x / width, wheel.y / height)
                                                 : "";
        if (name.length === 0) {
            wheel.accepted = false;
            return;
        }
        pointer.trackersBridge.setTrackerHover(name);
        pointer.trackersBridge.adjustTrackerRise(name, wheel.angleDelta.y, wheel.pixelDelta.y);
    }

    // Free move follows the pointer at the canvas's frame rate.
    Timer {
        interval: 33
        repeat: true
        running: pointer.trackersBridge.freeMoveActive
        onTriggered: pointer.trackersBridge.tickFreeMove()
    }
}
