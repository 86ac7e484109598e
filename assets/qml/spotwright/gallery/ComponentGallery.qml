import QtQuick
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// Every shared control in its states, side by side: the reference a new page is built against, and
// the picture that shows a change to a control everywhere at once.
SwWindow {
    id: root

    width: 1180
    height: 640
    visible: true
    title: qsTr("Components")

    GridLayout {
        anchors.fill: parent
        anchors.margins: 16
        columns: 3
        columnSpacing: 12
        rowSpacing: 12

        SwPanel {
            objectName: "galleryButtons"
            title: qsTr("Buttons and switches")
            Layout.fillWidth: true
            Layout.fillHeight: true
            tools: SwStatusPill {
                text: qsTr("Live")
                tone: "ok"
            }

            ColumnLayout {
                width: parent.width
                spacing: 8

                SwSectionHeader {
                    text: qsTr("Push buttons")
                }
                RowLayout {
                    spacing: 8
                    SwButton {
                        objectName: "galleryButton"
                        text: qsTr("Apply")
                        tone: "primary"
                    }
                    SwButton {
                        text: qsTr("Revert")
                    }
                    SwButton {
                        text: qsTr("Take over")
                        tone: "danger"
                    }
                    SwButton {
                        text: qsTr("Off")
                        enabled: false
                    }
                }
                RowLayout {
                    spacing: 8
                    SwButton {
                        text: qsTr("Locked")
                        checkable: true
                        checked: true
                        compact: true
                    }
                    SwButton {
                        text: qsTr("Flat")
                        flat: true
                        compact: true
                    }
                }
                SwSectionHeader {
                    text: qsTr("Switches")
                }
                SwToggle {
                    objectName: "galleryToggle"
                    text: qsTr("DMX output")
                    checked: true
                }
                SwToggle {
                    text: qsTr("Release")
                    onColor: Theme.warning
                }
                SwCheckBox {
                    text: qsTr("Follow tracker colour")
                    checked: true
                }
                SwCheckBox {
                    text: qsTr("Invert tilt")
                }
            }
        }

        SwPanel {
            title: qsTr("Values")
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                width: parent.width
                spacing: 8

                SwSectionHeader {
                    text: qsTr("Numbers")
                }
                RowLayout {
                    spacing: 8
                    SwLabel {
                        text: qsTr("Universe")
                        Layout.preferredWidth: 80
                    }
                    SwSpinBox {
                        objectName: "gallerySpinBox"
                        from: 0
                        to: 32767
                        value: 1
                    }
                }
                RowLayout {
                    spacing: 8
                    SwLabel {
                        text: qsTr("Intensity")
                        Layout.preferredWidth: 80
                    }
                    SwSlider {
                        objectName: "gallerySlider"
                        Layout.fillWidth: true
                        from: 0
                        to: 255
                        value: 192
                    }
                    SwValue {
                        text: "192"
                        Layout.preferredWidth: 32
                    }
                }
                SwSectionHeader {
                    text: qsTr("Text")
                }
                SwTextField {
                    objectName: "galleryTextField"
                    Layout.fillWidth: true
                    placeholderText: qsTr("Fixture name")
                }
                SwTextField {
                    Layout.fillWidth: true
                    mono: true
                    text: "10.0.0.256"
                    invalid: true
                }
                SwComboBox {
                    objectName: "galleryComboBox"
                    Layout.fillWidth: true
                    model: [qsTr("Art-Net"), qsTr("sACN (E1.31)")]
                }
                SwComboBox {
                    Layout.fillWidth: true
                    mono: true
                    textRole: "label"
                    model: [{label: "eth0  10.0.0.12"}, {label: "lo  127.0.0.1"}]
                }
            }
        }

        SwPanel {
            title: qsTr("Lists and states")
            Layout.fillWidth: true
            Layout.fillHeight: true
            padding: 0

            ColumnLayout {
                width: parent.width
                spacing: 0

                SwListDelegate {
                    objectName: "galleryListDelegate"
                    Layout.fillWidth: true
                    text: qsTr("Lead vocal")
                    secondaryText: qsTr("Tracker · Spot 1, Spot 2")
                    valueText: "100%"
                    markerColor: "#f97316"
                    highlighted: true
                }
                SwListDelegate {
                    Layout.fillWidth: true
                    text: qsTr("Spot 3")
                    secondaryText: qsTr("Console")
                    valueText: "1.101"
                    markerColor: Theme.consoleOwner
                }
                SwListDelegate {
                    Layout.fillWidth: true
                    text: qsTr("Wash left")
                    valueText: "2.001"
                }
                Flow {
                    Layout.fillWidth: true
                    Layout.margins: 10
                    spacing: 6
                    SwStatusPill {
                        text: qsTr("DMX out")
                        tone: "ok"
                    }
                    SwStatusPill {
                        text: qsTr("DMX in")
                        tone: "off"
                    }
                    SwStatusPill {
                        text: qsTr("Show mode")
                        tone: "warning"
                        filled: true
                    }
                    SwStatusPill {
                        text: qsTr("No signal")
                        tone: "danger"
                    }
                    SwStatusPill {
                        text: "3 clients"
                        tone: "info"
                        mono: true
                    }
                }
            }
        }
    }

    // Loaded so that the gallery's load test covers the dialog frame too; `askDangerous` puts up a
    // question in the one style of the program's questions, with the answer that loses the work red.
    QtObject {
        id: asker

        signal choiceRequested(string title, string body, string acceptLabel, string alternateLabel, string severity)

        function handleChoiceAccepted() {
        }
        function handleChoiceAlternate() {
        }
        function handleChoiceRejected() {
        }
    }
    function askDangerous() {
        asker.choiceRequested(qsTr("Unsaved Changes"),
                              qsTr("You have unsaved changes. Do you want to save them before continuing?"),
                              qsTr("Save"), qsTr("Discard"), "danger")
    }
    SwDialogLayer {
        anchors.fill: parent
        bridges: [asker]
    }
}
