// The topology bridge's data intake, its node lists and the fixture lookup.
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"

#include <QVariantMap>

#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge_detail.h"

namespace spotwright::ui::qml_shell {

namespace {

// Null gives an empty list, while a value of another kind throws from as_array before the caller
// has replaced its tracker names. Each name is trimmed before the blank test, and repeats stay:
// ["A", " ", " A "] gives A, A.
QStringList clean_trackers(const core::Json& trackers) {
    QStringList out;
    if (trackers.is_null()) return out;
    for (const core::Json& entry : trackers.as_array()) {
        const QString name = core::trimmed_text(display_qstring(entry));
        if (!name.isEmpty()) out.append(name);
    }
    return out;
}

}  // namespace

core::JsonObject topology_detail::clean_assignments(const core::Json& assignments) {
    core::JsonObject out;
    if (assignments.is_null()) return out;
    for (const auto& [key, value] : assignments.as_object()) {
        const QString fx_id = QString::fromStdString(key);
        const QString tracker = display_qstring(value);
        // Trimming serves only this test; what is stored below is the text as it came.
        if (core::trimmed_text(fx_id).isEmpty() || core::trimmed_text(tracker).isEmpty()) continue;
        out.set(key, tracker.toStdString());
    }
    return out;
}

TopologyBridge::TopologyBridge(QObject* parent) : QObject(parent), _model(new HomeTopologyModel(this)) {}

// The order matters. _sync_positions reads both the fixture ids and the tracker names, so it must
// follow both; it also drops a selected fixture that has left the patch. The node lists copy
// positions, so they come after it, or a new node would be drawn at the 0.5 fallback. The signals
// come last because their handlers run inside this call and read the new state.
void TopologyBridge::set_data(const core::Json& fixtures, const core::Json& trackers,
                              const core::Json& assignments) {
    _fixtures.clear();
    if (!fixtures.is_null()) {
        for (const core::Json& entry : fixtures.as_array()) {
            if (entry.is_object()) _fixtures.push_back(entry);
        }
    }
    _trackers = clean_trackers(trackers);
    _assignments = topology_detail::clean_assignments(assignments);
    _sync_positions();
    _model->load_items(core::Json(_fixtures), core::Json(_assignments));
    _refresh_node_lists();
    emit _trackerNamesChanged();
    emit _trackerColorListChanged();
    emit viewReset();
}

// Trackers that stay keep their places, and a new one gets the default for its index in the new
// list. With A held at x 0.3, adding B as the second of two puts B at (0.9, 0.36) and leaves A
// alone.
void TopologyBridge::set_trackers_only(const core::Json& trackers) {
    _trackers = clean_trackers(trackers);
    _sync_positions();
    _refresh_node_lists();
    emit _trackerNamesChanged();
    emit _trackerColorListChanged();
    _model->load_items(core::Json(_fixtures), core::Json(_assignments));
}

// An id's index here decides its default place, so a repeat takes up a slot: for 7, 7, 9 without
// held positions, 7 gets x 0.1 and 9, at index 2 of 3, gets x 0.9.
QStringList TopologyBridge::_fixture_keys() const {
    QStringList out;
    for (const core::Json& record : _fixtures) {
        const QString fx_id = core::trimmed_text(field_text(record, "fixture_id"));
        if (!fx_id.isEmpty()) out.append(fx_id);
    }
    return out;
}

// Rebuilds both lists in full from the held state and announces both, changed or not. The nodes
// are copies, so a change to names, positions, assignments or colours reaches the view only after
// another call.
void TopologyBridge::_refresh_node_lists() {
    QVariantList fixture_nodes;
    for (const core::Json& record : _fixtures) {
        const QString fx_id = core::trimmed_text(field_text(record, "fixture_id"));
        if (fx_id.isEmpty()) continue;
        QString name = record.contains("name") ? core::trimmed_text(field_text(record, "name")) : fx_id;
        if (name.isEmpty()) name = fx_id;
        const PlanPosition* pos = _fixture_pos.find(fx_id);
        const core::Json* tracker = _assignments.find(fx_id.toStdString());
        fixture_nodes.append(
            QVariantMap{{QStringLiteral("fixtureId"), fx_id},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("x"), round4(pos ? pos->first : 0.5)},
                        {QStringLiteral("y"), round4(pos ? pos->second : 0.5)},
                        {QStringLiteral("tracker"), tracker ? display_qstring(*tracker) : QString()}});
    }
    QVariantList tracker_nodes;
    for (const QString& name : _trackers) {
        const PlanPosition* pos = _tracker_pos.find(name);
        const tracking::canvas::Rgb* rgb = _tracker_colors.find(name);
        const tracking::canvas::Rgb color = rgb ? *rgb : tracking::canvas::Rgb{200, 200, 200};
        tracker_nodes.append(QVariantMap{{QStringLiteral("name"), name},
                                         {QStringLiteral("r"), color[0]},
                                         {QStringLiteral("g"), color[1]},
                                         {QStringLiteral("b"), color[2]},
                                         {QStringLiteral("x"), round4(pos ? pos->first : 0.5)},
                                         {QStringLiteral("y"), round4(pos ? pos->second : 0.5)}});
    }
    // Both lists are stored before either signal, so a handler of the first never sees new
    // fixtures beside old trackers.
    _fixture_node_list = std::move(fixture_nodes);
    _tracker_node_list = std::move(tracker_nodes);
    emit _fixtureNodeListChanged();
    emit _trackerNodeListChanged();
}

// The pointer leads into _fixtures and is good only until set_data refills that array. The first
// record wins for a repeated id.
const core::Json* TopologyBridge::_fixture_by_id(const QString& fixture_id) const {
    const QString target = core::trimmed_text(fixture_id);
    if (target.isEmpty()) return nullptr;
    for (const core::Json& record : _fixtures) {
        if (field_text(record, "fixture_id") == target) return &record;
    }
    return nullptr;
}

// The variant holds a copy of the record, so a receiver may keep it after the patch is replaced. A
// blank or unknown id gives an invalid variant.
QVariant TopologyBridge::_fixture_payload(const QString& fx_id) const {
    const core::Json* record = fx_id.isEmpty() ? nullptr : _fixture_by_id(fx_id);
    return record ? QVariant::fromValue(*record) : QVariant();
}

}  // namespace spotwright::ui::qml_shell
