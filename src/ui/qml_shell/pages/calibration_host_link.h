// The home page's view of the position calibration window: a QmlCalibrationHost, owned as a Qt
// child, behind the home page's calibration link. Calls pass straight to the host and its signals
// come back under the link's names. GUI thread only.
#pragma once

#include "tracking/home_links.h"
#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"

namespace spotwright::ui::qml_shell {

class QmlCalibrationHost;

class CalibrationHostLink : public tracking::HomeCalibrationLink {
    Q_OBJECT
public:
    // Builds the host (its page loaded; a page that does not load throws).
    CalibrationHostLink(QObject* parent, tracking::RestoreMeshCallback restore_mesh_cb);

    QmlCalibrationHost* host() const { return _host; }

    // The bridge's maps as the page reads them: one shared record, made again only when the bridge
    // holds other maps than the ones it was made from (the page reads it on every tracker move).
    tracking::SharedTransforms get_transforms() const override;
    void set_active_zone(const QString& name) override;
    void load_zone(const core::Json& data) override;
    void load_save_data(const core::Json& data) override;
    core::Json get_save_data() const override;
    QList<QPointF> mesh_points() const override;
    void set_mesh_points(const QList<QPointF>& points) override;
    void on_mesh_changed(const QList<QPointF>& points) override;
    void on_point_clicked(int index) override;
    bool is_mesh_editing() const override;
    std::string current_fixture_id() const override;
    std::optional<std::pair<double, double>> get_fixture_point_values(const std::string& fx_id,
                                                                      int point_index) const override;
    bool isVisible() const override;
    quint64 activation_order() const override;
    void on_fixture_values_changed(std::int64_t pan, std::int64_t tilt) override;
    bool is_calibrating() const override;
    bool set_current_fixture(const std::string& fx_id, const QString& fx_name, bool force_abort) override;
    bool request_calibration_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                          std::function<void()> on_cancel) override;
    void show() override;
    void raise_() override;
    void activateWindow() override;
    std::optional<QString> current_fixture_label() const override;
    void warn(const QString& title, const QString& body) override;
    int fixtures_recorded_at(const QPointF& point) const override;
    bool discard_mesh_edit() override;
    bool abort_calibration() override;
    std::optional<QString> abort_question_text() const override;
    std::optional<bool> request_mesh_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                                  std::function<void()> on_cancel) override;

private:
    QmlCalibrationHost* _host;
    // The maps the snapshot was made from; held, so a map's address is never reused meanwhile.
    mutable PositionMaps _snapshot_source;
    mutable tracking::SharedTransforms _snapshot;
};

}  // namespace spotwright::ui::qml_shell
