// Beam calibration: the beam window's and the beam session's handlers, the feed-switch guard and
// the attribute capabilities of the shown fixture.
#include <QPointer>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "tracking/calibration_sessions.h"

namespace spotwright::tracking {

namespace {

core::log::Logger& logger() {
    static core::log::Logger& instance = core::log::get_logger("ui.home.home_calibration_runtime");
    return instance;
}

std::string lower_trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toLower().toStdString();
}

}  // namespace

void CalibrationSessions::beam_dialog_opened() {
    _links.canvas->set_selection_highlight_suppressed(false);
    HomeCanvasController& ctrl = *_links.controller;
    QString zone_id = _links.canvas->selected_zone_id();
    if (zone_id.isEmpty()) zone_id = ctrl.last_calib_zone_id();
    if (zone_id.isEmpty()) zone_id = _links.zones->first_zone_id();
    if (!zone_id.isEmpty()) {
        if (zone_id != _links.canvas->selected_zone_id()) _links.canvas->select_feed(zone_id);
        ctrl.select_feed(zone_id);
    }
    _links.canvas->set_calibration_mode(true);
}

void CalibrationSessions::beam_dialog_closed() {
    HomeCanvasController& ctrl = *_links.controller;
    ctrl.refresh_overlay_mode();
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    _links.canvas->set_selection_highlight_suppressed(true);
}

void CalibrationSessions::beam_started() {
    HomeCanvasController& ctrl = *_links.controller;
    ctrl.set_beam_calibration_active(true);
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    const std::string fx_id = _links.tracking_settings->current_fixture_id();
    _claim_fixture_for_session(fx_id);
    if (const auto why = unseen_beam_reason(fx_id))
        _links.tracking_settings->warn_in_beam_window(QString::fromLatin1(BEAM_UNSEEN_TITLE), *why);
}

void CalibrationSessions::beam_stopped() {
    HomeCanvasController& ctrl = *_links.controller;
    ctrl.set_beam_calibration_active(false);
    if (canvas::HomeMeshProxy* mesh = ctrl.active_mesh()) mesh->set_selected_index(-1);
    // As a position session's end: what a finish recorded goes into the zone and the project at
    // once (the show is changed), and an abort's put-back values replace whatever was saved before.
    save();
    _links.rebuild_ownership();
    // However the session ended, the fixtures follow their trackers again at once, as after a
    // position session: none stays on the last point's aim and beam values until its tracker moves.
    const std::string fx_id = _links.tracking_settings->current_fixture_id();
    if (!fx_id.empty()) _links.drive->erase_smoothed(fx_id);
    _links.drive->snap(true);
}

void CalibrationSessions::restore_beam_values(const core::Json& values) {
    if (!values.is_object()) return;
    // A value that is not a number ends the restore there; the ones before it stay applied.
    for (const auto& [attr, raw] : values.as_object())
        _links.fixture_panel->set_attr_value(attr, core::to_int(raw));
}

bool CalibrationSessions::request_beam_feed_switch(const QString& zone_id) {
    if (_links.tracking_settings->is_beam_calibrating()) {
        const QPointer<CalibrationSessions> self(this);
        const auto on_accept = [self, zone_id] {
            if (!self) return;
            self->_links.tracking_settings->abort_beam_calibration();
            self->save();
            self->_links.canvas->select_feed(zone_id);
            self->_links.controller->select_feed(zone_id);
        };
        if (_links.tracking_settings->request_beam_feed_switch_guard(zone_id, on_accept, [] {})) return true;
    }
    if (_links.tracking_settings->is_beam_calibrating()) return false;
    _links.canvas->select_feed(zone_id);
    _links.controller->select_feed(zone_id);
    return true;
}

OrderedMap<std::string, std::int64_t> CalibrationSessions::current_attr_caps() const {
    OrderedMap<std::string, std::int64_t> caps;
    const core::Json controls = _links.fixture_panel->controls();
    if (!controls.is_object()) return caps;
    for (const auto& [name, control] : controls.as_object()) {
        const core::Json* max = control.is_object() ? control.find("max") : nullptr;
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

}  // namespace spotwright::tracking
