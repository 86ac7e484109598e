// A zone's picture frame on the home page: an aspect stored with the zone aims through the picture
// from the load on, camera or not; one that arrives after the load redraws and re-aims at once, and
// the zone's record keeps it for the next load; a file without it loads as before.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

using Out = std::pair<std::int64_t, std::int64_t>;

// Tracker A at (0.35, 0.45) over zone Z, half the canvas wide and all of its height, in a custom
// layout: a 16:9 picture in it is letterboxed, its top at y 0.25 and its bottom at 0.75.
constexpr double TRACKER_X = 0.35, TRACKER_Y = 0.45;

ProjectSections letterboxed_project(std::optional<double> stored_aspect) {
    ProjectSections project = one_fixture_project();
    Json& z = project.zones.as_array().at(0);
    z.as_object().set("canvas_rect", JsonObject{{"x", 0.25}, {"y", 0.0}, {"w", 0.5}, {"h", 1.0}});
    if (stored_aspect) z.as_object().set("source_aspect", *stored_aspect);
    project.tracking["calibration"]["tracker_positions"] = JsonObject{{"A", JsonArray{TRACKER_X, TRACKER_Y}}};
    return project;
}

struct LoadedRig : HomeRig {
    explicit LoadedRig(std::optional<double> stored_aspect) {
        bridge.keep_positions = true;
        fixture_info().catalog_record = JsonObject{{"spot", spot_fixture_type()}};
        load(letterboxed_project(stored_aspect));
    }
    // The calibration's aim at a point of the zone's picture, as the drive writes it.
    Out aim_at(double flx, double fly) {
        const auto& transform = p().zone_transforms("Z")->get()->find("1")->second;
        const auto norm = core::apply_transform(transform, flx, fly);
        return {static_cast<std::int64_t>(norm.pan_norm * 65535.0),
                static_cast<std::int64_t>(norm.tilt_norm * 65535.0)};
    }
};

TEST(ZoneFrames, TheAimAtLoadIsThePicturesWhenTheZoneKeepsItsAspect) {
    LoadedRig stored(16.0 / 9.0);
    const Out picture = stored.aim_at((TRACKER_X - 0.25) / 0.5, (TRACKER_Y - 0.25) / 0.5);
    EXPECT_EQ(stored.output("1"), picture) << "aimed through the letterboxed picture at load";
    // With the camera down nothing comes; the pane reporting its size (of the canvas's shape) moves
    // nothing either.
    stored.page->canvas->set_viewport_size(1280, 720);
    EXPECT_EQ(stored.output("1"), picture);

    // A file without the key reads as before: the whole zone, until a picture says otherwise.
    LoadedRig older(std::nullopt);
    const Out whole = older.aim_at((TRACKER_X - 0.25) / 0.5, TRACKER_Y);
    ASSERT_NE(whole, picture);
    EXPECT_EQ(older.output("1"), whole);
    EXPECT_FALSE(older.page->zones().at(0).contains("source_aspect"));

    // The first picture's aspect redraws the canvas and re-aims at once, and the zone keeps it.
    QSignalSpy view(older.page->canvas.get(), &canvas::HomeCanvasModel::canvas_view_changed);
    older.take_log();
    older.page->canvas->set_feed_source_aspect("Z", 16.0 / 9.0);
    EXPECT_GE(view.count(), 1);
    EXPECT_EQ(older.take_log(), (std::vector<std::string>{"tracking_changed"}));
    EXPECT_EQ(older.output("1"), picture);
    EXPECT_EQ(older.page->zones().at(0).at("source_aspect"), Json(16.0 / 9.0));

    // A reload from a project that has not stored it yet keeps the aspect the frames gave.
    older.load(letterboxed_project(std::nullopt));
    EXPECT_EQ(older.output("1"), picture);
    EXPECT_EQ(older.page->zones().at(0).at("source_aspect"), Json(16.0 / 9.0));
}

TEST(ZoneFrames, ALayoutEditReAimsTheTrackersOverTheZone) {
    LoadedRig rig(16.0 / 9.0);
    rig.page->canvas->apply_feed_rect("Z", QRectF(0.25, 0.2, 0.5, 1.0));  // the picture 0.2 lower
    EXPECT_EQ(rig.output("1"), rig.aim_at((TRACKER_X - 0.25) / 0.5, (TRACKER_Y - 0.45) / 0.5));
}

}  // namespace
}  // namespace spotwright::test::home
