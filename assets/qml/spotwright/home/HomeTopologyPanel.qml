import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The home side column's topology plan: (0, 0) is the plan's top-left corner. Trackers are discs in
// their colour with their number (as the tracker list and the stage number them); fixtures are
// squares outlined in their tracker's colour (grey when unassigned) with their id, each linked to its
// tracker. Drag a node to move it (the plan stores the place on release); Alt-drag a
// fixture onto a tracker to assign it; click a node to select it and the empty plan to clear the
// selection. With the plan focused, the arrow keys nudge the selected node and Escape clears. Each
// name sits where it covers no other name and no node, shortened or left out where there is no room
// (the bridge places them); the node under the pointer or selected shows its whole name. The
// fixture list below does the same assignments from the keyboard: Up/Down move through the fixtures
// with the selection following, Left/Right step through the trackers, and the list is one Tab stop.
SwPanel {
    id: panel

    readonly property var bridge: homeTopologyBridge
    readonly property real trackerRadius: 11
    readonly property real fixtureHalf: 9
    // The node under the pointer while a drag runs: "fixture", "tracker" or "" for none, its key,
    // whether the drag assigns (Alt) instead of moving, and where the pointer is (plan fractions).
    property string dragKind: ""
    property string dragKey: ""
    property bool dragAssigns: false
    property bool dragMoved: false
    property real dragX: 0
    property real dragY: 0
    property string dropTracker: ""

    readonly property int rowHeight: 32
    // The fixture list's columns: the names as wide as the longest, as far as the tracker choice
    // beside them keeps the room its longest choice needs (its text between the box's padding and
    // its arrow); the choice takes the rest of the row. A name longer than its column goes on a
    // second line, so names that begin alike still read apart. Where that leaves the names less than
    // two lines of `namesLeast`, the choice shows the tracker's number alone (as the tracker list,
    // the plan and the stage number them; its list names them), and the names take the room.
    FontMetrics {
        id: listMetrics

        font.family: Fonts.ui
        font.pixelSize: Fonts.body
    }
    readonly property int choiceNeed: {
        let widest = listMetrics.advanceWidth(qsTr("No tracker"))
        for (const name of bridge.trackerNames)
            widest = Math.max(widest, listMetrics.advanceWidth(name))
        return Math.max(96, Math.ceil(widest) + 40)
    }
    readonly property int namesWidest: {
        let widest = 0
        for (const node of bridge.fixtureNodeList)
            widest = Math.max(widest, listMetrics.advanceWidth(node.name))
        return Math.ceil(widest) + 1
    }
    // The row's margins, its colour box, the number and the calibration mark, with the gaps between.
    readonly property int markWidth: 13
    readonly property int listFixed: 18 + 10 + 28 + markWidth + 4 * 8
    readonly property int namesLeast: 100
    readonly property int numberChoiceWidth: 52
    readonly property bool numberChoice: width - listFixed - choiceNeed < Math.min(namesWidest, namesLeast)
    readonly property int nameColumn: Math.max(56, Math.min(namesWidest, width - listFixed
                                                            - (numberChoice ? numberChoiceWidth : choiceNeed)))
    readonly property int planLeast: 88
    // The height at which the panel shows the plan at its smallest and three rows of the fixture list;
    // the plan's hint shows only with room to spare.
    readonly property int leastHeight: 34 + 10 + planLeast + fixturesHeader.implicitHeight + 3 * rowHeight + 2

    title: qsTr("Plan")
    padding: 0
    implicitWidth: 340
    implicitHeight: 560
    tools: SwStatusPill {
        objectName: "topologySelection"
        text: panel.bridge.selectedFixtureId.length > 0 ? qsTr("Fixture %1").arg(panel.bridge.selectedFixtureId)
            : panel.bridge.selectedTrackerName.length > 0 ? panel.bridge.selectedTrackerName : qsTr("No selection")
        tone: panel.bridge.selectedFixtureId.length > 0 || panel.bridge.selectedTrackerName.length > 0 ? "info" : "off"
    }

    // A node's name where the bridge placed it (`key`: "tracker:<name>" or "fixture:<id>"),
    // shortened to the width it was given; none where there was no room. The names lie in the plan
    // itself, beside their nodes, among each other.
    component NodeLabel: Text {
        required property string key
        readonly property var spot: panel.labelSpots[key]
        // No name lies over another (the screenshots' cover rule reads this).
        readonly property int sightRank: 1

        visible: spot !== undefined && spot.shown
        width: spot ? Math.ceil(spot.width) : 0
        height: panel.labelHeight
        x: spot ? spot.x : 0
        y: spot ? spot.y : 0
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: Fonts.ui
        font.pixelSize: Fonts.small
    }

    // The names' places, as the bridge gives them for the names' widths and the plan's size; placed
    // again once the nodes or the plan have changed, and at most every tenth of a second while a node
    // is dragged.
    readonly property int labelHeight: Math.ceil(nameMetrics.height)
    property var labelSpots: ({})
    FontMetrics {
        id: nameMetrics

        font.family: Fonts.ui
        font.pixelSize: Fonts.small
    }
    FontMetrics {
        id: trackerNameMetrics

        font.family: Fonts.ui
        font.pixelSize: Fonts.small
        font.weight: Font.DemiBold
    }
    function placeLabels() {
        const trackers = {}
        for (const t of bridge.trackerNodeList)
            trackers[t.name] = Math.ceil(trackerNameMetrics.advanceWidth(t.name)) + 2
        const fixtures = {}
        for (const f of bridge.fixtureNodeList)
            fixtures[f.fixtureId] = Math.ceil(nameMetrics.advanceWidth(f.name)) + 2
        // The nodes with their rings and marks, which a name keeps off too.
        labelSpots = bridge.placeNodeLabels({width: plan.width, height: plan.height, trackerRadius: trackerRadius + 4,
                                             fixtureHalf: fixtureHalf + 4, labelHeight: labelHeight}, trackers, fixtures)
    }
    function placeLabelsSoon() {
        if (!labelPlacing.running)
            labelPlacing.start()
    }
    Timer {
        id: labelPlacing

        interval: 100
        onTriggered: panel.placeLabels()
    }
    Component.onCompleted: placeLabels()
    // The node whose whole name shows over the plan: the one under the pointer, else the selected.
    property string hoverKind: ""
    property string hoverKey: ""

    function trackerNode(name) {
        const nodes = bridge.trackerNodeList
        for (let i = 0; i < nodes.length; ++i) {
            if (nodes[i].name === name)
                return nodes[i]
        }
        return null
    }
    function fixtureNode(fixtureId) {
        const nodes = bridge.fixtureNodeList
        for (let i = 0; i < nodes.length; ++i) {
            if (nodes[i].fixtureId === fixtureId)
                return nodes[i]
        }
        return null
    }
    // Who drives a fixture, for its mark (Theme.fixtureOwner).
    readonly property var remoteLocks: typeof homeCanvasTrackersBridge !== "undefined" && homeCanvasTrackersBridge
                                       ? homeCanvasTrackersBridge.remoteLocks : ({})
    readonly property bool consoleDrives: typeof serverRuntimeBridge !== "undefined" && serverRuntimeBridge !== null
                                          && serverRuntimeBridge.consoleDrivesIdle
    function ownerOf(node) {
        return Theme.fixtureOwner(node.tracker, remoteLocks, consoleDrives)
    }
    function ownerColor(owner, node) {
        return owner === "remote" ? Theme.remoteOwner : owner === "tracker" ? trackerColor(node.tracker)
                                                                           : Theme.consoleOwner
    }

    function trackerColor(name) {
        const node = name.length > 0 ? trackerNode(name) : null
        return node ? Qt.rgba(node.r / 255, node.g / 255, node.b / 255, 1) : Theme.textMuted
    }
    // Where a node is drawn: at the pointer while it is dragged, else where the plan keeps it.
    function nodeX(kind, node, key) {
        return (dragKind === kind && dragKey === key && dragMoved && !dragAssigns ? dragX : node.x) * plan.width
    }
    function nodeY(kind, node, key) {
        return (dragKind === kind && dragKey === key && dragMoved && !dragAssigns ? dragY : node.y) * plan.height
    }
    function trackerAt(px, py) {
        const nodes = bridge.trackerNodeList
        for (let i = nodes.length - 1; i >= 0; --i) {
            const dx = px - nodeX("tracker", nodes[i], nodes[i].name)
            const dy = py - nodeY("tracker", nodes[i], nodes[i].name)
            if (dx * dx + dy * dy <= (trackerRadius + 4) * (trackerRadius + 4))
                return nodes[i].name
        }
        return ""
    }
    function fixtureAt(px, py) {
        const nodes = bridge.fixtureNodeList
        for (let i = nodes.length - 1; i >= 0; --i) {
            if (Math.abs(px - nodeX("fixture", nodes[i], nodes[i].fixtureId)) <= fixtureHalf + 3
                    && Math.abs(py - nodeY("fixture", nodes[i], nodes[i].fixtureId)) <= fixtureHalf + 3)
                return nodes[i].fixtureId
        }
        return ""
    }
    function clamp(v) {
        return Math.max(0.02, Math.min(0.98, v))
    }
    function nudge(dx, dy) {
        const fx = bridge.selectedFixtureId
        const tn = bridge.selectedTrackerName
        const nodes = fx.length > 0 ? bridge.fixtureNodeList : bridge.trackerNodeList
        for (let i = 0; i < nodes.length; ++i) {
            if (fx.length > 0 && nodes[i].fixtureId === fx) {
                bridge.setFixtureNodePos(fx, clamp(nodes[i].x + dx), clamp(nodes[i].y + dy))
                bridge.commitPositions()
                return
            }
            if (fx.length === 0 && tn.length > 0 && nodes[i].name === tn) {
                bridge.setTrackerNodePos(tn, clamp(nodes[i].x + dx), clamp(nodes[i].y + dy))
                bridge.commitPositions()
                return
            }
        }
    }

    Connections {
        target: panel.bridge
        function onViewReset() {
            panel.dragKind = ""
            links.requestPaint()
            Qt.callLater(panel.placeLabels)
        }
        function on_FixtureNodeListChanged() {
            links.requestPaint()
            Qt.callLater(panel.placeLabels)
        }
        function on_TrackerNodeListChanged() {
            links.requestPaint()
            Qt.callLater(panel.placeLabels)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            id: plan

            objectName: "topologyPlan"
            Layout.fillWidth: true
            // Half the panel, up to the plan's own proportions, and never so much that the fixture
            // list below loses its three rows.
            Layout.preferredHeight: Math.max(panel.planLeast,
                                             Math.round(Math.min(width * 0.62, (panel.height - 34) * 0.5,
                                                                 panel.height - panel.leastHeight + panel.planLeast
                                                                 - (planHint.visible ? planHint.implicitHeight : 0))))
            Layout.minimumHeight: panel.planLeast
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 6
            Layout.bottomMargin: 4
            color: Theme.controlDark
            border.color: Theme.border
            radius: 4
            clip: true
            activeFocusOnTab: true
            onWidthChanged: Qt.callLater(panel.placeLabels)
            onHeightChanged: Qt.callLater(panel.placeLabels)

            Keys.onPressed: event => {
                const step = (event.modifiers & Qt.ShiftModifier) ? 0.05 : 0.01
                if (event.key === Qt.Key_Left)
                    panel.nudge(-step, 0)
                else if (event.key === Qt.Key_Right)
                    panel.nudge(step, 0)
                else if (event.key === Qt.Key_Up)
                    panel.nudge(0, -step)
                else if (event.key === Qt.Key_Down)
                    panel.nudge(0, step)
                else if (event.key === Qt.Key_Escape)
                    panel.bridge.clearSelection()
                else
                    return
                event.accepted = true
            }

            // The band where trackers start and the band where fixtures start.
            Rectangle {
                x: 0
                y: plan.height * 0.5
                width: plan.width
                height: 1
                color: Theme.border
                opacity: 0.6
            }

            Canvas {
                id: links

                anchors.fill: parent
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 1.5
                    const fixtures = panel.bridge.fixtureNodeList
                    for (let i = 0; i < fixtures.length; ++i) {
                        const f = fixtures[i]
                        const t = f.tracker.length > 0 ? panel.trackerNode(f.tracker) : null
                        if (!t)
                            continue
                        ctx.strokeStyle = panel.trackerColor(f.tracker)
                        ctx.globalAlpha = 0.7
                        ctx.beginPath()
                        ctx.moveTo(panel.nodeX("fixture", f, f.fixtureId), panel.nodeY("fixture", f, f.fixtureId))
                        ctx.lineTo(panel.nodeX("tracker", t, t.name), panel.nodeY("tracker", t, t.name))
                        ctx.stroke()
                    }
                    if (panel.dragAssigns && panel.dragMoved && panel.dragKind === "fixture") {
                        const nodes = panel.bridge.fixtureNodeList
                        for (let j = 0; j < nodes.length; ++j) {
                            if (nodes[j].fixtureId !== panel.dragKey)
                                continue
                            ctx.globalAlpha = 1
                            ctx.strokeStyle = panel.dropTracker.length > 0 ? panel.trackerColor(panel.dropTracker)
                                                                           : Theme.text
                            ctx.setLineDash([4, 4])
                            ctx.beginPath()
                            ctx.moveTo(nodes[j].x * width, nodes[j].y * height)
                            ctx.lineTo(panel.dragX * width, panel.dragY * height)
                            ctx.stroke()
                        }
                    }
                }
            }

            Repeater {
                model: panel.bridge.trackerNodeList

                delegate: Item {
                    required property var modelData
                    required property int index
                    readonly property bool selected: panel.bridge.selectedTrackerName === modelData.name
                    readonly property bool dropTarget: panel.dropTracker === modelData.name
                    // No node lies over another where the plan places them (the screenshots' cover
                    // rule reads this).
                    readonly property int sightRank: 1

                    objectName: "trackerNode_" + modelData.name
                    x: panel.nodeX("tracker", modelData, modelData.name) - width / 2
                    y: panel.nodeY("tracker", modelData, modelData.name) - panel.trackerRadius
                    width: 2 * panel.trackerRadius
                    height: 2 * panel.trackerRadius

                    Rectangle {
                        anchors.centerIn: parent
                        width: parent.width + (parent.selected || parent.dropTarget ? 8 : 0)
                        height: width
                        radius: width / 2
                        color: "transparent"
                        border.width: parent.selected || parent.dropTarget ? 2 : 0
                        border.color: parent.dropTarget ? Theme.text : Theme.focus
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: width / 2
                        color: Qt.rgba(modelData.r / 255, modelData.g / 255, modelData.b / 255, 1)
                        border.color: Theme.controlDark
                        border.width: 1
                        // Its number: every disc reads, named or not.
                        Text {
                            objectName: "trackerNodeNumber_" + modelData.name
                            anchors.centerIn: parent
                            text: String(index + 1)
                            color: Theme.plate
                            font.family: Fonts.mono
                            font.pixelSize: index >= 99 ? 7 : 10
                            font.weight: Font.Bold
                        }
                    }
                }
            }

            Repeater {
                model: panel.bridge.fixtureNodeList

                delegate: Item {
                    required property var modelData
                    readonly property bool selected: panel.bridge.selectedFixtureId === modelData.fixtureId
                    readonly property bool assigned: modelData.tracker.length > 0
                    readonly property int sightRank: 1

                    objectName: "fixtureNode_" + modelData.fixtureId
                    x: panel.nodeX("fixture", modelData, modelData.fixtureId) - panel.fixtureHalf
                    y: panel.nodeY("fixture", modelData, modelData.fixtureId) - panel.fixtureHalf
                    width: 2 * panel.fixtureHalf
                    height: 2 * panel.fixtureHalf

                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: parent.selected ? -4 : 0
                        visible: parent.selected
                        radius: 5
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.focus
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 3
                        color: parent.selected ? Theme.selection : Theme.panel
                        border.width: 2
                        border.color: panel.trackerColor(modelData.tracker)
                    }
                    // The owner mark in the corner: remote client, tracker or console.
                    Rectangle {
                        readonly property string owner: panel.ownerOf(modelData)
                        objectName: "fixtureOwner_" + modelData.fixtureId
                        visible: owner.length > 0
                        width: 9
                        height: 9
                        radius: owner === "console" ? 1 : 4.5
                        x: parent.width - 6
                        y: -3
                        color: panel.ownerColor(owner, modelData)
                        border.width: 1
                        border.color: Theme.controlDark
                    }
                    // Driven by a tracker but aimed by no calibration: it stands still.
                    Rectangle {
                        objectName: "fixtureUncalibrated_" + modelData.fixtureId
                        visible: panel.bridge.uncalibratedFixtureIds.indexOf(modelData.fixtureId) >= 0
                        width: 11
                        height: 11
                        radius: 5.5
                        x: -4
                        y: -4
                        color: Theme.warning
                        Text {
                            anchors.centerIn: parent
                            text: "!"
                            color: Theme.controlDark
                            font.family: Fonts.ui
                            font.pixelSize: 9
                            font.bold: true
                        }
                    }
                    // The fixture's number in its square: every node reads, named or not.
                    Text {
                        anchors.centerIn: parent
                        text: modelData.fixtureId
                        color: parent.selected ? Theme.highlightedText : parent.assigned ? Theme.text : Theme.textMuted
                        font.family: Fonts.mono
                        font.pixelSize: modelData.fixtureId.length > 2 ? 7 : 9
                        font.weight: Font.Bold
                    }
                }
            }

            Repeater {
                model: panel.bridge.trackerNodeList

                delegate: NodeLabel {
                    required property var modelData

                    key: "tracker:" + modelData.name
                    text: modelData.name
                    color: Theme.text
                    font.weight: Font.DemiBold
                }
            }
            Repeater {
                model: panel.bridge.fixtureNodeList

                delegate: NodeLabel {
                    required property var modelData

                    key: "fixture:" + modelData.fixtureId
                    text: modelData.name
                    color: modelData.tracker.length > 0 ? Theme.text : Theme.textMuted
                }
            }

            MouseArea {
                id: pointer

                objectName: "topologyPointer"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton
                preventStealing: true
                hoverEnabled: true
                property real pressX: 0
                property real pressY: 0

                // The node under a resting pointer shows its whole name.
                function hover(px, py) {
                    const fx = panel.fixtureAt(px, py)
                    const tn = fx.length > 0 ? "" : panel.trackerAt(px, py)
                    panel.hoverKind = fx.length > 0 ? "fixture" : tn.length > 0 ? "tracker" : ""
                    panel.hoverKey = fx.length > 0 ? fx : tn
                }
                onExited: {
                    panel.hoverKind = ""
                    panel.hoverKey = ""
                }

                onPressed: mouse => {
                    plan.forceActiveFocus()
                    pressX = mouse.x
                    pressY = mouse.y
                    panel.dragMoved = false
                    panel.dropTracker = ""
                    const fx = panel.fixtureAt(mouse.x, mouse.y)
                    const tn = fx.length > 0 ? "" : panel.trackerAt(mouse.x, mouse.y)
                    panel.dragKind = fx.length > 0 ? "fixture" : tn.length > 0 ? "tracker" : ""
                    panel.dragKey = fx.length > 0 ? fx : tn
                    panel.dragAssigns = fx.length > 0 && (mouse.modifiers & Qt.AltModifier)
                }
                onPositionChanged: mouse => {
                    if (!pressed)
                        hover(mouse.x, mouse.y)
                    if (panel.dragKind === "")
                        return
                    if (!panel.dragMoved && Math.abs(mouse.x - pressX) + Math.abs(mouse.y - pressY) < 4)
                        return
                    panel.dragMoved = true
                    panel.dragX = panel.clamp(mouse.x / plan.width)
                    panel.dragY = panel.clamp(mouse.y / plan.height)
                    if (panel.dragAssigns) {
                        panel.dropTracker = panel.trackerAt(mouse.x, mouse.y)
                    } else if (panel.dragKind === "fixture") {
                        panel.bridge.setFixtureNodePos(panel.dragKey, panel.dragX, panel.dragY)
                    } else {
                        panel.bridge.setTrackerNodePos(panel.dragKey, panel.dragX, panel.dragY)
                    }
                    links.requestPaint()
                    panel.placeLabelsSoon()
                }
                onReleased: mouse => {
                    const kind = panel.dragKind
                    const key = panel.dragKey
                    const moved = panel.dragMoved
                    const assigns = panel.dragAssigns
                    const target = assigns ? panel.trackerAt(mouse.x, mouse.y) : ""
                    panel.dragKind = ""
                    panel.dragMoved = false
                    panel.dragAssigns = false
                    panel.dropTracker = ""
                    if (!moved) {
                        if (kind === "fixture")
                            panel.bridge.selectFixtureId(key)
                        else if (kind === "tracker")
                            panel.bridge.selectTrackerName(key)
                        else
                            panel.bridge.clearSelection()
                    } else if (assigns) {
                        if (target.length > 0)
                            panel.bridge.assignFixture(key, target)
                    } else {
                        panel.bridge.commitPositions()
                    }
                    links.requestPaint()
                }
                onCanceled: {
                    panel.dragKind = ""
                    panel.dragMoved = false
                    panel.dropTracker = ""
                    panel.bridge.commitPositions()
                }
            }

            // The whole name of the node under the pointer, or of the selected one, where its own
            // label is shortened or left out.
            Rectangle {
                id: nameTip

                objectName: "topologyNameTip"
                readonly property string kind: panel.hoverKind.length > 0 ? panel.hoverKind
                    : panel.bridge.selectedFixtureId.length > 0 ? "fixture"
                    : panel.bridge.selectedTrackerName.length > 0 ? "tracker" : ""
                readonly property string key: panel.hoverKind.length > 0 ? panel.hoverKey
                    : kind === "fixture" ? panel.bridge.selectedFixtureId : panel.bridge.selectedTrackerName
                readonly property var node: kind === "tracker" ? panel.trackerNode(key)
                    : kind === "fixture" ? panel.fixtureNode(key) : null
                readonly property var spot: node ? panel.labelSpots[kind + ":" + key] : undefined
                readonly property real reach: kind === "tracker" ? panel.trackerRadius : panel.fixtureHalf
                readonly property real nodeX: node ? panel.nodeX(kind, node, key) : 0
                readonly property real nodeY: node ? panel.nodeY(kind, node, key) : 0
                readonly property bool shortened: !spot || !spot.shown || spot.width + 0.5 < Math.ceil(tipText.implicitWidth) + 2
                // Over the names it may cover: it says the same, in full.
                readonly property int sightRank: 2

                visible: node !== null && shortened && (panel.dragKind === "" || panel.dragAssigns)
                z: 10
                width: Math.min(plan.width - 4, tipText.implicitWidth + 10)
                height: tipText.implicitHeight + 4
                x: Math.max(2, Math.min(plan.width - width - 2, nodeX - width / 2))
                y: nodeY - reach - height - 3 >= 0 ? nodeY - reach - height - 3 : Math.min(plan.height - height, nodeY + reach + 3)
                radius: 3
                color: Theme.plate
                border.color: Theme.border

                Text {
                    id: tipText

                    anchors.centerIn: parent
                    width: parent.width - 10
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: nameTip.node ? nameTip.node.name : ""
                    color: Theme.text
                    font.family: Fonts.ui
                    font.pixelSize: Fonts.small
                    font.weight: nameTip.kind === "tracker" ? Font.DemiBold : Font.Normal
                }
            }

            SwLabel {
                anchors.centerIn: parent
                visible: panel.bridge.fixtureNodeList.length === 0 && panel.bridge.trackerNodeList.length === 0
                muted: true
                text: qsTr("No fixtures patched and no trackers")
            }
            SwViewFocusRing {
                view: plan
            }
        }

        // How the plan is worked, while the panel has room for it besides the plan and three rows
        // (it is also under Help > Keyboard Shortcuts).
        SwLabel {
            id: planHint

            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            visible: panel.height >= panel.leastHeight + implicitHeight + 24
            muted: true
            font.pixelSize: Fonts.small
            wrapMode: Text.WordWrap
            text: qsTr("Drag to move · Alt-drag a fixture onto a tracker to assign · Arrows nudge")
        }

        SwSectionHeader {
            id: fixturesHeader

            Layout.leftMargin: 10
            Layout.rightMargin: 10
            text: qsTr("Fixtures")
        }

        ListView {
            id: fixtureList

            objectName: "topologyFixtureList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 3 * panel.rowHeight
            clip: true
            model: panel.bridge.fixtureModel
            // The rows come whole with every patch and assignment load (a model reset). Rows made
            // ahead of view are made asynchronously, and a reset that lands while one is still being
            // made cancels it by its old index against the new count; with no rows made ahead, every
            // row is made at once and a reset never meets one half made.
            cacheBuffer: 0
            activeFocusOnTab: true
            keyNavigationEnabled: true
            currentIndex: -1
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: SwScrollBar {}

            // The selection follows the current row as the arrows move it, and the current row follows
            // a fixture selected on the plan, scrolled into sight.
            onCurrentIndexChanged: {
                if (activeFocus && currentItem && currentItem.fixtureId !== panel.bridge.selectedFixtureId)
                    panel.bridge.selectFixtureId(currentItem.fixtureId)
            }
            Connections {
                target: panel.bridge
                function on_SelectedFixtureIdChanged() {
                    const row = panel.bridge.fixtureRow(panel.bridge.selectedFixtureId)
                    if (row < 0)
                        return
                    if (row !== fixtureList.currentIndex)
                        fixtureList.currentIndex = row
                    fixtureList.positionViewAtIndex(row, ListView.Contain)
                }
            }

            Keys.onPressed: event => {
                const item = fixtureList.currentItem
                if (!item)
                    return
                if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
                    item.step(event.key === Qt.Key_Left ? -1 : 1)
                } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
                    panel.bridge.selectFixtureId(item.fixtureId)
                } else {
                    return
                }
                event.accepted = true
            }

            delegate: Rectangle {
                id: fixtureRow

                required property int index
                required property var model
                readonly property string fixtureId: model.fixtureId
                readonly property string tracker: model.tracker
                // "No tracker", the plan's trackers, and a tracker the assignment names that the
                // list no longer has.
                readonly property var choices: {
                    const names = panel.bridge.trackerNames
                    const out = [qsTr("No tracker")].concat(names)
                    if (tracker.length > 0 && names.indexOf(tracker) < 0)
                        out.push(tracker)
                    return out
                }
                readonly property int choice: tracker.length > 0 ? choices.indexOf(tracker, 1) : 0
                readonly property bool uncalibrated: panel.bridge.uncalibratedFixtureIds.indexOf(fixtureId) >= 0

                function assignChoice(i) {
                    panel.bridge.assignFixture(fixtureId, i <= 0 ? "" : choices[i])
                }
                function step(d) {
                    const next = Math.max(0, Math.min(choices.length - 1, choice + d))
                    if (next !== choice)
                        assignChoice(next)
                }

                objectName: "topologyFixtureRow" + index
                width: ListView.view.width
                height: panel.rowHeight
                color: panel.bridge.selectedFixtureId === fixtureId ? Theme.selection
                     : rowMouse.containsMouse ? Theme.control : "transparent"
                border.width: ListView.isCurrentItem && fixtureList.activeFocus ? 1 : 0
                border.color: Theme.focus

                // The row the keys are on carries the ring, where the list hands the keys to it.
                SwFocusRing {
                    anchors.margins: 0
                    shown: fixtureRow.ListView.isCurrentItem && fixtureList.activeFocus
                }

                MouseArea {
                    id: rowMouse

                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: {
                        fixtureList.currentIndex = fixtureRow.index
                        fixtureList.forceActiveFocus()
                        panel.bridge.selectFixtureId(fixtureRow.fixtureId)
                    }
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 8
                    spacing: 8

                    Rectangle {
                        Layout.preferredWidth: 10
                        Layout.preferredHeight: 10
                        radius: 2
                        color: "transparent"
                        border.width: 2
                        border.color: panel.trackerColor(fixtureRow.tracker)
                    }
                    Text {
                        text: fixtureRow.fixtureId
                        textFormat: Text.PlainText
                        color: Theme.textMuted
                        font.family: Fonts.mono
                        font.pixelSize: Fonts.body
                        Layout.preferredWidth: 28
                        elide: Text.ElideRight
                    }
                    // The names a column of one width, the choices another, down the whole list; a name
                    // wider than its column takes a second line of the row.
                    Text {
                        readonly property int column: panel.nameColumn + (fixtureRow.uncalibrated ? 0 : panel.markWidth + 8)

                        objectName: "topologyFixtureName" + fixtureRow.index
                        Layout.preferredWidth: column
                        Layout.minimumWidth: column
                        Layout.maximumWidth: column
                        Layout.maximumHeight: fixtureRow.height
                        text: fixtureRow.model.name
                        textFormat: Text.PlainText
                        color: Theme.text
                        font.family: Fonts.ui
                        font.pixelSize: Fonts.body
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        lineHeight: 0.94
                        elide: Text.ElideRight
                    }
                    // Not calibrated: the same mark as on its node. Where there is none the name takes
                    // its place, so the choices line up.
                    Rectangle {
                        objectName: "topologyUncalibrated" + fixtureRow.index
                        visible: fixtureRow.uncalibrated
                        Layout.preferredWidth: panel.markWidth
                        Layout.preferredHeight: panel.markWidth
                        radius: 6.5
                        color: Theme.warning
                        Accessible.name: qsTr("not calibrated")
                        Text {
                            anchors.centerIn: parent
                            text: "!"
                            color: Theme.controlDark
                            font.family: Fonts.ui
                            font.pixelSize: 10
                            font.bold: true
                        }
                    }
                    // The rest of the row, whatever the choice reads; the list's Left and Right
                    // step it from the keyboard, so it is no Tab stop of its own. Narrow, it reads the
                    // tracker's number ("?" for one the list no longer has), and its list opens as
                    // wide as the names need.
                    SwComboBox {
                        objectName: "topologyTrackerChoice" + fixtureRow.index
                        Layout.fillWidth: true
                        focusPolicy: Qt.NoFocus
                        model: fixtureRow.choices
                        currentIndex: fixtureRow.choice
                        displayText: !panel.numberChoice ? currentText : fixtureRow.choice <= 0 ? "\u2013"
                                   : fixtureRow.choice <= panel.bridge.trackerNames.length ? String(fixtureRow.choice) : "?"
                        popup.width: Math.max(width, panel.choiceNeed)
                        popup.x: width - popup.width
                        Accessible.name: currentText
                        onActivated: i => {
                            fixtureRow.assignChoice(i)
                            // The choice follows the plan again, whatever else assigns the fixture.
                            currentIndex = Qt.binding(() => fixtureRow.choice)
                        }
                    }
                }
            }

            SwLabel {
                anchors.centerIn: parent
                visible: fixtureList.count === 0
                muted: true
                text: qsTr("No fixtures patched")
            }
            SwViewFocusRing {
                parent: fixtureList
                view: fixtureList
            }
        }
    }
}
