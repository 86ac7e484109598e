// Which draft the video feed page previews: the edit session of the current zone and the receiver
// handed to the preview (video_feed_preview.h), which shows it.
#include <QCryptographicHash>

#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video/feeds/feed_manager.h"

namespace spotwright::ui::qml_shell {

// Turns the current zone's draft into a receiver for the preview and skips the work when nothing
// has changed. Zone id and draft are hashed into a signature; when it differs from the last one,
// _refresh_preview opens the edit session, offers the draft to the manager and attaches the
// receiver it returns. Where the preview is emptied the signature is cleared too, so the next
// refresh is not mistaken for a repeat.
QString VideoFeedBridge::_preview_refresh_signature(const QString& zone_id,
                                                    const core::Json& draft_cfg) const {
    const core::Json record =
        core::JsonObject{{"zone_id", zone_id.toStdString()},
                         {"cfg", draft_cfg.is_object() ? draft_cfg : core::Json::object()}};
    const std::string text = video::canonical_json(record);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex());
}

void VideoFeedBridge::_refresh_preview() {
    if (_loading) return;
    const core::Json draft = _draft_preview_cfg();
    _preview->apply_state(draft);
    const QString zone_id = _current_zone_id();
    auto nothing_to_preview = [this] {
        _last_preview_signature.clear();
        _preview->attach(nullptr);
    };
    if (!_manager || zone_id.isEmpty()) return nothing_to_preview();
    if (!preview_requested_for_cfg(draft)) {
        if (_edit_session_active) _manager->detach(zone_id, FEED_OWNER_DIALOG);
        return nothing_to_preview();
    }
    const QString signature = _preview_refresh_signature(zone_id, draft);
    // A matching signature is not enough: with no receiver shown or no edit session open, the same
    // draft must still go through the manager.
    if (signature == _last_preview_signature && _preview->receiver() && _edit_session_active) return;
    _ensure_edit_session();
    if (!_manager->preview_draft(zone_id, draft, FEED_OWNER_DIALOG)) {
        _manager->detach(zone_id, FEED_OWNER_DIALOG);
        return nothing_to_preview();
    }
    video::VideoReceiver* receiver = _manager->attach(zone_id, draft, FEED_OWNER_DIALOG);
    // Recorded after the manager has accepted the draft, so a refused one is tried again on the
    // next refresh.
    _last_preview_signature = signature;
    _preview->attach(receiver);
}

void VideoFeedBridge::resume_preview() {
    _warm_pool.sync(_zones->zones());
    _refresh_preview();
}

}  // namespace spotwright::ui::qml_shell
