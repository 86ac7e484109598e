// The operator's layout, flip and reset edits on the canvas written back into the zone records and
// announced (tracking first, then the zones), and the layout-edit entry.
#include <gtest/gtest.h>

#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

// Three zones loaded into the page; "Z2" has no "video_feed" and stands on top.
struct FeedRig : HomeRig {
    FeedRig() {
        Json bare = JsonObject{{"id", "Z2"}, {"canvas_z", 7}};
        page->set_project_sections(
            Json::object(), Json::object(),
            JsonArray{zone("Z1", 0.0, 0.0, 0.3, 0.3), bare, zone("Z3", 0.6, 0.6, 0.3, 0.3)},
            JsonObject{{"layout_mode", "custom"}});
        QObject::connect(page.get(), &HomePage::zones_changed, [this](const Json& zones) {
            log->push_back("zones_changed");
            announced = zones;
        });
        take_log();
    }
    const Json& zone_at(std::size_t index) { return p().zones().as_array().at(index); }
    Json announced;
};

TEST(FeedEdits, FlipStoresBothFlagsAndAnnouncesEvenForUnknownZones) {
    FeedRig rig;
    emit rig.page->canvas->feed_flip_changed("Z2", true, false);
    EXPECT_EQ(rig.zone_at(1).at("video_feed"),
              Json(JsonObject{{"flip_horizontal", true}, {"flip_vertical", false}}));
    EXPECT_EQ(rig.take_log(), (Lines{"tracking_changed", "zones_changed"}));
    EXPECT_EQ(rig.announced, rig.p().zones());

    // Existing source settings keep their keys.
    emit rig.page->canvas->feed_flip_changed("Z1", false, true);
    const Json& feed = rig.zone_at(0).at("video_feed");
    EXPECT_EQ(feed.at("protocol"), Json("rtsp"));
    EXPECT_EQ(feed.at("flip_vertical"), Json(true));

    const Json before = rig.p().zones();
    rig.take_log();
    emit rig.page->canvas->feed_flip_changed("nope", true, true);
    EXPECT_EQ(rig.p().zones(), before);
    EXPECT_EQ(rig.take_log(), (Lines{"tracking_changed", "zones_changed"}));
}

TEST(FeedEdits, ResetGivesTheDefaultCellAndKeepsStackingOrder) {
    FeedRig rig;
    canvas::HomeFeedItem* item = rig.page->canvas->get_feed_item("Z2");
    ASSERT_NE(item, nullptr);
    item->flip_h = true;
    item->rotation_deg = 30.0;
    emit rig.page->canvas->feed_reset_transform("Z2");
    const Json& z = rig.zone_at(1);
    EXPECT_EQ(z.at("canvas_rect"), Json(JsonObject{{"x", 0.5}, {"y", 0.0}, {"w", 0.5}, {"h", 0.5}}));
    EXPECT_EQ(z.at("crop"), Json(JsonObject{{"left", 0.0}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}}));
    EXPECT_EQ(z.at("rotation_deg"), Json(0.0));
    EXPECT_EQ(z.at("canvas_z"), Json(7));
    EXPECT_EQ(z.at("video_feed"), Json(JsonObject{{"flip_horizontal", false}, {"flip_vertical", false}}));
    item = rig.page->canvas->get_feed_item("Z2");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->flip_h);
    EXPECT_EQ(item->rotation_deg, 0.0);
    EXPECT_EQ(rig.take_log(), (Lines{"tracking_changed", "zones_changed"}));
}

TEST(FeedEdits, LayoutEditStoresTheModelsValuesUnrounded) {
    FeedRig rig;
    canvas::HomeFeedItem* item = rig.page->canvas->get_feed_item("Z3");
    ASSERT_NE(item, nullptr);
    item->rotation_deg = 12.123456789;
    item->crop.set("left", 0.125);
    emit rig.page->canvas->feed_layout_changed();
    const Json& z = rig.zone_at(2);
    EXPECT_EQ(z.at("rotation_deg"), Json(12.123456789));
    EXPECT_EQ(z.at("crop").at("left"), Json(0.125));
    const canvas::CanvasTransforms transforms = rig.page->canvas->get_canvas_transforms();
    ASSERT_EQ(transforms.size(), 3u);
    EXPECT_EQ(transforms[2].first, "Z3");
    EXPECT_EQ(z.at("canvas_rect").at("x"), Json(transforms[2].second.x));
    EXPECT_EQ(z.at("canvas_rect").at("w"), Json(transforms[2].second.w));
    EXPECT_EQ(rig.take_log(), (Lines{"tracking_changed", "zones_changed"}));
    // The announced list is a copy.
    rig.announced.as_array().at(0).as_object().set("id", "changed");
    EXPECT_EQ(rig.zone_at(0).at("id"), Json("Z1"));
}

TEST(FeedEdits, LayoutEditNeedsAFeedWithASource) {
    HomeRig bare;
    bare.page->set_zones(JsonArray{JsonObject{{"id", "Z"}}});
    bare.page->enter_layout_edit();
    EXPECT_FALSE(bare.page->has_renderable_feeds());
    EXPECT_FALSE(bare.page->canvas->is_layout_editing());

    FeedRig rig;
    EXPECT_TRUE(rig.page->has_renderable_feeds());
    rig.page->enter_layout_edit();
    EXPECT_TRUE(rig.page->canvas->is_layout_editing());
    emit rig.page->canvas->layout_editing_finished();
    EXPECT_FALSE(rig.page->canvas->is_layout_editing());
}

}  // namespace
}  // namespace spotwright::test::home
