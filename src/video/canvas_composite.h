// The relay picture of the home canvas: every zone's latest frame painted in software at its place
// on the canvas, the way the home canvas shows it (flip, then crop, then aspect fit into the zone's
// rectangle, then rotation about the rectangle's centre), stacked by z order. It does not depend on
// the on-screen scene, so it works while the window is covered or hidden.
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <map>
#include <vector>

class QPainter;

namespace spotwright::video {

// The colour every pixel has that no frame covers.
inline constexpr const char* COMPOSITE_BACKDROP = "#090d14";

// One zone to draw. The defaults are those of a feed view without the field: the whole canvas, no
// flip, no crop, no rotation.
struct CompositeFeed {
    QString zone_id;
    double x = 0.0;  // the zone's canvas rectangle, as fractions of the canvas width and height
    double y = 0.0;
    double w = 1.0;
    double h = 1.0;
    int z_order = 0;  // higher is drawn later, on top
    bool flip_h = false;
    bool flip_v = false;
    double crop_left = 0.0;  // fractions of the flipped frame hidden on each side
    double crop_top = 0.0;
    double crop_right = 0.0;
    double crop_bottom = 0.0;
    double rotation_deg = 0.0;  // clockwise on the canvas, about the centre of the rectangle
};

// Where one frame goes inside its tile.
struct FramePlacement {
    QRectF src;   // the visible part of the (flipped) frame, in frame pixels
    QRectF dst;   // where src is drawn, in canvas pixels
    QRectF full;  // the whole uncropped frame fitted into the tile
};

// The frame (fw x fh, already flipped) fitted whole into `tile` keeping its aspect ratio and centred,
// and its crop placed inside that fit at the size it has there: the crop is not enlarged, so cropped
// margins show what lies beneath. Each visible extent is held at 0.01 at least. fw and fh must be
// positive.
FramePlacement place_cropped_frame(int fw, int fh, const QRectF& tile, double crop_left, double crop_top,
                                   double crop_right, double crop_bottom);

// The frame as shown: mirrored as the flips say (no copy without a flip).
QImage flipped_frame(const QImage& frame, bool flip_h, bool flip_v);

// Draws the part of the placement's src that lies inside `frame` into the matching part of its dst;
// nothing when src lies wholly outside the frame. The painter's transform and hints apply.
void draw_placed_frame(QPainter& painter, const QImage& frame, const FramePlacement& placement);

// The canvas of out_w x out_h pixels (Format_RGB32), or a null image when either is not positive.
// Feeds whose zone has no frame, whose frame is empty or whose tile has no area are skipped.
QImage composite_feed_views(int out_w, int out_h, const std::vector<CompositeFeed>& feeds,
                            const std::map<QString, QImage>& frames);

}  // namespace spotwright::video
