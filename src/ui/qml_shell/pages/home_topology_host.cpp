/*
 * Turns the home page's Qt and standard types into the JSON and QString arguments the topology
 * bridge takes. The constructor makes the bridge and wires its signals before a caller can reach
 * either. The host keeps no copy of fixtures, trackers or assignments, so what a caller reads back
 * comes from the bridge.
 */
#include "ui/qml_shell/pages/home_topology_host.h"

namespace spotwright::ui::qml_shell {

namespace {

// Order and duplicates are kept, and no names give an empty array.
core::Json name_list(const QStringList& names) {
    core::JsonArray out;
    for (const QString& name : names) out.emplace_back(name.toStdString());
    return out;
}

}  // namespace

QmlHomeTopologyHost::QmlHomeTopologyHost(QObject* parent)
    : tracking::HomeTopologyLink(parent), _bridge(new TopologyBridge(this)) {
    connect(_bridge, &TopologyBridge::assignmentsChanged, this, &QmlHomeTopologyHost::assignments_changed);
    // The plan's pick as the page reads it: the patch row, or null for a cleared pick.
    connect(_bridge, &TopologyBridge::selectedFixtureChanged, this, [this](const QVariant& fixture) {
        // Only a variant holding exactly core::Json is unpacked; an empty one, or one of another
        // type, goes out as a default Json.
        emit selected_fixture_changed(fixture.metaType() == QMetaType::fromType<core::Json>()
                                          ? fixture.value<core::Json>()
                                          : core::Json());
    });
    connect(_bridge, &TopologyBridge::layoutPositionsChanged, this,
            &QmlHomeTopologyHost::layout_positions_changed);
}

void QmlHomeTopologyHost::set_data(const core::Json& fixtures, const QStringList& trackers,
                                   const core::Json& assignments) {
    _bridge->set_data(fixtures, name_list(trackers), assignments);
}

void QmlHomeTopologyHost::set_trackers_only(const QStringList& trackers) {
    _bridge->set_trackers_only(name_list(trackers));
}

void QmlHomeTopologyHost::set_tracker_colors(
    const std::vector<std::pair<QString, std::array<int, 3>>>& colors) {
    core::JsonObject record;
    // The pair "A" and {255, 0, 10} becomes "A": [255, 0, 10].
    for (const auto& [name, rgb] : colors)
        record.set(name.toStdString(), core::JsonArray{rgb[0], rgb[1], rgb[2]});
    _bridge->set_tracker_colors(core::Json(std::move(record)));
}

core::Json QmlHomeTopologyHost::fixture_by_id(const std::string& fx_id) const {
    const core::Json* record = _bridge->fixture_by_id(QString::fromStdString(fx_id));
    // The record is copied out, so the caller holds no pointer into the bridge's data.
    return record ? *record : core::Json();
}

QmlHomeTopologyHost* make_home_topology_host(QObject* parent) {
    return new QmlHomeTopologyHost(parent);
}

}  // namespace spotwright::ui::qml_shell
