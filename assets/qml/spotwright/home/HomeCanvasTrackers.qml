import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0
import spotwright.components 1.0

// The trackers on the home canvas: a disc in the tracker's colour with its number, on a dark halo
// that keeps it readable on any picture; its name beside it, placed clear of the other labels and
// markers, a held tracker's in a shorter form where its whole label would lie over another. A
// white ring when it is the selected tracker or in hand, a ring in the remote owner's colour with the
// operator's name when a remote client holds it, a blue ring in free move. The layer fills the
// stage; the markers draw from the trackers bridge's model, where a move changes the moved tracker's
// row alone.
Item {
    id: trackerLayer

    objectName: "homeCanvasTrackers"

    readonly property var trackersBridge: homeCanvasTrackersBridge
    readonly property var trackerModel: trackersBridge.trackerModel
    // The tracker selected on the plan, and the one the pointer holds ("" for none).
    property string selectedTracker: ""
    property string grabbedTracker: ""
    // Tracker name -> {operator, address} of the remote client that holds it, as the remote
    // server tells the canvas bridge.
    readonly property var remoteLocks: trackersBridge.remoteLocks

    function lockText(lock) {
        if (!lock)
            return "";
        return lock.operator === lock.address ? qsTr("held by %1").arg(lock.address)
                                              : qsTr("held by %1 (%2)").arg(lock.operator).arg(lock.address);
    }
    // A tracker's label, the whole first: its name and rise, and who holds it; then, for a held one,
    // without the client's address, with the operator alone, and last without (its ring still says
    // it is held, and the tracker list by whom).
    function labelForms(t) {
        if (!t)
            return [""];
        let base = t.name;
        if (t.rise !== 0)
            base += "  \u2195 " + (t.rise > 0 ? "+" : "") + t.rise;
        const lock = remoteLocks[t.name];
        if (!lock)
            return [base];
        const forms = [base + "  \u00b7  " + lockText(lock)];
        if (lock.operator !== lock.address)
            forms.push(base + "  \u00b7  " + qsTr("held by %1").arg(lock.operator));
        forms.push(base + "  \u00b7  " + lock.operator);
        forms.push(base);
        return forms;
    }

    // The trackers' labels kept apart, as the trackers bridge places them from the widths of their
    // forms: tracker name -> the label's top-left corner relative to the marker's centre and the form.
    property var labelOffsets: ({})
    // {reach, labelHeight, labelOffset}: the sizes the bridge hit-tests and places labels with.
    readonly property var markerGeometry: trackersBridge.markerGeometry()
    readonly property real markerReach: markerGeometry.reach
    // The text's margin on either side inside a tracker's label.
    readonly property real labelPadding: 8
    FontMetrics {
        id: labelMetrics

        font.family: Fonts.ui
        font.pixelSize: Fonts.body
        font.weight: Font.DemiBold
        onFontChanged: trackerLayer.measuredLabels = ({})
    }
    // The labels' widths by their text, each text measured once (for the font it was measured in):
    // a placement during a drag measures nothing again.
    property var measuredLabels: ({})
    function labelWidth(text) {
        let width = measuredLabels[text];
        if (width === undefined) {
            if (Object.keys(measuredLabels).length >= 256)
                measuredLabels = ({});
            width = labelMetrics.advanceWidth(text) + 2 * labelPadding;
            measuredLabels[text] = width;
        }
        return width;
    }
    // The markers' names and label forms, read from the markers themselves: no tracker's record is
    // built for a placement.
    function placeLabels() {
        const widths = {};
        for (let i = 0; i < markers.count; ++i) {
            const marker = markers.itemAt(i);
            if (marker && !(marker.name in widths))
                widths[marker.name] = marker.labelForms.map(text => labelWidth(text));
        }
        labelOffsets = trackersBridge.placeTrackerLabels(widths);
    }
    // The labels are placed again a moment after the trackers change, at most every tenth of a
    // second: a drag that moves a marker many times a frame places them as often as that, not per
    // move.
    Timer {
        id: labelPlacing

        interval: 100
        onTriggered: trackerLayer.placeLabels()
    }
    function placeLabelsSoon() {
        if (!labelPlacing.running)
            labelPlacing.start();
    }
    Connections {
        target: trackerLayer.trackerModel
        function onDataChanged() { trackerLayer.placeLabelsSoon(); }
        function onModelReset() { trackerLayer.placeLabelsSoon(); }
    }
    Component.onCompleted: placeLabelsSoon()
    onRemoteLocksChanged: placeLabelsSoon()
    // The bridge places the labels in stage pixels.
    onWidthChanged: Qt.callLater(trackerLayer.placeLabels)
    onHeightChanged: Qt.callLater(trackerLayer.placeLabels)

    Repeater {
        id: markers

        model: trackerLayer.trackerModel

        delegate: Item {
            id: marker

            required property int index
            // The row's roles, each of its own: a move changes nx and ny alone.
            required property var model
            readonly property var t: model
            readonly property string name: model.name
            readonly property bool grabbed: name.length > 0 && trackerLayer.grabbedTracker === name
            readonly property bool selected: name.length > 0 && trackerLayer.selectedTracker === name
            readonly property var lock: trackerLayer.remoteLocks[name] || null
            readonly property bool locked: lock !== null
            readonly property bool freeMove: model.free_move
            readonly property var labelAt: trackerLayer.labelOffsets[name] || trackerLayer.markerGeometry.labelOffset
            readonly property var labelForms: trackerLayer.labelForms(t)
            readonly property string labelText: labelForms[Math.min(labelAt.form || 0, labelForms.length - 1)]

            objectName: "canvasTracker" + index
            // Nothing else on the stage may cover a tracker, but another tracker may (the rank and
            // group the screenshots' cover rule reads: a higher rank may lie over a lower one).
            readonly property int sightRank: 2
            readonly property string sightGroup: "trackers"
            visible: model.visible
            z: 4000 + (grabbed || freeMove ? 2 : selected ? 1 : 0)
            x: model.nx * trackerLayer.width
            y: model.ny * trackerLayer.height
            // Faint while the trackers are not live, dimmed while another interaction holds the
            // pointer (layout edit, calibration, mask edit).
            opacity: !trackerLayer.trackersBridge.trackersLive ? 0.4 : trackerLayer.trackersBridge.trackersInteractive ? 1.0 : 0.55

            // The halo: the marker's reach, which a press anywhere inside takes.
            Rectangle {
                width: 2 * trackerLayer.markerReach
                height: width
                radius: width / 2
                x: -width / 2
                y: -height / 2
                color: Qt.rgba(0.02, 0.03, 0.05, 0.55)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.25)
            }
            // The ring of the strongest state: free move, then a remote lock, then in hand or
            // selected.
            Rectangle {
                objectName: "canvasTrackerRing" + marker.index
                readonly property string state: marker.freeMove ? "free" : marker.locked ? "locked"
                                              : marker.grabbed || marker.selected ? "selected" : ""
                visible: state.length > 0
                width: 2 * trackerLayer.markerReach + 6
                height: width
                radius: width / 2
                x: -width / 2
                y: -height / 2
                color: "transparent"
                border.width: 3
                border.color: state === "free" ? Theme.info : state === "locked" ? Theme.remoteOwner
                                                                                  : Theme.highlightedText
            }
            Rectangle {
                width: 28
                height: 28
                radius: 14
                x: -14
                y: -14
                color: marker.model.color
                border.color: Theme.controlDark
                border.width: 2
                Text {
                    objectName: "canvasTrackerNumber" + marker.index
                    anchors.centerIn: parent
                    text: String(marker.index + 1)
                    color: "#0b0d11"
                    font.family: Fonts.mono
                    font.pixelSize: Fonts.body
                    font.weight: Font.Bold
                }
            }
            Rectangle {
                objectName: "canvasTrackerLabel" + marker.index
                // Markers may lie over each other where performers stand close; no label lies over
                // another tracker, its marker or its label (the cover rule reads this).
                readonly property int sightRank: 2
                x: marker.labelAt.dx
                y: marker.labelAt.dy
                width: trackerText.implicitWidth + 2 * trackerLayer.labelPadding
                height: trackerLayer.markerGeometry.labelHeight
                radius: 4
                color: Theme.plate
                border.width: marker.locked ? 2 : 0
                border.color: Theme.remoteOwner
                SwLabel {
                    id: trackerText

                    objectName: "canvasTrackerText" + marker.index
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    strong: true
                    text: marker.labelText
                }
            }
        }
    }
}
