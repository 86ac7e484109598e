// The beam calibration window's host: its own QML engine, prepared like every engine of the program,
// with the window page "BeamCalibrationWindow.qml" loaded hidden and its bridge published as
// "beamBridge". It relays the bridge's session signals and answers the tracking panel's questions.
// No beam calibration can run yet: the host answers as an idle one (not calibrating, empty records,
// window hidden). GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "core/json.h"

class QQmlApplicationEngine;
class QQuickWindow;
class QWindow;

namespace spotwright::ui::qml_shell {

class BeamCalibrationBridge;

inline constexpr const char* BEAM_CALIBRATION_PAGE = "BeamCalibrationWindow.qml";

class QmlBeamCalibrationHost : public QObject {
    Q_OBJECT
public:
    // Throws std::runtime_error("Failed to load BeamCalibrationWindow.qml") when the page yields no
    // root window.
    explicit QmlBeamCalibrationHost(QObject* parent = nullptr);
    // The same, with the page taken from another pages folder.
    QmlBeamCalibrationHost(QObject* parent, const QString& pages_folder);
    ~QmlBeamCalibrationHost() override;

    BeamCalibrationBridge* bridge() const { return _bridge; }
    QQmlApplicationEngine* engine() const { return _engine.get(); }
    // The page's root window; null once the engine has dropped it.
    QQuickWindow* window() const;
    // True only while the window exists and is shown.
    bool isVisible() const;

    bool is_beam_calibrating() const;
    core::Json get_beam_status(const QString& fixture_id) const;
    core::Json evaluate_beam_values(const QString& fixture_id, double nx, double ny) const;
    core::Json get_save_data() const;
    void load_save_data(const core::Json& raw_beam);
    void reset_calibration_data_only();
    void clear_beam_data();
    void set_active_zone(const QString& zone_name);
    void set_active_fixture(const QString& fixture_id, const QString& fixture_name = QString(),
                            const core::Json& attr_caps = core::Json());
    void set_mode(const QString& mode);
    void set_mesh_points(const core::Json& points);
    void on_fixture_values_changed(const core::Json& state_map);
    void on_point_clicked(int index);
    // Stops a running beam calibration as an abort; nothing runs yet.
    void abort_calibration();
    // False at once while the window is hidden, calling neither callback.
    bool request_feed_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                   std::function<void()> on_cancel = {});
    // Shows the window for the bridge's current fixture; without one, nothing happens.
    void open_for_fixture(QWindow* parent_window = nullptr);

signals:
    void beam_calibration_started();
    void beam_calibration_stopped();
    void beam_restore_values_requested(const QVariantMap& values);
    void selected_point_changed(int index);
    void beam_dialog_opened();
    void beam_dialog_closed();

private:
    void _on_visible_changed(bool visible);

    std::unique_ptr<QQmlApplicationEngine> _engine;
    BeamCalibrationBridge* _bridge = nullptr;
    QPointer<QQuickWindow> _window;
};

}  // namespace spotwright::ui::qml_shell
