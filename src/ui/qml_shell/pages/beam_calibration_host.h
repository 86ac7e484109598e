// The beam calibration window's host: its own QML engine, prepared like every engine of the program,
// with the window page "BeamCalibrationWindow.qml" loaded hidden, its bridge published as
// "beamBridge" and the host itself as "quickDialogHost". It owns the bridge, relays its session
// signals under the same names and passes the tracking panel's calls on unchanged. Every close made
// through the host (the page's requestClose, which the window frame's close takes too) aborts a
// running session before beam_dialog_closed goes out. GUI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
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
    // True while the host itself closes the window, so the page lets that close through.
    Q_PROPERTY(bool closeDirect READ closeDirect NOTIFY closeDirectChanged)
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
    void set_mesh_points(const QList<QPointF>& points);
    void on_fixture_values_changed(const core::Json& state_map);
    void on_point_clicked(int index);
    // Stops a running beam calibration as an abort.
    void abort_calibration();
    // False at once while the window is hidden, calling neither callback. Otherwise asks the
    // operator through the window and returns true; the answer runs on_accept or on_cancel (the
    // accept action is the caller's: it aborts the calibration itself).
    bool request_feed_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                   std::function<void()> on_cancel = {});
    // Shows the window for the bridge's current fixture; without one, nothing happens. A fixture in
    // mode "off" gets an "info" notice instead of the window.
    void open_for_fixture(QWindow* parent_window = nullptr);

    bool closeDirect() const { return _close_direct; }
    // The one close path: aborts a running session, sends beam_dialog_closed (once per showing),
    // then closes the window.
    Q_INVOKABLE void requestClose();
    // The same without closing the window: for a close already under way (the window frame's).
    Q_INVOKABLE void prepareClose() { _finalize_close(); }
    Q_INVOKABLE void abort_calibration_qml() { abort_calibration(); }

signals:
    void beam_calibration_started();
    void beam_calibration_stopped();
    void beam_restore_values_requested(const QVariantMap& values);
    void selected_point_changed(int index);
    void beam_dialog_opened();
    void beam_dialog_closed();
    void closeDirectChanged();

private:
    void _on_visible_changed(bool visible);
    void _finalize_close();

    std::unique_ptr<QQmlApplicationEngine> _engine;
    BeamCalibrationBridge* _bridge = nullptr;
    QPointer<QQuickWindow> _window;
    bool _close_notified = false;
    bool _close_direct = false;
};

}  // namespace spotwright::ui::qml_shell
