// The tracking settings panel's host: owns the panel's bridge (which the home page publishes as
// "trackingSettingsBridge"), hands it the link's typed settings to keep (settings()), re-emits its
// eight domain signals under the home page's names and forwards the home page's calls unchanged. It
// adds no check and catches nothing. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include "core/json.h"
#include "tracking/beam_calibration_window.h"
#include "tracking/home_links.h"
#include "ui/qml_shell/bridge/home_panels/home_tracking_settings_bridge.h"

namespace spotwright::ui::qml_shell {

inline constexpr const char* TRACKING_SETTINGS_CONTEXT_NAME = "trackingSettingsBridge";

class QmlHomeTrackingSettingsHost : public tracking::HomeTrackingSettingsLink {
    Q_OBJECT
public:
    // `make_window` makes the bridge's beam window (unset: the program's beam calibration window).
    explicit QmlHomeTrackingSettingsHost(QObject* parent = nullptr,
                                         const tracking::BeamCalibrationWindowFactory& make_window = {});

    // The same object for the host's whole life.
    TrackingSettingsBridge* bridge() const override { return _bridge; }

    std::string current_fixture_id() const override;
    void set_current_fixture(const QString& fixture_id, const QString& fixture_name = QString(),
                             const core::Json& attr_caps = core::Json());
    // The page's form: the attribute maxima, none when the fixture's are unknown.
    void set_current_fixture(const std::string& fx_id, const QString& fixture_name,
                             const std::optional<tracking::AttrCaps>& attr_caps) override;
    void set_mesh_points(const QList<QPointF>& points) override;
    void on_fixture_values_changed(const tracking::FixtureControls& state_map) override;
    void on_beam_point_clicked(int index) override;
    bool is_beam_calibrating() const override;
    bool is_beam_dialog_visible() const override;
    core::Json beam_status() const override;
    quint64 beam_dialog_activation_order() const override;
    void abort_beam_calibration() override;
    std::optional<QString> beam_abort_question_text() const override;
    void warn_in_beam_window(const QString& title, const QString& body) override {
        _bridge->warn_in_beam_window(title, body);
    }
    void set_uncalibrated_fixtures(const QStringList& fixture_ids) override {
        _bridge->set_uncalibrated_fixtures(fixture_ids);
    }
    bool request_beam_feed_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                        std::function<void()> on_cancel = {}) override;
    void set_active_zone(const QString& zone_name) override;
    tracking::BeamValues evaluate_beam_values(const std::string& fx_id, double nx, double ny) const override;
    bool set_external_fixture_offset(const std::string& fx_id, const std::string& offset,
                                     std::int64_t value) override;
    void clear_all_offsets() override;
    void set_console_holds(const tracking::ConsoleHolds& holds) override {
        _bridge->set_console_holds(holds);
    }
    core::Json get_save_data() const override;
    void load_save_data(const core::Json& data) override;
    core::Json save_zone() const;
    void load_zone(const core::Json& data) override;

private:
    TrackingSettingsBridge* _bridge;
};

}  // namespace spotwright::ui::qml_shell
