// The warm pool of the video feed page: while the page is shown, the configured zones it is not
// editing stay running on the feed manager under the consumer "feed_setup", so switching back to
// one shows its picture at once. It knows only which zones it holds there; the page (VideoFeedBridge)
// says when to warm, drop, sync or release them.
//
// GUI thread only.
#pragma once

#include <QPointer>
#include <QSet>
#include <QString>

#include "core/json.h"
#include "video/feeds/feed_manager_port.h"

namespace spotwright::ui::qml_shell {

inline constexpr const char* FEED_CONSUMER_SETUP = "feed_setup";

class VideoFeedWarmPool {
public:
    // Without a manager every call but set_manager does nothing. The zones held on a manager are
    // released first by the caller.
    void set_manager(video::FeedManagerPort* manager) { _manager = manager; }
    // Keeps `zone` running when its stored record should stay warm (`connected`: the operator
    // connected its stream); a zone without id, or one already held, is left as it is.
    void warm(const core::Json* zone, bool connected = false);
    // Lets go of one zone ("" does nothing).
    void unwarm(const QString& zone_id);
    // Holds exactly those of `zones` whose stored record should stay warm unconnected; a stored
    // video setting that is no record is logged once per zone and read as empty.
    void sync(const core::Json& zones);
    void release();

private:
    QPointer<video::FeedManagerPort> _manager;
    QSet<QString> _zone_ids;
};

}  // namespace spotwright::ui::qml_shell
