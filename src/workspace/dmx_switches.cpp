/*
 * Keeps the show-mode record and the release flag for the GUI and pushes them, with the stored
 * network and patch sections, into the DMX engine. A show-mode switch runs in a fixed order:
 * refusal check, session log against the old record, new record in memory, undo stack, engine,
 * then the bridge and the output rows. Adopting, restoring or taking over a record changes memory
 * only, so the engine follows at the next push. A timer rereads the engine's output rows in
 * between.
 */
#include "workspace/dmx_switches.h"

#include <QTimer>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx/engine/network_section.h"
#include "project_io/project.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_video_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace/project_sync.h"
#include "workspace/project_undo.h"
#include "workspace/section_records.h"
#include "workspace/workspace_logger.h"

namespace spotwright::workspace {

using core::Json;
using core::JsonObject;

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

using dmx::engine::ShowModeInput;

// Asks the engine's own reader instead of looking up "enabled" directly, so the switches and the
// engine cannot disagree about an odd or incomplete record.
bool live(const Json& show_mode) {
    return ShowModeInput::from_json(show_mode).enabled;
}

bool is_merge(const Json& show_mode) {
    return ShowModeInput::from_json(show_mode).mode == ShowModeInput::Mode::Merge;
}

// "standalone; the program drives pan, tilt" as the session log tells a go-live.
std::string live_summary(const Json& show_mode) {
    std::string driven;
    for (const std::string& name : ShowModeInput::allowed_in_order(show_mode))
        driven += (driven.empty() ? "" : ", ") + name;
    // An empty list of allowed attributes is spelled out: "standalone; the program drives
    // nothing".
    return std::string(ShowModeInput::from_json(show_mode).mode_name()) + "; the program drives " +
           (driven.empty() ? std::string("nothing") : driven);
}

// The show-mode record with `enabled`, and `source`'s mode and allowed attributes as the engine reads
// them ("standalone" and none where it has none).
Json show_mode_record(bool enabled, const Json& source) {
    // The record is built anew from three members: the "enabled" of `source` is ignored and any
    // further member it has is dropped.
    core::JsonArray attrs;
    for (std::string& name : ShowModeInput::allowed_in_order(source)) attrs.emplace_back(std::move(name));
    return JsonObject{
        {"enabled", enabled},
        {"mode", ShowModeInput::from_json(source).mode_name()},
        {"allowed_attrs", std::move(attrs)},
    };
}

}  // namespace

DmxSwitches::DmxSwitches(DmxSwitchesParts parts, std::function<void()> update_app_state, QObject* parent)
    : QObject(parent),
      _parts(parts),
      _update_app_state(std::move(update_app_state)),
      _show_mode(detail::default_show_mode_section()) {
    // As a child of this object the timer is deleted with it, so no tick can reach a destroyed
    // DmxSwitches.
    _output_rows_timer = new QTimer(this);
    _output_rows_timer->setInterval(OUTPUT_ROWS_INTERVAL_MS);
    connect(_output_rows_timer, &QTimer::timeout, this, &DmxSwitches::refresh_output_rows);
    _output_rows_timer->start();
}

void DmxSwitches::push_network() {
    JsonObject cfg = records::record_or_empty(_parts.project.get_section("network")).as_object();
    // Only the local copy loses the member. The engine gets its show mode from _show_mode through
    // push_show_mode, so the stored switch position cannot override the one held here.
    cfg.erase("show_mode");
    _parts.engine.set_network_cfg(Json(std::move(cfg)));
    refresh_output_rows();
}

void DmxSwitches::push_patch() {
    _parts.engine.set_patch(dmx::engine::PatchPlan::from_json(_parts.project.get_section("patch")));
    // The home page's live controls, not the stored ones: the load it just ran ended by aiming every
    // assigned fixture and filling in the type defaults, which the stored section does not hold yet
    // (the project is not written back while it is pushed), and the engine must carry that result
    // from the first frame on.
    _parts.home.hand_tracking_to_engine();
}

void DmxSwitches::push_show_mode() {
    // Reads the record held here, not the stored section; a change made by adopt_show_mode,
    // restore_show_mode or take_page_show_mode reaches the engine only through this call.
    _parts.engine.set_show_mode(dmx::engine::ShowModeInput::from_json(_show_mode));
}

void DmxSwitches::push_sections() {
    push_network();
    push_patch();
    push_show_mode();
}

bool DmxSwitches::show_mode_enabled() const {
    return live(_show_mode);
}

QString DmxSwitches::live_mode_name() const {
    if (!show_mode_enabled()) return {};
    return QString::fromLatin1(ShowModeInput::from_json(_show_mode).mode_name());
}

void DmxSwitches::adopt_show_mode(const Json& show_mode, const QString& leave_source) {
    // Going through an "off" record splits the change in two. From one live show to another this
    // logs a leave and then a go-live, where comparing the two records directly would log nothing.
    const Json off = show_mode_record(false, _show_mode);
    log_live_change(_show_mode, off, leave_source);
    log_live_change(off, show_mode, QStringLiteral("opened project"));
    // Taken whole, with its own "enabled", unlike the two methods below, which keep the current
    // switch.
    _show_mode = show_mode;
    // Clears the flag here only; the engine hears of it through reapply_release or the next
    // release switch.
    _release_control = false;
}

void DmxSwitches::restore_show_mode(const Json& stored) {
    // The old switch position is read before the assignment replaces it. Live in standalone with a
    // stored record that says merge and off, the result is merge and still live.
    _show_mode = show_mode_record(live(_show_mode), stored);
}

const Json& DmxSwitches::take_page_show_mode(const Json& page_record) {
    _show_mode = show_mode_record(live(_show_mode), page_record);
    // The reference is to the member itself, so its content changes with the next switch or
    // adopted record.
    return _show_mode;
}

void DmxSwitches::reapply_release() {
    _parts.engine.set_release_control(_release_control);
}

ui::qml_shell::LivePlan DmxSwitches::live_plan() const {
    tracking::HomePage::TrackedFixtures tracked = _parts.home.tracked_fixtures();
    ui::qml_shell::LivePlan plan{.merge = is_merge(_show_mode),
                                 .driven = ShowModeInput::allowed_in_order(_show_mode),
                                 .has_output = has_output_configured(),
                                 .tracked_fixtures = std::move(tracked.driven),
                                 .uncalibrated_fixtures = std::move(tracked.uncalibrated)};
    // The feeds as the canvas shows their health.
    for (const auto& [name, object] : _parts.home.qml_context_properties()) {
        // The video bridge is found by its type, whatever name it is registered under. With none
        // among the properties, the plan keeps its initial feed counts.
        if (const auto* video = qobject_cast<const ui::qml_shell::HomeCanvasVideoBridge*>(object)) {
            plan.feeds = video->feedCount();
            plan.live_feeds = video->liveFeedCount();
        }
    }
    return plan;
}

QString DmxSwitches::output_problem_text() const {
    QStringList problems;
    for (const std::string& problem : _parts.engine.output_problems())
        problems.append(QString::fromStdString(problem));
    return problems.join(QStringLiteral("; "));
}

void DmxSwitches::log_live_change(const Json& before, const Json& after, const QString& source) const {
    // Only a change of the switch is logged; a new mode or new attributes within a live show leave
    // no line here.
    const bool was = live(before);
    const bool is = live(after);
    if (is && !was) {
        LOG.info("Going live: show mode on ({}), source: {}", live_summary(after), source.toStdString());
    } else if (was && !is) {
        LOG.info("Leaving show mode, source: {}", source.toStdString());
    }
}

void DmxSwitches::log_quit(const QString& source) const {
    if (!show_mode_enabled()) return;
    // The switch is turned off in a copy just to produce the leave line. Neither _show_mode nor
    // the project changes, so quitting does not alter the stored show.
    Json off = _show_mode;
    if (off.is_object()) off.as_object().set("enabled", false);
    log_live_change(_show_mode, off, source);
}

bool DmxSwitches::has_input_configured() const {
    // Reads the project's section on every call rather than the engine's copy, so an edited row
    // counts even before push_network has run.
    return dmx::engine::NetworkSection::from_json(_parts.project.get_section("network")).has_input_row();
}

bool DmxSwitches::console_drives_idle() const {
    return show_mode_enabled() && is_merge(_show_mode) && has_input_configured();
}

bool DmxSwitches::has_output_configured() const {
    return dmx::engine::NetworkSection::from_json(_parts.project.get_section("network")).has_output_row();
}

void DmxSwitches::set_show_mode_enabled(bool enabled, const QString& source) {
    ui::qml_shell::ServerRuntimeBridge& bridge = _parts.runtime_bridge;
    // Only turning on is checked: leaving show mode must stay possible when the last output row
    // has been switched off.
    if (enabled && !has_output_configured()) {
        LOG.info("Going live refused: no output universe, source: {}", source.toStdString());
        bridge.show_alert(
            QStringLiteral("DMX not configured"),
            QStringLiteral("No DMX output row is on, so nothing would reach the rig: going live "
                           "is refused until one is. Turn an output row on in Setup \u203a "
                           "Network."),
            QStringLiteral("warning"));
        // Nothing has changed, but the bridge is refreshed so that it shows the switch as it still
        // is.
        bridge.refresh();
        return;
    }
    Json next = show_mode_record(enabled, _show_mode);
    // Must come before the assignment below, since the log line depends on the difference between
    // the old and the new record.
    log_live_change(_show_mode, next, source);
    _show_mode = std::move(next);
    _parts.undo.write("show_mode", _show_mode);
    // The release and the fades are cleared before the engine learns that show mode is off, so
    // neither carries over into the next live show.
    if (!enabled) {
        _release_control = false;
        _parts.engine.set_release_control(false);
        _parts.engine.cancel_all_fades();
    }
    push_show_mode();
    _update_app_state();
    bridge.refresh();
    // Shows the effect on the rows at once instead of up to 1000 ms later at the next tick.
    refresh_output_rows();
}

void DmxSwitches::set_release_control_enabled(bool enabled, const QString& source) {
    ui::qml_shell::ServerRuntimeBridge& bridge = _parts.runtime_bridge;
    // Letting go needs a live show; resuming is accepted in any state.
    if (enabled && !live(_show_mode)) {
        LOG.info("Panic release refused: show mode is off, source: {}", source.toStdString());
        bridge.show_alert(QStringLiteral("Show Mode not active"),
                          QStringLiteral("Enable Show Mode first before using Panic Release."),
                          QStringLiteral("warning"));
        bridge.refresh();
        return;
    }
    if (enabled && !_release_control) {
        LOG.info("Panic release: the program lets go of the rig ({}), source: {}",
                 is_merge(_show_mode) ? "the console has every channel" : "every channel frozen",
                 source.toStdString());
    } else if (!enabled && _release_control) {
        LOG.info("Resuming after the panic release, source: {}", source.toStdString());
    }
    // Has to run before _release_control is overwritten, because only the step from off to on
    // cancels fades. A repeated request cancels and logs nothing, yet still sets the engine's flag
    // again.
    if (enabled && !_release_control) _parts.engine.cancel_all_fades();
    _release_control = enabled;
    _parts.engine.set_release_control(enabled);
    bridge.refresh();
}

void DmxSwitches::refresh_output_rows() {
    using Kind = dmx::engine::SenderOutputState::Kind;
    // Ages go out in milliseconds: a last pass 0.25 s ago becomes 250. A row without a pass gets
    // -1, which no real age can be.
    QVariantList rows;
    for (const dmx::engine::OutputRowStatus& row : _parts.engine.output_rows()) {
        // Any state other than Sending and Down is shown as "waiting".
        const QString state = row.state == Kind::Sending ? QStringLiteral("sending")
                              : row.state == Kind::Down  ? QStringLiteral("down")
                                                         : QStringLiteral("waiting");
        rows.push_back(QVariantMap{
            {QStringLiteral("name"), QString::fromStdString(row.name)},
            {QStringLiteral("protocol"), QString::fromStdString(row.protocol)},
            {QStringLiteral("localUniverse"), row.local_universe},
            {QStringLiteral("protocolUniverse"), row.protocol_universe},
            {QStringLiteral("amount"), row.amount},
            {QStringLiteral("state"), state},
            {QStringLiteral("problem"), QString::fromStdString(row.problem)},
            {QStringLiteral("rateHz"), row.rate_hz},
            {QStringLiteral("lastPassAgeMs"), row.last_pass_age_s ? *row.last_pass_age_s * 1000.0 : -1.0},
            {QStringLiteral("merging"), row.merging},
            {QStringLiteral("consoleUniverses"), row.console_universes},
        });
    }
    _output_rows = std::move(rows);
    // Comes after the rows are stored, since the bridge publishes what output_rows() returns.
    _parts.runtime_bridge.refresh_outputs();
}

void DmxSwitches::on_engine_error(const QString& message) {
    const QString text = message.trimmed();
    if (text.isEmpty()) return;
    LOG.warning("DMX engine error: {}", text.toStdString());
    _parts.runtime_bridge.show_alert(QStringLiteral("DMX Error"), text, QStringLiteral("danger"));
}

}  // namespace spotwright::workspace
