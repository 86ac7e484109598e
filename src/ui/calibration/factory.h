// The one place that decides which window serves as the beam calibration view.
#pragma once

class QObject;

namespace spotwright::ui::qml_shell {
class QmlBeamCalibrationHost;
}

namespace spotwright::ui::calibration {

// A new beam calibration window host, its page loaded. With a parent the parent owns it, without one
// the caller does. A page that does not load throws std::runtime_error.
qml_shell::QmlBeamCalibrationHost* make_beam_calibration_view(QObject* parent = nullptr);

}  // namespace spotwright::ui::calibration
