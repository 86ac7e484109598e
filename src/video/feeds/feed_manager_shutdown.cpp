// Zone removal, pruning, and the two shutdown steps.
#include <QPointer>
#include <vector>

#include "video/feeds/feed_manager.h"
#include "video/feeds/feed_manager_internal.h"

namespace spotwright::video {

using namespace feed_manager_detail;

namespace {

// Upper limit in milliseconds for each terminated receiver: three that do not end add up to 3 x
// 1000 ms, or 3 s, to the shutdown.
constexpr unsigned long TERMINATE_WAIT_MS = 1000;

}  // namespace

void VideoFeedManager::zone_removed(const QString& zone_id) {
    // Blocked before the runtime stops, so a handler that reacts to the stop by attaching again is
    // refused.
    _removed_zones.insert(zone_id);
    _edit_sessions.erase(zone_id);
    const HandlePtr handle = _handle(zone_id);
    if (!handle) return;
    handle->keep_warm = false;
    handle->consumers.clear();
    _stop_handle(zone_id, handle);
}

// Lifts the refusal only; no runtime is started until someone attaches or edits the zone again.
void VideoFeedManager::reset_removed_zones() {
    _removed_zones.clear();
}

// Unlike zone_removed, this does not block the ids it drops, so a pruned zone can attach again
// later. Given valid ids {a, ""} and handles for a and b, only b is stopped.
void VideoFeedManager::prune_zones(const QSet<QString>& valid_zone_ids) {
    std::set<QString> valid;
    for (const QString& zone_id : valid_zone_ids) {
        if (!zone_id.isEmpty()) valid.insert(zone_id);
    }
    for (auto it = _edit_sessions.begin(); it != _edit_sessions.end();) {
        it = valid.count(it->first) != 0 ? std::next(it) : _edit_sessions.erase(it);
    }
    // The ids are collected first because stopping a handle changes _handles, which would break a
    // loop running over the map itself.
    std::vector<QString> zone_ids;
    for (const auto& [zone_id, handle] : _handles) zone_ids.push_back(zone_id);
    for (const QString& zone_id : zone_ids) {
        if (valid.count(zone_id) != 0) continue;
        // Looked up afresh, since a handler called during an earlier stop may already have removed
        // this zone.
        const HandlePtr handle = _handle(zone_id);
        if (!handle) continue;
        handle->keep_warm = false;
        handle->consumers.clear();
        _stop_handle(zone_id, handle);
    }
}

void VideoFeedManager::prepare_shutdown() {
    _shutting_down = true;
    // Nothing is restored: the sessions' runtimes end with their consumers or with shutdown_all.
    _edit_sessions.clear();
}

void VideoFeedManager::shutdown_all() {
    // Set here as well, so that new work is refused even when prepare_shutdown was not called
    // first.
    _shutting_down = true;
    // Each receiver once, where it was first found; a shared camera stands in several handles.
    std::vector<QPointer<VideoReceiver>> active;
    std::set<VideoReceiver*> seen;
    const auto collect = [&](VideoReceiver* receiver) {
        // insert reports true only the first time: a camera shown by two zones is offered three
        // times, twice by handles and once by its runtime, and is listed once.
        if (receiver != nullptr && seen.insert(receiver).second) active.emplace_back(receiver);
    };
    for (const auto& [zone_id, handle] : _handles) collect(handle->receiver);
    for (const auto& [key, runtime] : _shared_camera_runtimes) collect(runtime->receiver);
    std::vector<QPointer<VideoReceiver>> stopping;
    for (VideoReceiver* receiver : _stopping) {
        // These were asked to stop earlier, so they skip the asking round and are only waited for.
        if (seen.count(receiver) == 0) stopping.emplace_back(receiver);
    }

    // Everyone is asked before anyone is waited for.
    for (const auto& receiver : active) {
        // Asking does not block, so the receivers wind down side by side: three that need 2 s each
        // take about 2 s in all, not 6.
        if (receiver) receiver->stop(false);
    }
    std::vector<QPointer<VideoReceiver>> all = active;
    all.insert(all.end(), stopping.begin(), stopping.end());
    for (const auto& receiver : all) {
        // The pointer reads null once its receiver has been destroyed, so one deleted in the
        // meantime is skipped.
        if (!receiver) continue;
        receiver->stop(true);
        if (!receiver->isRunning()) continue;
        log().warning("Receiver still running after wait during shutdown: {}", utf8(receiver->describe()));
        receiver->terminate();
        receiver->wait(TERMINATE_WAIT_MS);
        if (receiver->isRunning()) {
            log().error("Receiver still running after forced terminate during shutdown: {}",
                        utf8(receiver->describe()));
        }
    }

    // The tables hold plain pointers to the receivers, so they are emptied before the owners below
    // let go.
    _handles.clear();
    _shared_camera_runtimes.clear();
    _edit_sessions.clear();
    _stopping.clear();
    _removed_zones.clear();
    std::vector<VideoReceiver*> owned;
    // Keys are copied first because _let_go takes entries out of _owned.
    for (const auto& [receiver, object] : _owned) owned.push_back(receiver);
    for (VideoReceiver* receiver : owned) _let_go(receiver);
}

}  // namespace spotwright::video
