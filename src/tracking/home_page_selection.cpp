// The fixture picked on the plan, kept in step across the selected-fixture panel, the tracking
// settings and the calibration window (with the question before leaving a running calibration);
// the panel's state map; the intensity preview under the masks; the calibration window's opening.
#include <QTimer>
#include <algorithm>

#include "core/loose_values.h"
#include "tracking/home_page.h"

namespace spotwright::tracking {

namespace {

std::string fixture_id_of(const core::Json& fixture) {
    const core::Json* id = fixture.is_object() ? fixture.find("fixture_id") : nullptr;
    return id ? display_text(*id) : std::string();
}

QString fixture_name_of(const core::Json& fixture) {
    const core::Json* name = fixture.find("name");
    return QString::fromStdString(name ? display_text(*name) : fixture_id_of(fixture));
}

}  // namespace

void HomePage::_on_topology_fixture_selected(const core::Json& fixture) {
    const std::string prev_fx_id = calibration_panel->current_fixture_id();
    const bool picked = fixture.is_object();
    const bool leaves_run = picked ? fixture_id_of(fixture) != prev_fx_id : !prev_fx_id.empty();
    if (!leaves_run || !calibration_panel->is_calibrating()) {
        _apply_topology_fixture_selection(fixture, prev_fx_id, false);
        return;
    }
    // Until the operator answers, the plan shows the fixture the session works on; only an accepted
    // abort moves it (and the session) to the picked one. The callbacks keep their own copies.
    _restore_topology_fixture_selection(prev_fx_id);
    const core::Json target = picked ? fixture : core::Json();
    const auto on_accept = [this, target, prev_fx_id] {
        topology_panel->set_selected_fixture(fixture_id_of(target), false);
        _apply_topology_fixture_selection(target, prev_fx_id, true);
    };
    QString label = calibration_panel->current_fixture_label().value_or(QString());
    if (label.isEmpty()) label = QString::fromStdString(prev_fx_id);
    if (label.isEmpty()) label = QStringLiteral("current fixture");
    // Asked where the operator picked, in the main window; the abort is the red answer.
    const bool asked =
        _home_canvas_bridge &&
        _home_canvas_bridge->ask_in_main_window(
            QStringLiteral("Abort Calibration"),
            QStringLiteral("Calibration is still active for '%1'.\n\nDo you want to abort this calibration?")
                .arg(label),
            QStringLiteral("Abort calibration"), QStringLiteral("danger"), on_accept, [] {});
    if (!asked)
        calibration_panel->request_calibration_switch_guard(_canvas_surface->selected_zone_id(), on_accept,
                                                            {});
}

void HomePage::_apply_topology_fixture_selection(const core::Json& fixture, const std::string& prev_fx_id,
                                                 bool force_abort) {
    const bool picked = fixture.is_object();
    fixture_info_panel->set_fixture(picked ? fixture : core::Json());
    // Read when used: an aborted run may have rewired the controller.
    const auto clear_mesh_selection = [this] {
        if (canvas::HomeMeshProxy* mesh = _calibration._canvas_ctrl->active_mesh())
            mesh->set_selected_index(-1);
    };
    if (picked) {
        const std::string fx_id = fixture_id_of(fixture);
        const QString fx_name = fixture_name_of(fixture);
        if (!calibration_panel->set_current_fixture(fx_id, fx_name, force_abort)) {
            _restore_topology_fixture_selection(prev_fx_id);
            return;
        }
        if (fx_id != prev_fx_id) clear_mesh_selection();
        tracking_settings->set_current_fixture(fx_id, fx_name, _sessions->current_attr_caps());
        tracking_settings->on_fixture_values_changed(fixture_info_panel->state_map());
    } else {
        if (!calibration_panel->set_current_fixture(std::string(), QString(), force_abort)) {
            _restore_topology_fixture_selection(prev_fx_id);
            return;
        }
        tracking_settings->set_current_fixture(std::string(), QString(), std::nullopt);
        clear_mesh_selection();
    }
    _drive->refresh_intensity_preview();
}

void HomePage::_restore_topology_fixture_selection(const std::string& fixture_id) {
    topology_panel->set_selected_fixture(fixture_id, false);
    fixture_info_panel->set_fixture(fixture_id.empty() ? core::Json()
                                                       : topology_panel->fixture_by_id(fixture_id));
    _drive->refresh_intensity_preview();
}

void HomePage::_on_fixture_invert_toggled(const QString&, const QString&) {}

void HomePage::show_calibration_dialog() {
    HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    QString sel = _canvas_surface->selected_zone_id();
    if (sel.isEmpty()) {
        if (!ctrl.last_calib_zone_id().isEmpty()) {
            sel = ctrl.last_calib_zone_id();
            _canvas_surface->select_feed(sel);
        } else if (_zones.list().size() == 1) {
            sel = _zones.only_zone_id();
            _canvas_surface->select_feed(sel);
        }
    }
    if (!sel.isEmpty()) ctrl.select_feed(sel);
    _ensure_calibration_fixture_context();
    _canvas_surface->set_calibration_mode(true);
    _calib_dialog->show();
    _calib_dialog->raise_();
    _calib_dialog->activateWindow();
    // Once more after the window is up and the current event is done.
    canvas::HomeCanvasModel* surface = _canvas_surface;
    QTimer::singleShot(0, surface, [surface] { emit surface->canvas_view_changed(); });
}

void HomePage::_ensure_calibration_fixture_context() {
    if (!calibration_panel->current_fixture_id().empty()) return;
    const core::Json visible = fixture_info_panel->shown_fixture();
    if (!visible.is_object()) return;
    _apply_topology_fixture_selection(visible, std::string(), false);
}

void HomePage::_on_fixture_controls_changed(const FixtureControls& state_map) {
    const std::string fx_id = fixture_info_panel->shown_fixture_id();
    if (!fx_id.empty()) {
        if (const auto* entry = state_map.find(fx_id)) _drive->controls().set(fx_id, *entry);
    }
    _tracking_state._tracking.fixture_controls = _drive->controls();
    _emit_tracking();
    _notify_calib_panel_values(state_map);
    tracking_settings->on_fixture_values_changed(state_map);
}

void HomePage::_notify_calib_panel_values(const FixtureControls& state_map) {
    const std::string fx_id = fixture_info_panel->shown_fixture_id();
    if (fx_id.empty()) return;
    std::int64_t pan = 0;
    std::int64_t tilt = 0;
    if (const auto* entry = state_map.find(fx_id); entry && *entry) {
        if (const AttrControl* control = (*entry)->attrs.find("pan")) pan = control->value.value_or(0);
        if (const AttrControl* control = (*entry)->attrs.find("tilt")) tilt = control->value.value_or(0);
    }
    calibration_panel->on_fixture_values_changed(pan, tilt);
}

void HomePage::_on_topology_layout_positions_changed(const core::Json& layout) {
    _tracking_state._tracking.record.as_object().set(
        "topology_layout", layout.is_object() && !layout.as_object().empty() ? layout : core::Json::object());
    _emit_tracking();
}

void HomePage::set_intensity_masks(std::vector<core::IntensityMask> masks) {
    _drive->set_masks(std::move(masks));
    // Without the re-aim and publish, the engine would go on dimming by the masks it had last.
    const bool published = _drive->snap(true);
    _drive->refresh_intensity_preview();
    if (!published) {
        _commit_tracking_maps();
        _emit_tracking();
    }
}

}  // namespace spotwright::tracking
