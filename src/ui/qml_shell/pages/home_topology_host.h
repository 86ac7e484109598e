// The home page's hold on the topology plan: owns the plan's bridge (published to the QML as
// `homeTopologyBridge`), forwards the home page's calls to it unchanged and passes its three value
// signals on, synchronously and with the same payload. A bridge error reaches the caller. GUI thread
// only.
#pragma once

#include "tracking/home_links.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"

namespace spotwright::ui::qml_shell {

class QmlHomeTopologyHost : public tracking::HomeTopologyLink {
    Q_OBJECT
public:
    explicit QmlHomeTopologyHost(QObject* parent = nullptr);

    TopologyBridge* bridge() const override { return _bridge; }

    void set_data(const core::Json& fixtures, const QStringList& trackers,
                  const core::Json& assignments) override;
    void set_trackers_only(const QStringList& trackers) override;
    void apply_assignments(const core::Json& assignments) override {
        _bridge->apply_assignments(assignments);
    }
    // Name -> colour, as the tracker list gives it.
    void set_tracker_colors(const std::vector<std::pair<QString, std::array<int, 3>>>& colors) override;
    // Any colour values, as the bridge reads them.
    void set_tracker_colors(const core::Json& colors) { _bridge->set_tracker_colors(colors); }
    void set_layout_positions(const core::Json& payload) override { _bridge->set_layout_positions(payload); }
    void clear_layout_positions() override { _bridge->clear_layout_positions(); }
    core::Json layout_positions() const override { return _bridge->layout_positions(); }
    core::Json assignments() const override { return _bridge->assignments(); }
    void set_selected_fixture(const std::string& fx_id, bool emit_signal = true) override {
        _bridge->set_selected_fixture(QString::fromStdString(fx_id), emit_signal);
    }
    core::Json fixture_by_id(const std::string& fx_id) const override;
    void set_uncalibrated_fixtures(const QStringList& fixture_ids) override {
        _bridge->set_uncalibrated_fixtures(fixture_ids);
    }

private:
    TopologyBridge* _bridge;  // a Qt child
};

// What the home page's host factory calls for its topology plan.
QmlHomeTopologyHost* make_home_topology_host(QObject* parent);

}  // namespace spotwright::ui::qml_shell
