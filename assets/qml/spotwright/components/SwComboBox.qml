import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0

// A drop-down list of choices; `mono` for lists of numbers or addresses. Where choices are long
// texts that differ at their end, `wrap` shows each whole, on more lines where the box or its list is
// narrower, and `fitList` makes the list as wide as its widest choice needs, within the window.
ComboBox {
    id: control

    property bool mono: false
    property bool wrap: false
    property bool fitList: false
    // The width that shows the current choice whole, with the arrow.
    readonly property real neededWidth: Math.ceil(leftPadding + rightPadding + implicitContentWidth)
    // The text of choice `index` as the list shows it.
    function choiceText(index) {
        if (!Array.isArray(control.model))
            return ""
        const entry = control.model[index]
        return control.textRole ? String(entry[control.textRole]) : String(entry)
    }
    readonly property real widestChoice: {
        if (!control.fitList || !Array.isArray(control.model))
            return 0
        let widest = 0
        for (let i = 0; i < control.model.length; ++i)
            widest = Math.max(widest, choiceMetrics.advanceWidth(control.choiceText(i)))
        return Math.ceil(widest)
    }

    FontMetrics {
        id: choiceMetrics
        font: control.font
    }

    // A wrapped choice keeps the gap a single line has above and below it.
    topPadding: control.wrap ? 6 : undefined
    bottomPadding: control.wrap ? 6 : undefined
    implicitHeight: control.wrap ? Math.max(30, Math.ceil(contentItem.implicitHeight) + topPadding + bottomPadding) : 30
    focusPolicy: Qt.StrongFocus
    font.family: mono ? Fonts.mono : Fonts.ui
    font.pixelSize: Fonts.body
    leftPadding: 8
    opacity: enabled ? 1 : 0.45

    delegate: ItemDelegate {
        id: row

        objectName: control.objectName !== "" ? control.objectName + "_entry" + index : ""
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: control.wrap ? Math.max(28, Math.ceil(contentItem.implicitHeight) + topPadding + bottomPadding) : 28
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.textRole ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                                   : modelData
            color: row.highlighted ? Theme.highlightedText : Theme.text
            font: control.font
            elide: control.wrap ? Text.ElideNone : Text.ElideRight
            wrapMode: control.wrap ? Text.Wrap : Text.NoWrap
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: row.highlighted ? Theme.accentFill : "transparent"
        }
    }

    indicator: Text {
        x: control.width - width - 8
        y: (control.height - height) / 2
        text: "\u25be"
        color: Theme.textMuted
        font.pixelSize: Fonts.body
    }

    contentItem: Text {
        leftPadding: 0
        rightPadding: 20
        text: control.displayText
        font: control.font
        color: Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: control.wrap ? Text.ElideNone : Text.ElideRight
        wrapMode: control.wrap ? Text.Wrap : Text.NoWrap
    }

    background: Rectangle {
        implicitWidth: 140
        radius: 4
        color: control.down ? Theme.controlLight : Theme.control
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.focus : Theme.border
    }

    popup: Popup {
        y: control.height + 2
        // A choice's padding in the list, the list's border and room for its scroll indicator.
        width: control.fitList ? Math.max(control.width, control.widestChoice + 2 * 12 + 2 + 6) : control.width
        margins: control.fitList ? 8 : -1
        implicitHeight: Math.min(contentItem.implicitHeight + 2, 320)
        padding: 1

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Rectangle {
            color: Theme.panel
            border.color: Theme.border
            radius: 4
        }
    }
}
