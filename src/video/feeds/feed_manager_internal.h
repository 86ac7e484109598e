// What the files of the feed manager share: its logger, the text of its log lines and its states.
#pragma once

#include <QString>

#include "core/log/log.h"
#include "core/video_source_kinds.h"
#include "video/log_text.h"

namespace spotwright::video::feed_manager_detail {

inline core::log::Logger& log() {
    static auto& LOG = core::log::get_logger("video.feed_manager");
    return LOG;
}

inline const QString STATE_RUNNING = QStringLiteral("running");
inline const QString STATE_RECONFIGURING = QStringLiteral("reconfiguring");
inline const QString STATE_STOPPING = QStringLiteral("stopping");
inline const QString STATE_IDLE = QStringLiteral("idle");
inline const QString PROTOCOL_CAMERA = core::video_kind_text(core::VIDEO_KIND_CAMERA);

}  // namespace spotwright::video::feed_manager_detail
