/*
 * Adapts the QML host to the BeamCalibrationWindow interface, so that code using the interface
 * needs no knowledge of the host. Calls pass straight through to the host, and the host's signals
 * are sent again as the interface's own, with the restore values converted to JSON on the way.
 * Several change signals of the bridge are folded into one status signal. The wrapper owns the
 * host and cuts the host's signals before destroying it. The functions at the end build a host,
 * wrap one, or do both in turn.
 */
#include "ui/qml_shell/pages/beam_calibration_view.h"

#include <QVariantMap>

#include "core/json_qvariant.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"
#include "ui/qml_shell/pages/beam_calibration_host.h"

namespace spotwright::ui::qml_shell {

namespace {

using tracking::BeamCalibrationWindow;

// The host is taken at construction and never replaced. It must not be null, as the constructor
// connects to it and the methods call it without a check.
class HostedBeamCalibrationWindow : public BeamCalibrationWindow {
public:
    explicit HostedBeamCalibrationWindow(std::unique_ptr<QmlBeamCalibrationHost> host)
        : _host(std::move(host)) {
        using Host = QmlBeamCalibrationHost;
        connect(_host.get(), &Host::beam_calibration_started, this,
                &BeamCalibrationWindow::beam_calibration_started);
        connect(_host.get(), &Host::beam_calibration_stopped, this,
                &BeamCalibrationWindow::beam_calibration_stopped);
        // Needs a lambda where the other host signals connect directly: the host sends a
        // QVariantMap, the interface a JSON value.
        connect(_host.get(), &Host::beam_restore_values_requested, this, [this](const QVariantMap& values) {
            emit beam_restore_values_requested(core::qvariant_to_json(values));
        });
        connect(_host.get(), &Host::selected_point_changed, this,
                &BeamCalibrationWindow::selected_point_changed);
        connect(_host.get(), &Host::point_picked, this, &BeamCalibrationWindow::point_picked);
        connect(_host.get(), &Host::beam_dialog_opened, this, &BeamCalibrationWindow::beam_dialog_opened);
        connect(_host.get(), &Host::beam_dialog_closed, this, &BeamCalibrationWindow::beam_dialog_closed);
        connect(_host.get(), &Host::window_activated, this, &BeamCalibrationWindow::window_activated);
        using Bridge = BeamCalibrationBridge;
        // The listed signals must share one signature, or the braced list would have no single
        // element type. Each is forwarded separately, so a bridge step that sends three of them
        // gives three beam_status_changed.
        for (const auto change :
             {&Bridge::_rowsChanged, &Bridge::_pointStatusChanged, &Bridge::_completedChanged,
              &Bridge::_isComputedChanged, &Bridge::_fixturesDoneChanged})
            connect(_host->bridge(), change, this, &BeamCalibrationWindow::beam_status_changed);
    }
    // The body runs while _host still exists; the member is destroyed after it, and the base class
    // with its signals after that.
    ~HostedBeamCalibrationWindow() override {
        // A close the host still sends on its way out finds nobody listening.
        _host->disconnect(this);
    }

    bool is_beam_calibrating() const override { return _host->is_beam_calibrating(); }
    bool isVisible() const override { return _host->isVisible(); }
    quint64 activation_order() const override { return _host->activation_order(); }
    core::Json get_beam_status(const QString& fixture_id) const override {
        return _host->get_beam_status(fixture_id);
    }
    tracking::BeamValues evaluate_beam_values(const QString& fixture_id, double nx,
                                              double ny) const override {
        return _host->evaluate_beam_values(fixture_id, nx, ny);
    }
    core::Json get_save_data() const override { return _host->get_save_data(); }
    void load_save_data(const core::Json& raw_beam) override { _host->load_save_data(raw_beam); }
    void reset_calibration_data_only() override { _host->reset_calibration_data_only(); }
    void clear_beam_data() override { _host->clear_beam_data(); }
    void set_active_zone(const QString& zone_name) override { _host->set_active_zone(zone_name); }
    void set_active_fixture(const QString& fixture_id, const QString& fixture_name,
                            const core::Json& attr_caps) override {
        _host->set_active_fixture(fixture_id, fixture_name, attr_caps);
    }
    void set_mode(const QString& mode) override { _host->set_mode(mode); }
    void set_mesh_points(const QList<QPointF>& points) override { _host->set_mesh_points(points); }
    void on_fixture_values_changed(const core::Json& state_map) override {
        _host->on_fixture_values_changed(state_map);
    }
    void on_point_clicked(int index) override { _host->on_point_clicked(index); }
    void abort_calibration() override { _host->abort_calibration(); }
    std::optional<QString> abort_question_text() const override {
        const BeamCalibrationBridge* bridge = _host->bridge();
        // No value, rather than an empty text, tells the caller that the session has changed
        // nothing and there is no question to put.
        if (!bridge->sessionChanged()) return std::nullopt;
        return bridge->abortQuestionText();
    }
    void warn(const QString& title, const QString& body) override { _host->warn(title, body); }
    bool request_feed_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                   std::function<void()> on_cancel) override {
        return _host->request_feed_switch_guard(zone_id, std::move(on_accept), std::move(on_cancel));
    }
    // Passes no parent window, so the host keeps the explicit parent it has.
    void open_for_fixture() override { _host->open_for_fixture(); }

private:
    std::unique_ptr<QmlBeamCalibrationHost> _host;
};

}  // namespace

QmlBeamCalibrationHost* make_beam_calibration_view(QObject* parent) {
    return new QmlBeamCalibrationHost(parent);
}

// The host should come without a Qt parent: a parent destroyed first would delete it, and the
// wrapper would then delete it again.
std::unique_ptr<BeamCalibrationWindow> wrap_beam_calibration_host(
    std::unique_ptr<QmlBeamCalibrationHost> host) {
    return std::make_unique<HostedBeamCalibrationWindow>(std::move(host));
}

std::unique_ptr<BeamCalibrationWindow> make_beam_calibration_window() {
    return wrap_beam_calibration_host(std::unique_ptr<QmlBeamCalibrationHost>(make_beam_calibration_view()));
}

}  // namespace spotwright::ui::qml_shell
