// Position calibration: the start and stop of a session, the calibration save into the zone, the
// clearing of a zone's calibration, and the window's end and mesh handlers.
#include "tracking/calibration_sessions.h"

#include <cmath>
#include <memory>

#include "core/calibration_math.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "tracking/home_records.h"

namespace spotwright::tracking {

CalibrationSessions::CalibrationSessions(Links links, QObject* parent)
    : QObject(parent), _links(std::move(links)) {}

// Both kinds are asked separately, because a position and a beam session may run at once. A side
// with nothing running is not told to abort.
void CalibrationSessions::abort_running() {
    if (_links.calibration_panel->is_calibrating()) _links.calibration_panel->abort_calibration();
    if (_links.tracking_settings->is_beam_calibrating()) _links.tracking_settings->abort_beam_calibration();
}

void CalibrationSessions::position_started() {
    HomeCanvasController& ctrl = *_links.controller;
    ctrl.set_position_calibration_active(true);
    // -1 means no point, so the session does not begin with a point left selected from earlier
    // editing. There may be no active mesh, hence the null check here and in the other handlers.
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    const std::string fx_id = _links.calibration_panel->current_fixture_id();
    _claim_fixture_for_session(fx_id);
    // Asked once the fixture is claimed. The reason is only shown: the session goes on whether or
    // not the beam can be seen.
    if (const auto why = unseen_beam_reason(fx_id))
        _links.calibration_panel->warn(QString::fromLatin1(BEAM_UNSEEN_TITLE), *why);
}

std::optional<QString> CalibrationSessions::unseen_beam_reason(const std::string& fx_id) const {
    if (fx_id.empty()) return std::nullopt;
    const core::Json fixture = _links.fixture_panel->shown_fixture();
    const core::Json* name = fixture.is_object() ? fixture.find("name") : nullptr;
    // The label is the shown fixture's name in printed form, or the id when the name is missing or
    // prints as empty.
    const QString label =
        QString::fromStdString(name && !display_text(*name).empty() ? display_text(*name) : fx_id);
    // Output comes before intensity, since raising the intensity of a fixture that no row carries
    // would show nothing.
    if (_links.sends_fixture && !_links.sends_fixture(fx_id)) {
        return QStringLiteral(
                   "No DMX output row carries the universe of '%1', so nothing set during "
                   "calibration reaches it and its beam cannot be seen.\n\nAdd an output row "
                   "for its universe in Setup \u203a Network.")
            .arg(label);
    }
    // Only a fixture that has an intensity control can be dark by it.
    const core::Json controls = _links.fixture_panel->controls();
    if (!controls.is_object() || !controls.find("intensity")) return std::nullopt;
    const auto* entry = _links.drive->controls().find(fx_id);
    // The lookup can give no entry or an entry holding null, so both are tested. A missing
    // intensity control or one without a value counts as 0 and gives the warning; a value of 1 is
    // already enough to give none.
    const AttrControl* intensity = entry && *entry ? (*entry)->attrs.find("intensity") : nullptr;
    if (intensity && intensity->value.value_or(0) > 0) return std::nullopt;
    return QStringLiteral(
               "'%1' is at intensity 0, so its beam cannot be seen.\n\nRaise its intensity in "
               "the Selected fixture panel to see where it points.")
        .arg(label);
}

void CalibrationSessions::position_stopped() {
    HomeCanvasController& ctrl = *_links.controller;
    ctrl.set_position_calibration_active(false);
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    // Saves once the controller no longer counts the session as active. The ownership is then
    // rebuilt, ending the session's claim, and the fixture's smoothed entry is dropped before the
    // snap, so that it follows its tracker at once.
    save();
    _links.rebuild_ownership();
    const std::string fx_id = _links.calibration_panel->current_fixture_id();
    if (!fx_id.empty()) _links.drive->erase_smoothed(fx_id);
    _links.drive->snap(true);
}

void CalibrationSessions::_claim_fixture_for_session(const std::string& fx_id) {
    // A session can start with no fixture chosen; there is then nothing to claim or suspend.
    if (fx_id.empty()) return;
    _links.claim_fixture(fx_id);
    _links.drive->suspend(fx_id);
}

void CalibrationSessions::save(std::optional<QString> target_zone_id) {
    HomeCanvasController& ctrl = *_links.controller;
    // The mesh goes to the panels before their data is collected below, so that the record is
    // built from the points now on the canvas. The tracking settings get them even when the list
    // is empty.
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) {
        const QList<QPointF> points = mesh->get_points();
        _links.tracking_settings->set_mesh_points(points);
        // A panel that already holds a mesh keeps its own.
        if (!points.isEmpty() && _links.calibration_panel->mesh_points().isEmpty())
            _links.calibration_panel->set_mesh_points(points);
    }

    core::Json record = _links.calibration_panel->get_save_data();
    if (!record.is_object()) record = core::Json::object();
    const core::Json settings_data = _links.tracking_settings->get_save_data();
    if (settings_data.is_object()) {
        // Settings are laid over the panel's data, so on a shared key the settings win: {"a": 1,
        // "b": 2} with {"b": 3} gives {"a": 1, "b": 3}.
        for (const auto& [key, value] : settings_data.as_object()) record.as_object().set(key, value);
    }
    // Built afresh from the canvas and set last, so it replaces a "tracker_positions" from either
    // panel. A tracker at (0.25, 0.5) is stored as [0.25, 0.5].
    core::JsonObject positions;
    for (const auto& [name, point] : _links.canvas->get_tracker_positions())
        positions.set(name.toStdString(), core::JsonArray{point.x(), point.y()});
    record.as_object().set("tracker_positions", std::move(positions));

    // The saved record replaces the section's, with the positions the moves recorded so far.
    _links.drive->commit_positions();
    // A reference into the live section: the zone call below reads the record from here, as the
    // local one has been moved from.
    core::Json& stored = _links.tracking->record["calibration"];
    stored = std::move(record);

    // An empty id counts as no target, even when passed in. If every fallback is empty too, the
    // section still holds the new record and is published.
    QString target = target_zone_id.value_or(QString());
    if (target.isEmpty()) target = _links.canvas->selected_zone_id();
    if (target.isEmpty()) target = ctrl.last_calib_zone_id();
    if (target.isEmpty()) target = _links.zones->only_zone_id();
    _links.zones->store_calibration(target, stored);
    _links.publish();
}

void CalibrationSessions::clear_zone(const QString& zone_id) {
    if (!_links.zones->find(zone_id)) return;
    // A session on the emptied calibration would record into points that are gone.
    abort_running();
    HomeCanvasController& ctrl = *_links.controller;
    // Compared after the abort, as a session's stop handler itself saves from the panels.
    const bool panels_hold_zone = ctrl.last_calib_zone_id() == zone_id;
    if (panels_hold_zone) {
        // The canvas mesh and both panels are emptied before the save below, which collects from
        // all three and would otherwise write the old calibration back.
        if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->clear_points();
        _links.calibration_panel->load_save_data(core::Json::object());
        _links.tracking_settings->load_save_data(core::Json::object());
    }
    _links.zones->clear_calibration(zone_id);
    if (panels_hold_zone) {
        // The zone is named outright, because the canvas selection, which save would try first,
        // may be another zone.
        save(zone_id);
    } else {
        // The panels hold another zone's calibration: a save would store it in this zone. The
        // emptied record is what this zone keeps; the tracking section is published as it stands.
        _links.publish();
    }
    emit _links.canvas->canvas_view_changed();
}

void CalibrationSessions::dialog_finished() {
    // Saved before the deselection below, because the selected zone is the first place save looks
    // for its target.
    save();
    HomeCanvasController& ctrl = *_links.controller;
    ctrl.refresh_overlay_mode();
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    _links.canvas->deselect_all();
}

// The points go to the position panel directly, since save hands it the canvas mesh only when it
// holds none. Nothing is saved here.
void CalibrationSessions::restore_mesh_before_close(const QList<QPointF>& points) {
    if (canvas::HomeMeshProxy* mesh = _links.controller->active_mesh()) mesh->set_points(points);
    _links.calibration_panel->set_mesh_points(points);
    _links.tracking_settings->set_mesh_points(points);
}

void CalibrationSessions::mesh_reset() {
    if (canvas::HomeMeshProxy* mesh = _links.controller->active_mesh()) mesh->clear_points();
    _links.tracking_settings->set_mesh_points({});
    _links.tracking_settings->clear_all_offsets();
    // Comes last, so that the settings data it collects has the offsets already cleared.
    save();
}

void CalibrationSessions::restore_values(double pan, double tilt) {
    core::JsonObject values;
    // Pan 127.9 becomes 127 and tilt -0.5 becomes 0.
    values.set("pan", static_cast<std::int64_t>(std::trunc(pan)));
    values.set("tilt", static_cast<std::int64_t>(std::trunc(tilt)));
    _links.fixture_panel->set_attr_values(core::Json(std::move(values)));
}

void CalibrationSessions::mesh_point_selected(int index) {
    if (!_links.controller->calibration_mode().beam_active) return;
    // A cleared selection arrives as -1 and recalls nothing.
    if (index < 0) return;
    const core::Json fixture = _links.fixture_panel->shown_fixture();
    if (!fixture.is_object()) return;
    const core::Json* id = fixture.find("fixture_id");
    const std::string fx_id = id ? display_text(*id) : std::string();
    if (fx_id.empty()) return;
    const auto values = _links.calibration_panel->get_fixture_point_values(fx_id, index);
    // Without recorded values for this fixture at this point, its pan and tilt stay as they are.
    if (!values) return;
    restore_values(values->first, values->second);
}

}  // namespace spotwright::tracking
