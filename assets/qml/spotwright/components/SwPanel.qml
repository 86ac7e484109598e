import QtQuick
import QtQuick.Layouts
import spotwright 1.0

// A panel with a header: the title on the left, `tools` (buttons, a status pill) on the right, and
// the content below with even padding. Children go into the content area; put a layout there to
// arrange several. A `foldable` panel has a chevron before its title that folds it to its header;
// its layout reads `folded` (and `foldedHeight`) to give the room to the others.
Rectangle {
    id: panel

    property string title
    property int padding: 10
    // The header keeps its own margins, so a list panel can drop the content padding.
    property int headerPadding: 10
    property bool showHeader: title.length > 0 || toolRow.children.length > 0
    property bool foldable: false
    property bool folded: false
    readonly property int foldedHeight: 36
    default property alias content: body.data
    property alias tools: toolRow.data
    readonly property alias contentArea: body

    // The panel is as large as its first child wants to be.
    readonly property Item _first: body.children.length > 0 ? body.children[0] : null

    implicitWidth: Math.max(header.implicitWidth, (_first ? _first.implicitWidth : 0) + 2 * padding)
    implicitHeight: folded ? foldedHeight : header.height + (_first ? _first.implicitHeight : 0) + 2 * padding
    color: Theme.panel
    border.color: Theme.border
    border.width: 1
    radius: 6

    Item {
        id: header

        visible: panel.showHeader
        x: 1
        y: 1
        width: panel.width - 2
        height: visible ? 34 : 0
        implicitWidth: foldButton.width + titleLabel.implicitWidth + toolRow.implicitWidth + 3 * panel.headerPadding

        SwButton {
            id: foldButton

            objectName: (panel.objectName.length > 0 ? panel.objectName : panel.title) + "Fold"
            visible: panel.foldable
            flat: true
            compact: true
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? 30 : 0
            text: panel.folded ? "\u25b8" : "\u25be"
            Accessible.name: panel.folded ? qsTr("Unfold %1").arg(panel.title) : qsTr("Fold %1").arg(panel.title)
            onClicked: panel.folded = !panel.folded
        }

        SwLabel {
            id: titleLabel

            anchors.left: foldButton.visible ? foldButton.right : parent.left
            anchors.leftMargin: foldButton.visible ? 2 : panel.headerPadding
            anchors.right: toolRow.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: panel.title
            strong: true
            font.pixelSize: Fonts.body
        }

        RowLayout {
            id: toolRow

            anchors.right: parent.right
            anchors.rightMargin: panel.headerPadding
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    Item {
        id: body

        visible: !panel.folded
        x: panel.padding
        y: header.height + panel.padding
        width: panel.width - 2 * panel.padding
        height: panel.height - header.height - 2 * panel.padding
    }
}
