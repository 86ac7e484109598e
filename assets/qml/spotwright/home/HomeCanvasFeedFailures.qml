import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0
import spotwright.components 1.0

// What went wrong with a zone's camera, low in the zone, on a plate of its own above the masks, the
// meshes and the layout handles, so none of them is drawn through "No signal", and below the
// trackers, so a tracker, its label and who holds it stay in sight on a zone that is down. While a
// zone's mesh is being calibrated the plate keeps off the mesh's points: high in the zone where they
// lie low, shortened to "No signal" and the next try where the whole text leaves no room, and left
// out where even that has none (the badge and the red frame still say so). It keeps off the zone's
// badge and the stage's mode too. The layer fills the stage and takes no input; the canvas hands it
// the zones it draws and what to keep off.
Item {
    id: failureLayer

    objectName: "canvasFailureLayer"

    // The zones' ids, in the canvas's order, and zone id -> its view record.
    property var zoneIds: []
    property var feedsById: ({})
    // Zone id -> {state, fps, text, down, retry} of its camera feed.
    property var feedStatus: ({})
    // Where the points of the mesh being calibrated are drawn, and what else a plate keeps off (the
    // zones' badges, the mode in the stage's corner), in stage pixels.
    property var meshPointRects: []
    property var keepClearRects: []
    // Where the plates are, in stage pixels, for what keeps clear of them.
    readonly property var plateRects: {
        const out = [];
        for (let i = 0; i < plates.count; ++i) {
            const failure = plates.itemAt(i);
            const plate = failure ? failure.plate : null;
            if (!plate || !failure.visible || !plate.visible)
                continue;
            // Read so that the places follow the zone as it moves or turns.
            const moved = [failure.x, failure.y, failure.rotation, plate.parent.x, plate.parent.y, plate.x, plate.y,
                           plate.width, plate.height];
            const a = plate.mapToItem(failureLayer, 0, 0);
            const b = plate.mapToItem(failureLayer, plate.width, plate.height);
            out.push(Qt.rect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y)));
        }
        return out;
    }

    clip: true

    Repeater {
        id: plates

        model: failureLayer.zoneIds

        delegate: Item {
            id: failure

            required property string modelData
            readonly property var fv: failureLayer.feedsById[modelData] || null
            readonly property var health: failureLayer.feedStatus[modelData] || null
            readonly property Item plate: downPlate

            objectName: "canvasZoneFailure_" + modelData
            visible: health !== null && health.down
            x: fv ? fv.x * failureLayer.width : 0
            y: fv ? fv.y * failureLayer.height : 0
            width: fv ? fv.w * failureLayer.width : 0
            height: fv ? fv.h * failureLayer.height : 0
            rotation: fv ? fv.rotation_deg : 0

            Item {
                id: area

                readonly property int sightRank: 1
                x: failure.fv ? (failure.fv.visible_x - failure.fv.x) * failureLayer.width : 0
                y: failure.fv ? (failure.fv.visible_y - failure.fv.y) * failureLayer.height : 0
                width: failure.fv ? failure.fv.visible_w * failureLayer.width : 0
                height: failure.fv ? failure.fv.visible_h * failureLayer.height : 0

                // Stage rectangles in this zone's own pixels, those that lie in it.
                function inZone(rects) {
                    const out = [];
                    for (const r of rects) {
                        const a = area.mapFromItem(failureLayer, r.x, r.y);
                        const b = area.mapFromItem(failureLayer, r.x + r.width, r.y + r.height);
                        const box = Qt.rect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x),
                                            Math.abs(b.y - a.y));
                        if (box.x < width && box.x + box.width > 0 && box.y < height && box.y + box.height > 0)
                            out.push(box);
                    }
                    return out;
                }
                // What the plate keeps off, mapped again when the zone moves or turns (read here).
                readonly property var avoid: {
                    const moved = [failure.x, failure.y, failure.width, failure.height, failure.rotation, x, y];
                    return inZone(failureLayer.meshPointRects.concat(failureLayer.keepClearRects));
                }
                // The plate's text whole, and shortened to what went wrong and what comes next.
                readonly property real textWidth: Math.min(width - 32, 420)
                readonly property real wholeHeight: downTitle.implicitHeight + downText.spacing + downReason.implicitHeight
                                                    + (downRetry.text.length > 0 ? downText.spacing + downRetry.implicitHeight : 0)
                readonly property real shortHeight: downTitle.implicitHeight
                                                    + (downRetry.text.length > 0 ? downText.spacing + downRetry.implicitHeight : 0)
                // What a plate whose text is `h` high and begins at `y` would cover.
                function covered(h, y) {
                    const left = (width - textWidth) / 2 - 8;
                    let n = 0;
                    for (const r of avoid)
                        if (r.x < left + textWidth + 16 && r.x + r.width > left && r.y < y + h + 8 && r.y + r.height > y - 8)
                            ++n;
                    return n;
                }
                // Where a plate whose text is `h` high begins high in the zone: below what it would
                // lie on there.
                function topFor(h) {
                    let y = 14;
                    const left = (width - textWidth) / 2 - 8;
                    for (const r of avoid)
                        if (r.x < left + textWidth + 16 && r.x + r.width > left && r.y < y + h + 8 && r.y + r.height > y - 8
                                && r.y < height / 2)
                            y = Math.max(y, r.y + r.height + 14);
                    return y;
                }
                // Low in the zone with the whole text while that leaves the mesh's points in sight, else
                // high in it, else shortened; where even that would lie on them the plate gives way,
                // and the zone's badge and red frame say that its camera is down.
                readonly property var placing: {
                    for (const brief of [false, true]) {
                        const h = brief ? shortHeight : wholeHeight;
                        for (const y of [height - 14 - h, topFor(h)])
                            if (y >= 8 && y + h + 8 <= height && covered(h, y) === 0)
                                return {brief: brief, y: y, shown: true};
                    }
                    return {brief: true, y: height - 14 - shortHeight, shown: false};
                }

                Rectangle {
                    id: downPlate

                    objectName: "canvasZoneDownPlate_" + failure.modelData
                    visible: area.placing.shown
                    anchors.fill: downText
                    anchors.margins: -8
                    radius: 4
                    color: Theme.plate
                }
                Column {
                    id: downText

                    visible: area.placing.shown
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: area.placing.y
                    width: area.textWidth
                    spacing: 4

                    SwLabel {
                        id: downTitle

                        objectName: "canvasZoneDownTitle_" + failure.modelData
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: failure.health && failure.health.state === "stalled" ? qsTr("Stalled") : qsTr("No signal")
                        color: Theme.danger
                        font.pixelSize: Fonts.title
                        font.weight: Font.Bold
                    }
                    SwLabel {
                        id: downReason

                        objectName: "canvasZoneReason_" + failure.modelData
                        visible: !area.placing.brief
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        elide: Text.ElideNone
                        maximumLineCount: 3
                        textFormat: Text.PlainText
                        text: failure.health ? failure.health.text : ""
                    }
                    // What comes next: the count-down to the next try, or the reconnection.
                    SwLabel {
                        id: downRetry

                        objectName: "canvasZoneRetry_" + failure.modelData
                        width: parent.width
                        visible: text.length > 0
                        horizontalAlignment: Text.AlignHCenter
                        textFormat: Text.PlainText
                        muted: true
                        text: failure.health && failure.health.retry ? failure.health.retry : ""
                    }
                }
            }
        }
    }
}
