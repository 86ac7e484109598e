import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The output strip: one cell per enabled output row, always in sight. A row that sends shows its
// protocol, universes, pass rate, the age of its last pass and, in merge mode, how much of it the
// console feeds; a row that is down shows why, in red. The strip scrolls sideways when the rows do
// not fit.
ListView {
    id: strip

    objectName: "outputStrip"

    property var runtime: null
    readonly property var rows: runtime ? runtime.dmxOutputs : []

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

    orientation: ListView.Horizontal
    spacing: 6
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    implicitHeight: 28
    model: rows
    ScrollBar.horizontal: SwScrollBar {
        policy: strip.contentWidth > strip.width ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
    }

    delegate: Rectangle {
        id: cell

        required property var modelData
        required property int index
        readonly property bool down: modelData.state === "down"
        readonly property bool sending: modelData.state === "sending"

        objectName: "outputRow" + index
        height: strip.height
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
                objectName: "outputRowName" + cell.index
                text: cell.modelData.name
                textFormat: Text.PlainText
                strong: true
                font.pixelSize: Fonts.small + 1
            }
            SwLabel {
                text: strip.protocolName(cell.modelData.protocol) + " " + strip.universes(cell.modelData)
                textFormat: Text.PlainText
                muted: true
                font.family: Fonts.mono
                font.pixelSize: Fonts.small
            }
            SwLabel {
                objectName: "outputRowProblem" + cell.index
                visible: cell.down
                text: qsTr("DOWN \u2014 %1").arg(cell.modelData.problem)
                textFormat: Text.PlainText
                color: Theme.danger
                font.weight: Font.DemiBold
                font.pixelSize: Fonts.small + 1
            }
            SwLabel {
                objectName: "outputRowRate" + cell.index
                visible: !cell.down
                text: (cell.modelData.rateHz > 0 ? qsTr("%1 Hz").arg(Math.round(cell.modelData.rateHz)) : qsTr("\u2014 Hz"))
                      + " \u00b7 " + strip.age(cell.modelData.lastPassAgeMs)
                textFormat: Text.PlainText
                font.family: Fonts.mono
                font.pixelSize: Fonts.small
            }
            SwLabel {
                objectName: "outputRowConsole" + cell.index
                visible: cell.modelData.merging
                text: cell.modelData.consoleUniverses > 0
                      ? qsTr("console %1/%2").arg(cell.modelData.consoleUniverses).arg(cell.modelData.amount)
                      : qsTr("no console")
                textFormat: Text.PlainText
                color: cell.modelData.consoleUniverses > 0 ? Theme.consoleOwner : Theme.warning
                font.pixelSize: Fonts.small
            }
        }
    }

    SwLabel {
        objectName: "outputStripEmpty"
        anchors.verticalCenter: parent.verticalCenter
        visible: strip.count === 0
        muted: true
        text: qsTr("No DMX output row \u2014 Setup \u203a Network")
    }
}
