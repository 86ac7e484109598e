// Test support for the home page: fakes of the six panel hosts, the DMX engine and the canvas
// bridge's overlay sink, a friend peer that reaches the page's state and handlers, and a rig that
// builds a page on the real canvas model with all of them. Free of gtest, so benchmarks use it too.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/calibration_math.h"
#include "core/json.h"
#include "core/loose_values.h"
#include "overlay_calls.h"
#include "tracking/home_links.h"
#include "tracking/home_page.h"

namespace spotwright::tracking {

// Reaches the page's private state and handlers.
class HomePageTestPeer {
public:
    // The page is held by reference, so it has to outlive the peer. Handler calls made here run at
    // once in the caller's stack, without waiting for a signal or the event loop, so a test can
    // check the result on the next line.
    explicit HomePageTestPeer(HomePage& page) : _page(page) {}

    // The accessors that return a plain reference hand out the page's own state. A write through
    // one is seen by the page's next step but runs no handler, so whatever a handler would have
    // recomputed or announced stays as it was.
    TrackerDrive::State& drive() { return _page._drive->_state; }
    MaskAttenuation& mask_attenuation() { return _page._drive->_mask_attenuation; }
    TrackingSection& tracking() { return _page._tracking_state._tracking; }
    FixtureControls& controls() { return _page._drive->_controls; }
    bool timer_active() const { return _page._drive->timer()->isActive(); }
    int timer_interval() const { return _page._drive->timer()->interval(); }
    Qt::TimerType timer_type() const { return _page._drive->timer()->timerType(); }

    // Handlers, called as their signals or callers would.
    void move(const QString& tracker, double nx, double ny) { _page._drive->move(tracker, nx, ny); }
    void snap(bool ignore_deadzone = false) { _page._drive->snap(ignore_deadzone); }
    // Runs one step of the drive without waiting for its timer. Time does not pass by itself in a
    // HomeRig: the page's clock returns `now`, so a test of something that lasts, such as a fade,
    // moves `now` forward before the next tick.
    void tick() { _page._drive->tick(); }
    void tick_transitions() { _page._drive->tick_transitions(); }
    void start_assignment_fade(const core::Json& old_map, const core::Json& new_map) {
        _page._drive->start_assignment_fade(old_map, new_map);
    }
    void rise(const QString& tracker, std::int64_t delta) { _page._drive->change_rise(tracker, delta); }
    void rise_reset(const QString& tracker) { _page._drive->reset_rise(tracker); }
    void sync_overlay_trackers(const QStringList& trackers) { _page._roster->sync_overlay(trackers); }
    void sync_overlay_tracker_position(const QString& name, double nx, double ny) {
        _page._sync_overlay_tracker_position(name, nx, ny);
    }
    void sync_rise_sensitivity() { _page._sync_rise_sensitivity(); }
    void sync_xy_sensitivity() { _page._sync_xy_sensitivity(); }
    void emit_tracking() { _page._emit_tracking(); }
    void refresh_preview() { _page._drive->refresh_intensity_preview(); }
    void apply_selection(const core::Json& fixture, const std::string& prev_fx_id, bool force_abort) {
        _page._apply_topology_fixture_selection(fixture, prev_fx_id, force_abort);
    }
    void apply_fixture_values(const std::string& fx, int pan, int tilt) {
        _page._drive->apply_pan_tilt(fx, pan, tilt);
    }
    bool apply_beam_values(const std::string& fx, const BeamValues& values) {
        return _page._drive->apply_beam_values(fx, values);
    }
    bool set_beam_target(const std::string& fx, double nx, double ny) {
        return _page._drive->set_beam_target(fx, nx, ny);
    }
    bool accepts(const std::string& fx) const { return _page._drive->accepts(fx); }
    HomeCanvasController& ctrl() { return *_page._calibration._canvas_ctrl; }
    core::Json& zones() { return _page._zones._zones; }
    core::Json& patch() { return _page._patch_section; }
    OrderedMap<std::string, FixtureOwnership>& ownership() { return _page._ownership._map; }
    const SharedTransforms* zone_transforms(const QString& zone_id) {
        return _page._zones.transforms(zone_id);
    }
    void save(std::optional<QString> target = std::nullopt) { _page._sessions->save(std::move(target)); }
    void clear_zone(const QString& zone_id) { _page._sessions->clear_zone(zone_id); }
    void restore_calib_values(double pan, double tilt) { _page._sessions->restore_values(pan, tilt); }
    void mesh_point_selected(int index) { _page._sessions->mesh_point_selected(index); }
    void suspend(const std::string& fx) { _page._drive->suspend(fx); }
    void rebuild_ownership() { _page._rebuild_fixture_ownership(); }
    void override_ownership(const std::string& fx, FixtureOwnership state) {
        _page._override_single_fixture_ownership(fx, state);
    }
    bool request_beam_feed_switch(const QString& zone_id) {
        return _page._sessions->request_beam_feed_switch(zone_id);
    }
    OrderedMap<std::string, std::int64_t> attr_caps() const { return _page._sessions->current_attr_caps(); }
    core::JsonArray mode_attrs(const core::Json& fixture) const {
        return _page._mapping->mode_attrs_for_fixture(fixture);
    }
    void guarded(const char* handler, const std::function<void()>& body) { _page._guarded(handler, body); }
    static QStringList ordered_trackers(const QStringList& trackers, const core::Json& numbers) {
        return TrackerRoster::ordered(trackers, numbers);
    }
    static bool ensure_preset_ids(core::Json& presets) {
        return AssignmentPresets::ensure_preset_ids(presets);
    }
    core::Json* find_preset(const QString& preset_id) { return _page._presets->find_by_id(preset_id); }
    bool apply_preset(const core::Json& preset) { return _page._presets->apply(preset); }
    bool reorder_presets(const QStringList& ids) { return _page._presets->reorder_by_ids(ids); }
    void canonicalize_zones() { _page._zones.canonicalize(); }
    void restore_mesh_context(const QString& last_id, const std::set<QString>& new_ids) {
        _page._restore_persistent_mesh_context(last_id, new_ids);
    }
    core::Json& presets() { return _page._tracking_state._tracking.record["presets"]; }

    // State planted as the calibration and load issues would leave it.
    void set_zone_transforms(const QString& zone_id, FixtureTransforms transforms) {
        // The zone gets a new const record in place of a change to the old one, so code that still
        // holds the earlier shared pointer keeps reading the earlier transforms.
        _page._zones._transforms.set(zone_id,
                                     std::make_shared<const FixtureTransforms>(std::move(transforms)));
    }
    void set_masks(std::vector<core::IntensityMask> masks) { _page._drive->_masks = std::move(masks); }
    // Writes the map entry and emits nothing. An engine that learns ownership from
    // fixture_ownership_changed, as the one in EngineHome does, therefore keeps what it had until
    // the page next publishes.
    void set_ownership(const std::string& fx, FixtureOwnership ownership) {
        _page._ownership._map.set(fx, ownership);
    }
    void set_trackers(core::JsonArray trackers) { _page._roster->set_list(std::move(trackers)); }
    void set_assignments(core::Json assignments) {
        _page._tracking_state._tracking.set_assignments(std::move(assignments));
    }

private:
    HomePage& _page;
};

}  // namespace spotwright::tracking

namespace spotwright::test::home {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using core::calibration_math::TransformRecord;
using namespace spotwright::tracking;

// Everything the fakes were asked, one line each, in call order.
using CallLog = std::shared_ptr<std::vector<std::string>>;

// Numbers go through the same text form as JSON values, so a line in the log and one that a test
// builds with num agree for equal doubles. A literal typed by hand has to match that form.
inline std::string num(double value) {
    return core::display_text(Json(value));
}

// Points follow each other without a separator: two give [(x1,y1)(x2,y2)], and an empty list gives
// [].
inline std::string points_text(const QList<QPointF>& points) {
    std::string out = "[";
    for (const QPointF& point : points) out += "(" + num(point.x()) + "," + num(point.y()) + ")";
    return out + "]";
}

// A host fake that reports its calls into the rig's shared log.
class LoggingFake {
public:
    // Null until FakeHosts::make assigns it, just after the fake is constructed, so calls made
    // before that leave no line. The logging fakes of a rig share one vector, which is what lets a
    // test check the order of calls across hosts.
    CallLog log;

protected:
    void note(const std::string& line) const {
        if (log) log->push_back(line);
    }
};

// The presets list's rows as the host builds them: one per record with a non-blank trimmed id and
// name, a repeated id listed once.
class FakePresets : public HomePresetsLink, public LoggingFake {
public:
    using HomePresetsLink::HomePresetsLink;
    void set_presets(const core::Json& presets) override {
        note("presets set_presets");
        // The rows are emptied before the type check, so a null or other non-array value clears
        // the list and does not leave the previous rows behind.
        rows.clear();
        std::set<QString> ids;
        if (!presets.is_array()) return;
        for (const Json& record : presets.as_array()) {
            if (!record.is_object()) continue;
            const Json* id = record.find("preset_id");
            const Json* name = record.find("name");
            // The id is trimmed before the comparison: of the ids "a" and " a " the first record
            // is kept and the second skipped. A name may repeat, since ids alone are compared;
            // get_numbers deals with that case.
            const QString clean_id = QString::fromStdString(id ? display_text(*id) : std::string()).trimmed();
            const QString clean_name =
                QString::fromStdString(name ? display_text(*name) : std::string()).trimmed();
            if (clean_id.isEmpty() || clean_name.isEmpty() || ids.count(clean_id)) continue;
            ids.insert(clean_id);
            rows.push_back({clean_id, clean_name});
        }
    }
    std::vector<std::pair<QString, std::int64_t>> get_numbers() const override {
        std::vector<std::pair<QString, std::int64_t>> out;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A name that occurs again keeps its first place in the result but takes the later
            // row's number. Rows named Duet, Solo and Duet give Duet 3, then Solo 2. Numbers are
            // row positions counted from 1 and do not come from the records' own "number" field.
            const auto same = std::find_if(out.begin(), out.end(),
                                           [&](const auto& entry) { return entry.first == rows[i].second; });
            if (same != out.end()) {
                same->second = static_cast<std::int64_t>(i + 1);
            } else {
                out.push_back({rows[i].second, static_cast<std::int64_t>(i + 1)});
            }
        }
        return out;
    }
    void show_duplicate_preset_warning() override {
        note("presets alert Duplicate Preset: Preset name must be unique.");
    }
    QObject* bridge() const override { return bridge_object; }
    QObject* bridge_object = nullptr;  // what the host publishes; tests may swap it
    // (preset id, name) per row.
    std::vector<std::pair<QString, QString>> rows;
};

// The plan view: patch rows, tracker names, assignments and positions.
class FakeTopology : public HomeTopologyLink, public LoggingFake {
public:
    using HomeTopologyLink::HomeTopologyLink;
    void set_data(const core::Json& fixtures_in, const QStringList& trackers_in,
                  const core::Json& assignments_in) override {
        note("topology set_data");
        fixtures = fixtures_in;
        trackers = trackers_in;
        apply(assignments_in);
    }
    void set_tracker_colors(const std::vector<std::pair<QString, std::array<int, 3>>>& colors_in) override {
        colors = colors_in;
    }
    void set_trackers_only(const QStringList& trackers_in) override {
        note("topology set_trackers_only " + trackers_in.join(",").toStdString());
        trackers = trackers_in;
        // This is a reference into `positions`, so the assignment at the end replaces the group in
        // place. Points of trackers that are gone are dropped and the rest keep their order, while
        // `current` is left alone and may still name a dropped tracker.
        Json& nodes = positions["trackers"];
        core::JsonObject kept;
        for (const auto& [name, point] : nodes.as_object()) {
            if (trackers.contains(QString::fromStdString(name))) kept.set(name, point);
        }
        nodes = Json(std::move(kept));
    }
    void set_layout_positions(const core::Json& payload) override {
        // The payload is merged in. With fixtures 1 and 2 stored, a payload that gives a new point
        // for 2 replaces that one and leaves 1; the tracker points stay too when the payload has
        // no "trackers" object. A group that is not an object is skipped.
        for (const char* group : {"fixtures", "trackers"}) {
            const Json* entries = payload.is_object() ? payload.find(group) : nullptr;
            if (!entries || !entries->is_object()) continue;
            for (const auto& [key, point] : entries->as_object())
                positions[group].as_object().set(key, point);
        }
    }
    // The plan rounds what it reports; the positions the tests plant are already round.
    core::Json layout_positions() const override { return positions; }
    core::Json assignments() const override { return current; }
    void apply_assignments(const core::Json& assignments_in) override {
        note("topology apply_assignments " + core::dump_json(assignments_in));
        apply(assignments_in);
    }
    void clear_layout_positions() override {
        // Both groups are put back as empty objects and not left out, because the merge and the
        // tracker filter call as_object on them.
        positions = Json(JsonObject{{"fixtures", Json::object()}, {"trackers", Json::object()}});
    }
    void set_selected_fixture(const std::string& fx_id, bool emit_signal) override {
        note("topology set_selected_fixture " + (fx_id.empty() ? std::string("-") : fx_id) +
             (emit_signal ? " emit" : ""));
        // Set before the signal, so a slot that reads the highlight already finds the new fixture.
        // An id without a row still becomes the highlight, and the signal then carries a null
        // Json.
        highlighted = fx_id;
        if (emit_signal) emit selected_fixture_changed(fixture_by_id(fx_id));
    }
    // The row of `fixtures` with that id.
    core::Json fixture_by_id(const std::string& fx_id) const override {
        if (!fixtures.is_array()) return Json();
        // Ids are compared as display text, so a row with the number 1 and one with the string "1"
        // both answer to "1"; the first match wins.
        for (const Json& row : fixtures.as_array()) {
            const Json* id = row.is_object() ? row.find("fixture_id") : nullptr;
            if (id && display_text(*id) == fx_id) return row;
        }
        return Json();
    }
    // As the plan does: the highlight first, then the signal.
    void pick(const std::string& fx_id) {
        highlighted = fx_id;
        emit selected_fixture_changed(fixture_by_id(fx_id));
    }
    QObject* bridge() const override { return bridge_object; }
    QObject* bridge_object = nullptr;
    std::string highlighted;

    Json fixtures = Json::array();
    QStringList trackers;
    std::vector<std::pair<QString, std::array<int, 3>>> colors;
    Json positions = JsonObject{{"fixtures", Json::object()}, {"trackers", Json::object()}};
    Json current = Json::object();

private:
    void apply(const Json& assignments_in) {
        // Starts from an empty object, so each call replaces the earlier assignments. Trimming
        // serves the blank test alone: an entry of spaces is dropped, but an id or name with
        // spaces around it is stored with them.
        current = Json::object();
        if (!assignments_in.is_object()) return;
        for (const auto& [fx_id, tracker] : assignments_in.as_object()) {
            const std::string name = display_text(tracker);
            if (QString::fromStdString(fx_id).trimmed().isEmpty() ||
                QString::fromStdString(name).trimmed().isEmpty())
                continue;
            current.as_object().set(fx_id, name);
        }
    }
};

// The tracker list: set_trackers trims names and drops blank and repeated ones (ignoring case),
// colours default to grey and visibility to shown. Tests may also plant colours directly.
class FakeTrackers : public HomeTrackersLink {
public:
    using HomeTrackersLink::HomeTrackersLink;
    QStringList trackers() const override { return names; }
    void set_trackers(const QStringList& trackers_in, const core::Json& colors_in, const core::Json&,
                      const core::Json& visibility_in) override {
        // The three lists are built in step: entry i of the names, colours and visibility belongs
        // to the same tracker, which is why a skipped name adds to none of them.
        names.clear();
        colors.clear();
        visibility.clear();
        std::set<QString> seen;
        for (const QString& raw : trackers_in) {
            const QString name = raw.trimmed();
            if (name.isEmpty() || seen.count(name.toLower())) continue;
            seen.insert(name.toLower());
            names.push_back(name);
            std::array<int, 3> rgb{200, 200, 200};
            // Looked up by the trimmed name, so a colour stored under the untrimmed spelling is
            // not found and the tracker stays grey. An array shorter than three is ignored too,
            // and entries after the third are not read.
            const Json* colour = colors_in.is_object() ? colors_in.find(name.toStdString()) : nullptr;
            if (colour && colour->is_array() && colour->as_array().size() >= 3) {
                for (int i = 0; i < 3; ++i)
                    rgb[static_cast<std::size_t>(i)] =
                        static_cast<int>(core::to_float(colour->as_array()[i]));
            }
            colors.push_back({name, rgb});
            const Json* shown = visibility_in.is_object() ? visibility_in.find(name.toStdString()) : nullptr;
            visibility.push_back({name, shown ? core::truthy(*shown) : true});
        }
    }
    std::vector<std::pair<QString, std::array<int, 3>>> get_colors() const override { return colors; }
    std::vector<std::pair<QString, bool>> get_visibility() const override { return visibility; }
    QObject* bridge() const override { return bridge_object; }
    QObject* bridge_object = nullptr;
    QStringList names;
    std::vector<std::pair<QString, std::array<int, 3>>> colors;
    std::vector<std::pair<QString, bool>> visibility;
};

// Keeps two records of what it was told. Loads, value sets and catalog calls go into the rig's
// shared log, while display, visual and sensitivity updates go into `calls`, so a test of one kind
// is not disturbed by lines of the other. The attribute setters record their call and do not
// change `state`.
class FakeSelectedFixture : public HomeSelectedFixtureLink, public LoggingFake {
public:
    using HomeSelectedFixtureLink::HomeSelectedFixtureLink;
    core::Json shown_fixture() const override {
        // Three answers: null with nothing shown, the row that set_fixture loaded, or, when a test
        // has set `shown` by itself, a row with just that id. A loaded row goes first, so changing
        // `shown` afterwards to another id does not change the id in the answer.
        if (shown.empty()) return Json();
        if (shown_record.is_object()) return shown_record;
        return JsonObject{{"fixture_id", shown}};
    }
    void set_fixture(const core::Json& fixture) override {
        // Anything but an object unloads the fixture and is logged as "null". An object without a
        // fixture_id is kept as the record, but `shown` becomes empty, so shown_fixture answers
        // null for it.
        shown_record = fixture.is_object() ? fixture : Json();
        const Json* id = shown_record.is_object() ? shown_record.find("fixture_id") : nullptr;
        shown = id ? display_text(*id) : std::string();
        note("fixture set_fixture " + (shown_record.is_object() ? shown : std::string("null")));
    }
    QObject* bridge() const override { return bridge_object; }
    QObject* bridge_object = nullptr;
    Json shown_record;  // the row set_fixture loaded
    core::Json controls() const override { return controls_record; }
    core::Json catalog() const override { return catalog_record; }
    void set_attr_value(const std::string& attr, std::int64_t value) override {
        note("fixture set_attr_value " + attr + " " + std::to_string(value));
    }
    void set_attr_values(const core::Json& values) override {
        note("fixture set_attr_values " + core::dump_json(values));
    }
    void reload_fixture_catalog() override { note("fixture reload_fixture_catalog"); }
    void set_state_map(const FixtureControls& state_map_in) override {
        note("fixture set_state_map");
        // Copies the map, whose values are shared pointers, so both maps point at the same
        // FixtureControl records. What ensure_all_defaults fills in for a fixture already in the
        // map is thereby seen by the giver as well; a fixture that it adds goes into this map
        // alone.
        state = state_map_in;
    }
    FixtureControls state_map() const override { return state; }
    // The panel's defaults from `catalog_record`: the row's mode (else the first), every attribute
    // with an integer channel, the type's default (shifted for 16-bit), values clamped.
    bool ensure_all_defaults(const core::Json& fixtures) override {
        note("fixture ensure_all_defaults");
        bool added = false;
        if (!fixtures.is_array()) return false;
        for (const Json& row : fixtures.as_array()) {
            const Json* id = row.is_object() ? row.find("fixture_id") : nullptr;
            if (!id || display_text(*id).empty()) continue;
            const Json* type_id = row.find("fixture_type_id");
            const Json* type = type_id ? catalog_record.find(display_text(*type_id)) : nullptr;
            const Json* modes = type ? type->find("modes") : nullptr;
            // A fixture whose type is not in `catalog_record`, or has no modes, is passed over
            // without an error and adds nothing to the result, so a test that expects defaults has
            // to fill the catalog first.
            if (!modes || !modes->is_array() || modes->as_array().empty()) continue;
            const Json* mode_name = row.find("mode_name");
            const std::string wanted = mode_name ? display_text(*mode_name) : "Default";
            const Json* mode = &modes->as_array().front();
            // The first mode stands when no name matches. The loop does not stop at a match, so of
            // two modes with the same name the later one is used.
            for (const Json& candidate : modes->as_array()) {
                if (candidate.find("name") && display_text(candidate.at("name")) == wanted) mode = &candidate;
            }
            for (const Json& attr : mode->at("attributes").as_array()) {
                const Json* coarse = attr.find("coarse");
                const Json* fine = attr.find("fine");
                // A fine channel makes the attribute 16-bit. An attribute with a fine channel but
                // no coarse one is still taken; one with neither, such as two null channels, is
                // skipped.
                const bool wide = fine && fine->is_int();
                if (!(coarse && coarse->is_int()) && !wide) continue;
                const std::string name =
                    QString::fromStdString(display_text(attr.at("attr"))).trimmed().toLower().toStdString();
                if (name.empty()) continue;
                AttrControl& control = ensure_control(display_text(*id), name);
                if (!control.value) {
                    const Json* fallback = attr.find("default");
                    std::int64_t value = fallback && fallback->is_number()
                                             ? std::clamp<std::int64_t>(core::to_int(*fallback), 0, 255)
                                             : 0;
                    // Catalog defaults are 8-bit, so they become the high byte: 128 turns into
                    // 32768, and 300 is first clamped to 255 and gives 65280. Without a numeric
                    // default the value is 0 in both widths.
                    if (wide && fallback && fallback->is_number()) value <<= 8;
                    control.value = value;
                    added = true;
                }
                if (!control.invert) control.invert = false;
                // Applied to values that were there before as well: a stored 300 on an 8-bit
                // attribute becomes 255. Such a change, like the filled-in invert flag, does not
                // count as added, so the result can be false although `state` changed.
                control.value = std::clamp<std::int64_t>(*control.value, 0, wide ? 65535 : 255);
            }
        }
        return added;
    }
    Json controls_record = Json::object();
    Json catalog_record = Json::object();
    FixtureControls state;
    std::string shown_fixture_id() const override { return shown; }
    void update_attr_display(const std::string& attr, std::int64_t value) override {
        calls.push_back("display " + attr + " " + std::to_string(value));
    }
    void set_attr_visual_value(const std::string& attr, std::int64_t value) override {
        calls.push_back("visual " + attr + " " + std::to_string(value));
    }
    void set_xy_sensitivity(double coarse, double fine) override {
        calls.push_back("xy " + num(coarse) + " " + num(fine));
    }
    std::string shown;
    std::vector<std::string> calls;

private:
    AttrControl& ensure_control(const std::string& fx_id, const std::string& attr) {
        std::shared_ptr<FixtureControl>* record = state.find(fx_id);
        // A null pointer stored for the fixture counts as no record and is replaced by a new one.
        // A new attribute is added without a value, which is how ensure_all_defaults tells it from
        // one that is already set.
        if (!record || !*record) record = &state.set(fx_id, std::make_shared<FixtureControl>());
        AttrControl* control = (*record)->attrs.find(attr);
        if (!control) control = &(*record)->attrs.set(attr, AttrControl{});
        return *control;
    }
};

class FakeTrackingSettings : public HomeTrackingSettingsLink, public LoggingFake {
public:
    using HomeTrackingSettingsLink::HomeTrackingSettingsLink;
    void load_zone(const core::Json& data) override { note("settings load_zone " + core::dump_json(data)); }
    void load_save_data(const core::Json& data) override {
        note("settings load_save_data " + core::dump_json(data));
    }
    core::Json get_save_data() const override { return save_data; }
    void set_mesh_points(const QList<QPointF>& points) override {
        note("settings set_mesh_points " + points_text(points));
    }
    void set_active_zone(const QString& zone_name) override {
        note("settings set_active_zone " + zone_name.toStdString());
    }
    void clear_all_offsets() override { note("settings clear_all_offsets"); }
    bool is_beam_dialog_visible() const override {
        if (beam_dialog_query_fails) throw std::runtime_error("beam window gone");
        return beam_dialog_visible;
    }
    bool is_beam_calibrating() const override { return beam_calibrating; }
    std::string current_fixture_id() const override { return fixture_id; }
    void on_beam_point_clicked(int index) override {
        note("settings on_beam_point_clicked " + std::to_string(index));
    }
    bool request_beam_feed_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                        std::function<void()> on_cancel) override {
        note("settings guard " + zone_id.toStdString());
        // With the window closed there is nothing to ask: the answer is false and callbacks stored
        // earlier stay. With it open the two callbacks are taken and true is returned, and neither
        // runs until the test calls `accept` or `cancel` itself.
        if (!beam_dialog_visible) return false;
        accept = std::move(on_accept);
        cancel = std::move(on_cancel);
        return true;
    }
    // Stops the session as the beam window does: the stop arrives inside the call.
    bool set_external_fixture_offset(const std::string& fx_id, const std::string& offset,
                                     std::int64_t value) override {
        FixtureOffset& stored = offsets[fx_id];
        // An offset name other than "pan_offset" is taken as tilt. The result tells whether the
        // stored value changed, so setting the same value twice gives false the second time.
        std::int64_t& slot = offset == "pan_offset" ? stored.pan_offset : stored.tilt_offset;
        if (slot == value) return false;
        slot = value;
        return true;
    }
    void on_fixture_values_changed(const FixtureControls& state_map) override {
        note("settings on_fixture_values_changed " + core::dump_json(fixture_controls_to_json(state_map)));
    }
    void set_current_fixture(const std::string& fx_id, const QString& fx_name,
                             const std::optional<AttrCaps>& attr_caps) override {
        std::string line = "settings set_current_fixture " + (fx_id.empty() ? std::string("-") : fx_id);
        if (!fx_name.isEmpty()) line += " " + fx_name.toStdString();
        // No caps and empty caps read differently in the log: nullopt adds nothing, an empty map
        // adds " {}". Each cap ends in a comma, so caps of 255 for pan and tilt give "
        // {pan:255,tilt:255,}".
        if (attr_caps) {
            line += " {";
            for (const auto& [attr, cap] : *attr_caps) line += attr + ":" + std::to_string(cap) + ",";
            line += "}";
        }
        note(line);
        fixture_id = fx_id;
    }
    QObject* bridge() const override { return bridge_object; }
    QObject* bridge_object = nullptr;
    void abort_beam_calibration() override {
        note("settings abort_beam_calibration");
        if (beam_calibrating) {
            // Cleared before the signal, so a slot that asks is_beam_calibrating gets false, and a
            // slot that aborts again emits no second stop.
            beam_calibrating = false;
            emit beam_calibration_stopped();
        }
    }
    Json save_data = JsonObject{{"fixture_offsets", Json::object()},
                                {"global_settings", Json::object()},
                                {"beam_compensation", Json::object()}};
    bool beam_dialog_visible = false;
    bool beam_dialog_query_fails = false;
    bool beam_calibrating = false;
    // What the beam window says of its fixture, and when it last came to the front.
    Json beam_state = Json::object();
    quint64 beam_front = 0;
    Json beam_status() const override { return beam_state; }
    quint64 beam_dialog_activation_order() const override { return beam_front; }
    std::string fixture_id;
    std::function<void()> accept;
    std::function<void()> cancel;
    BeamValues evaluate_beam_values(const std::string& fx_id, double nx, double ny) const override {
        // Noted even when `beam` is unset, in which case the answer is an empty BeamValues. The
        // list is mutable because the query is const.
        beam_queries.push_back({fx_id, nx, ny});
        return beam ? beam(fx_id, nx, ny) : BeamValues();
    }
    // Stand-ins for the panel's own emits.
    void announce_settings() { emit global_settings_changed(); }
    void announce_offsets() { emit offsets_changed(); }

    struct BeamQuery {
        std::string fx_id;
        double nx = 0.0;
        double ny = 0.0;
    };
    // The link's own typed settings, which the page reads: set them as the panel would.
    GlobalSettings& settings = HomeTrackingSettingsLink::settings().global;
    // Both references name settings held by the base class, so a write here is what the page
    // reads. The call is qualified because the member named `settings` hides the base function of
    // that name. A write sends no signal by itself; announce_settings and announce_offsets do
    // that.
    FixtureOffsets& offsets = HomeTrackingSettingsLink::settings().offsets;
    std::function<BeamValues(const std::string&, double, double)> beam;
    mutable std::vector<BeamQuery> beam_queries;
};

// By default the panel logs what it is given and saves what the test put in `save_data`. With
// `keep_loaded` set, loads and mesh changes also replace what it holds, for tests that follow a
// calibration through saving and loading. The sets `lacking`, `fails` and `failing_points` choose
// which queries answer as absent or throw.
class FakeCalibrationPanel : public HomeCalibrationLink, public LoggingFake {
public:
    using HomeCalibrationLink::HomeCalibrationLink;
    SharedTransforms get_transforms() const override { return transforms; }
    void set_active_zone(const QString& name) override {
        note("calibration set_active_zone " + name.toStdString());
        // The panel drops its point selection with its zone.
        if (name.isEmpty()) emit selected_point_changed(-1);
    }
    void load_zone(const core::Json& data) override {
        note("calibration load_zone " + core::dump_json(data));
        if (keep_loaded) keep(data);
    }
    void load_save_data(const core::Json& data) override {
        note("calibration load_save_data " + core::dump_json(data));
        if (keep_loaded) keep(data);
    }
    core::Json get_save_data() const override { return save_data; }
    QList<QPointF> mesh_points() const override { return mesh; }
    void set_mesh_points(const QList<QPointF>& points) override {
        note("calibration set_mesh_points " + points_text(points));
        if (!keep_loaded) return;
        mesh = points;
        JsonArray stored;
        for (const QPointF& point : points) stored.push_back(JsonArray{point.x(), point.y()});
        save_data.as_object().set("mesh_points", std::move(stored));
    }
    // As the panel does: a loaded record is what it holds and saves.
    void keep(const core::Json& data) {
        mesh.clear();
        // Begins from an empty record, so nothing of the previous one survives, and a null load
        // empties the panel. Three keys are carried over; others, such as the tracker_positions in
        // one_fixture_project's tracking calibration, are dropped. Each mesh point needs at least
        // two entries.
        save_data = JsonObject{{"mesh_points", Json::array()},
                               {"calib_data", Json::object()},
                               {"completed_fixtures", Json::array()}};
        if (!data.is_object()) return;
        for (const char* key : {"mesh_points", "calib_data", "completed_fixtures"}) {
            if (const Json* value = data.find(key)) save_data.as_object().set(key, *value);
        }
        for (const Json& point : save_data.at("mesh_points").as_array())
            mesh.push_back({core::to_float(point.at(0)), core::to_float(point.at(1))});
    }
    void on_mesh_changed(const QList<QPointF>& points) override {
        note("calibration on_mesh_changed " + points_text(points));
    }
    void on_point_clicked(int index) override {
        note("calibration on_point_clicked " + std::to_string(index));
    }
    bool is_mesh_editing() const override {
        if (fails.count("is_mesh_editing")) throw std::runtime_error("panel gone");
        return mesh_editing;
    }
    std::string current_fixture_id() const override {
        if (fails.count("current_fixture_id")) throw std::runtime_error("panel gone");
        return fixture_id;
    }
    std::optional<std::pair<double, double>> get_fixture_point_values(const std::string& fx_id,
                                                                      int point_index) const override {
        // Three outcomes: an index in `failing_points` throws even if a value is planted for it, a
        // fixture and index without an entry in `point_values` give nullopt, and otherwise the
        // planted values come back.
        if (failing_points.count(point_index)) throw std::runtime_error("bad calibration entry");
        const auto it = point_values.find({fx_id, point_index});
        if (it == point_values.end()) return std::nullopt;
        return it->second;
    }
    bool isVisible() const override { return visible; }
    void on_fixture_values_changed(std::int64_t pan, std::int64_t tilt) override {
        note("calibration on_fixture_values_changed " + std::to_string(pan) + " " + std::to_string(tilt));
    }
    bool is_calibrating() const override { return calibrating; }
    // As the window does: a run refuses another fixture unless aborted, which drops its points.
    bool set_current_fixture(const std::string& fx_id, const QString& fx_name, bool force_abort) override {
        note("calibration set_current_fixture " + (fx_id.empty() ? std::string("-") : fx_id) +
             (fx_name.isEmpty() ? std::string() : " " + fx_name.toStdString()) +
             (force_abort ? " abort" : ""));
        // The same fixture is accepted first, so naming it again during a run neither stops the
        // run nor needs the abort. For another fixture, a run answers false and keeps its own;
        // with `force_abort` the run ends and the new id is taken.
        if (fx_id == fixture_id) return true;
        if (calibrating) {
            if (!force_abort) return false;
            calibrating = false;
        }
        fixture_id = fx_id;
        return true;
    }
    // One question at a time: a new one replaces the callbacks of the pending one.
    bool request_calibration_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                          std::function<void()> on_cancel) override {
        note("calibration guard " + zone_id.toStdString());
        // A hidden panel asks nothing and leaves a pending question's callbacks in place. The
        // answer depends on `visible`, so a test has to show the panel or set the flag before it
        // expects a question.
        if (!visible) return false;
        accept = std::move(on_accept);
        cancel = std::move(on_cancel);
        return true;
    }
    // Runs the pending question's answer once.
    void answer(bool yes) {
        // The chosen callback is moved out and both members are emptied before it runs, since it
        // may ask a new question. Clearing them after the call would throw away the callbacks of
        // that new question. With nothing pending, no callback runs.
        std::function<void()> chosen = yes ? std::move(accept) : std::move(cancel);
        accept = nullptr;
        cancel = nullptr;
        if (chosen) chosen();
    }
    void show() override {
        note("calibration show");
        visible = true;
    }
    void raise_() override { note("calibration raise_"); }
    void activateWindow() override { note("calibration activateWindow"); }
    // The optional capabilities; a name in `lacking` answers "absent", one in `fails` throws.
    std::optional<QString> current_fixture_label() const override {
        if (lacking.count("current_fixture_label")) return std::nullopt;
        if (fails.count("current_fixture_label")) throw std::runtime_error("panel gone");
        return QString::fromStdString(fixture_label);
    }
    bool discard_mesh_edit() override {
        if (lacking.count("discard_mesh_edit")) return false;
        note("calibration discard_mesh_edit");
        return true;
    }
    bool abort_calibration() override {
        if (lacking.count("abort_calibration")) return false;
        note("calibration abort_calibration");
        return true;
    }
    std::optional<bool> request_mesh_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                                  std::function<void()> on_cancel) override {
        // Three answers: nullopt when the panel lacks the guard, false when it is hidden and asks
        // nothing, true when the question is pending. It shares `accept` and `cancel` with the
        // calibration guard, so the later question of the two is the one answered.
        if (lacking.count("request_mesh_switch_guard")) return std::nullopt;
        note("calibration mesh guard " + zone_id.toStdString());
        if (!visible) return false;
        accept = std::move(on_accept);
        cancel = std::move(on_cancel);
        return true;
    }

    bool calibrating = false;
    std::function<void()> accept;
    std::function<void()> cancel;
    SharedTransforms transforms;
    Json save_data = JsonObject{{"mesh_points", Json::array()},
                                {"calib_data", Json::object()},
                                {"completed_fixtures", Json::array()}};
    QList<QPointF> mesh;
    bool mesh_editing = false;
    bool visible = false;
    bool keep_loaded = false;  // load_save_data and set_mesh_points change what the panel saves
    std::string fixture_id;
    std::map<std::pair<std::string, int>, std::pair<double, double>> point_values;
    RestoreMeshCallback restore_mesh_cb;
    std::string fixture_label;
    std::set<std::string> lacking;
    std::set<std::string> fails;
    std::set<int> failing_points;
};

// What the canvas bridge is given of the overlay: the runtime events (as text lines) and the tracker
// positions the canvas model reads back.
class FakeCanvasBridge {
public:
    void record(const QString& kind, const QVariantList& args) {
        // The number of arguments is checked before they are used, and the position is stored
        // before the line is recorded. With `keep_positions` off, positions come from the test
        // alone, so the canvas model reads back what was planted, whatever the overlay is told.
        if (keep_positions && kind == QLatin1String("set_tracker_position") && args.size() >= 3)
            place(args[0].toString().toStdString(), args[1].toDouble(), args[2].toDouble());
        std::string line = kind.toStdString();
        for (const QVariant& arg : args) {
            // The text form differs by type, and expected lines have to follow it: a variant list
            // gives " [a,b,]" with a comma after each item, a string list " [a,b]" without the
            // last one, and a map " {k:v,}" with its keys in sorted order. Other types give their
            // string form after a space.
            if (arg.typeId() == QMetaType::QVariantList) {
                line += " [";
                for (const QVariant& item : arg.toList()) line += item.toString().toStdString() + ",";
                line += "]";
            } else if (arg.typeId() == QMetaType::QStringList) {
                line += " [" + arg.toStringList().join(",").toStdString() + "]";
            } else if (arg.typeId() == QMetaType::QVariantMap) {
                line += " {";
                const QVariantMap map = arg.toMap();
                for (auto it = map.begin(); it != map.end(); ++it) {
                    line += it.key().toStdString() + ":" + it.value().toString().toStdString() + ",";
                }
                line += "}";
            } else {
                line += " " + arg.toString().toStdString();
            }
        }
        events.push_back(std::move(line));
    }
    void place(const std::string& tracker, double nx, double ny) {
        positions.as_object().set(tracker, JsonArray{nx, ny});
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }

    Json positions = Json::object();
    std::vector<std::string> events;
    bool keep_positions = false;  // a set_tracker_position event places the tracker, as the canvas does
};

// The canvas bridge as the page's factory makes it: the overlay goes to a recorder, and, as the
// real bridge does, it connects to the model's flip signal while it is built (noted in `trace`).
class FakeCanvasBridgeLink : public QObject, public HomeCanvasBridgeLink {
public:
    FakeCanvasBridgeLink(canvas::HomeCanvasModel* canvas_in, HomeCanvasController* controller_in,
                         HomeCanvasBridgeHooks hooks_in, QObject* parent, FakeCanvasBridge* recorder_in,
                         std::vector<std::string>* trace_in, CallLog log_in)
        : QObject(parent),
          canvas(canvas_in),
          controller(controller_in),
          hooks(std::move(hooks_in)),
          recorder(recorder_in),
          trace(trace_in),
          log(std::move(log_in)) {
        connect(canvas, &canvas::HomeCanvasModel::feed_flip_changed, this, [this] {
            if (trace) trace->push_back("bridge feed_flip_changed");
        });
    }
    canvas::OverlayRuntime* overlay_runtime() override { return &overlay_calls; }
    std::vector<std::pair<QString, QObject*>> qml_context_properties() override {
        return {{QStringLiteral("homeCanvasBridge"), this}};
    }
    core::Json get_tracker_positions() const override {
        return recorder ? recorder->positions : Json::object();
    }
    void set_video_manager(video::VideoFeedManager* manager) override {
        video_manager = manager;
        if (log) log->push_back("bridge set_video_manager");
    }
    void shutdown() override {
        if (log) log->push_back("bridge shutdown");
    }
    std::vector<std::pair<QString, QImage>> latest_video_frames() const override { return frames; }

    canvas::HomeCanvasModel* canvas;
    HomeCanvasController* controller;
    HomeCanvasBridgeHooks hooks;
    FakeCanvasBridge* recorder;
    // The lambda reads `recorder` at each call through `this`, so events go to the rig's recorder,
    // and with a null recorder they are dropped. Being a member, the object lasts as long as the
    // link, and overlay_runtime's pointer is good for that time.
    OverlayCalls overlay_calls{[this](const QString& kind, const QVariantList& args) {
        if (recorder) recorder->record(kind, args);
    }};
    std::vector<std::string>* trace;
    CallLog log;
    video::VideoFeedManager* video_manager = nullptr;
    std::vector<std::pair<QString, QImage>> frames;
};

// Makes fakes and keeps a handle on each; `made` lists the hosts in the order they were asked for.
class FakeHosts : public HomeHostFactory {
public:
    HomePresetsLink* make_presets_panel(QObject* parent) override { return make(presets, parent, "presets"); }
    HomeTrackersLink* make_trackers_panel(QObject* parent) override {
        return make(trackers, parent, "trackers");
    }
    HomeSelectedFixtureLink* make_fixture_info_panel(QObject* parent) override {
        return make(fixture_info, parent, "fixture_info");
    }
    HomeTrackingSettingsLink* make_tracking_settings(QObject* parent) override {
        return make(settings, parent, "tracking_settings");
    }
    HomeTopologyLink* make_topology_panel(QObject* parent) override {
        return make(topology, parent, "topology");
    }
    HomeCalibrationLink* make_calibration_panel(QObject* parent,
                                                RestoreMeshCallback restore_mesh_cb) override {
        make(calibration, parent, "calibration");
        calibration->restore_mesh_cb = std::move(restore_mesh_cb);
        return calibration;
    }
    HomeCanvasBridgeLink* make_canvas_bridge(canvas::HomeCanvasModel* canvas,
                                             HomeCanvasController* controller, HomeCanvasBridgeHooks hooks,
                                             QObject* parent) override {
        made.emplace_back("canvas_bridge");
        // The recorder, trace and log are copied into the link now, so they have to be set on the
        // factory before the page asks for its bridge; HomeRig does so ahead of creating the page.
        canvas_bridge =
            new FakeCanvasBridgeLink(canvas, controller, std::move(hooks), parent, recorder, trace, log);
        return canvas_bridge;
    }

    // The parent passed to make owns each fake, by Qt's rule, and these are mere handles: they
    // turn null when the fake is deleted with its parent, and stay null for a host that a subclass
    // makes in another way.
    QPointer<FakePresets> presets;
    QPointer<FakeTrackers> trackers;
    QPointer<FakeSelectedFixture> fixture_info;
    QPointer<FakeTrackingSettings> settings;
    QPointer<FakeTopology> topology;
    QPointer<FakeCalibrationPanel> calibration;
    QPointer<FakeCanvasBridgeLink> canvas_bridge;
    std::vector<std::string> made;
    CallLog log;                                // handed to the fakes that report their calls
    FakeCanvasBridge* recorder = nullptr;       // where the canvas bridge records the overlay
    std::vector<std::string>* trace = nullptr;  // where the canvas bridge notes the signals it hears

private:
    template <typename Fake>
    Fake* make(QPointer<Fake>& slot, QObject* parent, const char* name) {
        made.emplace_back(name);
        slot = new Fake(parent);
        // Decided at compile time, because FakeTrackers has no `log` member and the assignment
        // would not compile for it.
        if constexpr (std::is_base_of_v<LoggingFake, Fake>) slot->log = log;
        return slot;
    }
};

// Records the engine calls; answers from its maps.
class FakeEngine : public HomeEngineLink {
public:
    explicit FakeEngine(CallLog log) : _log(std::move(log)) {}
    bool has_active_fade(const std::string& fx_id) const override {
        _log->push_back("has_active_fade " + fx_id);
        // The answer comes from the set that the test fills. release_fixture and cancel_fade log
        // their call and leave the set as it is, so a test that plays a whole hand-back has to add
        // and remove the id itself.
        return handing_back.count(fx_id) > 0;
    }
    core::JsonObject get_logical_output(const std::string& fx_id) const override {
        _log->push_back("get_logical_output " + fx_id);
        const Json* found = logical_output.find(fx_id);
        return found ? found->as_object() : core::JsonObject{};
    }
    core::JsonObject get_input_logical(const std::string& fx_id) const override {
        _log->push_back("get_input_logical " + fx_id);
        const Json* found = input_logical.find(fx_id);
        return found ? found->as_object() : core::JsonObject{};
    }
    void set_fixture_controls(const FixtureControls& controls) override {
        _log->push_back("set_fixture_controls");
        // Kept as JSON, a snapshot: the controls hold shared pointers, so a stored copy of the map
        // would show changes made after the call.
        last_controls = fixture_controls_to_json(controls);
    }
    void set_mask_attenuation(const MaskAttenuation& attenuation) override {
        _log->push_back("set_mask_attenuation");
        last_attenuation = mask_attenuation_to_json(attenuation);
    }
    void cancel_fade(const std::string& fx_id) override { _log->push_back("cancel_fade " + fx_id); }
    void release_fixture(const std::string& fx_id, double duration) override {
        _log->push_back("release_fixture " + fx_id + " " + num(duration));
    }

    std::set<std::string> handing_back;
    Json logical_output = Json::object();  // fx id -> values
    Json input_logical = Json::object();   // fx id -> values
    Json last_controls;
    Json last_attenuation;

private:
    CallLog _log;
};

// A calibration whose pan and tilt are the same at every point: exactly `pan` and `tilt` as 16-bit
// values after truncation.
inline TransformRecord constant_transform(int pan, int tilt) {
    // The half keeps truncation on the wanted value. For 10000 the stored fraction stands for
    // 10000.5, so a small rounding error in the blend of the three equal corners still truncates
    // to 10000; without it a result of 9999.9999 would give 9999.
    const double p = (pan + 0.5) / 65535.0;
    const double t = (tilt + 0.5) / 65535.0;
    return core::calibration_math::delaunay_fit({{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}},
                                                {{p, t}, {p, t}, {p, t}});
}

// Pan follows the feed-local x and tilt the feed-local y across the whole frame.
inline TransformRecord identity_transform() {
    // The four corners can be split into two triangles along either diagonal. Both give the same
    // result, because the values at the corners are the coordinates themselves and each triangle
    // reproduces them linearly.
    return core::calibration_math::delaunay_fit({{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}},
                                                {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}});
}

// A fixture type "spot" whose one mode has a 16-bit pan at channels 1-2 and tilt at 3-4.
inline Json spot_fixture_type() {
    return core::parse_json(R"({"fixture_type_id": "spot", "modes": [{"name": "Default",
        "attributes": [{"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "tilt", "coarse": 3, "fine": 4}]}]})");
}

// A zone record at a canvas rect with a ready source.
inline Json zone(const std::string& id, double x, double y, double w, double h, double rotation_deg = 0.0) {
    return JsonObject{{"id", id},
                      {"canvas_rect", JsonObject{{"x", x}, {"y", y}, {"w", w}, {"h", h}}},
                      {"rotation_deg", rotation_deg},
                      {"video_feed", JsonObject{{"protocol", "rtsp"},
                                                {"rtsp", JsonObject{{"url", "rtsp://127.0.0.1/cam"}}}}}};
}

// The sections of a small project: fixture "1" ("spot", 16-bit pan and tilt) patched at universe 1
// channel 1, one zone "Z" at (0.1, 0.1, 0.8, 0.8) in the custom layout with three completed
// calibration points of the fixture, the fixture on tracker "A", and A stored at (0.35, 0.25).
struct ProjectSections {
    Json patch;
    Json tracking;
    Json zones;
    Json home_canvas;
};
inline constexpr double ACCEPTANCE_MESH[3][2] = {{0.1, 0.1}, {0.9, 0.2}, {0.3, 0.8}};
// Row i of this table is the pan and tilt aimed at row i of ACCEPTANCE_MESH. Mesh points are
// fractions of the zone's frame and aims are 16-bit values. The project and acceptance_aim both
// read the tables, so a changed number moves the fixture data and the expected result together.
inline constexpr int ACCEPTANCE_AIMS[3][2] = {{10000, 20000}, {50000, 15000}, {25000, 60000}};
inline ProjectSections one_fixture_project() {
    JsonArray mesh_points;
    JsonObject points;
    for (int i = 0; i < 3; ++i) {
        mesh_points.push_back(JsonArray{ACCEPTANCE_MESH[i][0], ACCEPTANCE_MESH[i][1]});
        points.set(std::to_string(i), JsonArray{ACCEPTANCE_AIMS[i][0], ACCEPTANCE_AIMS[i][1]});
    }
    Json calibration = JsonObject{{"mesh_points", mesh_points},
                                  {"calib_data", JsonObject{{"1", points}}},
                                  {"completed_fixtures", JsonArray{"1"}}};
    Json z = zone("Z", 0.1, 0.1, 0.8, 0.8);
    z.as_object().set("calibration", calibration);
    // A copy, so the tracker positions go into the tracking section's calibration and the zone's
    // record stays without them.
    Json tracking_calibration = calibration;
    tracking_calibration.as_object().set("tracker_positions", JsonObject{{"A", JsonArray{0.35, 0.25}}});
    ProjectSections out;
    out.patch = core::parse_json(R"({"fixtures": [{"fixture_id": "1", "fixture_type_id": "spot",
        "mode_name": "Default", "patch_universe": 1, "patch_channel": 1}]})");
    out.tracking = JsonObject{{"trackers", JsonArray{"A"}},
                              {"assignments", JsonObject{{"1", "A"}}},
                              {"calibration", tracking_calibration}};
    out.zones = JsonArray{z};
    out.home_canvas = JsonObject{{"layout_mode", "custom"}};
    return out;
}

// The 16-bit pan and tilt of fixture "1" of one_fixture_project() for a tracker at (cx, cy): the zone
// fills its rect, so the frame point is the rect-relative point, and pan and tilt are the
// barycentric blend of the three aims. Zero when the point is outside the triangle.
inline std::pair<int, int> acceptance_aim(double cx, double cy) {
    const auto& mesh = ACCEPTANCE_MESH;
    const auto& aims = ACCEPTANCE_AIMS;
    // From canvas to frame: the zone starts at 0.1 and is 0.8 wide and high. Tracker A at (0.35,
    // 0.25) gives fx = 0.25 / 0.8 = 0.3125 and fy = 0.15 / 0.8 = 0.1875. The numbers repeat the
    // rect in one_fixture_project, so the two have to change together.
    const double fx = (cx - 0.1) / 0.8;
    const double fy = (cy - 0.1) / 0.8;
    // Twice the signed area of the mesh triangle, here 0.54. For the frame point (0.3125, 0.1875)
    // the weights come out at about 0.6667, 0.2431 and 0.0903; they add up to 1 because the last
    // is taken as the remainder.
    const double det = (mesh[1][1] - mesh[2][1]) * (mesh[0][0] - mesh[2][0]) +
                       (mesh[2][0] - mesh[1][0]) * (mesh[0][1] - mesh[2][1]);
    const double w0 =
        ((mesh[1][1] - mesh[2][1]) * (fx - mesh[2][0]) + (mesh[2][0] - mesh[1][0]) * (fy - mesh[2][1])) / det;
    const double w1 =
        ((mesh[2][1] - mesh[0][1]) * (fx - mesh[2][0]) + (mesh[0][0] - mesh[2][0]) * (fy - mesh[2][1])) / det;
    const double w2 = 1.0 - w0 - w1;
    // A weight of zero puts the point on an edge, which counts as outside, so a test point has to
    // lie inside the triangle to get an aim. The aims in the table are far from zero, which keeps
    // {0, 0} distinct from a real result.
    if (std::min({w0, w1, w2}) <= 0.0) return {0, 0};
    const auto sixteen = [&](int axis) {
        // Axis 0 is pan and 1 is tilt. In the example pan is 6666.67 + 12152.78 + 2256.94 =
        // 21076.39, giving 21076, and tilt is 22395.83, giving 22395: the fraction is cut off, not
        // rounded.
        const double norm = (w0 * aims[0][axis] + w1 * aims[1][axis] + w2 * aims[2][axis]) / 65535.0;
        return static_cast<int>(std::trunc(norm * 65535));
    };
    return {sixteen(0), sixteen(1)};
}

// A page on the real canvas model with fake hosts, a fake overlay and a hand-moved clock.
class HomeRig {
public:
    // `made_hosts` may be a FakeHosts subclass that makes some real hosts in place of fakes.
    explicit HomeRig(std::shared_ptr<FakeHosts> made_hosts = std::make_shared<FakeHosts>())
        : hosts(std::move(made_hosts)), log(std::make_shared<std::vector<std::string>>()) {
        // The factory's log, recorder and trace are set before the page exists, because the fakes
        // take them at the moment the page asks for its hosts. Set later, they would not reach
        // fakes that are already made.
        hosts->log = log;
        hosts->recorder = &bridge;
        hosts->trace = &trace;
        HomePageServices services;
        services.hosts = hosts;
        // This and the other lambdas hold `this`, so the rig must stay at its address once built.
        // The clock reads `now` on each call, which lets a test move time by assigning to it.
        services.monotonic_clock = [this] { return now; };
        services.handler_started = [this](const char* handler) { trace.push_back(handler); };
        page = std::make_unique<HomePage>(std::move(services));
        peer = std::make_unique<HomePageTestPeer>(*page);
        // What construction sent the overlay (the start sensitivity) is the frame tests' business.
        construction_events = bridge.take();
        // Connected after construction, so the log leaves out signals that the page emits while it
        // is built. These lines and those of the fakes go to the same vector, so a test can check
        // whether a signal came before or after a call to a host.
        QObject::connect(page.get(), &HomePage::tracking_changed,
                         [this](const TrackingSection&) { log->push_back("tracking_changed"); });
        QObject::connect(page.get(), &HomePage::rise_offsets_changed,
                         [this] { log->push_back("rise_offsets_changed"); });
    }

    // Each of these accessors dereferences a handle in FakeHosts and needs the fake to exist: the
    // handle is null once the fake is deleted, or when a FakeHosts subclass makes the real host in
    // its place.
    FakeTrackingSettings& settings() { return *hosts->settings; }
    FakeSelectedFixture& fixture_info() { return *hosts->fixture_info; }
    FakeCalibrationPanel& calibration() { return *hosts->calibration; }
    FakeCanvasBridgeLink& canvas_bridge() { return *hosts->canvas_bridge; }
    FakeTrackers& trackers() { return *hosts->trackers; }
    FakePresets& presets() { return *hosts->presets; }
    FakeTopology& topology() { return *hosts->topology; }
    HomePageTestPeer& p() { return *peer; }

    FakeEngine& attach_engine() {
        auto engine = std::make_unique<FakeEngine>(log);
        // The reference is taken before the page receives ownership. It stays good until the page
        // lets go of this engine, as when another one is attached or the page ends.
        FakeEngine& handle = *engine;
        page->set_dmx_engine(std::move(engine));
        engine_fake = &handle;
        return handle;
    }
    // The zones at the rects they give (the custom layout), on the canvas only: the transforms that
    // a test plants stay as they are.
    void set_zones(const JsonArray& zones) {
        page->canvas->set_layout_mode("custom");
        page->canvas->set_zones(Json(zones));
    }
    // The zones on the canvas and in the page's list, which the calibration saves write into.
    void load_zones(const JsonArray& zones) {
        p().zones() = Json(zones);
        set_zones(zones);
    }
    void load(const ProjectSections& project, ProjectLoad from = ProjectLoad::SameProject) {
        page->set_project_sections(project.patch, project.tracking, project.zones, project.home_canvas, from);
    }
    void assign(const std::string& fx, const std::string& tracker) {
        // A copy of the whole map, with one entry changed, goes back through set_assignments, so
        // the change passes through the section's own setter. The other fixtures keep their
        // trackers, and the record has to hold an "assignments" entry already.
        Json assignments = p().tracking().record.as_object().at("assignments");
        assignments.as_object().set(fx, tracker);
        p().set_assignments(std::move(assignments));
    }
    std::vector<std::string> take_log() {
        std::vector<std::string> out;
        // The contents are swapped and the vector itself stays, because the fakes and the engine
        // hold the same shared pointer; a new vector in `log` would cut them off.
        out.swap(*log);
        return out;
    }
    // Pan and tilt stored in the fixture's controls; -1 where missing.
    std::pair<std::int64_t, std::int64_t> output(const std::string& fx) {
        const auto* entry = p().controls().find(fx);
        // The -1 stands for no entry, a null record, no such attribute or an attribute without a
        // value, and sets these apart from a stored 0.
        if (!entry || !*entry) return {-1, -1};
        const AttrControl* pan = (*entry)->attrs.find("pan");
        const AttrControl* tilt = (*entry)->attrs.find("tilt");
        return {pan && pan->value ? *pan->value : -1, tilt && tilt->value ? *tilt->value : -1};
    }

    std::shared_ptr<FakeHosts> hosts;
    CallLog log;
    double now = 100.0;
    FakeCanvasBridge bridge;         // outlives the page, whose canvas model calls it
    std::vector<std::string> trace;  // the page's handlers as signals start them, and the bridge's slots
    std::vector<std::string> construction_events;
    // Declared after the clock, bridge, trace and log, because members are destroyed in reverse
    // order: the peer goes first, then the page with its fakes, and what they write into goes
    // last.
    std::unique_ptr<HomePage> page;
    std::unique_ptr<HomePageTestPeer> peer;
    FakeEngine* engine_fake = nullptr;
};

}  // namespace spotwright::test::home
