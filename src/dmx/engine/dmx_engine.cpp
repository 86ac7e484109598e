// DmxEngine: construction, the inputs handed on to the parts, the builds, the fades and the
// read-backs.
#include "dmx/engine/dmx_engine.h"

#include <stdexcept>

namespace spotwright::dmx::engine {

DmxEngine::DmxEngine(QObject* parent) : DmxEngine(DmxEngineServices{}, parent) {}

// The members are initialised in the order the class declares them, and later ones are given
// earlier ones: the catalog loader is called from _services, and the builder and scheduler take
// parts set up before them. Keep that order when adding a member.
DmxEngine::DmxEngine(DmxEngineServices services, QObject* parent)
    : QObject(parent),
      _services(std::move(services)),
      _planner(_services.load_catalog ? _services.load_catalog() : FixtureCatalog{}),
      _fades(_services.monotonic_clock),
      _console(_network, _services.transports.get(), _services.send_clock,
               [this](const std::string& message) { _report_error(message); }),
      _outputs(_network, _services.transports.get(), _services.send_clock,
               {[this](const std::string& message) { _report_error(message); },
                [this] { emit output_state_changed(); },
                [this] {
                    // Queued, so the check runs later from the event loop on the engine's thread
                    // and not inside the callback that asked for it. With this as context, Qt
                    // drops the call if the engine is destroyed first.
                    QMetaObject::invokeMethod(
                        this, [this] { _outputs.check_output_states(); }, Qt::QueuedConnection);
                }}),
      _builder(_planner, _fades, _console),
      _scheduler(std::make_unique<MergeScheduler>(
          static_cast<MergeScheduler::Work&>(*this),
          MergeScheduler::Parts{_show_mode, _outputs, _console, _fades, _planner}, _services.send_clock,
          this)) {}

// Closing here keeps receive threads from reaching a half-destroyed engine through their callbacks.
DmxEngine::~DmxEngine() {
    close();
}

void DmxEngine::_report_error(const std::string& message) {
    emit send_error(QString::fromStdString(message));
}

// ---- patch, controls, ownership, attenuation, show mode --------------------------------------------

void DmxEngine::set_patch(PatchPlan patch) {
    // The planner takes the patch first, because patched_ids() below must already give the new
    // fixtures when the fades of the others are dropped. Marking comes last, once every part holds
    // the new state.
    _planner.set_patch(std::move(patch));
    _builder.plan_changed();
    _builder.forget_fixture_warnings();
    _fades.keep_only(_planner.patched_ids());
    _scheduler->mark(_outputs.universes());
}

void DmxEngine::set_fixture_controls(const FixtureControlsInput& fixture_controls) {
    _planner.set_controls(fixture_controls);
    _controls_changed();
}

void DmxEngine::set_fixture_controls(FixtureControlsInput&& fixture_controls) {
    _planner.set_controls(std::move(fixture_controls));
    _controls_changed();
}

void DmxEngine::_controls_changed() {
    // Only merge mode builds per marked universe; the standalone tick builds everything anyway.
    if (!_is_merge_mode())
        _scheduler->standalone_changed();
    else if (_outputs.running())
        _scheduler->mark(_fixture_local_universes_from_controls());
}

void DmxEngine::set_fixture_ownership(FixtureOwnershipInput ownership) {
    _planner.set_ownership(std::move(ownership));
    _scheduler->mark(_fixture_local_universes_from_controls());
}

void DmxEngine::set_mask_attenuation(MaskAttenuationInput attenuation) {
    _planner.set_attenuation(std::move(attenuation));
    _scheduler->mark(_fixture_local_universes_from_controls());
}

const std::set<int>& DmxEngine::_fixture_local_universes_from_controls() const {
    // Worked out as the controls are planned: they change only with a new layout or patch.
    const std::set<int>& universes = _planner.controls_universes();
    return universes.empty() ? _outputs.universes() : universes;
}

void DmxEngine::set_show_mode(ShowModeInput show_mode) {
    // Checked before anything is touched, so a refused show mode leaves the engine as it was. The
    // error names all problems in one text, as in "show mode: first; second".
    if (const auto problems = show_mode.validate(); !problems.empty()) {
        std::string text = "show mode: " + problems.front();
        for (std::size_t i = 1; i < problems.size(); ++i) text += "; " + problems[i];
        throw std::invalid_argument(text);
    }
    // Going live: the channels hold what the program put out until now.
    if (show_mode.enabled && !_show_mode.enabled) _builder.hold_as_built(_build_mode());
    _show_mode = std::move(show_mode);
    if (!_show_mode.enabled) _builder.let_go_held();
    // Read from the member, as the parameter has been moved from.
    _planner.set_allowed(_show_mode.allowed_attrs);
    _scheduler->sync_output_timers();
    _scheduler->mark(_outputs.universes());
}

void DmxEngine::set_release_control(bool enabled) {
    _release_control = enabled;
    _scheduler->mark(_outputs.universes());
}

void DmxEngine::send_now() {
    if (!_outputs.running() || _is_merge_mode()) return;
    // Notes a change before the tick, as a change of controls does in standalone mode, so that the
    // tick has a build to make.
    _scheduler->standalone_changed();
    _scheduler->tick();
}

void DmxEngine::reload_catalog() {
    // Loaded into a local first: if the loader throws, the planner keeps the catalog it has and
    // nothing is marked. Unlike set_patch, this leaves the fades alone, since the patched fixtures
    // stay the same.
    FixtureCatalog catalog = _services.load_catalog ? _services.load_catalog() : FixtureCatalog{};
    _planner.set_catalog(std::move(catalog));
    _builder.plan_changed();
    _builder.forget_fixture_warnings();
    _scheduler->mark(_outputs.universes());
}

// ---- builds ----------------------------------------------------------------------------------------

FrameBuilder::Mode DmxEngine::_build_mode() const {
    // Merging needs both the mode and at least one receiver; without receivers the builder is told
    // not to merge. The last member points into _outputs, so a Mode is made anew for each build
    // and is not meant to be kept.
    return {_show_mode.enabled, _is_merge_mode() && _console.has_receivers(), _release_control,
            &_outputs.last_emitted()};
}

void DmxEngine::_build_frames(const UniverseList* target) {
    _builder.build(target, _build_mode());
}

UniverseFrames DmxEngine::_build_local_frames(const std::optional<std::set<int>>& target_universes) {
    UniverseList target;
    if (target_universes) target = UniverseList(*target_universes);
    // No target and an empty target differ: nullopt passes null and builds every universe, while
    // an empty set passes a list with no universes in it.
    _build_frames(target_universes ? &target : nullptr);
    return _builder.built_frames();
}

void DmxEngine::build_and_send(const UniverseList* target) {
    _build_frames(target);
    // Dispatch gets the same target as the build, so it asks for the universes just built. The
    // frames stay in the builder and are looked up one by one, with null for a universe that has
    // none.
    _outputs.dispatch(target, [this](int local) { return _builder.built_frame(local); });
}

// ---- output rows -----------------------------------------------------------------------------------

std::vector<std::string> DmxEngine::output_problems() const {
    return _outputs.problems();
}

std::vector<OutputRowStatus> DmxEngine::output_rows() {
    return _outputs.rows_status(_is_merge_mode(), _console);
}

bool DmxEngine::sends_fixture(std::string_view fx_id) const {
    const std::set<int> universe = _planner.universe_of(fx_id);
    // An empty set means the fixture is not patched, so no row can carry it.
    if (universe.empty()) return false;
    for (const NetworkRow& row : _network.rows) {
        if (!row.is_output()) continue;
        bool carries = false;
        // The walk over a row's universes has no early exit, so the matches are joined with "or";
        // a plain assignment would keep only the last universe's answer.
        row.for_each_universe([&](int, int local) { carries = carries || universe.count(local) > 0; });
        if (carries) return true;
    }
    return false;
}

// ---- hand-off fades --------------------------------------------------------------------------------

void DmxEngine::release_fixture(std::string_view fx_id, double duration) {
    if (duration <= 0.0) {
        _fades.erase(fx_id);
    } else if (!_fades.start(fx_id, _planner.last_output(fx_id), duration)) {
        return;  // nothing output yet: nothing to fade from
    }
    // The timers are brought in line after the fade has been added or removed, and the fixture's
    // universe is marked so that the change is built.
    _scheduler->sync_merge_timers();
    _scheduler->mark(_planner.universe_of(fx_id));
}

void DmxEngine::cancel_fade(std::string_view fx_id) {
    // Dropping a fade that does not exist is not treated as an error; the timers are still synced
    // and the universe still marked.
    _fades.erase(fx_id);
    _scheduler->sync_merge_timers();
    _scheduler->mark(_planner.universe_of(fx_id));
}

void DmxEngine::cancel_all_fades() {
    _fades.clear();
    _scheduler->sync_merge_timers();
    // Marks every output universe, not just those of the fixtures that were fading.
    _scheduler->mark(_outputs.universes());
}

bool DmxEngine::has_active_fade(std::string_view fx_id) const {
    return _fades.contains(fx_id);
}

core::JsonObject DmxEngine::get_logical_output(std::string_view fx_id) const {
    const LogicalRecord* last = _planner.last_output(fx_id);
    // Null means nothing has been output for the fixture yet, which reads as an empty record.
    return last ? last->to_object() : core::JsonObject{};
}

// ---- console read-backs ----------------------------------------------------------------------------

core::JsonObject DmxEngine::get_input_logical(std::string_view fx_id) const {
    // Tests the configured mode itself rather than merging(). ConsoleInput then gives an empty
    // record too when it has no receivers.
    if (_show_mode.mode != ShowModeInput::Mode::Merge) return {};
    return _console.input_logical(fx_id, _planner.patch(), _planner.catalog(), _show_mode.allowed_attrs);
}

UniverseFrames DmxEngine::get_input_frames() const {
    // Null asks for every universe. The overload below passes a set, and an empty one gives no
    // frames at all.
    return _console.frames(nullptr);
}

UniverseFrames DmxEngine::get_input_frames(const std::set<int>& local_universes) const {
    return _console.frames(&local_universes);
}

std::optional<DmxFrame> DmxEngine::get_control_frame() const {
    return _console.control_frame();
}

core::JsonObject DmxEngine::get_control_receiver_info() const {
    return _console.control_receiver_info();
}

ControlInputStatus DmxEngine::get_control_input() const {
    return _console.control_input();
}

}  // namespace spotwright::dmx::engine
