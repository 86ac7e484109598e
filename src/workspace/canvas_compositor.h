// The relay picture of the home canvas for the remote video stream: the canvas model's feed views
// handed to the video compositor, which paints each zone's latest frame at its place.
#pragma once

#include <QImage>
#include <QString>
#include <map>
#include <vector>

#include "tracking/canvas/model.h"
#include "video/canvas_composite.h"

namespace spotwright::workspace {

inline QImage composite_canvas_feed_views(int out_w, int out_h,
                                          const std::vector<tracking::canvas::FeedView>& views,
                                          const std::map<QString, QImage>& frames) {
    std::vector<video::CompositeFeed> feeds;
    feeds.reserve(views.size());
    for (const tracking::canvas::FeedView& view : views) {
        feeds.push_back({.zone_id = view.zone_id,
                         .x = view.x,
                         .y = view.y,
                         .w = view.w,
                         .h = view.h,
                         .z_order = static_cast<int>(view.z_order),
                         .flip_h = view.flip_h,
                         .flip_v = view.flip_v,
                         .crop_left = view.crop_left,
                         .crop_top = view.crop_top,
                         .crop_right = view.crop_right,
                         .crop_bottom = view.crop_bottom,
                         .rotation_deg = view.rotation_deg});
    }
    return video::composite_feed_views(out_w, out_h, feeds, frames);
}

}  // namespace spotwright::workspace
