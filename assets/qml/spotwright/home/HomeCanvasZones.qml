import QtQuick
import QtQuick.Controls.Basic
import Spotwright 1.0
import spotwright 1.0
import spotwright.components 1.0

// The zones of the home canvas, under every overlay: each zone's live picture, its frame, its name
// and the health of its feed. The layer fills the stage; the canvas hands it the zones it draws.
Item {
    id: zoneLayer

    objectName: "homeCanvasZones"

    readonly property var bridge: homeCanvasBridge
    readonly property var videoBridge: homeCanvasVideoBridge
    // The zones' ids, in the canvas's order, and zone id -> its view record.
    property var zoneIds: []
    property var feedsById: ({})
    // Zone id -> {state, fps, text, down} of its camera feed.
    property var feedStatus: ({})
    // What the canvas shows over the stage's top corner (the mode), in stage pixels: a badge it
    // would lie under moves down below it, and a failure plate keeps off it.
    property rect keepClear: Qt.rect(0, 0, 0, 0)
    // Where the zones' badges and notes are, in stage pixels, for what keeps clear of them.
    function placesOf(kind) {
        const out = [];
        for (let i = 0; i < zones.count; ++i) {
            const zone = zones.itemAt(i);
            const kept = zone ? zone[kind] : null;
            if (!kept || !kept.visible)
                continue;
            // Read so that the places follow the zone as it moves or turns.
            const moved = [zone.x, zone.y, zone.rotation, kept.x, kept.y, kept.width, kept.height];
            const a = kept.mapToItem(zoneLayer, 0, 0);
            const b = kept.mapToItem(zoneLayer, kept.width, kept.height);
            out.push(Qt.rect(Math.min(a.x, b.x), Math.min(a.y, b.y), Math.abs(b.x - a.x), Math.abs(b.y - a.y)));
        }
        return out;
    }
    readonly property var badgeRects: placesOf("badge")
    readonly property var noteRects: placesOf("note")

    // What a feed's badge says.
    function feedBadge(h) {
        if (!h)
            return "";
        switch (h.state) {
        case "live":
            return qsTr("LIVE %1 fps").arg(h.fps);
        case "late":
            return qsTr("LATE %1 fps").arg(h.fps);
        case "connecting":
            return qsTr("Connecting\u2026");
        case "stalled":
            return qsTr("STALLED");
        case "no_signal":
            return qsTr("NO SIGNAL");
        }
        return qsTr("No source");
    }

    // The delegates are made per zone, so a moving zone changes bindings only, never the items (the
    // tiles stay registered).
    Repeater {
        id: zones

        model: zoneLayer.zoneIds

        delegate: Item {
            id: zone

            required property string modelData
            required property int index
            readonly property var fv: zoneLayer.feedsById[modelData] || null
            readonly property real cl: fv ? fv.crop_left : 0
            readonly property real ct: fv ? fv.crop_top : 0
            readonly property real cr: fv ? fv.crop_right : 0
            readonly property real cb: fv ? fv.crop_bottom : 0

            readonly property Item badge: zoneBadge
            readonly property Item note: zoneNote

            objectName: "canvasZone_" + modelData
            x: fv ? fv.x * zoneLayer.width : 0
            y: fv ? fv.y * zoneLayer.height : 0
            width: fv ? fv.w * zoneLayer.width : 0
            height: fv ? fv.h * zoneLayer.height : 0
            rotation: fv ? fv.rotation_deg : 0
            z: fv ? fv.z_order : 0

            HomeVideoTile {
                id: tile

                objectName: "canvasTile_" + zone.modelData
                anchors.fill: parent
                sourceCrop: Qt.rect(zone.cl, zone.ct, Math.max(0, 1 - zone.cl - zone.cr),
                                    Math.max(0, 1 - zone.ct - zone.cb))
                // The bridge gives a new tile its zone's flips and last frame.
                Component.onCompleted: zoneLayer.videoBridge.registerVideoTile(tile, zone.modelData)
                Component.onDestruction: zoneLayer.videoBridge.unregisterVideoTile(zone.modelData)
            }
            // The selected zone's frame, and in layout edit the crop frame.
            Rectangle {
                objectName: "canvasZoneFrame_" + zone.modelData
                x: zone.fv ? (zone.fv.visible_x - zone.fv.x) * zoneLayer.width : 0
                y: zone.fv ? (zone.fv.visible_y - zone.fv.y) * zoneLayer.height : 0
                width: zone.fv ? zone.fv.visible_w * zoneLayer.width : 0
                height: zone.fv ? zone.fv.visible_h * zoneLayer.height : 0
                color: "transparent"
                visible: zoneLayer.bridge.showDecorations || zoneLayer.bridge.layoutEditing
                border.width: zone.fv && zone.fv.selected ? 2 : 1
                border.color: zone.fv && zone.fv.selected ? Theme.accent : Theme.border
            }
            // The feed's health: a badge in the corner, and while it is down the picture dims behind
            // a red frame, so a frozen picture never passes for a live one; what went wrong is said
            // on a plate of its own (HomeCanvasFeedFailures).
            readonly property var health: zoneLayer.feedStatus[modelData] || null
            readonly property bool down: health !== null && health.down
            Rectangle {
                objectName: "canvasZoneDown_" + zone.modelData
                x: zone.fv ? (zone.fv.visible_x - zone.fv.x) * zoneLayer.width : 0
                y: zone.fv ? (zone.fv.visible_y - zone.fv.y) * zoneLayer.height : 0
                width: zone.fv ? zone.fv.visible_w * zoneLayer.width : 0
                height: zone.fv ? zone.fv.visible_h * zoneLayer.height : 0
                visible: zone.down
                color: Qt.rgba(0.02, 0.03, 0.05, 0.72)
                border.width: 3
                border.color: Theme.danger
            }
            // The zone's name on its plate, above the dimmed picture: the word that says which
            // camera is down reads at full contrast.
            Rectangle {
                objectName: "canvasZoneNamePlate_" + zone.modelData
                visible: zoneLayer.bridge.showDecorations || zoneLayer.bridge.layoutEditing
                x: 6
                y: 6
                width: zoneName.implicitWidth + 12
                height: zoneName.implicitHeight + 4
                radius: 3
                color: Theme.plate
                SwLabel {
                    id: zoneName

                    objectName: "canvasZoneName_" + zone.modelData
                    anchors.centerIn: parent
                    text: zone.fv ? zone.fv.name : ""
                    textFormat: Text.PlainText
                    strong: zone.fv && zone.fv.selected
                }
            }
            Rectangle {
                id: zoneBadge

                objectName: "canvasZoneBadge_" + zone.modelData
                readonly property int sightRank: 1
                // A point of the mesh being calibrated may lie over it (HomeCanvasOverlays).
                readonly property string sightGroup: "zoneMarks"
                readonly property string state: zone.health ? zone.health.state : ""
                visible: zone.health !== null && !zoneLayer.bridge.layoutEditing
                readonly property real topAt: zone.fv ? (zone.fv.visible_y - zone.fv.y) * zoneLayer.height + 6 : 0
                readonly property rect clear: zoneLayer.keepClear
                readonly property bool underClear: clear.width > 0 && zone.x + x < clear.x + clear.width
                                                   && zone.x + x + width > clear.x && zone.y + topAt < clear.y + clear.height
                                                   && zone.y + topAt + height > clear.y
                x: zone.fv ? (zone.fv.visible_x + zone.fv.visible_w - zone.fv.x) * zoneLayer.width - width - 6 : 0
                y: underClear ? clear.y + clear.height + 6 - zone.y : topAt
                width: badgeText.implicitWidth + 16
                height: 24
                radius: 12
                color: zone.down ? Theme.dangerFill : Theme.plate
                border.width: 1
                border.color: state === "live" ? Theme.ok : zone.down ? Theme.danger
                                                                      : state === "connecting" || state === "late" ? Theme.warning : Theme.border
                SwLabel {
                    id: badgeText

                    objectName: "canvasZoneBadgeText_" + zone.modelData
                    anchors.centerIn: parent
                    text: zoneLayer.feedBadge(zone.health)
                    textFormat: Text.PlainText
                    font.family: Fonts.mono
                    font.pixelSize: Fonts.small + 1
                    font.weight: Font.Bold
                    color: parent.state === "live" ? Theme.ok : zone.down ? Theme.dangerFillText
                                                                         : parent.state === "connecting" || parent.state === "late" ? Theme.warning
                                                                                                         : Theme.textMuted
                }
            }
            // What the feed's health says of a live picture (its aspect is not the mesh's) or of a late
            // one (how old it is), low in the zone; kept in sight, as the badge is.
            SwLabel {
                id: zoneNote

                readonly property int sightRank: 1
                objectName: "canvasZoneNote_" + zone.modelData
                visible: zone.health !== null && (zone.health.state === "live" || zone.health.state === "late")
                         && zone.health.text.length > 0
                x: zone.fv ? (zone.fv.visible_x - zone.fv.x) * zoneLayer.width + 8 : 0
                y: zone.fv ? (zone.fv.visible_y + zone.fv.visible_h - zone.fv.y) * zoneLayer.height - height - 8 : 0
                width: zone.fv ? zone.fv.visible_w * zoneLayer.width - 16 : 0
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                color: Theme.warning
                text: zone.health ? zone.health.text : ""
                background: Rectangle {
                    color: Theme.plate
                    radius: 3
                }
            }
        }
    }
}
