import QtQuick

// The text of a button or menu entry with its `mnemonic` letter underlined (the first occurrence in
// either case): the key that picks the control, with Alt on the menu bar and alone in an open menu.
// Without a mnemonic, plain text.
Text {
    id: label

    property string plain
    property string mnemonic

    function escaped(s) {
        return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
    readonly property int at: mnemonic.length === 1 ? plain.toLowerCase().indexOf(mnemonic.toLowerCase()) : -1

    textFormat: at >= 0 ? Text.StyledText : Text.PlainText
    text: at < 0 ? plain : escaped(plain.slice(0, at)) + "<u>" + escaped(plain.charAt(at)) + "</u>"
                           + escaped(plain.slice(at + 1))
}
