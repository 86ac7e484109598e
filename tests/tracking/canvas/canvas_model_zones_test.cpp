// Loading zones into the canvas model: items, stacking order, pending aspect snaps, selection and
// layout editing after a reload, and the emitted of a load.
#include <gtest/gtest.h>

#include "support/canvas_test_support.h"
#include "tracking/canvas/model.h"

namespace {

using namespace spotwright::test::canvas;
using spotwright::core::parse_json;
using spotwright::tracking::canvas::CropMap;

// Wraps the list in an array value, so zones({}) is an empty array and not a null value. The order
// of the arguments is the order the loader sees.
Json zones(std::initializer_list<Json> list) {
    return Json(spotwright::core::JsonArray(list));
}

class ZoneLoading : public testing::Test {
protected:
    // The log is built from the model, so the model has to be declared first; it is then also
    // destroyed last.
    HomeCanvasModel model;
    SignalLog log{model};
};

TEST_F(ZoneLoading, ReadsEachZoneWithItsDefaults) {
    model.set_layout_mode(QStringLiteral("custom"));  // keep the stored rects
    // Numbers come in several forms on purpose: as strings ("0.25", "30", "3"), as a whole-valued
    // real (2.0) and as 1 for a flag. Each must load like its plain counterpart.
    model.set_zones(parse_json(R"([
        {"id": "full"},
        {"id": "partial", "name": "", "canvas_rect": {"x": "0.25", "w": 0.5}, "canvas_z": 2.0,
         "crop": {"left": 0.1, "extra": 5}, "rotation_deg": "30",
         "video_feed": {"flip_vertical": 1, "protocol": "ndi", "ndi": {"source_name": "CAM"}}},
        {"name": "no id", "canvas_z": "3"},
        {"id": "twice", "canvas_z": -1.0},
        {"id": "twice", "name": "second", "canvas_z": "-1", "rotation_deg": 5}
    ])"));
    // Only an id is given, so the name falls back to the id, the rect to the whole canvas, and
    // without a video_feed the source is not ready.
    const auto* full = model.get_feed_item(QStringLiteral("full"));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->name, QStringLiteral("full"));
    EXPECT_EQ(full->canvas_rect_frac(), QRectF(0, 0, 1, 1));
    EXPECT_FALSE(full->source_ready);

    const auto* partial = model.get_feed_item(QStringLiteral("partial"));
    // An empty name that is present stays empty; the fallback to the id is for a missing name
    // only.
    EXPECT_EQ(partial->name, QString());
    // y and h are missing from the stored rect and are filled in one by one as 0 and 1, next to
    // the given x and w.
    EXPECT_EQ(partial->canvas_rect_frac(), QRectF(0.25, 0.0, 0.5, 1.0));
    EXPECT_EQ(partial->z_order, 2);
    // The whole map is compared: missing sides become 0 and the unknown key "extra" is dropped.
    EXPECT_EQ(partial->crop, (CropMap{{"left", 0.1}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}}));
    EXPECT_EQ(partial->rotation_deg, 30.0);
    EXPECT_FALSE(partial->flip_h);
    EXPECT_TRUE(partial->flip_v);
    EXPECT_TRUE(partial->source_ready);

    // A zone without an id is filed under the empty string, not skipped.
    EXPECT_EQ(model.get_feed_item(QString())->z_order, 3);
    // Two zones with the same id share one item and the later values win. The id then appears once
    // in the order, first because of its z of -1.
    const auto* twice = model.get_feed_item(QStringLiteral("twice"));
    EXPECT_EQ(twice->name, QStringLiteral("second"));
    EXPECT_EQ(twice->z_order, -1);
    EXPECT_EQ(twice->rotation_deg, 5.0);
    EXPECT_EQ(model.get_feed_order(), (QStringList{"twice", "full", "partial", ""}));
    // The log has not been emptied since the fixture was built, so this one line covers the mode
    // change and the load of all five zones.
    EXPECT_EQ(log.take(), (Lines{"canvas_view_changed"}));
}

TEST_F(ZoneLoading, StackingOrderIsStableByZThenFirstLoad) {
    model.set_zones(zones({zone("A", 0, 0, 1, 1), zone("B", 0, 0, 1, 1)}));
    // Both zones have equal z and the list is now reversed, yet A stays first: ties go by when an
    // id was first loaded, not by its place in the latest list.
    model.set_zones(zones({zone("B", 0, 0, 1, 1), zone("A", 0, 0, 1, 1)}));
    EXPECT_EQ(model.get_feed_order(), (QStringList{"A", "B"}));
    model.set_zones(zones({zone("A", 0, 0, 1, 1, 1), zone("B", 0, 0, 1, 1, 0)}));
    EXPECT_EQ(model.get_feed_order(), (QStringList{"B", "A"}));
    // The z values are kept as loaded, not renumbered.
    model.set_zones(zones({zone("A", 0, 0, 1, 1, 7), zone("B", 0, 0, 1, 1, 5)}));
    EXPECT_EQ(model.get_feed_item(QStringLiteral("A"))->z_order, 7);
}

TEST_F(ZoneLoading, MarksCustomZonesStillAtTheNewFeedRect) {
    model.set_layout_mode(QStringLiteral("custom"));
    // The new-feed rect is centred: 0.25 + 0.5 / 2 = 0.5 and 0.359375 + 0.28125 / 2 = 0.5. An x
    // that is off by 0.0001 still matches, one off by 0.0002 does not.
    model.set_zones(
        zones({zone("exact", 0.25, 0.359375, 0.5, 0.28125), zone("near", 0.2501, 0.359375, 0.5, 0.28125),
               zone("off", 0.2502, 0.359375, 0.5, 0.28125)}));
    EXPECT_TRUE(model.is_pending_aspect_snap(QStringLiteral("exact")));
    EXPECT_TRUE(model.is_pending_aspect_snap(QStringLiteral("near")));
    EXPECT_FALSE(model.is_pending_aspect_snap(QStringLiteral("off")));

    // Marks are worked out again on each load: "exact" has moved away and loses its mark, "off" is
    // gone, and "near" alone remains.
    model.set_zones(zones({zone("exact", 0.1, 0.1, 0.5, 0.5), zone("near", 0.2501, 0.359375, 0.5, 0.28125)}));
    EXPECT_FALSE(model.is_pending_aspect_snap(QStringLiteral("exact")));
    EXPECT_EQ(model.pending_aspect_snap_count(), 1u);

    // The same rect that was marked in custom mode gets no mark in auto mode.
    model.set_layout_mode(QStringLiteral("auto"));
    model.set_zones(zones({zone("exact", 0.25, 0.359375, 0.5, 0.28125)}));
    EXPECT_EQ(model.pending_aspect_snap_count(), 0u);
}

TEST_F(ZoneLoading, AutoModeLaysOutOnlyRenderableFeeds) {
    model.set_viewport_size(800, 600);
    // At 16:9 a width of 800 needs a height of 450, which is 0.75 of 600 and leaves 0.125 above
    // and below. "dark" is not ready, so it keeps its stored rect.
    model.set_zones(zones({zone("ready", 0.1, 0.1, 0.2, 0.2), zone("dark", 0.1, 0.1, 0.2, 0.2, 0, false)}));
    // A new feed counts as 16:9 on the 800 x 600 pane: full width, centred vertically.
    EXPECT_EQ(model.get_feed_item(QStringLiteral("ready"))->canvas_rect_frac(),
              QRectF(0.0, 0.125, 1.0, 0.75));
    EXPECT_EQ(model.get_feed_item(QStringLiteral("dark"))->canvas_rect_frac(), QRectF(0.1, 0.1, 0.2, 0.2));
}

TEST_F(ZoneLoading, AutoLayoutPlacesFeedsInStackingOrder) {
    // Loaded as A, B but stacked B, A: the wide B takes the first slot of the row, the 9:16 A the
    // second (on the 4:3 pane the row is 0.5697 high, B 0.7596 wide, A 0.2404).
    model.set_viewport_size(800, 600);
    model.set_zones(zones({zone("A", 0, 0, 1, 1, 1), zone("B", 0, 0, 1, 1, 0)}));
    // Setting the aspect must lay the feeds out again by itself, as the rects are read right after
    // it. With row height h, 16/9 h + 9/16 h = 800 gives h of about 341.8, or 0.5697 of 600.
    model.set_feed_source_aspect(QStringLiteral("A"), 9.0 / 16.0);
    const QRectF a = model.get_feed_item(QStringLiteral("A"))->canvas_rect_frac();
    const QRectF b = model.get_feed_item(QStringLiteral("B"))->canvas_rect_frac();
    EXPECT_NEAR(b.x(), 0.0, 1e-12);
    EXPECT_NEAR(b.width(), 0.7596439169139466, 1e-12);
    EXPECT_NEAR(a.x(), 0.7596439169139466, 1e-12);
    EXPECT_NEAR(a.width(), 0.2403560830860534, 1e-12);
    EXPECT_NEAR(a.height(), 0.56973293768546, 1e-12);
}

TEST_F(ZoneLoading, ReloadKeepsMeshAndAspectButNotForARemovedZone) {
    model.set_zones(zones({zone("A", 0, 0, 1, 1)}));
    auto* item = model.get_feed_item(QStringLiteral("A"));
    item->mesh().set_points(QList<QPointF>{{0.5, 0.5}});
    item->set_source_aspect(4.0 / 3.0);
    model.set_zones(zones({zone("A", 0, 0, 1, 1), zone("B", 0, 0, 1, 1)}));
    // The item is looked up again after the load, so the check does not rest on the earlier
    // pointer.
    item = model.get_feed_item(QStringLiteral("A"));
    EXPECT_EQ(item->mesh().point_count(), 1);
    EXPECT_EQ(item->source_aspect(), 4.0 / 3.0);

    // Leaving A out for one load is enough to lose its mesh and its place: when it returns it has
    // no points and, at equal z, comes after B.
    model.set_zones(zones({zone("B", 0, 0, 1, 1)}));
    model.set_zones(zones({zone("B", 0, 0, 1, 1), zone("A", 0, 0, 1, 1)}));
    EXPECT_EQ(model.get_feed_item(QStringLiteral("A"))->mesh().point_count(), 0);
    EXPECT_EQ(model.get_feed_order(), (QStringList{"B", "A"}));
}

TEST_F(ZoneLoading, AnotherProjectsZonesGetNewItemsWhateverTheirIds) {
    model.set_layout_mode(QStringLiteral("custom"));
    model.set_zones(zones({zone("A", 0, 0, 1, 1), zone("B", 0, 0, 0.5, 0.5)}));
    auto* a = model.get_feed_item(QStringLiteral("A"));
    a->mesh().set_points(QList<QPointF>{{0.5, 0.5}});
    a->mesh().set_selected_index(0);
    a->set_source_aspect(4.0 / 3.0);
    model.select_feed(QStringLiteral("A"));
    // Leaves a stored transform behind, so the revert further down has something from the old
    // project it could wrongly apply.
    model.take_pre_drag_snapshot();
    log.take();

    // Unlike set_zones, which keeps mesh, aspect and tie order for a matching id, replace_zones
    // starts all three afresh even though both ids occur again.
    model.replace_zones(zones({zone("B", 0.5, 0.5, 0.5, 0.5), zone("A", 0.1, 0.1, 0.8, 0.8)}));
    a = model.get_feed_item(QStringLiteral("A"));
    EXPECT_FALSE(a->source_aspect());
    EXPECT_EQ(a->mesh().point_count(), 0);
    EXPECT_EQ(a->mesh().selected_index(), -1);
    EXPECT_TRUE(a->selected()) << "the selection follows the zone loading's rules";
    EXPECT_EQ(model.get_feed_order(), (QStringList{"B", "A"})) << "the new list's order";
    model.revert_last_transform(QStringLiteral("A"));  // the old project's drag is not A's
    // A's rect before the replacement was the full canvas; had the old snapshot survived, the
    // revert would have brought that back.
    EXPECT_EQ(a->canvas_rect_frac(), QRectF(0.1, 0.1, 0.8, 0.8));
    EXPECT_EQ(log.take(), (Lines{"canvas_view_changed"}));
}

TEST_F(ZoneLoading, SelectionAndLayoutEditingFollowRenderableFeeds) {
    struct Case {
        const char* what;
        bool keep_zone;
        bool keep_ready;
        // Expected lines in order: the selection is cleared before the view change is announced.
        // "feed_selected " with nothing after the space goes with an empty selected id.
        Lines emitted;
        bool still_selected;
    };
    const Case cases[] = {
        {"selected zone removed", false, false, {"feed_selected ", "canvas_view_changed"}, false},
        {"selected zone no longer ready", true, false, {"feed_selected ", "canvas_view_changed"}, false},
        {"selected zone still ready", true, true, {"canvas_view_changed"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HomeCanvasModel m;
        m.set_zones(zones({zone("A", 0, 0, 1, 1), zone("B", 0, 0, 1, 1)}));
        m.select_feed(QStringLiteral("A"));
        m.set_layout_editing(true);
        // Attached only after the setup, so the signals of the first load, the selection and the
        // switch to editing are not recorded.
        SignalLog emitted(m);
        Json next = c.keep_zone ? zones({zone("A", 0, 0, 1, 1, 0, c.keep_ready), zone("B", 0, 0, 1, 1)})
                                : zones({zone("B", 0, 0, 1, 1)});
        m.set_zones(next);
        EXPECT_EQ(emitted.take(), c.emitted);
        EXPECT_EQ(m.selected_zone_id(), c.still_selected ? QStringLiteral("A") : QString());
        // A removed zone has no item, and the lookup returns null for it, so the flag can only be
        // checked when the zone was kept.
        if (c.keep_zone) {
            EXPECT_EQ(m.get_feed_item(QStringLiteral("A"))->selected(), c.still_selected);
        }
        EXPECT_TRUE(m.is_layout_editing());  // B is still renderable
    }
}

TEST_F(ZoneLoading, EmptyListClearsEverything) {
    model.set_layout_mode(QStringLiteral("custom"));
    // The rect is the new-feed rect in custom mode, so there is a pending snap for the empty load
    // to clear.
    model.set_zones(zones({zone("A", 0.25, 0.359375, 0.5, 0.28125)}));
    model.select_feed(QStringLiteral("A"));
    model.set_layout_editing(true);
    log.take();
    model.set_zones(zones({}));
    EXPECT_TRUE(model.get_feed_order().isEmpty());
    EXPECT_EQ(model.get_feed_item(QStringLiteral("A")), nullptr);
    EXPECT_EQ(model.pending_aspect_snap_count(), 0u);
    // Editing ends here because no renderable feed is left; in the test above it goes on since B
    // remains. Its end adds no line to the log.
    EXPECT_FALSE(model.is_layout_editing());
    EXPECT_EQ(log.take(), (Lines{"feed_selected ", "canvas_view_changed"}));
}

TEST_F(ZoneLoading, AnUnreadableZoneStopsTheLoadWithoutSignals) {
    model.set_zones(zones({zone("old", 0, 0, 1, 1)}));
    log.take();
    // Each text is well-formed JSON, so the throw comes from loading the zones. A valid zone
    // stands before the bad entry to show how far the load got. Note that "3" is accepted as a z
    // above, while "3.5" is not.
    const char* bad_zones[] = {
        R"([{"id": "new", "canvas_z": 1}, {"id": "bad", "canvas_z": "3.5"}])",
        R"([{"id": "new", "canvas_z": 1}, {"id": "bad", "canvas_z": null}])",
        R"([{"id": "new", "canvas_z": 1}, {"id": "bad", "canvas_rect": {"x": null}}])",
        R"([{"id": "new", "canvas_z": 1}, {"id": "bad", "crop": [0.1]}])",
        R"([{"id": "new", "canvas_z": 1}, {"id": "bad", "rotation_deg": "left"}])",
        R"([{"id": "new", "canvas_z": 1}, {"id": "bad", "video_feed": {"protocol": "ndi", "ndi": "x"}}])",
        R"([{"id": "new", "canvas_z": 1}, 5])",
    };
    for (const char* text : bad_zones) {
        SCOPED_TRACE(text);
        EXPECT_ANY_THROW(model.set_zones(parse_json(text)));
        // The zone before the bad one was written; nothing was removed, reordered or announced.
        ASSERT_NE(model.get_feed_item(QStringLiteral("new")), nullptr);
        EXPECT_EQ(model.get_feed_item(QStringLiteral("new"))->z_order, 1);
        EXPECT_NE(model.get_feed_item(QStringLiteral("old")), nullptr);
        // "new" already has an item but is not in the order, which is only rebuilt once the whole
        // list has been read.
        EXPECT_EQ(model.get_feed_order(), (QStringList{"old"}));
        EXPECT_TRUE(log.take().empty());
    }
}

}  // namespace
