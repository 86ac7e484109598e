// Putting a project into the live home runtime. Each load starts from a fresh default section and
// carries nothing of the previous project: the calibration target of the old zones is let go before
// the panels are loaded, so its mesh reaches neither the panels nor the new section. Stored values
// are read by the section's rules (tracking_section_entries.h), which the check of an opened
// project applied before: what they cannot take is skipped, so a load never stops half-way over one.
#include <set>

#include "core/calibration_record.h"
#include "core/entry_values.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/canvas/zone_record_rules.h"
#include "tracking/home_page.h"
#include "tracking/home_records.h"

namespace spotwright::tracking {

namespace {

// The value under the key when it is a non-empty record, else an empty record.
core::Json record_or_empty(const core::Json& record, std::string_view key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value && value->is_object() ? *value : core::Json::object();
}

bool non_empty(const core::Json& value) {
    return core::truthy(value);
}

}  // namespace

void HomePage::set_project_sections(const core::Json& patch_section, const core::Json& tracking_section,
                                    const core::Json& zones, const core::Json& home_canvas_section,
                                    ProjectLoad load) {
    // The frames the load brings aim nothing on their way in: the snap at the end aims through them.
    struct LoadingFlag {
        bool& flag;
        explicit LoadingFlag(bool& f) : flag(f) { flag = true; }
        ~LoadingFlag() { flag = false; }
    } loading(_loading_project);
    // A session belongs to the calibration the load replaces: it ends first, as its abort, and its
    // fixture is given back to its tracker.
    _sessions->abort_running();
    // Layout mode by the canvas's rule: "auto" or "custom" in any letter case. The check of an opened
    // project refuses any other; "auto" stands for an absent one.
    std::string mode = "auto";
    if (const core::Json* stored =
            home_canvas_section.is_object() ? home_canvas_section.find("layout_mode") : nullptr) {
        std::string why;
        mode = canvas::read_layout_mode(*stored, why).value_or(mode);
    }
    _canvas_surface->set_layout_mode(QString::fromStdString(mode));

    _patch_section = non_empty(patch_section) ? patch_section : core::Json::object();

    // A fresh section, with every stored key copied over the defaults (unknown keys stay).
    _tracking_state._tracking = default_tracking_section();
    TrackingSection& tracking = _tracking_state._tracking;
    core::JsonObject& record = tracking.record.as_object();
    if (tracking_section.is_object()) {
        for (const auto& [key, value] : tracking_section.as_object()) record.set(key, value);
    }
    if (const core::Json* stored = record.find("mask_attenuation"); stored && stored->is_object()) {
        for (const auto& [fx_id, value] : stored->as_object()) {
            std::string why;
            if (const std::optional<double> a = core::read_finite_in(value, 0.0, 1.0, why))
                tracking.mask_attenuation.set(fx_id, *a);
        }
    }
    {
        const core::Json* calibration = record.find("calibration");
        record.set("calibration",
                   calibration && calibration->is_object() ? *calibration : core::Json::object());
    }

    const core::Json* numbers_value = record.find("tracker_numbers");
    const core::Json tracker_numbers =
        numbers_value && numbers_value->is_object() ? *numbers_value : core::Json::object();
    const QStringList trackers = _roster->load_list(tracking.record);

    core::JsonObject assignments;
    if (const core::Json* stored = record.find("assignments"); stored && stored->is_object()) {
        for (const auto& [fx_id, tracker] : stored->as_object()) {
            std::string why;
            const std::string name = core::read_text(tracker, why).value_or(std::string());
            if (core::trimmed_text(fx_id).empty() || core::trimmed_text(name).empty()) continue;
            assignments.set(fx_id, name);
        }
    }
    const core::Json layout = record_or_empty(tracking.record, "topology_layout");

    core::JsonArray tracker_list;
    for (const QString& name : trackers) tracker_list.push_back(name.toStdString());
    _roster->set_list(std::move(tracker_list));
    tracking.set_assignments(core::Json(std::move(assignments)));
    _presets->load();

    core::Json fixtures = core::Json::array();
    if (_patch_section.is_object()) {
        if (const core::Json* rows = _patch_section.find("fixtures"); rows && rows->is_array())
            fixtures = *rows;
    }
    std::set<std::string> patched_ids;
    for (const core::Json& row : fixtures.as_array()) {
        if (!row.is_object()) continue;
        const core::Json* id = row.find("fixture_id");
        patched_ids.insert(id ? display_text(*id) : std::string());
    }

    // The tracker drive starts afresh.
    _drive->reset();

    HomeCanvasController& ctrl = *_calibration._canvas_ctrl;
    ctrl.set_position_calibration_active(false);
    ctrl.set_beam_calibration_active(false);

    fixture_info_panel->reload_fixture_catalog();
    _load_fixture_controls(fixtures, patched_ids);
    _roster->load_panels(trackers, tracker_numbers, fixtures, layout);

    presets_panel->set_presets(record.at("presets"));
    if (load == ProjectLoad::OtherProject) presets_panel->forget_closed_show();
    _presets->sync_numbers_from_panel();

    // The old project's calibration zone is let go before the panels receive the new calibration,
    // unless it is among the new zones of a reload of the same project: another project's zone of
    // the same id is another zone.
    std::set<QString> new_ids;
    if (zones.is_array() && load == ProjectLoad::SameProject) {
        for (const core::Json& zone : zones.as_array()) {
            if (!zone.is_object()) continue;
            const core::Json* id = zone.find("id");
            new_ids.insert(id ? QString::fromStdString(display_text(*id)) : QString());
        }
    }
    ctrl.prepare_for_zone_reload(new_ids);
    _load_calibration(patched_ids);

    if (zones.is_array() && !zones.as_array().empty()) {
        set_zones(zones, load);
    } else {
        _zones.clear();
        if (load == ProjectLoad::OtherProject)
            _canvas_surface->replace_zones(_zones.records());
        else
            _canvas_surface->set_zones(_zones.records());
    }
    _let_go_of_unpatched_selection(patched_ids, load);
    // The canvas aspect the show keeps, once the zones are in (the old ones' frames may have fixed one
    // on their way out). Another project that keeps none (older, or new) takes the one its canvas is
    // first laid out at; a reload of the same project keeps the one in use.
    const core::Json* canvas_aspect =
        home_canvas_section.is_object() ? home_canvas_section.find(canvas::CANVAS_ASPECT_KEY) : nullptr;
    const std::optional<double> kept_aspect = canvas_aspect && canvas_aspect->is_number()
                                                  ? std::optional<double>(canvas_aspect->as_double())
                                                  : std::nullopt;
    if (kept_aspect || load == ProjectLoad::OtherProject)
        _canvas_surface->set_kept_canvas_aspect(kept_aspect);
    _drive->snap();
    _rebuild_fixture_ownership();
}

void HomePage::_let_go_of_unpatched_selection(const std::set<std::string>& patched_ids, ProjectLoad load) {
    const std::string shown = fixture_info_panel->shown_fixture_id();
    const std::string current = calibration_panel->current_fixture_id();
    const std::string settings = tracking_settings->current_fixture_id();
    const auto stale = [&](const std::string& fx_id) {
        return !fx_id.empty() && (load == ProjectLoad::OtherProject || !patched_ids.count(fx_id));
    };
    if (!stale(shown) && !stale(current) && !stale(settings)) return;
    // Another project's fixture of the same id is another fixture: the panels show none.
    topology_panel->set_selected_fixture(std::string(), false);
    _apply_topology_fixture_selection(core::Json(), current, true);
}

void HomePage::_load_fixture_controls(const core::Json& fixtures, const std::set<std::string>& patched_ids) {
    TrackingSection& tracking = _tracking_state._tracking;
    FixtureControls& controls = _drive->controls();
    controls.clear();
    if (const core::Json* stored = tracking.record.find("fixture_controls"); stored && stored->is_object()) {
        for (const auto& [fx_id, entry] : stored->as_object()) {
            if (patched_ids.count(fx_id)) controls.set(fx_id, FixtureControl::from_json(entry));
        }
    }
    tracking.fixture_controls = controls;
    tracking.record.as_object().set("fixture_controls", core::Json::object());
    fixture_info_panel->set_state_map(controls);
    if (fixture_info_panel->ensure_all_defaults(fixtures)) {
        controls = fixture_info_panel->state_map();
        tracking.fixture_controls = controls;
        _emit_tracking();
    }
}

void HomePage::_load_calibration(const std::set<std::string>& patched_ids) {
    core::Json& calibration = _tracking_state._tracking.record["calibration"];
    if (!non_empty(calibration)) {
        calibration_panel->load_save_data(core::Json::object());
        tracking_settings->load_save_data(core::Json::object());
        return;
    }
    core::JsonObject& calib = calibration.as_object();
    core::JsonObject calib_data;
    if (const core::Json* stored = calib.find("calib_data"); stored && stored->is_object()) {
        for (const auto& [fx_id, points] : stored->as_object()) {
            if (patched_ids.count(fx_id)) calib_data.set(fx_id, points);
        }
    }
    calib.set("calib_data", std::move(calib_data));
    core::JsonArray completed;
    if (const core::Json* stored = calib.find("completed_fixtures"); stored && stored->is_array()) {
        for (const core::Json& fx_id : stored->as_array()) {
            const std::string text = display_text(fx_id);
            if (patched_ids.count(text)) completed.push_back(text);
        }
    }
    calib.set("completed_fixtures", std::move(completed));
    calibration_panel->load_save_data(calibration);
    tracking_settings->load_save_data(calibration);

    const core::Json* positions = calib.find("tracker_positions");
    if (!positions || !positions->is_object()) return;
    for (const auto& [name, position] : positions->as_object()) {
        std::string why;
        const std::optional<QPointF> at = core::read_fraction_point(position, why);
        if (!at) continue;
        _canvas_surface->set_tracker_position(QString::fromStdString(name), at->x(), at->y());
    }
}

}  // namespace spotwright::tracking
