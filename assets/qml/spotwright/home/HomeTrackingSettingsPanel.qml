import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import spotwright 1.0
import spotwright.components 1.0

// The tracking settings of the zone being worked on: the selected fixture's pan and tilt offsets,
// its mask switch and beam compensation, then the follow settings every tracker uses. Values come
// from trackingSettingsBridge; only the operator's own edits (moved, valueModified, toggled,
// activated, clicked) call it back, so a fixture switch or a zone load writes nothing back.
SwPanel {
    id: panel

    readonly property var bridge: trackingSettingsBridge

    objectName: "homeTrackingSettingsPanel"
    title: qsTr("Tracking")
    padding: 0
    implicitWidth: 360
    implicitHeight: 640

    // One setting: its name and the number field on the first line, the slider and its reset below,
    // so a long name keeps the room of the narrowest column.
    // `decimals` 1 shows tenths as a decimal number (the bridge stores tenths).
    component SettingRow: ColumnLayout {
        id: row

        property string label
        property string unit
        property int from: 0
        property int to: 100
        property int value: 0
        property int decimals: 0
        property int resetValue: 0
        property string key
        // The channel a console holds this value by ("DMX 12"), empty when it holds none.
        property string consoleHold: ""
        // A held value does not move: the console would set it back at its next frame.
        readonly property bool editable: enabled && consoleHold === ""

        signal edited(int value)
        signal resetRequested

        function _text(v) {
            return decimals > 0 ? (v / 10).toFixed(1) : String(v)
        }

        Layout.fillWidth: true
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            SwLabel {
                Layout.fillWidth: true
                // Whole pixels: the layout rounds the width down, and a fraction short elides.
                Layout.maximumWidth: Math.ceil(implicitWidth)
                text: row.label
            }
            SwLabel {
                Layout.fillWidth: true
                text: row.unit
                muted: true
                font.pixelSize: Fonts.small
            }
            SwSpinBox {
                id: field

                objectName: row.key + "Field"
                Layout.preferredWidth: 104
                from: row.from
                to: row.to
                value: row.value
                stepSize: 1
                enabled: row.editable
                textFromValue: function (v, locale) {
                    return row._text(v)
                }
                valueFromText: function (text, locale) {
                    const number = Number(text.replace(",", "."))
                    if (isNaN(number))
                        return row.value
                    return Math.round(row.decimals > 0 ? number * 10 : number)
                }
                validator: RegularExpressionValidator {
                    regularExpression: row.decimals > 0 ? /-?\d{0,3}([.,]\d?)?/ : /-?\d{0,5}/
                }
                onValueModified: row.edited(value)
                Accessible.name: row.label
            }
        }
        // Shown only while a console holds the value: it sets it back at every frame it sends.
        SwStatusPill {
            objectName: row.key + "ConsoleHold"
            visible: row.consoleHold !== ""
            text: qsTr("Console holds it \u00b7 %1").arg(row.consoleHold)
            tone: "info"
            Accessible.name: qsTr("The console holds %1 by %2").arg(row.label).arg(row.consoleHold)
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            SwSlider {
                objectName: row.key + "Slider"
                Layout.fillWidth: true
                from: row.from
                to: row.to
                stepSize: 1
                value: row.value
                enabled: row.editable
                onMoved: row.edited(Math.round(value))
                Accessible.name: row.label
            }
            SwButton {
                objectName: row.key + "Reset"
                text: qsTr("Reset")
                compact: true
                flat: true
                enabled: row.editable && row.value !== row.resetValue
                onClicked: row.resetRequested()
                Accessible.name: qsTr("Reset %1").arg(row.label)
            }
        }
    }

    SwFormFlickable {
        id: flick

        anchors.fill: parent
        contentHeight: column.implicitHeight + 20

        ColumnLayout {
            id: column

            x: 10
            y: 10
            width: flick.width - 20
            spacing: 8

            SwSectionHeader {
                text: qsTr("Fixture")
            }
            SwLabel {
                objectName: "trackingFixtureName"
                Layout.fillWidth: true
                text: panel.bridge.hasFixture ? panel.bridge.fixtureName : qsTr("No fixture selected")
                muted: !panel.bridge.hasFixture
                strong: panel.bridge.hasFixture
                font.pixelSize: Fonts.heading
            }
            // A tracker drives it, but no calibration aims it: it stands still however the tracker moves.
            SwStatusPill {
                objectName: "trackingNotCalibrated"
                visible: panel.bridge.notCalibrated === true
                text: qsTr("Not calibrated \u2014 does not follow its tracker")
                tone: "warning"
            }
            SettingRow {
                key: "trackingPanOffset"
                label: qsTr("Pan offset")
                unit: qsTr("steps")
                from: -2500
                to: 2500
                value: panel.bridge.panOffset
                consoleHold: panel.bridge.panOffsetHold
                enabled: panel.bridge.hasFixture
                onEdited: v => panel.bridge.onPanOffset(v)
                onResetRequested: panel.bridge.onPanReset()
            }
            SettingRow {
                key: "trackingTiltOffset"
                label: qsTr("Tilt offset")
                unit: qsTr("steps")
                from: -2500
                to: 2500
                value: panel.bridge.tiltOffset
                consoleHold: panel.bridge.tiltOffsetHold
                enabled: panel.bridge.hasFixture
                onEdited: v => panel.bridge.onTiltOffset(v)
                onResetRequested: panel.bridge.onTiltReset()
            }
            SwToggle {
                objectName: "trackingMaskSwitch"
                Layout.fillWidth: true
                text: qsTr("Dim by intensity masks")
                checked: panel.bridge.maskEnabled
                enabled: panel.bridge.hasFixture
                onToggled: panel.bridge.onMaskToggled(checked)
            }

            SwSectionHeader {
                Layout.topMargin: 4
                text: qsTr("Beam compensation")
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 6

                SwComboBox {
                    objectName: "trackingBeamMode"
                    Layout.fillWidth: true
                    model: panel.bridge.beamModes
                    currentIndex: panel.bridge.beamModeIndex
                    enabled: panel.bridge.hasFixture
                    onActivated: index => panel.bridge.onBeamModeActivated(index)
                    Accessible.name: qsTr("Beam compensation mode")
                }
                SwButton {
                    objectName: "trackingBeamCalibrate"
                    text: qsTr("Calibrate beam\u2026")
                    enabled: panel.bridge.beamButtonEnabled
                    onClicked: panel.bridge.openBeamDialog()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                visible: beamStatus.text.length > 0
                spacing: 8

                // Green once a fitted map drives the beam, blue while points are still being
                // taken, hollow while compensation is off.
                Rectangle {
                    readonly property bool off: beamStatus.text === qsTr("Disabled")
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 5
                    width: 8
                    height: 8
                    radius: 4
                    color: off ? "transparent" : beamStatus.text.indexOf("computed") >= 0 ? Theme.ok : Theme.info
                    border.width: off ? 1 : 0
                    border.color: Theme.textMuted
                }
                SwValue {
                    id: beamStatus

                    objectName: "trackingBeamStatus"
                    Layout.fillWidth: true
                    text: panel.bridge.beamStatusText
                    muted: text === qsTr("Disabled")
                    wrapMode: Text.WordWrap
                    elide: Text.ElideNone
                }
            }

            SwSectionHeader {
                Layout.topMargin: 4
                text: qsTr("Follow")
            }
            // Below 0 the drive would overshoot the tracker, so the fields start at 0.
            SettingRow {
                key: "trackingDeadzone"
                label: qsTr("Dead zone")
                unit: "%"
                to: 100
                value: panel.bridge.deadzone
                onEdited: v => panel.bridge.onDeadzone(v)
                onResetRequested: panel.bridge.onDeadzoneReset()
            }
            SettingRow {
                key: "trackingSmoothing"
                label: qsTr("Smoothing")
                unit: "%"
                to: 100
                value: panel.bridge.smoothing
                onEdited: v => panel.bridge.onSmoothing(v)
                onResetRequested: panel.bridge.onSmoothingReset()
            }
            SettingRow {
                key: "trackingCrossfade"
                label: qsTr("Cross-fade")
                unit: "s"
                to: 100
                decimals: 1
                value: panel.bridge.crossfade
                onEdited: v => panel.bridge.onCrossfade(v)
                onResetRequested: panel.bridge.onCrossfadeReset()
            }
            SettingRow {
                key: "trackingRiseSensitivity"
                label: qsTr("Rise per wheel notch")
                unit: qsTr("steps")
                from: 1
                to: 5000
                resetValue: 200
                value: panel.bridge.riseSensitivity
                onEdited: v => panel.bridge.onRiseSensitivity(v)
                onResetRequested: panel.bridge.onRiseSensitivityReset()
            }
            SettingRow {
                key: "trackingRiseReset"
                label: qsTr("Rise reset fade")
                unit: "s"
                to: 100
                decimals: 1
                value: panel.bridge.riseReset
                onEdited: v => panel.bridge.onRiseReset(v)
                onResetRequested: panel.bridge.onRiseResetReset()
            }
            SettingRow {
                key: "trackingXyCoarse"
                label: qsTr("XY pad coarse")
                unit: "%"
                from: 10
                to: 300
                resetValue: 100
                value: panel.bridge.trackpadXyCoarseSensitivity
                onEdited: v => panel.bridge.onTrackpadXyCoarseSensitivity(v)
                onResetRequested: panel.bridge.onTrackpadXyCoarseSensitivityReset()
            }
            SettingRow {
                key: "trackingXyFine"
                label: qsTr("XY pad fine")
                unit: "%"
                from: 10
                to: 300
                resetValue: 100
                value: panel.bridge.trackpadXyFineSensitivity
                onEdited: v => panel.bridge.onTrackpadXyFineSensitivity(v)
                onResetRequested: panel.bridge.onTrackpadXyFineSensitivityReset()
            }
        }
    }
}
