// Where the frame lies inside the preview, and the overlay and add-on placed over it.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "feed_widget_support.h"
#include "ui_widgets/feed_widget.h"

namespace spotwright::video {
namespace {

using testing::HintWidget;
using testing::Peer;
using testing::RecordingOverlay;

// The rect starts from the preview less 2 px on each side. With no width left after that, the
// whole preview is the answer, even when remote mode has a stored rect.
TEST(FeedWidgetLayout, ContentRectCentresTheScaledFrameAsPaintingDoes) {
    struct Case {
        const char* name;
        QSize preview;
        QSize scaled;  // empty: no scaled frame
        bool remote;
        std::optional<QRect> remote_rect;
        QRect expected;
    };
    const QRect stored(10, 20, 300, 200);
    // Half of the leftover space is rounded down: 640 x 480 leaves 476 px of height, a 357 px
    // frame leaves 119 of those, so y is 2 + 59 = 61. A frame larger than the inset area keeps its
    // size and starts at (2, 2), not at a negative offset.
    const Case cases[] = {
        {"too narrow", {4, 220}, {632, 356}, true, stored, {0, 0, 4, 220}},
        {"no frame", {640, 360}, {}, false, {}, {2, 2, 636, 356}},
        {"even sizes", {640, 360}, {632, 356}, false, {}, {4, 2, 632, 356}},
        {"odd inset width", {641, 360}, {632, 356}, false, {}, {4, 2, 632, 356}},
        {"bars above and below", {640, 480}, {636, 357}, false, {}, {2, 61, 636, 357}},
        {"remote rect", {640, 360}, {632, 356}, true, stored, stored},
        {"remote rect ignored outside remote mode", {640, 360}, {632, 356}, false, stored, {4, 2, 632, 356}},
        {"remote mode before any remote paint", {640, 360}, {}, true, {}, {2, 2, 636, 356}},
        {"frame of a larger size", {400, 300}, {632, 356}, false, {}, {2, 2, 632, 356}},
    };
    for (const Case& c : cases) {
        VideoFeedPreviewWidget w;
        w.resize(c.preview);
        if (!c.scaled.isEmpty()) Peer::set_scaled_frame(w, testing::solid(c.scaled, Qt::red));
        if (c.remote_rect) Peer::set_remote_content_rect(w, *c.remote_rect);
        w.set_remote_mode(c.remote);
        EXPECT_EQ(w.content_rect(), c.expected) << c.name;
    }
}

TEST(FeedWidgetLayout, AddonSitsInTheBottomRightCornerAboveTheOverlay) {
    struct Case {
        const char* name;
        QSize preview;
        QSize hint;
        QSize current;
        QRect expected;
    };
    // A 12 px margin stays at the right and bottom: x is 640 - 120 - 12 = 508. The left edge stops
    // at 12, where 200 - 300 - 12 would give -112. Without a usable hint the current size counts,
    // and 100 x 30 grows to 120 x 90.
    const Case cases[] = {
        {"no hint, small", {640, 360}, {-1, -1}, {100, 30}, {508, 258, 120, 90}},
        {"hint", {640, 360}, {200, 150}, {10, 10}, {428, 198, 200, 150}},
        {"wider than the preview", {200, 220}, {300, 100}, {10, 10}, {12, 108, 300, 100}},
        {"zero hint takes the current size", {640, 360}, {0, 0}, {150, 100}, {478, 248, 150, 100}},
    };
    for (const Case& c : cases) {
        VideoFeedPreviewWidget w;
        w.resize(c.preview);
        auto* overlay = new QWidget;
        w.set_overlay(overlay);
        auto* addon = new HintWidget(c.hint);
        addon->resize(c.current);
        w.set_addon_widget(addon);
        EXPECT_EQ(addon->geometry(), c.expected) << c.name;
        EXPECT_EQ(addon->parentWidget(), &w) << c.name;
        // The preview itself is not shown here, so isVisible() would be false whatever the
        // add-on's own state.
        EXPECT_TRUE(addon->isVisibleTo(&w)) << c.name;
        const QObjectList children = w.children();
        // Qt draws later siblings over earlier ones, so the child order is the stacking order.
        EXPECT_GT(children.indexOf(addon), children.indexOf(overlay)) << c.name;
    }
}

TEST(FeedWidgetLayout, OverlaySpansThePreviewAndAReplacedOneStaysPut) {
    VideoFeedPreviewWidget w;
    w.resize(640, 360);
    // Qt holds back the resize event of a hidden widget, and the overlay has to follow each resize
    // at once.
    w.show();
    auto* first = new QWidget;
    w.set_overlay(first);
    EXPECT_EQ(first->parentWidget(), &w);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 640, 360));
    w.resize(800, 400);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 800, 400));

    auto* second = new RecordingOverlay;
    w.set_overlay(second);
    w.resize(700, 380);
    // The replaced overlay keeps its last geometry but is still a child, so the preview deletes
    // it.
    EXPECT_EQ(first->geometry(), QRect(0, 0, 800, 400));
    EXPECT_EQ(first->parentWidget(), &w);
    EXPECT_EQ(second->geometry(), QRect(0, 0, 700, 380));

    // An overlay destroyed by its owner is simply gone.
    delete second;
    // Both the resize and the paint must cope with the overlay being gone.
    w.resize(640, 360);
    testing::paint(w);
}

TEST(FeedWidgetLayout, ListeningOverlayIsToldTheRectAfterEachResizeAndPaint) {
    VideoFeedPreviewWidget w;
    w.resize(640, 360);
    w.show();
    auto* overlay = new RecordingOverlay;
    w.set_overlay(overlay);
    w.set_remote_mode(true);
    w.push_remote_frame(testing::solid({1920, 1080}, Qt::red));
    w.set_remote_mode(false);

    // Drops whatever the setup reported, so the counts below start from zero.
    overlay->rects.clear();
    w.resize(800, 400);
    ASSERT_EQ(overlay->rects.size(), 1u);
    EXPECT_EQ(overlay->rects.back(), w.content_rect());
    testing::paint(w);
    ASSERT_EQ(overlay->rects.size(), 2u);
    // The 796 x 396 inset area fits a 16:9 frame at 704 x 396, and x is 2 + (796 - 704) / 2 = 48.
    EXPECT_EQ(overlay->rects.back(), QRect(48, 2, 704, 396));
    EXPECT_EQ(overlay->rects.back(), w.content_rect());

    // A suspended paint pushes nothing.
    w.set_paint_suspended(true);
    testing::paint(w);
    EXPECT_EQ(overlay->rects.size(), 2u);
}

}  // namespace
}  // namespace spotwright::video
