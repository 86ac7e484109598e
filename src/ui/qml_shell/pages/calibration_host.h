// The position calibration window's host: "CalibrationWindow.qml" on the position calibration
// bridge (published as "calibrationBridge"). It passes the home runtime's calls to the bridge
// unchanged, relays the bridge's nine domain signals under the same names, throws away an active
// mesh edit when the page closes with a discard, asks in its window before a feed or fixture switch
// would abort a mesh edit or a running calibration, and ends a session still running when the window
// goes. GUI thread only.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "core/json.h"
#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"
#include "ui/qml_shell/pages/quick_window_host.h"

namespace spotwright::ui::qml_shell {

inline constexpr const char* CALIBRATION_PAGE = "CalibrationWindow.qml";

class QmlCalibrationHost : public QmlQuickWindowHost {
    Q_OBJECT
public:
    // Given the mesh as it was before the discarded edit.
    using RestoreMeshCallback = std::function<void(const QList<QPointF>& points)>;

    // Loads the page; a page that does not load throws.
    explicit QmlCalibrationHost(RestoreMeshCallback restore_mesh_cb = {}, QObject* parent = nullptr);

    CalibrationPanelBridge* bridge() const { return _bridge; }

    void set_active_zone(const QString& name) { _bridge->set_active_zone(name); }
    void set_mesh_points(const QList<QPointF>& pts) { _bridge->set_mesh_points(pts); }
    bool set_current_fixture(const QString& fx_id, const QString& fx_name = QString(),
                             bool force_abort = false) {
        return _bridge->set_current_fixture(fx_id, fx_name, force_abort);
    }
    bool is_calibrating() const { return _bridge->is_calibrating(); }
    bool is_mesh_editing() const { return _bridge->is_mesh_editing(); }
    QList<QPointF> mesh_points() const { return _bridge->mesh_points(); }
    QString current_fixture_id() const { return _bridge->current_fixture_id(); }
    QString current_fixture_label() const { return _bridge->current_fixture_label(); }
    void finish_mesh_edit() { _bridge->finish_mesh_edit(); }
    bool abort_calibration() { return _bridge->abort_calibration(); }
    void on_fixture_values_changed(int pan, int tilt) { _bridge->on_fixture_values_changed(pan, tilt); }
    void on_point_clicked(int index) { _bridge->on_point_clicked(index); }
    void on_mesh_changed(const QList<QPointF>& points) { _bridge->on_mesh_changed(points); }
    PositionMaps get_transforms() const { return _bridge->get_transforms(); }
    const PositionMaps& transforms() const { return _bridge->transforms(); }
    std::optional<PanTiltValue> get_fixture_point_values(const QString& fx_id, int pt_idx) const {
        return _bridge->get_fixture_point_values(fx_id, pt_idx);
    }
    core::Json get_save_data() const { return _bridge->get_save_data(); }
    core::Json save_zone() const { return _bridge->save_zone(); }
    void load_save_data(const core::Json& data) { _bridge->load_save_data(data); }
    void load_zone(const core::Json& data) { _bridge->load_zone(data); }
    const QList<QPointF>& _mesh_points_before_edit() const { return _bridge->mesh_points_before_edit(); }

    // False at once while the window is hidden (nothing asked, no callback ever runs); otherwise the
    // question stands in the window and the answer runs on_accept or on_cancel.
    bool request_mesh_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                   std::function<void()> on_cancel = {});
    bool request_calibration_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                          std::function<void()> on_cancel = {});

    // However the window goes (a close made through the host, a hide by any other way), a session
    // still running ends as its abort, before `finished`; the page asks first where the session
    // recorded values.
    void _before_close() override { _end_session_on_close(); }

    // The close mark: set here, cleared by the next accept or reject check, which always allows.
    void prepare_direct_close() override { _skip_close_guard_once = true; }
    bool _can_accept() override { return _consume_close_mark(); }
    bool _can_reject() override { return _consume_close_mark(); }
    bool close_mark() const { return _skip_close_guard_once; }

public slots:
    void discard_mesh_edit() { _bridge->discard_mesh_edit(); }
    // Gives the before-edit mesh to the restore callback (a throw is logged) and discards the edit.
    // It neither closes the window nor sets the close mark.
    void discardMeshAndPrepareClose();

signals:
    void mesh_edit_started();
    void mesh_edit_stopped();
    void mesh_cleared();
    void calibration_started();
    void calibration_stopped();
    void calibration_data_changed();
    void restore_fixture_values(int pan, int tilt);
    void calibrated_points_changed(const QVariant& indices);
    void selected_point_changed(int index);

private:
    void _end_session_on_close() {
        if (_bridge->is_calibrating()) _bridge->abort_calibration();
    }
    bool _consume_close_mark() {
        _skip_close_guard_once = false;
        return true;
    }

    CalibrationPanelBridge* _bridge = nullptr;
    RestoreMeshCallback _restore_mesh_cb;
    bool _skip_close_guard_once = false;
};

}  // namespace spotwright::ui::qml_shell
