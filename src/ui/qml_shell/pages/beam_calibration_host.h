// The beam calibration window's host: "BeamCalibrationWindow.qml" on its bridge (published as
// "beamBridge"). It owns the bridge, relays its session signals under the same names and passes the
// tracking panel's calls on unchanged. However the window goes (a close made through the host, the
// page's requestClose, a hide by any other way) a session still running is aborted before
// beam_dialog_closed goes out, once per showing; the page asks first where the session set values.
// GUI thread only.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "core/json.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/pages/quick_window_host.h"

namespace spotwright::ui::qml_shell {

class BeamCalibrationBridge;

inline constexpr const char* BEAM_CALIBRATION_PAGE = "BeamCalibrationWindow.qml";

class QmlBeamCalibrationHost : public QmlQuickWindowHost {
    Q_OBJECT
public:
    // Throws std::runtime_error("Failed to load BeamCalibrationWindow.qml") when the page yields no
    // root object.
    explicit QmlBeamCalibrationHost(QObject* parent = nullptr);
    // The same, with the page taken from another pages folder.
    QmlBeamCalibrationHost(QObject* parent, const QString& pages_folder);

    BeamCalibrationBridge* bridge() const { return _bridge; }

    bool is_beam_calibrating() const;
    core::Json get_beam_status(const QString& fixture_id) const;
    tracking::BeamValues evaluate_beam_values(const QString& fixture_id, double nx, double ny) const;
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
    // An alert of severity "warning" in the window.
    void warn(const QString& title, const QString& body);
    // False at once while the window is hidden, calling neither callback. Otherwise asks the
    // operator through the window and returns true; the answer runs on_accept or on_cancel (the
    // accept action is the caller's: it aborts the calibration itself).
    bool request_feed_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                   std::function<void()> on_cancel = {});
    // Shows the window for the bridge's current fixture; without one, nothing happens. A fixture in
    // mode "off" gets an "info" notice instead of the window. `parent_window` is a widget (its
    // window handle is taken), a QWindow, or anything else (the explicit parent is cleared); null
    // keeps the explicit parent of an earlier call.
    void open_for_fixture(QObject* parent_window = nullptr);

    // The close hook: aborts a running session and sends beam_dialog_closed, once per showing (a hide
    // that passed no close hook does the same).
    void _before_close() override { _finalize_close(); }

public slots:
    void abort_calibration_qml() { abort_calibration(); }

signals:
    void beam_calibration_started();
    void beam_calibration_stopped();
    void beam_restore_values_requested(const QVariantMap& values);
    void selected_point_changed(int index);
    void point_picked(int index);
    void beam_dialog_opened();
    void beam_dialog_closed();

private:
    void _on_visible_changed();
    void _finalize_close();

    BeamCalibrationBridge* _bridge = nullptr;
    bool _close_notified = false;
};

}  // namespace spotwright::ui::qml_shell
