// What the video feed settings page needs of the feed manager: the nine operations of its warm pool
// and edit session, and the announcement of a replaced receiver. VideoFeedManager implements it;
// tests hand the page a recording stand-in. GUI thread only.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include "core/json.h"

namespace spotwright::video {

class VideoReceiver;

class FeedManagerPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual VideoReceiver* attach(const QString& zone_id, const core::Json& cfg,
                                  const QString& consumer_id) = 0;
    virtual void detach(const QString& zone_id, const QString& consumer_id) = 0;
    virtual void begin_edit(const QString& zone_id, const core::Json& committed_cfg,
                            const QString& owner_id) = 0;
    virtual VideoReceiver* preview_draft(const QString& zone_id, const core::Json& draft_cfg,
                                         const QString& owner_id) = 0;
    virtual VideoReceiver* commit_edit(const QString& zone_id, const core::Json& final_cfg,
                                       const QString& owner_id) = 0;
    virtual void cancel_edit(const QString& zone_id, const QString& owner_id) = 0;
    virtual void zone_removed(const QString& zone_id) = 0;
    virtual void reset_removed_zones() = 0;
    virtual void prune_zones(const QSet<QString>& valid_zone_ids) = 0;

signals:
    // The zone's receiver object was replaced by `receiver`.
    void receiver_replaced(const QString& zone_id, spotwright::video::VideoReceiver* receiver);
};

}  // namespace spotwright::video
