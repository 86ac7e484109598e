// The shown frame: flips, source crop, the crop fractions it cannot use, protocol log lines, scaling
// once per frame and size, and the stored rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json.h"
#include "feed_widget_support.h"
#include "support/log_capture.h"
#include "ui_widgets/feed_widget.h"

namespace spotwright::video {
namespace {

using testing::code;
using testing::coded;
using testing::Peer;

// A widget fed through remote pushes, the one way to set its last frame without a receiver.
struct Fed {
    VideoFeedPreviewWidget w;
    Fed() { w.set_remote_mode(true); }
    void feed(const QImage& image) { w.push_remote_frame(image); }
};

core::Json flips(bool h, bool v) {
    core::Json cfg = core::Json::object();
    cfg["flip_horizontal"] = h;
    cfg["flip_vertical"] = v;
    return cfg;
}

TEST(FeedWidgetFrames, FlipThenCutGivesTheExpectedPicture) {
    struct Case {
        const char* name;
        QSize source;
        CropFractions crop;
        bool flip_h;
        QSize shown;
        QPoint at;    // a pixel of the shown picture ...
        QPoint from;  // ... and the source pixel it holds
        int zero_columns = 0;
    };
    const Case cases[] = {
        {"cut every side", {640, 480}, {0.1, 0.05, 0.25, 0.0}, false, {416, 456}, {0, 0}, {64, 24}},
        {"truncated product", {100, 10}, {0.29, 0, 0, 0}, false, {72, 10}, {0, 0}, {28, 0}},
        {"one column left: no cut", {100, 10}, {0.5, 0, 0.49, 0}, false, {100, 10}, {0, 0}, {0, 0}},
        {"two columns left", {100, 10}, {0.5, 0, 0.48, 0}, false, {2, 10}, {1, 0}, {51, 0}},
        {"nothing left: no cut", {100, 10}, {0.6, 0, 0.4, 0}, false, {100, 10}, {99, 0}, {99, 0}},
        {"negative alone: no cut", {100, 10}, {-0.1, 0, 0, 0}, false, {100, 10}, {0, 0}, {0, 0}},
        {"reaching outside", {100, 100}, {-0.1, 0.1, 0, 0}, false, {110, 90}, {10, 0}, {0, 10}, 10},
        {"mirrored, then cut", {200, 10}, {0.25, 0, 0, 0}, true, {150, 10}, {0, 0}, {149, 0}},
        {"mirrored, last column", {200, 10}, {0.25, 0, 0, 0}, true, {150, 10}, {149, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        Fed fed;
        fed.w.set_config(flips(c.flip_h, false));
        fed.w.set_source_crop(c.crop.left, c.crop.top, c.crop.right, c.crop.bottom);
        fed.feed(coded(c.source.width(), c.source.height()));
        const QImage shown = fed.w.display_frame_copy();
        EXPECT_EQ(shown.size(), c.shown) << c.name;
        EXPECT_EQ(shown.pixel(c.at), code(c.from.x(), c.from.y())) << c.name;
        for (int x = 0; x < c.zero_columns; ++x) EXPECT_EQ(shown.pixel(x, 45), 0u) << c.name << " " << x;
    }
}

TEST(FeedWidgetFrames, NoCropNoFlipShowsTheSameImage) {
    Fed fed;
    const QImage source = coded(64, 32);
    fed.feed(source);
    EXPECT_EQ(fed.w.display_frame_copy().cacheKey(), source.cacheKey());
    // A crop set and taken back off shows the whole frame again, still without a copy.
    fed.w.set_source_crop(0.25);
    EXPECT_EQ(fed.w.display_frame_copy().width(), 48);
    fed.w.set_source_crop();
    EXPECT_EQ(fed.w.display_frame_copy().cacheKey(), source.cacheKey());
    // What was handed out never changes with later rebuilds.
    const QImage handed = fed.w.display_frame_copy();
    fed.w.set_config(flips(true, false));
    EXPECT_EQ(handed.pixel(0, 0), code(0, 0));
    EXPECT_EQ(fed.w.display_frame_copy().pixel(0, 0), code(63, 0));
}

TEST(FeedWidgetFrames, FlipSetBeforeAnyFrameAppliesToTheNext) {
    Fed fed;
    fed.w.set_config(flips(false, true));
    EXPECT_TRUE(fed.w.display_frame_copy().isNull());
    fed.feed(coded(16, 8));
    EXPECT_EQ(fed.w.display_frame_copy().pixel(0, 0), code(0, 7));
    EXPECT_EQ(fed.w.display_frame_copy().pixel(15, 7), code(15, 0));
}

TEST(FeedWidgetFrames, UnusableCropFractionKeepsThePictureAndWarnsOncePerValue) {
    test::LogCapture log(core::log::Level::Warning);
    Fed fed;
    const QImage first = coded(100, 50);
    fed.feed(first);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // NaN alone starts no cut: the frame is shown whole.
    fed.w.set_source_crop(nan, 0, 0, 0);
    EXPECT_EQ(fed.w.display_frame_copy().cacheKey(), first.cacheKey());
    EXPECT_TRUE(log.lines().empty());

    fed.w.set_source_crop(0.1, nan, 0, 0);
    EXPECT_EQ(fed.w.display_frame_copy().cacheKey(), first.cacheKey());
    fed.w.set_source_crop(0.1, nan, 0, 0);
    fed.feed(coded(30, 30));  // stored, not shown while the crop stands
    EXPECT_EQ(fed.w.display_frame_copy().cacheKey(), first.cacheKey());
    EXPECT_EQ(log.count("Source crop (0.1, nan, 0, 0)"), 1);

    fed.w.set_source_crop(1e300, 0, 0, 0);
    fed.w.set_source_crop(0.5, 0, 0, -1.5);
    EXPECT_EQ(fed.w.display_frame_copy().cacheKey(), first.cacheKey());
    EXPECT_EQ(log.count("Source crop (1e+300, 0, 0, 0)"), 1);
    EXPECT_EQ(log.count("Source crop (0.5, 0, 0, -1.5)"), 1);
    EXPECT_EQ(log.lines().size(), 3u);

    // A usable crop again: the frame stored meanwhile is cut and shown.
    fed.w.set_source_crop(0.5, 0, 0, 0);
    EXPECT_EQ(fed.w.display_frame_copy().size(), QSize(15, 30));
}

TEST(FeedWidgetFrames, ProtocolChangesAreLoggedOnce) {
    test::LogCapture log(core::log::Level::Info);
    VideoFeedPreviewWidget w;
    w.set_config(core::Json());
    w.set_config(core::Json::object());
    w.set_config(core::parse_json(R"({"protocol": "RTSP", "flip_vertical": 1})"));
    w.set_config(core::parse_json(R"({"protocol": "rtsp"})"));
    const std::vector<std::string> expected = {
        "INFO video.feed_widget: Video feed protocol changed: none",
        "INFO video.feed_widget: Video feed protocol changed: rtsp",
    };
    EXPECT_EQ(log.lines(), expected);
}

TEST(FeedWidgetFrames, PaintsScaleOncePerFrameAndSize) {
    Fed fed;
    fed.w.resize(640, 360);
    fed.feed(coded(320, 180));
    fed.w.set_remote_mode(false);  // the pushed frame stays and is drawn pre-scaled

    testing::paint(fed.w);
    const QImage scaled = Peer::scaled_frame(fed.w);
    ASSERT_EQ(scaled.size(), QSize(632, 356));
    testing::paint(fed.w);
    EXPECT_EQ(Peer::scaled_frame(fed.w).cacheKey(), scaled.cacheKey());

    fed.w.set_remote_mode(true);
    fed.feed(coded(320, 180));
    fed.w.set_remote_mode(false);
    testing::paint(fed.w);
    EXPECT_NE(Peer::scaled_frame(fed.w).cacheKey(), scaled.cacheKey());

    // Suspension drops the scaled copy; a resize away and back scales anew.
    const qint64 before = Peer::scaled_frame(fed.w).cacheKey();
    fed.w.resize(500, 300);
    fed.w.resize(640, 360);
    testing::paint(fed.w);
    EXPECT_NE(Peer::scaled_frame(fed.w).cacheKey(), before);
    fed.w.set_paint_suspended(true);
    EXPECT_TRUE(Peer::scaled_frame(fed.w).isNull());
}

TEST(FeedWidgetFrames, RotationIsStoredWithinOneTurn) {
    VideoFeedPreviewWidget w;
    const std::pair<double, double> cases[] = {{-90, 270.0}, {450, 90.0},    {-360, 0.0},
                                               {720.5, 0.5}, {-1e-300, 0.0}, {359.5, 359.5}};
    for (const auto& [degrees, stored] : cases) {
        w.set_rotation(degrees);
        EXPECT_EQ(Peer::rotation(w), stored) << degrees;
        EXPECT_FALSE(std::signbit(Peer::rotation(w))) << degrees;
    }
}

}  // namespace
}  // namespace spotwright::video
