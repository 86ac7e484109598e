// What the home page is given instead of reaching for it: the six panel hosts and the canvas bridge
// (made by a factory, in the order the page builds them), the DMX engine, and the clock. Each link
// is the part of its object's interface that the home page calls, plus the signals it connects; the
// objects themselves live in their own areas. Everything here is used on the GUI thread only.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/calibration_math.h"
#include "core/json.h"
#include "dmx/engine/engine_inputs.h"
#include "tracking/home_records.h"
#include "tracking/tracking_settings.h"

namespace spotwright::dmx::engine {
class DmxEngine;
}  // namespace spotwright::dmx::engine

namespace spotwright::video {
class VideoFeedManager;
}

namespace spotwright::tracking::canvas {
class HomeCanvasModel;
class OverlayRuntime;
}  // namespace spotwright::tracking::canvas

namespace spotwright::tracking {

class HomeCanvasController;

// Fixture id -> fitted position calibration of one zone.
using FixtureTransforms = core::calibration_math::FixtureTransforms;
using SharedTransforms = std::shared_ptr<const FixtureTransforms>;

// Lower-cased attribute name -> maximum value, of the fixture shown in the selected-fixture panel.
using AttrCaps = OrderedMap<std::string, std::int64_t>;

// Host of the presets list.
class HomePresetsLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Rebuilds the rows from the record entries: one row per record with a non-blank trimmed id and
    // name, a repeated id listed once.
    virtual void set_presets(const core::Json& presets) = 0;
    // Each row's (trimmed) name -> its 1-based position, from first to last row (a name on two rows
    // maps to the later one).
    virtual std::vector<std::pair<QString, std::int64_t>> get_numbers() const = 0;
    // The alert "Duplicate Preset" / "Preset name must be unique.".
    virtual void show_duplicate_preset_warning() = 0;
    // The QML-facing object of the list, published as "homePresetsBridge"; null before it exists.
    virtual QObject* bridge() const = 0;
    // The preset recalled last, by id (empty for none), for the list to mark.
    virtual void show_recalled(const QString& preset_id) { (void)preset_id; }
    // Another project's presets are in the list: none is marked recalled or picked, whatever ids or
    // names the closed show's shared with them.
    virtual void forget_closed_show() {}

signals:
    void snapshot_requested(const QString& name);
    // These four name the row's preset id last, so a preset is found by id even where two presets
    // share a name; an empty id falls back to the name.
    void preset_applied(const QString& name, const QString& preset_id = QString());
    void preset_renamed(const QString& old_name, const QString& new_name,
                        const QString& preset_id = QString());
    void preset_deleted(const QString& name, const QString& preset_id = QString());
    void preset_update_requested(const QString& name, const QString& preset_id = QString());
    // The numbers map (name -> position) at the moment of the change.
    void preset_numbers_changed(const spotwright::core::Json& numbers);
    // The rows' preset ids from first to last.
    void preset_order_changed(const QStringList& preset_ids);
};

// Host of the tracker list.
class HomeTrackersLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The tracker names in row order.
    virtual QStringList trackers() const = 0;
    // Rebuilds the list: names trimmed, blank and repeated names (ignoring case) dropped; colours
    // from `colors` (else grey), visibility from `visibility` (else shown); `numbers` is not used.
    // Announces nothing.
    virtual void set_trackers(const QStringList& trackers, const core::Json& colors,
                              const core::Json& numbers, const core::Json& visibility) = 0;
    // Tracker name -> (r, g, b), in row order.
    virtual std::vector<std::pair<QString, std::array<int, 3>>> get_colors() const = 0;
    // Tracker name -> shown, in row order.
    virtual std::vector<std::pair<QString, bool>> get_visibility() const = 0;
    // The QML-facing object of the list, published as "homeTrackersBridge"; null before it exists.
    virtual QObject* bridge() const = 0;

signals:
    // The panel has changed its own list before each of these.
    void trackers_changed(const QStringList& trackers);
    void tracker_numbers_changed(const spotwright::core::Json& numbers);
    void tracker_renamed(const QString& old_name, const QString& new_name);
    void tracker_deleted(const QString& name);
    void tracker_color_changed(const QString& name, const std::array<int, 3>& rgb);
    void tracker_visibility_changed(const QString& name, bool visible);
};

// Host of the selected-fixture attribute panel.
class HomeSelectedFixtureLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The id of the fixture the panel shows; empty when it shows none.
    virtual std::string shown_fixture_id() const = 0;
    // Moves the slider of an attribute of the shown fixture; the panel announces nothing.
    virtual void update_attr_display(const std::string& attr, std::int64_t value) = 0;
    // Changes only what the slider shows; nothing is stored or announced.
    virtual void set_attr_visual_value(const std::string& attr, std::int64_t value) = 0;
    // The XY pad's factors (the panel raises each below 0.1 to 0.1).
    virtual void set_xy_sensitivity(double coarse, double fine) = 0;
    // The patch row of the shown fixture (with "fixture_id"); null when it shows none.
    virtual core::Json shown_fixture() const = 0;
    // One entry per attribute row of the shown fixture: name -> {"max": maximum}; empty without one.
    virtual core::Json controls() const = 0;
    // Fixture type id -> fixture definition, the catalog the panel uses.
    virtual core::Json catalog() const = 0;
    // Set on the shown fixture as if the operator had moved the slider(s); the panel then announces
    // its whole state map (once per call).
    virtual void set_attr_value(const std::string& attr, std::int64_t value) = 0;
    virtual void set_attr_values(const core::Json& values) = 0;
    // Rebuilds the panel's catalog from the fixture library (the project's own types included).
    virtual void reload_fixture_catalog() = 0;
    // The panel keeps a one-level copy (the fixture records stay shared); announces nothing.
    virtual void set_state_map(const FixtureControls& state_map) = 0;
    virtual FixtureControls state_map() const = 0;
    // Gives every attribute of every patched fixture's mode a control (the type's default) and
    // normalises the existing ones in place. True when a missing value was added.
    virtual bool ensure_all_defaults(const core::Json& fixtures) = 0;
    // Loads a patch row (with "fixture_id") as the shown fixture; null (or anything that is not a
    // record) shows none. Announces nothing.
    virtual void set_fixture(const core::Json& fixture) = 0;
    // The QML-facing object of the panel, published as "selectedFixtureBridge"; null before it exists.
    virtual QObject* bridge() const = 0;
    // Which attributes a console holds, so the panel can say so on their sliders.
    virtual void set_console_holds(const ConsoleHolds& holds) { (void)holds; }

signals:
    // After every operator change: the panel's whole state map.
    void state_changed(const spotwright::tracking::FixtureControls& state_map);
    // The operator flipped an attribute's invert switch (the flag itself arrives with state_changed).
    void invert_toggled(const QString& fx_id, const QString& attr);
};

// Host of the tracking settings panel.
class HomeTrackingSettingsLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Which pan and tilt offsets a console holds, so the panel can say so on them.
    virtual void set_console_holds(const ConsoleHolds& holds) { (void)holds; }
    // The follow settings and the offsets as the panel holds them now, typed: the link keeps them,
    // its panel edits them (before it announces global_settings_changed or offsets_changed), and
    // what reads them on every move and tick reads them here.
    const TrackingSettings& settings() const { return _settings; }
    TrackingSettings& settings() { return _settings; }
    // The fixture's beam attribute values at a feed-local point (attribute -> DMX value, each
    // attribute once); empty for none.
    virtual BeamValues evaluate_beam_values(const std::string& fx_id, double nx, double ny) const = 0;

    // The zone's record: offsets, mesh and beam data (not the follow settings).
    virtual void load_zone(const core::Json& data) = 0;
    // A whole record, the follow settings included; an empty record restores the defaults.
    virtual void load_save_data(const core::Json& data) = 0;
    // {"fixture_offsets", "global_settings", "beam_compensation"}: a new record.
    virtual core::Json get_save_data() const = 0;
    virtual void set_mesh_points(const QList<QPointF>& points) = 0;
    virtual void set_active_zone(const QString& zone_name) = 0;
    // Drops every offset and mask switch and the beam calibration's points and completion.
    virtual void clear_all_offsets() = 0;
    virtual bool is_beam_dialog_visible() const = 0;
    virtual bool is_beam_calibrating() const = 0;
    // {mode, enabled, done, total, completed, computed} of the fixture the beam window calibrates;
    // empty where there is no window.
    virtual core::Json beam_status() const { return core::Json::object(); }
    // When the beam window last came to the front; 0 for never.
    virtual quint64 beam_dialog_activation_order() const { return 0; }
    // The fixture shown in the panel (the one the beam window calibrates); empty when none.
    virtual std::string current_fixture_id() const = 0;
    virtual void on_beam_point_clicked(int index) = 0;
    // False when the beam window cannot ask; otherwise asks the operator to abort the running beam
    // calibration, returns true at once and later runs one of the two callbacks.
    virtual bool request_beam_feed_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                                std::function<void()> on_cancel) = 0;
    // Stops a running beam session with forced abort; beam_calibration_stopped arrives inside.
    virtual void abort_beam_calibration() = 0;
    // The words of the beam window's abort question while a running beam session has set values
    // its abort would throw away; none otherwise.
    virtual std::optional<QString> beam_abort_question_text() const { return std::nullopt; }
    // A warning in the beam calibration window (severity "warning"); dropped where none can show.
    virtual void warn_in_beam_window(const QString& /*title*/, const QString& /*body*/) {}
    // The fixtures a tracker drives but no calibration aims; the panel says so for its fixture.
    virtual void set_uncalibrated_fixtures(const QStringList& /*fixture_ids*/) {}
    // Stores a fixture's "pan_offset" or "tilt_offset" and announces it; false when it already holds
    // that value.
    virtual bool set_external_fixture_offset(const std::string& fx_id, const std::string& offset,
                                             std::int64_t value) = 0;
    // The live values of the shown fixture, for the beam calibration window.
    virtual void on_fixture_values_changed(const FixtureControls& state_map) = 0;
    // Makes the fixture current: loads its offsets and mask switch and passes it to the beam
    // calibration window. An empty id shows none; no caps leaves the panel without any.
    virtual void set_current_fixture(const std::string& fx_id, const QString& fx_name,
                                     const std::optional<AttrCaps>& attr_caps) = 0;
    // The QML-facing object of the panel, published as "trackingSettingsBridge"; null before it exists.
    virtual QObject* bridge() const = 0;

signals:
    void global_settings_changed();
    void offsets_changed();
    void beam_point_selection_requested(int index);
    // The operator picked a mesh point during a beam session (on the canvas or in the window's
    // table), before the beam window selects it.
    void beam_point_picked(int index);
    void beam_calibration_started();
    void beam_calibration_stopped();
    // The recorded beam values {attribute: value} of the calibration point the operator picked.
    void beam_restore_values_requested(const spotwright::core::Json& values);
    void beam_dialog_opened();
    // After beam_calibration_stopped when a session was still running.
    void beam_dialog_closed();
    // What beam_status gives may have changed (a point recorded, the session finished, the map
    // computed).
    void beam_status_changed();
    // The beam window came to the front.
    void beam_dialog_activated();

private:
    TrackingSettings _settings;
};

// Host of the topology plan.
class HomeTopologyLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The patch rows, the tracker names and the assignments; announces nothing.
    virtual void set_data(const core::Json& fixtures, const QStringList& trackers,
                          const core::Json& assignments) = 0;
    virtual void set_tracker_colors(const std::vector<std::pair<QString, std::array<int, 3>>>& colors) = 0;
    // Replaces the tracker nodes only (a tracker no longer listed loses its node); announces nothing.
    virtual void set_trackers_only(const QStringList& trackers) = 0;
    // Merges {"fixtures": {id: [x, y]}, "trackers": {name: [x, y]}} into the plan; announces nothing.
    virtual void set_layout_positions(const core::Json& payload) = 0;
    // A new record of the plan's positions, each coordinate rounded to 4 decimals.
    virtual core::Json layout_positions() const = 0;
    // A new record fixture id -> tracker name (blank names left out).
    virtual core::Json assignments() const = 0;
    // Replaces the plan's assignments (blank pairs dropped); announces nothing.
    virtual void apply_assignments(const core::Json& assignments) = 0;
    // Forgets every node position, so a node the next layout record does not name gets its default
    // place rather than one from another project; announces nothing.
    virtual void clear_layout_positions() = 0;
    // Highlights the fixture's node (an empty id highlights none); selected_fixture_changed follows
    // only when `emit_signal` is true.
    virtual void set_selected_fixture(const std::string& fx_id, bool emit_signal) = 0;
    // The plan's patch row of that fixture; null when it has none.
    virtual core::Json fixture_by_id(const std::string& fx_id) const = 0;
    // The fixtures a tracker drives but no calibration aims, which the plan marks as not calibrated.
    virtual void set_uncalibrated_fixtures(const QStringList& /*fixture_ids*/) {}
    // The QML-facing object of the plan, published as "homeTopologyBridge"; null before it exists.
    virtual QObject* bridge() const = 0;

signals:
    // The operator picked a fixture (its patch row) or cleared the pick (null); the highlight is
    // already set.
    void selected_fixture_changed(const spotwright::core::Json& fixture);
    // The plan's node positions after the operator moved a node.
    void layout_positions_changed(const spotwright::core::Json& layout);
    // After the operator assigns or unassigns a fixture: the plan's whole map fixture id -> tracker.
    void assignments_changed(const spotwright::core::Json& assignments);
};

// Host of the position calibration window (also the window itself: `isVisible`, `finished`).
class HomeCalibrationLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The fitted transforms of the zone the window has loaded; null or empty when nothing is fitted.
    virtual SharedTransforms get_transforms() const = 0;
    virtual void set_active_zone(const QString& name) = 0;
    // The zone's record: mesh, recorded points and completed fixtures.
    virtual void load_zone(const core::Json& data) = 0;
    virtual void load_save_data(const core::Json& data) = 0;
    // {"mesh_points", "calib_data", "completed_fixtures"}: a new record.
    virtual core::Json get_save_data() const = 0;
    virtual QList<QPointF> mesh_points() const = 0;
    virtual void set_mesh_points(const QList<QPointF>& points) = 0;
    virtual void on_mesh_changed(const QList<QPointF>& points) = 0;
    virtual void on_point_clicked(int index) = 0;
    virtual bool is_mesh_editing() const = 0;
    // The fixture chosen in the window; empty when none.
    virtual std::string current_fixture_id() const = 0;
    // The recorded 16-bit (pan, tilt) of a fixture at a mesh point; none when nothing is recorded.
    virtual std::optional<std::pair<double, double>> get_fixture_point_values(const std::string& fx_id,
                                                                              int point_index) const = 0;
    // False while the host has no window yet.
    // When its window last came to the front (QmlQuickWindowHost::activation_order); 0 for never.
    virtual quint64 activation_order() const { return 0; }
    virtual bool isVisible() const = 0;
    // The live pan and tilt of the current fixture, recorded for the selected point during a run.
    virtual void on_fixture_values_changed(std::int64_t pan, std::int64_t tilt) = 0;
    // True while a calibration run records points.
    virtual bool is_calibrating() const = 0;
    // Makes the fixture current with no mesh point selected (true at once when it already is).
    // During a run: false, unless `force_abort`, which aborts the run first and drops its points.
    virtual bool set_current_fixture(const std::string& fx_id, const QString& fx_name, bool force_abort) = 0;
    // False, asking nothing, while the window is hidden; otherwise asks the operator whether to abort
    // the running calibration, returns true, and runs one callback with the answer. A new question
    // replaces a pending one, whose callbacks then never run.
    virtual bool request_calibration_switch_guard(const QString& zone_id, std::function<void()> on_accept,
                                                  std::function<void()> on_cancel) = 0;
    // Shows the window (not modal), brings it to the front and asks for the input focus.
    virtual void show() = 0;
    virtual void raise_() = 0;
    virtual void activateWindow() = 0;

    // Capabilities a calibration window may lack; the defaults answer "absent" (std::nullopt) or,
    // for an action, false (nothing done).
    // The current fixture's name.
    virtual std::optional<QString> current_fixture_label() const { return std::nullopt; }
    // A warning in the window (severity "warning"); a window that cannot show one drops it.
    virtual void warn(const QString& /*title*/, const QString& /*body*/) {}
    // How many fixtures have an aim recorded at the point of the saved mesh that lies at `point`
    // (feed-local); a mesh edit that moves or removes that point drops those aims.
    virtual int fixtures_recorded_at(const QPointF& /*point*/) const { return 0; }
    // Restores the mesh saved when editing began and leaves mesh editing; true when offered.
    virtual bool discard_mesh_edit() { return false; }
    // Restores the current fixture's values from before the run and leaves calibrating.
    virtual bool abort_calibration() { return false; }
    // The words of the window's abort question while a running session has recorded values its
    // abort would throw away; none otherwise.
    virtual std::optional<QString> abort_question_text() const { return std::nullopt; }
    // The window's own confirmation before a feed switch during a mesh edit: false while the window
    // is hidden (nothing asked), true once it has asked (it runs one of the two actions later).
    virtual std::optional<bool> request_mesh_switch_guard(const QString& /*zone_id*/,
                                                          std::function<void()> /*on_accept*/,
                                                          std::function<void()> /*on_cancel*/) {
        return std::nullopt;
    }

signals:
    void mesh_edit_started();
    void mesh_edit_stopped();
    void calibrated_points_changed(const QList<int>& indices);
    void selected_point_changed(int index);
    void calibration_started();
    void calibration_stopped();
    void calibration_data_changed();
    void mesh_cleared();
    void restore_fixture_values(int pan, int tilt);
    // The window closed, with its dialog result.
    void finished(int result);
    // The window came to the front.
    void window_activated();
};

// The calibration window host's restore callback: the mesh as it was before a discarded edit.
using RestoreMeshCallback = std::function<void(const QList<QPointF>& points)>;

// A tracker a remote client holds: the operator name the client logged in with (empty when it gave
// none), its address and its id (address and port).
struct RemoteTrackerLock {
    QString tracker;
    QString operator_name;
    QString address;
    QString client_id;
    friend bool operator==(const RemoteTrackerLock&, const RemoteTrackerLock&) = default;
};

// The QML-facing canvas objects (the one published as "homeCanvasBridge" and those beside it): they
// draw the canvas model's trackers and masks and the feeds' video. The object that implements this
// is a QObject made with the page as its Qt parent; the page may delete it through this interface.
class HomeCanvasBridgeLink {
public:
    virtual ~HomeCanvasBridgeLink() = default;
    // The trackers remote clients hold now, replacing the last list (an empty one: none held).
    virtual void set_remote_locks(const std::vector<RemoteTrackerLock>& locks) { (void)locks; }
    // The receiver of the canvas model's overlay calls; lives as long as the bridge.
    virtual canvas::OverlayRuntime* overlay_runtime() = 0;
    // The QML-facing objects of the canvas under their context-property names, the one published
    // as "homeCanvasBridge" first.
    virtual std::vector<std::pair<QString, QObject*>> qml_context_properties() = 0;
    // A new record tracker name -> [nx, ny] of the drawn trackers (the model's positions provider).
    virtual core::Json get_tracker_positions() const = 0;
    // Attaches the per-zone video receivers of the feed manager (which outlives the bridge).
    virtual void set_video_manager(video::VideoFeedManager* manager) = 0;
    // Lets go of every video consumer and the feed manager, then of the overlay.
    virtual void shutdown() = 0;
    // Zone id -> a copy of the last picture received for it, for the zones that have one.
    virtual std::vector<std::pair<QString, QImage>> latest_video_frames() const = 0;
    // Another project's zones are loaded and the feed manager runs their cameras: the canvas's
    // pictures, source aspects and canvas aspect start again from those cameras' frames.
    virtual void restart_video() {}
    // Asks the operator in the main window, where the home page's panels are; the answer runs one of
    // the two actions later. False when this canvas cannot ask (nothing asked, neither runs).
    virtual bool ask_in_main_window(const QString& /*title*/, const QString& /*body*/,
                                    const QString& /*confirm_label*/, const QString& /*severity*/,
                                    std::function<void()> /*on_accept*/,
                                    std::function<void()> /*on_cancel*/) {
        return false;
    }
    // Takes back the question ask_in_main_window raised last while it waits unanswered: it goes from
    // the window and neither action runs.
    virtual void withdraw_main_window_question() {}
};

// What the canvas bridge may call back on the home page.
struct HomeCanvasBridgeHooks {
    // Asks to switch the beam calibration to a zone's feed: true when switched or being asked.
    std::function<bool(const QString& zone_id)> request_beam_feed_switch;
    // A new list of the page's current zone records.
    std::function<core::Json()> zones_provider;
    // A zone's calibration was cleared by a layout edit.
    std::function<void(const QString& zone_id)> on_calibration_cleared;
};

// Makes the six hosts and the canvas bridge; the home page calls these once each, in declaration
// order, with itself as the Qt parent of every object made.
class HomeHostFactory {
public:
    virtual ~HomeHostFactory() = default;
    virtual HomePresetsLink* make_presets_panel(QObject* parent) = 0;
    virtual HomeTrackersLink* make_trackers_panel(QObject* parent) = 0;
    virtual HomeSelectedFixtureLink* make_fixture_info_panel(QObject* parent) = 0;
    virtual HomeTrackingSettingsLink* make_tracking_settings(QObject* parent) = 0;
    virtual HomeTopologyLink* make_topology_panel(QObject* parent) = 0;
    // The host calls `restore_mesh_cb` when the operator discards a mesh edit and closes the window.
    virtual HomeCalibrationLink* make_calibration_panel(QObject* parent,
                                                        RestoreMeshCallback restore_mesh_cb) = 0;
    // Made after the canvas controller; the bridge connects its own slots to the canvas model, the
    // controller, the calibration window host and the tracking settings host while it is built.
    virtual HomeCanvasBridgeLink* make_canvas_bridge(canvas::HomeCanvasModel* canvas,
                                                     HomeCanvasController* controller,
                                                     HomeCanvasBridgeHooks hooks, QObject* parent) = 0;
};

// What the home page asks of the DMX engine.
class HomeEngineLink {
public:
    virtual ~HomeEngineLink() = default;
    // True while the engine hands the fixture back to the console.
    virtual bool has_active_fade(const std::string& fx_id) const = 0;
    // The logical values last output for the fixture (before mask attenuation); empty when none.
    virtual core::JsonObject get_logical_output(const std::string& fx_id) const = 0;
    // The console's current values of the fixture's allowed attributes (merge mode); else empty.
    virtual core::JsonObject get_input_logical(const std::string& fx_id) const = 0;
    virtual void set_fixture_controls(const FixtureControls& controls) = 0;
    virtual void set_mask_attenuation(const MaskAttenuation& attenuation) = 0;
    // Drops the fixture's hand-off fade without changing any output value.
    virtual void cancel_fade(const std::string& fx_id) = 0;
    // Starts the fixture's hand-off fade to the console from its last output.
    virtual void release_fixture(const std::string& fx_id, double duration) = 0;
    // True when an output row carries the fixture's universe (an engine without rows sends nothing).
    virtual bool sends_fixture(const std::string& /*fx_id*/) const { return true; }
};

// The engine link over the program's DMX engine, which must outlive it.
class DmxEngineLink : public HomeEngineLink {
public:
    explicit DmxEngineLink(dmx::engine::DmxEngine& engine);
    ~DmxEngineLink() override;
    bool has_active_fade(const std::string& fx_id) const override;
    core::JsonObject get_logical_output(const std::string& fx_id) const override;
    core::JsonObject get_input_logical(const std::string& fx_id) const override;
    void set_fixture_controls(const FixtureControls& controls) override;
    void set_mask_attenuation(const MaskAttenuation& attenuation) override;
    void cancel_fade(const std::string& fx_id) override;
    void release_fixture(const std::string& fx_id, double duration) override;
    bool sends_fixture(const std::string& fx_id) const override;

private:
    // Writes the values by index when the controls hold the keys they held at the last hand-over
    // (their maps' revisions say so, see core/ordered_map.h) and each attribute still has or lacks
    // its value as then; false otherwise.
    bool _write_values_by_index(const FixtureControls& controls);
    void _remember_layout(const FixtureControls& controls);

    dmx::engine::DmxEngine& _engine;
    // The engine's inputs as last handed over, refilled on each hand-over (their room kept).
    dmx::engine::FixtureControlsInput _controls;
    dmx::engine::MaskAttenuationInput _attenuation;
    // The revisions of the controls' map and of each fixture's attribute map (by fixture index) that
    // _controls lays out; a fixture without a record has NO_RECORD.
    static constexpr std::uint64_t NO_RECORD = ~std::uint64_t{0};
    std::optional<std::uint64_t> _controls_revision;
    std::vector<std::uint64_t> _attrs_revisions;
};

// The engine's inputs for the home page's records. `input` keeps its layout (only the values are
// written) while the controls hold the same fixtures and attributes in the same order, which it
// tells by comparing their names.
void fill_fixture_controls_input(dmx::engine::FixtureControlsInput& input, const FixtureControls& controls);
dmx::engine::FixtureOwnershipInput fixture_ownership_input(
    const OrderedMap<std::string, FixtureOwnership>& ownership);

struct HomePageServices {
    std::shared_ptr<HomeHostFactory> hosts;
    // Monotonic seconds, never set back. Unset: std::chrono::steady_clock.
    std::function<double()> monotonic_clock;
    // Told the name of each connected handler as a signal starts it (for diagnostics); may be unset.
    std::function<void(const char* handler)> handler_started;
};

}  // namespace spotwright::tracking
