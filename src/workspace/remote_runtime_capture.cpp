// The remote canvas capture: the zones' latest frames composited for the video relay, at the size
// of the QML canvas item, never grabbed from the on-screen scene (which the platform may stop
// rendering while the window is hidden).
#include <QQuickItem>

#include "core/log/log.h"
#include "tracking/canvas/model.h"
#include "tracking/home_page.h"
#include "workspace/remote_runtime.h"
#include "workspace/workspace_logger.h"

namespace spotwright::workspace {

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

}  // namespace

bool RemoteRuntime::capture_canvas_frame() {
    double w = 0.0;
    double h = 0.0;
    if (QQuickItem* item = _canvas_item.data()) {
        w = item->width();
        h = item->height();
    } else {
        _canvas_item = nullptr;  // a destroyed item leaves the guard null
    }
    if (w > 1.0 && h > 1.0) {
        _last_canvas_size = QSizeF(w, h);
    } else if (_last_canvas_size) {
        w = _last_canvas_size->width();
        h = _last_canvas_size->height();
    } else {
        return false;
    }

    const auto [out_w, out_h] = remote_capture_size(w, h, _video_params().max_width);

    std::vector<tracking::canvas::FeedView> views;
    std::map<QString, QImage> frames;
    try {
        views = _home.canvas_surface()->export_feed_views();
        if (_services.latest_video_frames) {
            frames = _services.latest_video_frames();
        } else {
            for (auto& [zone_id, frame] : _home.latest_video_frames()) frames[zone_id] = std::move(frame);
        }
    } catch (...) {
        LOG.log_caught(core::log::Level::Debug, "software composite: failed to gather feed data");
        return false;
    }

    const QImage image = _services.composite_feed_views(out_w, out_h, views, frames);
    if (image.isNull()) return false;
    _server->broadcast_video_frame(image, {});
    return true;
}

}  // namespace spotwright::workspace
