// Beam calibration on the home page: the beam window's and the beam session's handlers (the session
// owns the fixture from its start to its stop), the feed-switch guard, the attribute capabilities
// and mode attributes of a fixture, and the tracker drive's beam target and beam value writer.
#include <QPointer>

#include "core/log.h"
#include "core/loose_values.h"
#include "ui/home/home_page.h"

namespace spotwright::ui::home {

namespace {

// Links the beam window to the rest of the page: opening it picks a zone, starting a session takes
// the fixture from the tracker drive through _claim_fixture_for_session, and stopping rebuilds
// ownership from the assignments. _aim_fixture calls _set_beam_target to keep a fixture's wanted
// beam values and, when neither smoothing nor a fade applies, _apply_beam_values to write them
// into the fixture controls. Both report whether something changed, and the drive collects that in
// its flags. The window handlers dereference the canvas controller, so _build_canvas_ctrl must
// have run before them.
core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.home.home_calibration_runtime");
    return instance;
}

// Gives one key for spellings that differ in case or outer blanks: " Pan " becomes "pan".
std::string lower_trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toLower().toStdString();
}

}  // namespace

// The zone is chosen in order of preference: the one selected on the canvas, then the one last
// calibrated, then the first in the zone list. With no zone at all, calibration mode is still
// switched on.
void HomePage::_on_beam_dialog_opened() {
    _canvas_surface->set_selection_highlight_suppressed(false);
    canvas::HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    QString zone_id = _canvas_surface->selected_zone_id();
    if (zone_id.isEmpty()) zone_id = ctrl.last_calib_zone_id();
    if (zone_id.isEmpty() && !_hub._zones.as_array().empty()) {
        const core::Json& first = _hub._zones.as_array().front();
        const core::Json* id = first.is_object() ? first.find("id") : nullptr;
        zone_id = id ? QString::fromStdString(display_text(*id)) : QString();
    }
    if (!zone_id.isEmpty()) {
        // The surface is told only of a real change, while the controller is told even when the
        // zone was already selected, since it may not have followed that selection.
        if (zone_id != _canvas_surface->selected_zone_id()) _canvas_surface->select_feed(zone_id);
        ctrl.select_feed(zone_id);
    }
    _canvas_surface->set_calibration_mode(true);
}

void HomePage::_on_beam_dialog_closed() {
    canvas::HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    ctrl.refresh_overlay_mode();
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    _canvas_surface->set_selection_highlight_suppressed(true);
}

// The fixture comes from the tracking settings here, whereas a position session takes it from the
// calibration panel. An empty id leaves ownership as it is.
void HomePage::_on_beam_calibration_started() {
    canvas::HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    ctrl.set_beam_calibration_active(true);
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    _claim_fixture_for_session(tracking_settings->current_fixture_id());
}

// The rebuild is what ends the session's hold: it derives Tracked or Idle from the assignments and
// never yields ManualCalibration. Nothing re-aims the fixture here, unlike at the end of a
// position session.
void HomePage::_on_beam_calibration_stopped() {
    canvas::HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    ctrl.set_beam_calibration_active(false);
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    _rebuild_fixture_ownership();
}

void HomePage::_on_restore_beam_values(const core::Json& values) {
    if (!values.is_object()) return;
    // A value that is not a number ends the restore there; the ones before it stay applied.
    for (const auto& [attr, raw] : values.as_object())
        fixture_info_panel->set_attr_value(attr, core::to_int(raw));
}

// True means the request was taken up, either by switching at once or by leaving the decision to
// the guard, which then switches through on_accept. False means a calibration is still running and
// the feed stays as it was.
bool HomePage::_request_beam_feed_switch(const QString& zone_id) {
    if (tracking_settings->is_beam_calibrating()) {
        // The callback may run after this call has returned, so it holds the zone id by value and
        // the page through a QPointer that turns null when the page is destroyed.
        const QPointer<HomePage> page(this);
        const auto on_accept = [page, zone_id] {
            if (!page) return;
            page->tracking_settings->abort_beam_calibration();
            // The save must precede the switch: without an argument it writes into the zone
            // selected on the canvas, so after select_feed the old feed's calibration would land
            // in the new zone.
            page->_save_calib_state();
            page->_canvas_surface->select_feed(zone_id);
            page->_calibration._canvas_ctrl->select_feed(zone_id);
        };
        if (tracking_settings->request_beam_feed_switch_guard(zone_id, on_accept, [] {})) return true;
    }
    // The state is read again because the guard's call may have changed it since the first test.
    if (tracking_settings->is_beam_calibrating()) return false;
    _canvas_surface->select_feed(zone_id);
    _calibration._canvas_ctrl->select_feed(zone_id);
    return true;
}

// Maps normalised attribute names to their highest value. A cap that cannot be parsed, or is zero
// or negative, gets no entry, so a caller must expect names to be absent.
OrderedMap<std::string, std::int64_t> HomePage::_current_attr_caps() const {
    OrderedMap<std::string, std::int64_t> caps;
    const core::Json controls = fixture_info_panel->controls();
    if (!controls.is_object()) return caps;
    for (const auto& [name, control] : controls.as_object()) {
        const core::Json* max = control.is_object() ? control.find("max") : nullptr;
        // A control without "max", or one that is not an object, counts as 8-bit with a cap of
        // 255. A "max" that is present but unreadable is skipped instead of getting that default.
        const std::optional<std::int64_t> value =
            max ? core::loose_int(*max) : std::optional<std::int64_t>(255);
        if (!value) {
            logger().debug("Cannot parse attr cap for {}", core::quoted_value(core::Json(name)));
            continue;
        }
        if (*value > 0) caps.set(lower_trimmed(name), *value);
    }
    return caps;
}

// Looks up the fixture's type in the catalog, then its mode by name, and returns the mode's
// attributes that have a channel. Any missing link on the way gives an empty array.
core::JsonArray HomePage::_mode_attrs_for_fixture(const core::Json& fixture) const {
    core::JsonArray attrs;
    if (!fixture.is_object()) return attrs;
    const core::Json* type_id = fixture.find("fixture_type_id");
    const core::Json* mode_key = fixture.find("mode_name");
    const std::string type_text = type_id ? display_text(*type_id) : std::string();
    const std::string mode_name = mode_key ? display_text(*mode_key) : std::string("Default");
    // This local copy has to outlive the search, because definition, modes and mode all point into
    // it.
    const core::Json catalog = fixture_info_panel->catalog();
    const core::Json* definition = catalog.is_object() ? catalog.find(type_text) : nullptr;
    const core::Json* modes = definition && definition->is_object() ? definition->find("modes") : nullptr;
    if (!modes || !modes->is_array() || modes->as_array().empty()) return attrs;
    const core::Json* mode = nullptr;
    for (const core::Json& candidate : modes->as_array()) {
        if (!candidate.is_object()) continue;
        const core::Json* name = candidate.find("name");
        // A missing name reads as "Default" on both sides, so a fixture without "mode_name"
        // matches a mode without "name".
        if ((name ? display_text(*name) : std::string("Default")) == mode_name) {
            mode = &candidate;
            break;
        }
    }
    // An unknown mode name falls back to the first mode. The emptiness test above is what makes
    // front() valid here.
    if (!mode && modes->as_array().front().is_object()) mode = &modes->as_array().front();
    if (!mode) return attrs;
    const core::Json* attributes = mode->find("attributes");
    if (!attributes || !attributes->is_array()) return attrs;
    for (const core::Json& attribute : attributes->as_array()) {
        if (!attribute.is_object()) continue;
        const core::Json* coarse = attribute.find("coarse");
        const core::Json* fine = attribute.find("fine");
        // One integer channel is enough: an attribute with only "fine" is kept, one with neither
        // is dropped.
        if ((coarse && coarse->is_int()) || (fine && fine->is_int())) attrs.push_back(attribute);
    }
    return attrs;
}

// Returns true only when the stored target changed, so an unchanged answer does not raise the
// drive's beam_target_updated flag.
bool HomePage::_set_beam_target(const std::string& fx_id, double nx, double ny) {
    const core::Json answer = tracking_settings->evaluate_beam_values(fx_id, nx, ny);
    BeamValues clean;
    if (answer.is_object()) {
        for (const auto& [attr, raw] : answer.as_object()) {
            const std::optional<std::int64_t> value = core::loose_int(raw);
            if (!value) {
                logger().debug("Could not parse beam value {} for attr {}", core::quoted_value(raw), attr);
                continue;
            }
            bool replaced = false;
            for (auto& entry : clean) {
                if (entry.first == attr) {
                    entry.second = *value;
                    replaced = true;
                }
            }
            if (!replaced) clean.emplace_back(attr, *value);
        }
    }
    auto& targets = _drive._target_beam_values;
    // No usable value means the fixture has no beam target any more. The smoothed values go with
    // it, and the result is true only if there was a target to remove.
    if (clean.empty()) {
        const bool had_target = targets.erase(fx_id);
        _drive._smoothed_beam_values.erase(fx_id);
        return had_target;
    }
    if (const BeamValues* stored = targets.find(fx_id); stored && same_beam_values(*stored, clean))
        return false;
    targets.set(fx_id, std::move(clean));
    return true;
}

// Writes the values into the fixture controls and returns whether any of them differed. Publishing
// is left to the caller.
bool HomePage::_apply_beam_values(const std::string& fx_id, const BeamValues& values) {
    if (values.empty()) return false;
    const std::string shown = fixture_info_panel->shown_fixture_id();
    FixtureControls& controls = _hub._selected_fixture_controls;
    auto& entry = controls[fx_id];
    if (!entry) entry = std::make_shared<FixtureControl>();
    bool changed = false;
    for (const auto& [attr, value] : values) {
        AttrControl& control = ensure_attr_control(controls, fx_id, attr);
        // A control without a value compares as 0, so writing 0 to it counts as no change and
        // leaves it unset.
        if (control.value.value_or(0) == value) continue;
        control.value = value;
        changed = true;
        // The panel displays a single fixture, so writes to other fixtures must not reach its
        // display.
        if (fx_id == shown) fixture_info_panel->update_attr_display(attr, value);
    }
    return changed;
}

}  // namespace spotwright::ui::home
