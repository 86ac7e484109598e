// The one place that decides which window serves as the beam calibration view, and the program's
// beam calibration window over it.
#pragma once

#include <memory>

#include "tracking/beam_calibration_window.h"

class QObject;

namespace spotwright::ui::qml_shell {

class QmlBeamCalibrationHost;

// A new beam calibration window host, its page loaded. With a parent the parent owns it, without one
// the caller does. A page that does not load throws std::runtime_error.
QmlBeamCalibrationHost* make_beam_calibration_view(QObject* parent = nullptr);

// The program's window: the host of make_beam_calibration_view, made without a Qt parent and owned
// by the wrapper. Throws what the host throws when its page does not load.
std::unique_ptr<tracking::BeamCalibrationWindow> make_beam_calibration_window();

// The same over a host the caller made; the wrapper takes it over.
std::unique_ptr<tracking::BeamCalibrationWindow> wrap_beam_calibration_host(
    std::unique_ptr<QmlBeamCalibrationHost> host);

}  // namespace spotwright::ui::qml_shell
