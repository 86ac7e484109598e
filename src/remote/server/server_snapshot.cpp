// The runtime snapshot the GUI thread pushes, and the pruning of what belongs to vanished trackers.
#include <set>

#include "core/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "remote/server/remote_tracker_server.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

// The zones that have an id, each a copy with its source secrets blanked. What is no record is left
// out with a warning: one bad element must not stop the push that carries every client's view.
core::JsonArray snapshot_zones(const core::JsonArray& zones) {
    core::JsonArray kept;
    for (const core::Json& element : zones) {
        if (!element.is_object()) {
            LOG.log_once(core::log::Level::Warning, "runtime zone not a record",
                         fmt::format("Leaving a zone out of the remote snapshot: it is a {}, not a record",
                                     element.type_name()));
            continue;
        }
        core::JsonObject zone = element.as_object();
        const core::Json* id = zone.find("id");
        if (id == nullptr || core::strip_text(core::display_text(*id)).empty()) continue;
        if (core::Json* feed = zone.find("video_feed"); feed != nullptr && feed->is_object()) {
            *feed = core::Json(blank_source_secrets(feed->as_object()));
        }
        kept.emplace_back(std::move(zone));
    }
    return kept;
}

}  // namespace

void RemoteTrackerServer::set_runtime_state(const std::optional<core::JsonObject>& tracker_positions,
                                            const std::optional<core::JsonObject>& tracker_colors,
                                            const std::optional<core::JsonObject>& tracker_rises,
                                            const std::optional<core::JsonArray>& zones) {
    // Cleaned before the lock, stored under one hold of it.
    std::optional<core::JsonObject> positions, colors, rises;
    std::shared_ptr<const core::JsonArray> zone_list;
    if (tracker_positions) positions = clean_tracker_positions(*tracker_positions, LOG);
    if (tracker_colors) colors = clean_tracker_colors(*tracker_colors, LOG);
    if (tracker_rises) rises = clean_tracker_rises(*tracker_rises, LOG);
    if (zones) zone_list = std::make_shared<const core::JsonArray>(snapshot_zones(*zones));
    {
        std::lock_guard lock(_snapshot_lock);
        if (positions) _tracker_positions = std::move(*positions);
        if (colors) _tracker_colors = std::move(*colors);
        if (rises) _tracker_rises = std::move(*rises);
        if (zone_list) _zones_list = std::move(zone_list);
    }
    _state_changed();

    std::vector<std::string> names = _trackers();
    _prune_missing_trackers(names);
    if (names != _last_tracker_tuple) {
        _last_tracker_tuple = std::move(names);
        _broadcast_tracker_list();
    }
    broadcast_server_state();
}

void RemoteTrackerServer::_prune_missing_trackers(const std::vector<std::string>& available) {
    std::set<std::string> names;
    for (const auto& name : available) {
        std::string trimmed = core::strip_text(name);
        if (!trimmed.empty()) names.insert(std::move(trimmed));
    }
    const auto keep_available = [&](core::JsonObject& map) {
        core::JsonObject kept;
        for (auto& [key, value] : map) {
            if (names.count(key)) kept.set(key, std::move(value));
        }
        map = std::move(kept);
    };

    bool changed = false;
    bool locks_changed = false;
    {
        std::lock_guard lock(_snapshot_lock);
        keep_available(_tracker_positions);
        keep_available(_tracker_colors);
        keep_available(_tracker_rises);
        for (const auto& tracker : _tracker_locks.keys()) {
            if (!names.count(tracker)) {
                _tracker_locks.erase(tracker);
                locks_changed = true;
            }
        }
    }
    changed = locks_changed;
    if (locks_changed) emit tracker_locks_changed();
    for (const auto& state : _copy_clients()) {
        std::lock_guard lock(state->selection_lock);
        const std::string selected = core::strip_text(state->tracker);
        if (!selected.empty() && !names.count(selected)) {
            state->tracker.clear();
            changed = true;
        }
    }
    _state_changed();
    if (changed) LOG.info("Pruned remote tracker selections for removed trackers");
}

}  // namespace spotwright::remote
