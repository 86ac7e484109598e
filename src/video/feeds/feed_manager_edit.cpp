// Edit sessions: the settings page tries a draft on the zone's live runtime, then commits or cancels.
#include <memory>

#include "core/loose_values.h"
#include "video/feeds/feed_manager.h"
#include "video/feeds/feed_manager_internal.h"

namespace spotwright::video {

using namespace feed_manager_detail;

namespace {

// Replaces a value that does not count as true, such as null, with an empty object; anything else
// passes unchanged.
core::Json record_or_empty(const core::Json& cfg) {
    return core::truthy(cfg) ? cfg : core::Json::object();
}

}  // namespace

// Opens the session even when the committed record is not runnable, so a zone that has no source
// yet can still be edited. A runnable record is applied at once, so previews start from the
// committed state.
void VideoFeedManager::begin_edit(const QString& zone_id, const core::Json& committed_cfg,
                                  const QString& owner_id) {
    if (_shutting_down) {
        log().debug("begin_edit rejected during shutdown for zone {} owner {}", utf8(zone_id),
                    utf8(owner_id));
        return;
    }
    if (_removed_zones.count(zone_id) != 0) return;
    auto session = std::make_shared<EditSession>();
    session->owner_id = owner_id;
    session->session_id = _allocate_session_id();
    session->committed_cfg = record_or_empty(committed_cfg);
    // A second session for the zone replaces the first, whose committed record is forgotten.
    _edit_sessions[zone_id] = session;
    log().debug("begin_edit zone={} owner={} session={}", utf8(zone_id), utf8(owner_id), session->session_id);
    if (_is_runnable_cfg(session->committed_cfg)) {
        // The local session pointer keeps the committed record alive during this call, even if a
        // signal handler cancels the edit and erases the table entry.
        _ensure_runtime(zone_id, session->committed_cfg, &session->committed_cfg);
        return;
    }
    // The receiver keeps what it runs; only the record it is committed to changes.
    if (const HandlePtr handle = _handle(zone_id)) handle->committed_cfg = session->committed_cfg;
}

// Runs the draft on the zone's live runtime, but only for the owner of the open session; without
// one the answer is null and nothing changes.
VideoReceiver* VideoFeedManager::preview_draft(const QString& zone_id, const core::Json& draft_cfg,
                                               const QString& owner_id) {
    if (_shutting_down) {
        log().debug("preview_draft rejected during shutdown for zone {} owner {}", utf8(zone_id),
                    utf8(owner_id));
        return nullptr;
    }
    const auto found = _edit_sessions.find(zone_id);
    if (found == _edit_sessions.end() || found->second->owner_id != owner_id) return nullptr;
    const std::shared_ptr<EditSession> session = found->second;
    // A draft that cannot run yet, for example one half typed, leaves the runtime alone and
    // returns the present receiver, or null when the zone has none.
    if (!_is_runnable_cfg(draft_cfg)) {
        const HandlePtr handle = _handle(zone_id);
        return handle ? handle->receiver : nullptr;
    }
    log().debug("preview_draft zone={} owner={} session={}", utf8(zone_id), utf8(owner_id),
                session->session_id);
    // The draft becomes the running record while the session's record is passed as the committed
    // one, so a preview never counts as saved.
    const HandlePtr handle = _ensure_runtime(zone_id, draft_cfg, &session->committed_cfg);
    return handle ? handle->receiver : nullptr;
}

// Ends the session and makes the final record the running and the committed one. A zone with no
// session is committed all the same; a session held by another owner refuses the commit and stays
// open.
VideoReceiver* VideoFeedManager::commit_edit(const QString& zone_id, const core::Json& final_cfg,
                                             const QString& owner_id) {
    const auto found = _edit_sessions.find(zone_id);
    const bool owned = found != _edit_sessions.end() && found->second->owner_id == owner_id;
    if (_shutting_down) {
        // The session is dropped even though the commit is refused, so none is left open during
        // shutdown.
        if (owned) _edit_sessions.erase(found);
        log().debug("commit_edit ignored during shutdown for zone {} owner {}", utf8(zone_id),
                    utf8(owner_id));
        return nullptr;
    }
    if (found != _edit_sessions.end()) {
        if (!owned) return nullptr;
        log().debug("commit_edit zone={} owner={} session={}", utf8(zone_id), utf8(owner_id),
                    found->second->session_id);
        // Erased after the log line has read it, and before the runtime changes, so handlers
        // called from there find the zone outside an edit session.
        _edit_sessions.erase(found);
    }
    if (!_is_runnable_cfg(final_cfg)) {
        // Committing a record without a usable source stops the runtime for every consumer, not
        // only for the page.
        if (const HandlePtr handle = _handle(zone_id)) _stop_handle(zone_id, handle);
        return nullptr;
    }
    const core::Json committed = final_cfg;
    const HandlePtr handle = _ensure_runtime(zone_id, final_cfg, &committed);
    if (!handle) return nullptr;
    // The committed runtime goes on after the page detaches.
    handle->keep_warm = true;
    return handle->receiver;
}

void VideoFeedManager::cancel_edit(const QString& zone_id, const QString& owner_id) {
    const auto found = _edit_sessions.find(zone_id);
    if (found == _edit_sessions.end() || found->second->owner_id != owner_id) return;
    // Holds the session past the erase, since its committed record is still needed to restore the
    // zone.
    const std::shared_ptr<EditSession> session = found->second;
    _edit_sessions.erase(found);
    log().debug("cancel_edit zone={} owner={} session={} shutdown={}", utf8(zone_id), utf8(owner_id),
                session->session_id, _shutting_down ? "True" : "False");
    // During shutdown nothing is restarted or stopped here; a receiver the draft left running is
    // ended by shutdown_all.
    if (_shutting_down) return;
    const core::Json committed = record_or_empty(session->committed_cfg);
    if (_is_runnable_cfg(committed)) {
        // The same record goes in as running and as committed, which undoes the draft in both
        // places.
        _ensure_runtime(zone_id, committed, &committed);
        return;
    }
    // Whatever the draft started is stopped; no earlier runtime comes back.
    if (const HandlePtr handle = _handle(zone_id)) _stop_handle(zone_id, handle);
}

}  // namespace spotwright::video
