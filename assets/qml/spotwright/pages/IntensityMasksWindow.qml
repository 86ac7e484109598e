import QtQuick
import QtQuick.Controls.Basic
import spotwright 1.0
import spotwright.components 1.0

// The intensity masks window: the masks editor page on intensityMasksBridge. Its host shows it while
// the home canvas is in mask edit mode; OK and Cancel (Enter and Escape) go to the bridge.
SwHostWindow {
    id: root

    dialogBridges: [intensityMasksBridge]

    width: 680
    height: 440
    minimumWidth: 560
    minimumHeight: 360
    visible: false
    title: qsTr("Intensity Masks")
    color: Theme.window
    font.family: Fonts.ui
    font.pixelSize: Theme.fontSizeBody

    IntensityMasksPage {
        objectName: "intensityMasksPage"
        anchors.fill: parent
        focus: true
    }
}
