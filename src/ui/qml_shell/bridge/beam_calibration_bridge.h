// The beam calibration window's bridge, as far as its window host relays it: the four signals of a
// beam calibration session. Nothing starts a session yet, so none of them fires.
#pragma once

#include <QObject>
#include <QVariantMap>

namespace spotwright::ui::qml_shell {

class BeamCalibrationBridge : public QObject {
    Q_OBJECT
public:
    explicit BeamCalibrationBridge(QObject* parent = nullptr);

signals:
    void beam_calibration_started();
    void beam_calibration_stopped();
    void beam_restore_values_requested(const QVariantMap& values);
    void selected_point_changed(int index);
};

}  // namespace spotwright::ui::qml_shell
