#include "ui/calibration/factory.h"

#include "ui/qml_shell/pages/beam_calibration_host.h"

namespace spotwright::ui::calibration {

qml_shell::QmlBeamCalibrationHost* make_beam_calibration_view(QObject* parent) {
    return new qml_shell::QmlBeamCalibrationHost(parent);
}

}  // namespace spotwright::ui::calibration
