import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The output strip: one cell per enabled output row, always in sight. A row that sends shows its
// protocol, universes, pass rate, the age of its last pass and, in merge mode, how much of it the
// console feeds; a row that is down shows why, in red. Where the strip has no room for that, each
// cell shows only its name and its rate or "DOWN"; where even that does not fit, the cells that do
// are shown and a count stands for the rest, red when one of those is down. Nothing is cut off.
Item {
    id: strip

    objectName: "outputStrip"

    property var runtime: null
    readonly property var rows: runtime ? runtime.dmxOutputs : []
    readonly property int count: rows.length
    // The repeaters go by the count, so a refresh of the same rows keeps their cells and only the
    // figures that changed are set again. A cell whose row just went reads this one until the count
    // takes it away.
    readonly property var noRow: ({
            "name": "", "protocol": "", "localUniverse": 0, "protocolUniverse": 0, "amount": 0,
            "state": "", "problem": "", "rateHz": 0, "lastPassAgeMs": -1, "merging": false,
            "consoleUniverses": 0
        })
    readonly property int spacing: 6

    function protocolName(p) {
        return p === "artnet" ? qsTr("Art-Net") : p === "sacn" ? qsTr("sACN") : p
    }
    function universes(row) {
        if (row.amount <= 1)
            return qsTr("U%1\u2192%2").arg(row.localUniverse).arg(row.protocolUniverse)
        return qsTr("U%1\u2013%2\u2192%3\u2013%4").arg(row.localUniverse).arg(row.localUniverse + row.amount - 1)
                                                   .arg(row.protocolUniverse).arg(row.protocolUniverse + row.amount - 1)
    }
    function age(ms) {
        if (ms < 0)
            return qsTr("no pass yet")
        return ms < 1000 ? qsTr("%1 ms ago").arg(Math.round(ms)) : qsTr("%1 s ago").arg((ms / 1000).toFixed(1))
    }
    function rate(row) {
        return row.rateHz > 0 ? qsTr("%1 Hz").arg(Math.round(row.rateHz)) : qsTr("\u2014 Hz")
    }

    // How the cells fit: whole, compact, or as many compact ones as fit beside the count of the rest.
    readonly property bool compact: wholeCells.implicitWidth > width
    readonly property int fitting: {
        if (!compact || compactCells.implicitWidth <= width)
            return count
        let used = moreMeasure.implicitWidth + spacing
        let n = 0
        for (let i = 0; i < compactCells.children.length; ++i) {
            const cell = compactCells.children[i]
            if (cell.cellIndex === undefined)
                continue
            used += cell.width + (n > 0 ? spacing : 0)
            if (used > width)
                break
            ++n
        }
        return n
    }
    readonly property bool hiddenDown: {
        for (let i = fitting; i < count; ++i)
            if (rows[i].state === "down")
                return true
        return false
    }

    implicitHeight: 28
    clip: true

    component Cell: Rectangle {
        id: cell

        required property int index
        readonly property var row: index < strip.rows.length ? strip.rows[index] : strip.noRow
        property bool compact: false
        // A cell of a measuring row is never shown and goes by no name.
        property bool measuring: false
        readonly property int cellIndex: index
        readonly property bool down: row.state === "down"
        readonly property bool sending: row.state === "sending"

        objectName: measuring ? "" : "outputRow" + index
        height: 28
        width: cellRow.implicitWidth + 16
        radius: height / 2
        color: down ? Theme.dangerGround : Theme.controlDark
        border.width: 1
        border.color: down ? Theme.danger : Theme.border

        RowLayout {
            id: cellRow

            anchors.centerIn: parent
            spacing: 6

            Rectangle {
                Layout.preferredWidth: 8
                Layout.preferredHeight: 8
                radius: 4
                color: cell.down ? Theme.danger : cell.sending ? Theme.ok : Theme.textMuted
            }
            SwLabel {
                objectName: cell.measuring ? "" : "outputRowName" + cell.index
                text: cell.row.name
                textFormat: Text.PlainText
                strong: true
                font.pixelSize: Fonts.small + 1
            }
            SwLabel {
                visible: !cell.compact
                text: strip.protocolName(cell.row.protocol) + " " + strip.universes(cell.row)
                textFormat: Text.PlainText
                muted: true
                font.family: Fonts.mono
                font.pixelSize: Fonts.small
            }
            SwLabel {
                objectName: cell.measuring ? "" : "outputRowProblem" + cell.index
                visible: cell.down
                text: cell.compact ? qsTr("DOWN") : qsTr("DOWN \u2014 %1").arg(cell.row.problem)
                textFormat: Text.PlainText
                color: Theme.danger
                font.weight: Font.DemiBold
                font.pixelSize: Fonts.small + 1
            }
            SwLabel {
                objectName: cell.measuring ? "" : "outputRowRate" + cell.index
                visible: !cell.down
                text: cell.compact ? strip.rate(cell.row)
                                   : strip.rate(cell.row) + " \u00b7 " + strip.age(cell.row.lastPassAgeMs)
                textFormat: Text.PlainText
                font.family: Fonts.mono
                font.pixelSize: Fonts.small
            }
            SwLabel {
                objectName: cell.measuring ? "" : "outputRowConsole" + cell.index
                visible: !cell.compact && cell.row.merging
                text: cell.row.consoleUniverses > 0
                      ? qsTr("console %1/%2").arg(cell.row.consoleUniverses).arg(cell.row.amount)
                      : qsTr("no console")
                textFormat: Text.PlainText
                color: cell.row.consoleUniverses > 0 ? Theme.consoleOwner : Theme.warning
                font.pixelSize: Fonts.small
            }
        }
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: strip.spacing

        Repeater {
            model: strip.count
            delegate: Cell {
                compact: strip.compact
                visible: index < strip.fitting
            }
        }
        SwStatusPill {
            objectName: "outputRowsMore"
            visible: strip.fitting < strip.count
            text: qsTr("+%1 more").arg(strip.count - strip.fitting)
            tone: strip.hiddenDown ? "danger" : "info"
            filled: strip.hiddenDown
            Accessible.description: qsTr("More output rows than the status bar has room for")
        }
    }

    // The widths the cells take whole and compact: laid out (a hidden row lays out nothing) but never
    // drawn.
    Row {
        id: wholeCells

        opacity: 0
        enabled: false
        spacing: strip.spacing
        Repeater {
            model: strip.count
            delegate: Cell {
                measuring: true
            }
        }
    }
    Row {
        id: compactCells

        opacity: 0
        enabled: false
        spacing: strip.spacing
        Repeater {
            model: strip.count
            delegate: Cell {
                measuring: true
                compact: true
            }
        }
    }
    SwStatusPill {
        id: moreMeasure

        opacity: 0
        text: qsTr("+%1 more").arg(Math.max(1, strip.count))
    }

    SwLabel {
        objectName: "outputStripEmpty"
        anchors.verticalCenter: parent.verticalCenter
        visible: strip.count === 0
        muted: true
        text: qsTr("No DMX output row \u2014 Setup \u203a Network")
    }
}
