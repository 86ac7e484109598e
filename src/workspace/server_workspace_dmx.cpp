// The DMX engine's side of the workspace: the project's network, patch and show-mode pushes, then
// the show-mode and release switches, the configured tests, the engine's errors and the interface
// changes.
#include <algorithm>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/trimmed_text.h"
#include "dmx/engine/dmx_engine.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/bridge/canvas/home_canvas_video_bridge.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "workspace/section_records.h"
#include "workspace/server_workspace.h"

namespace spotwright::workspace {

using core::Json;
using core::JsonObject;

namespace {

// Turns project sections and the live show-mode record into engine input, and brings engine state
// back to the interface through the runtime bridge. The show-mode record _show_mode_cfg and the
// flag _release_control are shared by the switches below. A switch first checks its precondition,
// then changes the shared state, passes it to the engine and refreshes the bridge. Release needs
// show mode to be on, and turning show mode off also ends the release.
auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

}  // namespace

void ServerQmlWorkspace::_push_dmx_network() {
    JsonObject cfg = records::record_or_empty(project.get_section("network")).as_object();
    // Works on a copy, so the project keeps its key. Show mode reaches the engine by its own
    // route, _push_dmx_show_mode(), and must not arrive a second time with the network settings.
    cfg.erase("show_mode");
    dmx_engine->set_network_cfg(Json(std::move(cfg)));
    // The output rows come from the engine, so they are read again once it has the new network
    // settings.
    _refresh_output_rows();
}

void ServerQmlWorkspace::_push_dmx_patch() {
    // The patch goes in before the tracking controls, which act on the patched fixtures.
    dmx_engine->set_patch(dmx::engine::PatchPlan::from_json(project.get_section("patch")));
    // The home page's live controls, not the stored ones: the load it just ran ended by aiming every
    // assigned fixture and filling in the type defaults, which the stored section does not hold yet
    // (the project is not written back while it is pushed), and the engine must carry that result
    // from the first frame on.
    home->hand_tracking_to_engine();
}

void ServerQmlWorkspace::_push_dmx_show_mode() {
    // Reads the live record _show_mode_cfg, not the project section, so callers must update that
    // record before they push.
    dmx_engine->set_show_mode(dmx::engine::ShowModeInput::from_json(_show_mode_cfg));
}

// --- switches, configured tests, engine errors and interface changes

namespace {

// True when a row of the network section's universes is enabled and faces `direction` (exact).
bool has_enabled_universe(const Json& network, std::string_view direction) {
    // A missing or malformed section, list or row counts as not configured instead of raising an
    // error. One matching row is enough.
    if (!network.is_object()) return false;
    const Json* universes = network.find("universes");
    if (universes == nullptr || !universes->is_array()) return false;
    for (const Json& row : universes->as_array()) {
        if (!row.is_object()) continue;
        const Json* enabled = row.find("enabled");
        const Json* facing = row.find("direction");
        // The two tests differ in strictness: "enabled" is judged by core::truthy, while
        // "direction" must be a string equal to the one asked for, so "Out" does not match "out".
        if (enabled != nullptr && core::truthy(*enabled) && facing != nullptr && facing->is_string() &&
            facing->as_string() == direction) {
            return true;
        }
    }
    return false;
}

bool truth_of(const Json& record, std::string_view key) {
    // A missing key and a false value both give a null pointer here, so they read the same.
    return records::truthy_member(record, key) != nullptr;
}

// The record's allowed attributes as the engine reads them (trimmed, lower-case, once each), in the
// record's order.
std::vector<std::string> allowed_names(const Json& show_mode) {
    std::vector<std::string> names;
    const Json* attrs = show_mode.is_object() ? show_mode.find("allowed_attrs") : nullptr;
    if (attrs == nullptr || !attrs->is_array()) return names;
    for (const Json& attr : attrs->as_array()) {
        // Cleaning comes before the two tests, so a blank entry is dropped and spellings that
        // differ only in case or outer spaces count as one. " Pan", "pan", "" and "Tilt" give
        // "pan", "tilt".
        std::string name = core::trimmed_lower(core::display_text(attr));
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }
    return names;
}

// Only the exact text "merge" counts. A missing mode or any other value is treated as standalone
// by the callers.
bool is_merge(const Json& show_mode) {
    const Json* mode = show_mode.is_object() ? show_mode.find("mode") : nullptr;
    return mode != nullptr && core::display_text(*mode) == "merge";
}

// "standalone; the program drives pan, tilt" as the session log tells a go-live.
std::string live_summary(const Json& show_mode) {
    const std::vector<std::string> names = allowed_names(show_mode);
    std::string driven;
    // The comma is added only once `driven` holds something, so "pan" and "tilt" become "pan,
    // tilt" with no leading comma. An empty list is told as "nothing" below.
    for (const std::string& name : names) driven += (driven.empty() ? "" : ", ") + name;
    return std::string(is_merge(show_mode) ? "merge" : "standalone") + "; the program drives " +
           (driven.empty() ? std::string("nothing") : driven);
}

}  // namespace

// Gathers what going live would mean at this moment: the mode, the attributes the program drives,
// whether there is an output, and the feeds. It is a snapshot and does not follow later changes.
ui::qml_shell::LivePlan ServerQmlWorkspace::_live_plan() const {
    ui::qml_shell::LivePlan plan{.merge = is_merge(_show_mode_cfg),
                                 .driven = allowed_names(_show_mode_cfg),
                                 .has_output = _has_dmx_output_configured()};
    // The feeds as the canvas shows their health.
    for (const auto& [name, object] : home->qml_context_properties()) {
        // The video bridge is found by its type among the home page's objects, so this does not
        // depend on its name or position.
        if (const auto* video = qobject_cast<const ui::qml_shell::HomeCanvasVideoBridge*>(object)) {
            plan.feeds = video->feedCount();
            plan.live_feeds = video->liveFeedCount();
        }
    }
    return plan;
}

// Writes a line only when "enabled" changes. A new mode or attribute list while show mode stays
// on, or stays off, logs nothing.
void ServerQmlWorkspace::_log_live_change(const Json& before, const Json& after,
                                          const QString& source) const {
    const bool was = truth_of(before, "enabled");
    const bool is = truth_of(after, "enabled");
    if (is && !was) {
        LOG.info("Going live: show mode on ({}), source: {}", live_summary(after), source.toStdString());
    } else if (was && !is) {
        LOG.info("Leaving show mode, source: {}", source.toStdString());
    }
}

bool ServerQmlWorkspace::_has_dmx_input_configured() const {
    return has_enabled_universe(project.get_section("network"), "in");
}

bool ServerQmlWorkspace::_has_dmx_output_configured() const {
    return has_enabled_universe(project.get_section("network"), "out");
}

// Going live needs an enabled output universe; turning show mode off is never refused. `source`
// only names the origin in the log.
void ServerQmlWorkspace::_set_show_mode_enabled(bool enabled, const QString& source) {
    if (enabled && !_has_dmx_output_configured()) {
        LOG.info("Going live refused: no output universe, source: {}", source.toStdString());
        _runtime_bridge->show_alert(
            QStringLiteral("DMX not configured"),
            QStringLiteral("Configure at least one output universe in DMX Config before enabling Show Mode."),
            QStringLiteral("warning"));
        // Nothing has changed at this point. The refresh lets the interface show the stored state
        // again after a refused switch.
        _runtime_bridge->refresh();
        return;
    }
    const Json* mode = _show_mode_cfg.is_object() ? _show_mode_cfg.find("mode") : nullptr;
    const Json* attrs = _show_mode_cfg.is_object() ? _show_mode_cfg.find("allowed_attrs") : nullptr;
    // Rebuilds the record with exactly these three keys. Mode and attributes carry over, with
    // "standalone" and an empty list as fallbacks. The values are copied, so replacing
    // _show_mode_cfg below does not disturb them.
    Json next = JsonObject{
        {"enabled", enabled},
        {"mode", mode != nullptr ? *mode : Json("standalone")},
        {"allowed_attrs", attrs != nullptr && attrs->is_array() ? *attrs : Json::array()},
    };
    // Must come before the assignment, because it compares the old record with the new one.
    _log_live_change(_show_mode_cfg, next, source);
    _show_mode_cfg = std::move(next);
    _undo->write("show_mode", _show_mode_cfg);
    // Release has no meaning without show mode, so it is cleared both here and in the engine.
    // Running fades are cancelled too, before the new mode is pushed.
    if (!enabled) {
        _release_control = false;
        dmx_engine->set_release_control(false);
        dmx_engine->cancel_all_fades();
    }
    _push_dmx_show_mode();
    _update_app_state();
    _runtime_bridge->refresh();
    _refresh_output_rows();
}

void ServerQmlWorkspace::_set_release_control_enabled(bool enabled, const QString& source) {
    // Only switching release on needs show mode. Switching it off is accepted at any time.
    if (enabled && !truth_of(_show_mode_cfg, "enabled")) {
        LOG.info("Panic release refused: show mode is off, source: {}", source.toStdString());
        _runtime_bridge->show_alert(QStringLiteral("Show Mode not active"),
                                    QStringLiteral("Enable Show Mode first before using Panic Release."),
                                    QStringLiteral("warning"));
        _runtime_bridge->refresh();
        return;
    }
    if (enabled && !_release_control) {
        LOG.info("Panic release: the program lets go of the rig ({}), source: {}",
                 is_merge(_show_mode_cfg) ? "the console has every channel" : "every channel frozen",
                 source.toStdString());
    } else if (!enabled && _release_control) {
        LOG.info("Resuming after the panic release, source: {}", source.toStdString());
    }
    // Fades are cancelled only on the change from off to on, so a repeated "on" does not touch
    // them. This needs the old value of _release_control, hence its place before the assignment.
    if (enabled && !_release_control) dmx_engine->cancel_all_fades();
    _release_control = enabled;
    dmx_engine->set_release_control(enabled);
    _runtime_bridge->refresh();
}

void ServerQmlWorkspace::_refresh_output_rows() {
    if (_runtime_bridge == nullptr) return;  // still being built
    using Kind = dmx::engine::SenderOutputState::Kind;
    QVariantList rows;
    for (const dmx::engine::OutputRowStatus& row : dmx_engine->output_rows()) {
        // Any kind other than Sending and Down is reported as "waiting".
        const QString state = row.state == Kind::Sending ? QStringLiteral("sending")
                              : row.state == Kind::Down  ? QStringLiteral("down")
                                                         : QStringLiteral("waiting");
        // The age of the last pass is converted from seconds to milliseconds, so 0.25 becomes 250.
        // A row with no pass yet carries -1, which no real age can be.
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
    // The rows are stored before the bridge is told, so a reader that reacts to the notice finds
    // the new list.
    _output_rows = std::move(rows);
    _runtime_bridge->refresh_outputs();
}

void ServerQmlWorkspace::_on_dmx_engine_error(const QString& message) {
    const QString text = message.trimmed();
    // A message of nothing but white space raises no alert and leaves no log line.
    if (text.isEmpty()) return;
    LOG.warning("DMX engine error: {}", text.toStdString());
    _runtime_bridge->show_alert(QStringLiteral("DMX Error"), text, QStringLiteral("danger"));
}

}  // namespace spotwright::workspace
