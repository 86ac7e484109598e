import QtQuick
import QtQuick.Controls
import spotwright 1.0

// The intensity masks window: the masks editor page on intensityMasksBridge. Its host shows it while
// the home canvas is in mask edit mode; OK and Cancel (Enter and Escape) go to the bridge.
ApplicationWindow {
    id: root

    readonly property string familyUI: typeof uiTypography !== "undefined" ? uiTypography.familyUI : ""

    width: 680
    height: 440
    minimumWidth: 560
    minimumHeight: 360
    visible: false
    title: qsTr("Intensity Masks")
    color: Theme.window
    font.family: root.familyUI
    font.pixelSize: Theme.fontSizeBody
    palette.window: Theme.panel
    palette.windowText: Theme.text
    palette.base: Theme.window
    palette.text: Theme.text
    palette.button: Theme.control
    palette.buttonText: Theme.text
    palette.highlight: Theme.accent
    palette.highlightedText: Theme.highlightedText
    palette.light: Theme.controlLight
    palette.midlight: Theme.controlLight
    palette.mid: Theme.controlMid
    palette.dark: Theme.controlDark
    palette.shadow: Theme.controlDark
    palette.placeholderText: Theme.textMuted

    IntensityMasksPage {
        objectName: "intensityMasksPage"
        anchors.fill: parent
        focus: true
    }
}
