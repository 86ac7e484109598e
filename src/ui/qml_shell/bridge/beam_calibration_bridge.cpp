/*
 * Holds just the constructor, which hands the parent to QObject.
 */
#include "ui/qml_shell/bridge/beam_calibration_bridge.h"

namespace spotwright::ui::qml_shell {

BeamCalibrationBridge::BeamCalibrationBridge(QObject* parent) : QObject(parent) {}

}  // namespace spotwright::ui::qml_shell
