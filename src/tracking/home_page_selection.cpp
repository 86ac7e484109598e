// The fixture picked on the plan, kept in step across the selected-fixture panel, the tracking
// settings and the calibration window (with the question before leaving a running calibration);
// leaving a running calibration for another view or show; the panel's state map; the intensity
// preview under the masks; the calibration window's opening.
#include <QTimer>
#include <algorithm>
#include <utility>

#include "core/loose_values.h"
#include "tracking/home_page.h"

namespace spotwright::tracking {

namespace {

std::string fixture_id_of(const core::Json& fixture) {
    const core::Json* id = fixture.is_object() ? fixture.find("fixture_id") : nullptr;
    return id ? display_text(*id) : std::string();
}

QString fixture_name_of(const core::Json& fixture) {
    const core::Json* name = fixture.is_object() ? fixture.find("name") : nullptr;
    return QString::fromStdString(name ? display_text(*name) : fixture_id_of(fixture));
}

}  // namespace

void HomePage::_on_topology_fixture_selected(const core::Json& fixture) {
    const std::string prev_fx_id = calibration_panel->current_fixture_id();
    const bool picked = fixture.is_object();
    const std::string picked_id = picked ? fixture_id_of(fixture) : std::string();
    // The session that would end: the position one on the calibration panel's fixture, the beam
    // one on the tracking settings' (the same fixture, picked together).
    const bool position_run = calibration_panel->is_calibrating();
    const std::string beam_fx_id = tracking_settings->current_fixture_id();
    const bool beam_run = !position_run && tracking_settings->is_beam_calibrating();
    const std::string session_fx_id = beam_run ? beam_fx_id : prev_fx_id;
    const bool leaves_run = picked ? picked_id != session_fx_id : !session_fx_id.empty();
    if (!leaves_run || (!position_run && !beam_run)) {
        _apply_topology_fixture_selection(fixture, prev_fx_id, false);
        return;
    }
    // Until the operator answers, the plan shows the fixture the session works on; only an accepted
    // abort moves it (and the session) to the picked one. The callbacks keep their own copies.
    _restore_topology_fixture_selection(session_fx_id);
    const core::Json target = picked ? fixture : core::Json();
    const auto on_accept = [this, target, prev_fx_id, beam_run] {
        _switch_question_pending = false;
        // The beam session ends as its abort ends it, before the panels move to the other fixture.
        if (beam_run) tracking_settings->abort_beam_calibration();
        topology_panel->set_selected_fixture(fixture_id_of(target), false);
        _apply_topology_fixture_selection(target, prev_fx_id, true);
    };
    const auto on_cancel = [this] { _switch_question_pending = false; };
    QString label;
    if (beam_run) {
        label = fixture_name_of(topology_panel->fixture_by_id(beam_fx_id));
    } else {
        label = calibration_panel->current_fixture_label().value_or(QString());
    }
    if (label.isEmpty()) label = QString::fromStdString(session_fx_id);
    if (label.isEmpty()) label = QStringLiteral("current fixture");
    // Asked where the operator picked, in the main window; the abort is the red answer.
    const QString title =
        beam_run ? QStringLiteral("Abort Beam Calibration") : QStringLiteral("Abort Calibration");
    const QString body = (beam_run ? QStringLiteral("Beam calibration is still active for '%1'.")
                                   : QStringLiteral("Calibration is still active for '%1'."))
                             .arg(label) +
                         QStringLiteral("\n\nDo you want to abort this calibration?");
    _switch_question_pending = _home_canvas_bridge && _home_canvas_bridge->ask_in_main_window(
                                                          title, body, QStringLiteral("Abort calibration"),
                                                          QStringLiteral("danger"), on_accept, on_cancel);
    if (_switch_question_pending || beam_run) return;
    calibration_panel->request_calibration_switch_guard(_canvas_surface->selected_zone_id(), on_accept, {});
}

bool HomePage::leave_calibration_session(std::function<void()> go_on) {
    const bool position_run = calibration_panel->is_calibrating();
    const bool beam_run = tracking_settings->is_beam_calibrating();
    if (!position_run && !beam_run) {
        go_on();
        return true;
    }
    QString title = QStringLiteral("Abort Calibration");
    std::optional<QString> body = position_run ? calibration_panel->abort_question_text() : std::nullopt;
    if (!body && beam_run) {
        title = QStringLiteral("Abort Beam Calibration");
        body = tracking_settings->beam_abort_question_text();
    }
    if (!body) {
        // Nothing recorded would be lost: the session ends as its abort, without a question.
        _sessions->abort_running();
        go_on();
        return true;
    }
    const auto on_accept = [this, go_on = std::move(go_on)] {
        _switch_question_pending = false;
        _sessions->abort_running();
        go_on();
    };
    const auto on_cancel = [this] { _switch_question_pending = false; };
    // The window's own abort question, asked where the operator asked to go; the abort is red.
    _switch_question_pending = _home_canvas_bridge && _home_canvas_bridge->ask_in_main_window(
                                                          title, *body, QStringLiteral("Abort calibration"),
                                                          QStringLiteral("danger"), on_accept, on_cancel);
    return false;
}

void HomePage::_withdraw_switch_question() {
    if (!std::exchange(_switch_question_pending, false)) return;
    // The session it asks about has ended: nothing is left to abort, and the plan keeps its fixture.
    if (_home_canvas_bridge) _home_canvas_bridge->withdraw_main_window_question();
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
