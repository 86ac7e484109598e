// The topology bridge's assignments, selection and tracker colours.
#include <algorithm>
#include <optional>

#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge.h"
#include "ui/qml_shell/bridge/home_panels/home_topology_bridge_detail.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

using topology_detail::logger;

// A blank tracker name removes the assignment: for " 7 " and "" the entry "7" is erased, its row
// gets an empty tracker, and the map sent out no longer has 7. The tracker is not checked against
// the known names.
void TopologyBridge::assignFixture(const QString& fixture_id, const QString& tracker_name) {
    guarded([&] {
        const QString fx_id = core::trimmed_text(fixture_id);
        const QString tracker = core::trimmed_text(tracker_name);
        if (fx_id.isEmpty()) return;
        if (tracker.isEmpty()) {
            _assignments.erase(fx_id.toStdString());
        } else {
            _assignments.set(fx_id.toStdString(), tracker.toStdString());
        }
        // Only the fixture's own row is rewritten, not the whole model. An id without a row still
        // keeps its assignment and is still announced.
        const int row = _model->index_of_fixture(fx_id);
        if (row >= 0) _model->set_assignment(row, tracker);
        _refresh_node_lists();
        emit assignmentsChanged(assignments());
    });
}

core::Json TopologyBridge::assignments() const {
    core::JsonObject out;
    for (const auto& [fx_id, tracker] : _assignments) {
        if (!core::trimmed_text(display_qstring(tracker)).isEmpty()) out.set(fx_id, tracker);
    }
    return out;
}

void TopologyBridge::apply_assignments(const core::Json& assignments) {
    _assignments = topology_detail::clean_assignments(assignments);
    // Walks every row rather than every assignment, so that a row whose fixture is no longer
    // assigned is blanked too.
    for (int row = 0; row < _model->rowCount(); ++row) {
        const core::Json* tracker = _assignments.find(_model->fixture_id_at(row).toStdString());
        _model->set_assignment(row, tracker ? display_qstring(*tracker) : QString());
    }
    _refresh_node_lists();
}

// Fixture and tracker selection exclude each other, so this drops the tracker. An id without a
// record is still stored and sent as an invalid variant; the next _sync_positions clears it.
void TopologyBridge::selectFixtureId(const QString& fixture_id) {
    guarded([&] {
        const QString fx_id = core::trimmed_text(fixture_id);
        // Must be worked out before the two fields are overwritten.
        const bool changed = fx_id != _selected_fixture_id || !_selected_tracker_name.isEmpty();
        _selected_fixture_id = fx_id;
        _selected_tracker_name.clear();
        if (changed) {
            emit _selectedFixtureIdChanged();
            emit _selectedTrackerNameChanged();
        }
        // Sent even when the selection is the same, so choosing a fixture again delivers its
        // record afresh.
        emit selectedFixtureChanged(_fixture_payload(fx_id));
    });
}

// A blank name only drops the tracker selection and leaves a selected fixture alone. A real name
// also clears the fixture, and listeners then get an invalid variant, but only if one had been
// selected.
void TopologyBridge::selectTrackerName(const QString& name) {
    guarded([&] {
        const QString tname = core::trimmed_text(name);
        const bool changed_tracker = tname != _selected_tracker_name;
        const bool had_fixture = !_selected_fixture_id.isEmpty();
        _selected_tracker_name = tname;
        if (!tname.isEmpty()) _selected_fixture_id.clear();
        if (changed_tracker) emit _selectedTrackerNameChanged();
        if (had_fixture && !tname.isEmpty()) {
            emit _selectedFixtureIdChanged();
            emit selectedFixtureChanged(QVariant());
        }
    });
}

void TopologyBridge::clearSelection() {
    guarded([&] {
        // With nothing selected no signal goes out; otherwise all three do, even if only one of
        // the two was set.
        if (_selected_fixture_id.isEmpty() && _selected_tracker_name.isEmpty()) return;
        _selected_fixture_id.clear();
        _selected_tracker_name.clear();
        emit _selectedFixtureIdChanged();
        emit _selectedTrackerNameChanged();
        emit selectedFixtureChanged(QVariant());
    });
}

// Unlike selectFixtureId, this announces both properties without comparing old and new. Passing
// false for emit_signal holds back only the value signal, so the view still follows.
void TopologyBridge::set_selected_fixture(const QString& fixture_id, bool emit_signal) {
    const QString fx_id = core::trimmed_text(fixture_id);
    _selected_fixture_id = fx_id;
    _selected_tracker_name.clear();
    emit _selectedFixtureIdChanged();
    emit _selectedTrackerNameChanged();
    if (emit_signal) emit selectedFixtureChanged(_fixture_payload(fx_id));
}

// Colours are gathered in a local map and swapped in at the end, replacing the old set as a whole.
// Names outside the tracker list are kept too, so a tracker added later finds its colour.
void TopologyBridge::set_tracker_colors(const core::Json& colors) {
    core::OrderedMap<QString, tracking::canvas::Rgb> cleaned;
    if (colors.is_object()) {
        for (const auto& [key, value] : colors.as_object()) {
            const QString name = core::trimmed_text(QString::fromStdString(key));
            if (name.isEmpty() || !value.is_array() || value.size() < 3) continue;
            try {
                tracking::canvas::Rgb rgb{};
                // The clamp works on 64 bits before the cast to int, so a huge number cannot wrap:
                // [300, -5, 12, 9] gives 255, 0, 12 and the fourth is ignored. The colour is
                // stored only once all three have converted, never in part.
                for (std::size_t i = 0; i < 3; ++i)
                    rgb[i] = static_cast<int>(std::clamp<std::int64_t>(core::to_int(value.at(i)), 0, 255));
                cleaned.set(name, rgb);
            } catch (const core::ConversionError& error) {
                logger().debug("Could not parse color for key {}, skipping\n{}",
                               core::quoted_value(core::Json(key)), error.what());
            }
        }
    }
    _tracker_colors = std::move(cleaned);
    _refresh_node_lists();
    emit _trackerColorListChanged();
}

// Built anew on each read, so a change to the names or the colours must emit
// _trackerColorListChanged for the view to read again. The grey must match the one in
// _refresh_node_lists, or a tracker would differ between the two lists.
QVariantList TopologyBridge::trackerColorList() const {
    QVariantList out;
    for (const QString& name : _trackers) {
        const tracking::canvas::Rgb* rgb = _tracker_colors.find(name);
        const tracking::canvas::Rgb color = rgb ? *rgb : tracking::canvas::Rgb{200, 200, 200};
        out.append(QVariantMap{{QStringLiteral("name"), name},
                               {QStringLiteral("r"), color[0]},
                               {QStringLiteral("g"), color[1]},
                               {QStringLiteral("b"), color[2]}});
    }
    return out;
}

// Searches the model, not _fixtures, because the answer must be a row number of the list on show.
int TopologyBridge::fixtureRow(const QString& fixture_id) const {
    const QString key = core::trimmed_text(fixture_id);
    for (int row = 0; row < _model->rowCount(); ++row)
        if (_model->fixture_id_at(row) == key) return row;
    return -1;
}

}  // namespace spotwright::ui::qml_shell
