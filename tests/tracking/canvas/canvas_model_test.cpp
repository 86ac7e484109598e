// The canvas model's selection, modes, stacking, layout modes and aspect snap, geometry edits with
// drag snapshots, feed views and point conversions, with the signals each one emits.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <limits>

#include "support/canvas_test_support.h"
#include "support/log_capture.h"
#include "tracking/canvas/coord.h"
#include "tracking/canvas/model.h"

namespace {

using namespace spotwright::test::canvas;
using namespace spotwright::tracking::canvas;

// Drives a HomeCanvasModel through its calls and compares the state and the recorded signals after
// each step. A SignalLog turns the signals into lines of text, and take() hands over those
// gathered since the last call, so tests call it once to drop the signals of their preparation.
// The order of the lines is part of what is checked. The layout mode decides much of the outcome:
// in "auto" the model places the ready feeds itself, in "custom" it keeps the rects it was given,
// apart from one snap to the picture's aspect for a feed still pending.
Json zones(std::initializer_list<Json> list) {
    return Json(spotwright::core::JsonArray(list));
}

// Three ready feeds A, B, C (all z 0) in a custom layout, and one feed D whose source is not ready.
class CanvasModel : public testing::Test {
protected:
    void SetUp() override {
        // Custom has to be set before the zones are loaded; in "auto" the model would replace the
        // rects below with its own layout.
        model.set_layout_mode(QStringLiteral("custom"));
        model.set_zones(zones({zone("A", 0.0, 0.0, 0.5, 0.5), zone("B", 0.5, 0.0, 0.5, 0.5),
                               zone("C", 0.0, 0.5, 0.5, 0.5), zone("D", 0.5, 0.5, 0.5, 0.5, 0, false)}));
        // Drops what the loading emitted, so each test starts with an empty log.
        log.take();
    }
    // Dereferences without a check: the id must be loaded, as get_feed_item gives null for an
    // unknown one.
    HomeFeedItem& item(const char* id) { return *model.get_feed_item(QString::fromLatin1(id)); }

    HomeCanvasModel model;
    // Declared after the model because members are built in this order and the log needs a living
    // model; it is also destroyed first.
    SignalLog log{model};
};

TEST(CanvasModelNew, StartsEmpty) {
    HomeCanvasModel model;
    EXPECT_EQ(model.selected_zone_id(), QString());
    EXPECT_EQ(model.active_feed_item(), nullptr);
    EXPECT_TRUE(model.get_feed_order().isEmpty());
    EXPECT_TRUE(model.export_feed_views().empty());
    // This is only the answer before a pane has reported. Until then the layout goes by the canvas
    // aspect, 16:9 by default, not by this 4:3 size.
    EXPECT_EQ(model.viewport_size(), (ViewportSize{800, 600}));
    EXPECT_EQ(model.layout_mode(), QStringLiteral("auto"));
    EXPECT_TRUE(model.get_tracker_positions().empty());
    EXPECT_FALSE(model.feed_at_point(0.5, 0.5));
    EXPECT_FALSE(model.nearest_feed(0.5, 0.5));
}

TEST_F(CanvasModel, SelectionSignalsInOrder) {
    struct Step {
        const char* what;
        std::function<void(HomeCanvasModel&)> call;
        Lines emitted;
        QString selected;
    };
    // The steps share one model, so each starts from the selection the previous one left, and
    // reordering them changes what they emit. Selecting emits feed_selected before
    // canvas_view_changed; deselecting emits them the other way round.
    const Step steps[] = {
        {"empty id while nothing is selected",
         [](auto& m) { m.select_feed(QString()); },
         {"canvas_view_changed"},
         ""},
        {"unknown id", [](auto& m) { m.select_feed("X"); }, {}, ""},
        {"source not ready", [](auto& m) { m.select_feed("D"); }, {}, ""},
        {"select A", [](auto& m) { m.select_feed("A"); }, {"feed_selected A", "canvas_view_changed"}, "A"},
        {"unknown id keeps A", [](auto& m) { m.select_feed("X"); }, {}, "A"},
        {"suppress",
         [](auto& m) { m.set_selection_highlight_suppressed(true); },
         {"canvas_view_changed"},
         "A"},
        {"suppress again", [](auto& m) { m.set_selection_highlight_suppressed(true); }, {}, "A"},
        {"reselect A lifts suppression", [](auto& m) { m.select_feed("A"); }, {"canvas_view_changed"}, "A"},
        {"select B", [](auto& m) { m.select_feed("B"); }, {"feed_selected B", "canvas_view_changed"}, "B"},
        {"deselect", [](auto& m) { m.deselect_all(); }, {"canvas_view_changed", "feed_selected "}, ""},
        {"deselect again", [](auto& m) { m.deselect_all(); }, {}, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.call(model);
        EXPECT_EQ(log.take(), step.emitted);
        EXPECT_EQ(model.selected_zone_id(), step.selected);
        // Each feed item carries a selected flag of its own, which must agree with the model's id
        // after every step, refused selections included.
        for (const char* id : {"A", "B", "C", "D"}) EXPECT_EQ(item(id).selected(), step.selected == id);
    }
    model.select_feed("C");
    model.set_selection_highlight_suppressed(true);
    model.deselect_all();
    model.set_selection_highlight_suppressed(false);
    // Two lines come from selecting C, one from the suppression and two from deselecting.
    EXPECT_EQ(log.take(), (Lines{"feed_selected C", "canvas_view_changed", "canvas_view_changed",
                                 "canvas_view_changed", "feed_selected "}))
        << "deselecting lifts the suppression, so clearing it again emits nothing";

    // Re-selecting the selected feed shows its highlight again.
    model.select_feed("C");
    model.set_selection_highlight_suppressed(true);
    model.select_feed("C");
    const std::vector<FeedView> views = model.export_feed_views();
    // C comes last because D, whose source is not ready, is left out of the views, and feeds of
    // equal z keep their loading order.
    ASSERT_EQ(views.back().zone_id, QStringLiteral("C"));
    EXPECT_TRUE(views.back().selected);
}

TEST_F(CanvasModel, ModeFlagsEmitOnEveryCall) {
    model.set_calibration_mode(true);
    model.set_calibration_mode(true);
    model.set_mesh_edit_active(true);
    EXPECT_TRUE(model.is_calibration_mode_active());
    EXPECT_TRUE(model.is_mesh_edit_active());
    // The second call repeats the value and still emits, unlike the highlight suppression, which
    // is silent when nothing changes.
    EXPECT_EQ(log.take(), (Lines(3, "canvas_view_changed")));

    // Layout editing needs at least one feed with a ready source. Here there is none, so the
    // request is refused, yet the signal still goes out.
    HomeCanvasModel dark;
    dark.set_zones(zones({zone("D", 0, 0, 1, 1, 0, false)}));
    SignalLog dark_log(dark);
    dark.set_layout_editing(true);
    EXPECT_FALSE(dark.is_layout_editing());
    EXPECT_EQ(dark_log.take(), (Lines{"canvas_view_changed"}));
    model.set_layout_editing(true);
    EXPECT_TRUE(model.is_layout_editing());
}

TEST_F(CanvasModel, StackingEditsRenumberAndSwitchToCustom) {
    // The fixture is already in "custom"; from there the switch made by the first stacking edit
    // could not be seen.
    model.set_layout_mode(QStringLiteral("auto"));
    log.take();
    // All four feeds start at z 0. Moving B to the back renumbers the whole stack from 0: B 0, A
    // 1, C 2, D 3.
    model.apply_feed_z_order("B", "back");
    EXPECT_EQ(model.get_feed_order(), (QStringList{"B", "A", "C", "D"}));
    EXPECT_EQ(item("B").z_order, 0);
    EXPECT_EQ(item("A").z_order, 1);
    EXPECT_EQ(item("D").z_order, 3);
    EXPECT_EQ(model.layout_mode(), QStringLiteral("custom"));
    model.apply_feed_z_order("A", "front");
    EXPECT_EQ(model.get_feed_order(), (QStringList{"B", "C", "D", "A"}));
    model.apply_feed_z_order("A", "front");
    // An unknown direction leaves the order alone. It emits all the same, as does moving A to the
    // front twice, hence four signals for four calls.
    model.apply_feed_z_order("C", "sideways");
    EXPECT_EQ(model.get_feed_order(), (QStringList{"B", "C", "D", "A"}));
    EXPECT_EQ(log.take(), (Lines(4, "canvas_view_changed")));

    QStringList copy = model.get_feed_order();
    copy.clear();
    EXPECT_EQ(model.get_feed_order().size(), 4);

    // Stacking numbers from a project at the ends of the 64-bit range still move the feed the
    // right way.
    struct Edge {
        const char* other_z;
        const char* mode;
        QStringList order;
    };
    // No 64-bit number lies beyond A's in the direction B moves, so B's place cannot come from
    // adding or subtracting one. After the renumbering B's z is simply its index in the order: 1
    // in front, 0 at the back.
    const Edge edges[] = {{"9223372036854775807", "front", {"A", "B"}},
                          {"-9223372036854775808", "back", {"B", "A"}}};
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.mode);
        HomeCanvasModel wide;
        wide.set_zones(spotwright::core::parse_json(std::string(R"([{"id": "A", "canvas_z": )") +
                                                    edge.other_z + R"(}, {"id": "B"}])"));
        wide.apply_feed_z_order("B", edge.mode);
        EXPECT_EQ(wide.get_feed_order(), edge.order);
        EXPECT_EQ(wide.get_feed_item("B")->z_order, edge.order.indexOf("B"));
    }

    HomeCanvasModel other;
    // An id that is not loaded is ignored, both on an empty model and beside other feeds, and does
    // not switch the mode to "custom".
    other.apply_feed_z_order("A", "front");
    other.set_zones(zones({zone("A", 0, 0, 1, 1)}));
    other.apply_feed_z_order("X", "front");
    EXPECT_EQ(other.layout_mode(), QStringLiteral("auto"));
}

TEST_F(CanvasModel, ValidatorHookAndShutdown) {
    // Without a validator every transform is allowed.
    EXPECT_TRUE(model.run_transform_validator("A", "crop"));
    QStringList asked;
    model.set_transform_validator([&](const QString& zone_id, const QString& action) {
        asked << zone_id + ":" + action;
        return action != QLatin1String("crop");
    });
    EXPECT_FALSE(model.run_transform_validator("A", "crop"));
    EXPECT_TRUE(model.run_transform_validator("B", "flip_h"));
    EXPECT_EQ(asked, (QStringList{"A:crop", "B:flip_h"}));
    // Setting a validator replaces the earlier one, which refers to the local list above. What a
    // validator throws reaches the caller and is not turned into a refusal.
    model.set_transform_validator(
        [](const QString&, const QString&) -> bool { throw std::runtime_error("veto"); });
    EXPECT_THROW(model.run_transform_validator("A", "crop"), std::runtime_error);

    model.select_feed("A");
    log.take();
    // Shutdown drops the feeds without a signal but keeps the selected id, so afterwards that id
    // names a feed get_feed_item no longer finds.
    model.shutdown();
    EXPECT_TRUE(model.get_feed_order().isEmpty());
    EXPECT_EQ(model.get_feed_item("A"), nullptr);
    EXPECT_EQ(model.selected_zone_id(), QStringLiteral("A"));
    EXPECT_TRUE(log.take().empty());
}

TEST(CanvasLayoutMode, SwitchingModes) {
    HomeCanvasModel model;
    model.set_zones(zones({zone("A", 0.1, 0.1, 0.2, 0.2)}));
    SignalLog log(model);
    // Only the word "custom", in any letter case, leaves "auto". It is not trimmed, so the leading
    // space makes the first entry just another unknown word, and those mean "auto".
    for (const char* mode : {" custom", "auto", "Auto", "grid", ""}) {
        model.set_layout_mode(QString::fromLatin1(mode));
        EXPECT_EQ(model.layout_mode(), QStringLiteral("auto")) << mode;
    }
    EXPECT_TRUE(log.take().empty());
    model.set_layout_mode("CuStOm");
    EXPECT_EQ(model.layout_mode(), QStringLiteral("custom"));
    // Puts the feed back on its small rect, away from the automatic one, so that the return to
    // "auto" below has something to move.
    model.apply_feed_rect("A", QRectF(0.1, 0.1, 0.2, 0.2));
    log.take();
    model.set_viewport_size(1000, 1000);  // custom: no layout, no signal
    EXPECT_TRUE(log.take().empty());
    model.set_layout_mode("auto");  // back to auto lays the feed out once
    EXPECT_EQ(log.take(), (Lines{"canvas_view_changed"}));
    // One 16:9 feed on a square pane takes the full width and 9/16 = 0.5625 of the height, which
    // leaves (1 - 0.5625) / 2 = 0.21875 above it.
    EXPECT_EQ(model.get_feed_item("A")->canvas_rect_frac(), QRectF(0.0, 0.21875, 1.0, 0.5625));
}

TEST(CanvasLayoutMode, ViewportDrivesTheAutoLayout) {
    HomeCanvasModel model;
    model.set_zones(
        zones({zone("A", 0, 0, 1, 1), zone("B", 0, 0, 1, 1), zone("dark", 0.1, 0.1, 0.1, 0.1, 0, false)}));
    SignalLog log(model);
    model.set_viewport_size(0, -5);
    // Each side is raised to at least 1 pixel, so later divisions by the size stay defined.
    EXPECT_EQ(model.viewport_size(), (ViewportSize{1, 1}));
    EXPECT_TRUE(log.take().empty()) << "a pixel is the 16:9 canvas rounded: laid out as before";
    model.set_viewport_size(1200, 900);  // a pane of another shape than the canvas's
    model.set_viewport_size(1600, 900);
    // One signal per size: the 4:3 pane moves the feeds away from the 16:9 layout and the 16:9
    // pane moves them back.
    EXPECT_EQ(log.take(), (Lines{"canvas_view_changed", "canvas_view_changed"}));
    model.set_viewport_size(1600, 900);  // nothing moves the second time
    EXPECT_TRUE(log.take().empty());
    // Two 16:9 feeds side by side on a 16:9 pane; the dark feed keeps its rect.
    EXPECT_EQ(model.get_feed_item("A")->canvas_rect_frac(), QRectF(0.0, 0.25, 0.5, 0.5));
    EXPECT_EQ(model.get_feed_item("dark")->canvas_rect_frac(), QRectF(0.1, 0.1, 0.1, 0.1));

    // A 9:16 source makes the row narrower; the second feed still counts as 16:9.
    model.set_feed_source_aspect("A", 9.0 / 16.0);
    EXPECT_EQ(log.take(), (Lines{"canvas_view_changed"}));
    const double n = 0.31640625;
    // Both feeds share the row's height, so their widths compare as their aspects do: (9/16) /
    // (16/9) = 0.31640625.
    EXPECT_NEAR(model.get_feed_item("A")->canvas_rect_frac().width() /
                    model.get_feed_item("B")->canvas_rect_frac().width(),
                n, 1e-12);
    model.set_feed_source_aspect("A", 9.0 / 16.0 + 0.00005);  // no real change: no layout
    // An id that is not loaded is ignored.
    model.set_feed_source_aspect("X", 2.0);
    EXPECT_TRUE(log.take().empty());
}

TEST(CanvasLayoutMode, PendingCustomFeedSnapsToItsAspectOnce) {
    HomeCanvasModel model;
    model.set_layout_mode("custom");
    // The first rect is the one centered_new_feed_rect gives by default. A zone loaded with it in
    // "custom" counts as new and waits for its picture's aspect; one with another rect counts as
    // placed by hand.
    model.set_zones(zones({zone("new", 0.25, 0.359375, 0.5, 0.28125), zone("placed", 0.2, 0.2, 0.2, 0.2)}));
    model.set_viewport_size(1600, 900);
    SignalLog log(model);

    model.set_feed_source_aspect("placed", 4.0 / 3.0);  // not pending: it keeps its rect
    EXPECT_EQ(log.take(), (Lines{"canvas_view_changed"})) << "its picture's frame moved in the rect";
    EXPECT_EQ(model.get_feed_item("placed")->canvas_rect_frac(), QRectF(0.2, 0.2, 0.2, 0.2));

    // No aspect known yet, or a frame that gave none (0 / 0): nothing to snap to, still pending.
    model.set_feed_source_aspect("new", std::nullopt);
    model.set_feed_source_aspect("new", std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(model.is_pending_aspect_snap("new"));
    EXPECT_EQ(model.get_feed_item("new")->canvas_rect_frac(), QRectF(0.25, 0.359375, 0.5, 0.28125));

    // An edit through the model ends the waiting, so the zone has to be loaded again to be pending
    // once more.
    model.apply_feed_rect("new", QRectF(0.25, 0.25, 0.5, 0.5));
    model.set_zones(zones({zone("new", 0.25, 0.359375, 0.5, 0.28125)}));  // pending again
    // Setting the rect on the item itself goes round the model, so the feed stays pending although
    // it has left the centred rect.
    model.get_feed_item("new")->set_canvas_rect_frac(QRectF(0.25, 0.25, 0.5, 0.5));
    log.take();
    model.set_feed_source_aspect("new", 4.0 / 3.0);
    // On a 16:9 pane a 4:3 picture is (4/3) / (16/9) = 0.75 as wide as it is high in canvas
    // fractions. Fitted into the 0.5 x 0.5 rect it becomes 0.375 x 0.5, centred at x = 0.25 +
    // 0.125 / 2 = 0.3125.
    EXPECT_EQ(model.get_feed_item("new")->canvas_rect_frac(), QRectF(0.3125, 0.25, 0.375, 0.5));
    // feed_layout_changed tells that the model itself has changed a rect; an edit by the user
    // emits feed_geometry_changed instead.
    EXPECT_EQ(log.take(), (Lines{"canvas_view_changed", "feed_layout_changed"}));
    EXPECT_FALSE(model.is_pending_aspect_snap("new"));
    model.set_feed_source_aspect("new", 4.0 / 3.0);
    EXPECT_TRUE(log.take().empty());
}

TEST(CanvasLayoutMode, PendingSnapAfterAReloadAndAfterAutoMode) {
    const QRectF centred(0.25, 0.359375, 0.5, 0.28125);
    // A square source on the 16:9 pane: the centred rect narrows to 0.158203125 x 0.28125.
    const QRectF snapped(0.4208984375, 0.359375, 0.158203125, 0.28125);
    HomeCanvasModel model;
    model.set_layout_mode("custom");
    model.set_viewport_size(1600, 900);
    const Json list = zones({zone("new", centred.x(), centred.y(), centred.width(), centred.height())});
    model.set_zones(list);
    model.set_feed_source_aspect("new", 1.0);
    EXPECT_EQ(model.get_feed_item("new")->canvas_rect_frac(), snapped);

    // A reload puts the stored centred rect back and keeps the aspect: the next frame, reporting the
    // same aspect, still snaps.
    model.set_zones(list);
    SignalLog log(model);
    model.set_feed_source_aspect("new", 1.0);
    EXPECT_EQ(model.get_feed_item("new")->canvas_rect_frac(), snapped);
    EXPECT_EQ(log.take(), (Lines{"canvas_view_changed", "feed_layout_changed"}));

    // Passing through "auto" drops the pending snaps for good.
    model.set_zones(list);
    model.set_layout_mode("auto");
    model.set_layout_mode("custom");
    // The automatic layout has moved the feed, so the centred rect is put back by hand. Having
    // that rect is not enough to snap: a feed becomes pending when its zone is loaded.
    model.get_feed_item("new")->set_canvas_rect_frac(centred);
    log.take();
    // The aspect must differ from the 1.0 reported before, or the silence about the layout would
    // prove nothing.
    model.set_feed_source_aspect("new", 2.0);
    EXPECT_EQ(model.get_feed_item("new")->canvas_rect_frac(), centred);
    EXPECT_EQ(log.take(), (Lines{"canvas_view_changed"})) << "only its picture's frame moves";
}

TEST(CanvasLayoutMode, RectMatchesIsInclusive) {
    using spotwright::core::parse_json;
    // The width is off by exactly 0.25, a value doubles hold without rounding, so this hits the
    // limit itself; 1.26 below lies just past it.
    EXPECT_TRUE(
        HomeCanvasModel::_rect_matches(QRectF(0, 0, 1, 1), parse_json(R"({"w": 1.25, "h": 1.0})"), 0.25));
    EXPECT_FALSE(
        HomeCanvasModel::_rect_matches(QRectF(0, 0, 1, 1), parse_json(R"({"w": 1.26, "h": 1.0})"), 0.25));
    // Missing fields read as 0, so an empty object stands for the rect (0, 0, 0, 0) and a width of
    // 1 does not match. The next line checks that the default tolerance of 0.0001 is inclusive
    // too.
    EXPECT_FALSE(HomeCanvasModel::_rect_matches(QRectF(0, 0, 1, 1), parse_json("{}")));
    EXPECT_TRUE(HomeCanvasModel::_rect_matches(QRectF(0.0001, 0, 0, 0.0001), parse_json("{}")));
}

// A letterboxed zone (a 16:9 picture in a rect half the canvas wide and all of its height) on a
// 1600 x 900 pane: the picture is the rect's middle half.
struct FrameRig {
    FrameRig() {
        model.set_layout_mode("custom");
        model.set_viewport_size(1600, 900);
        model.set_zones(zones({zone("A", 0.25, 0.0, 0.5, 1.0)}));
        // Empties the log and the spy, so the first step sees only its own signals.
        take();
    }
    // Where feed-local (0.5, 0.1) lies on the canvas now.
    double point_y() const { return model.feed_local_to_canvas("A", 0.5, 0.1).y(); }
    // The signals since the last call, feed_frames_changed counted beside the others.
    Lines take() {
        Lines lines = log.take();
        // The spy's signals are added at the end whatever their real place among the others, so
        // these lists show how often frames changed, not when.
        for (int i = 0; i < frames.count(); ++i) lines.push_back("feed_frames_changed");
        frames.clear();
        return lines;
    }

    HomeCanvasModel model;
    SignalLog log{model};
    QSignalSpy frames{&model, &HomeCanvasModel::feed_frames_changed};
};

TEST(CanvasFrames, EveryChangeOfAFeedsFrameIsToldOnce) {
    const Lines moved{"canvas_view_changed", "feed_frames_changed"};
    FrameRig rig;
    EXPECT_DOUBLE_EQ(rig.point_y(), 0.1) << "without an aspect the frame is the whole rect";
    // The steps build on one another. With the aspect known, the rect is 800 x 900 px and the
    // picture 800 x 450, so the frame runs from y 0.25 to 0.75 and feed y 0.1 lies at 0.25 + 0.1 *
    // 0.5 = 0.3. On the square pane the frame is only 0.28125 high, still centred at 0.5. The
    // moved rect is 800 x 450 px, so the frame fills it: 0.5 + 0.1 * 0.5 = 0.55.
    const struct {
        const char* what;
        std::function<void(HomeCanvasModel&)> change;
        Lines told;
        double point_y;
    } steps[] = {
        {"the aspect arrives", [](auto& m) { m.set_feed_source_aspect("A", 16.0 / 9.0); }, moved, 0.3},
        {"the same aspect again", [](auto& m) { m.set_feed_source_aspect("A", 16.0 / 9.0); }, {}, 0.3},
        {"a pane of the same shape", [](auto& m) { m.set_viewport_size(3200, 1800); }, {}, 0.3},
        {"a square pane", [](auto& m) { m.set_viewport_size(900, 900); }, moved, 0.5 - 0.4 * 0.28125},
        {"the pane back", [](auto& m) { m.set_viewport_size(1600, 900); }, moved, 0.3},
        {"the rect moved",
         [](auto& m) { m.apply_feed_rect("A", QRectF(0.25, 0.5, 0.5, 0.5)); },
         {"canvas_view_changed", "feed_geometry_changed A", "feed_frames_changed"},
         0.55},
        {"a crop is no move",
         [](auto& m) {
             // A crop hides part of the picture but leaves the full frame where it was, so points
             // drawn on the feed stay put.
             m.apply_feed_crop("A", CropMap{{"left", 0.2}});
         },
         {"canvas_view_changed", "feed_geometry_changed A"},
         0.55},
        {"the canvas aspect once the pane is known",
         [](auto& m) { m.set_canvas_aspect(4.0 / 3.0); },
         {},
         0.55},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(rig.model);
        EXPECT_EQ(rig.take(), step.told);
        EXPECT_NEAR(rig.point_y(), step.point_y, 1e-12);
    }
}

TEST(CanvasFrames, BeforeThePaneReportsTheCanvasIsLaidOutAtItsOwnAspect) {
    // No viewport is set here on purpose: the first set_viewport_size call makes the pane's shape
    // replace the canvas aspect.
    HomeCanvasModel model;
    model.set_layout_mode("custom");
    model.set_zones(zones({zone("A", 0.25, 0.0, 0.5, 1.0)}));
    model.set_feed_source_aspect("A", 16.0 / 9.0);
    // A 16:9 canvas, as the pane will be: the picture is the middle half, as on a 1600 x 900 pane.
    EXPECT_NEAR(model.feed_local_to_canvas("A", 0.5, 0.1).y(), 0.3, 1e-12);
    QSignalSpy frames(&model, &HomeCanvasModel::feed_frames_changed);
    model.set_canvas_aspect(1.0);
    EXPECT_EQ(frames.count(), 1);
    // The same position as on a square pane in the test above: the canvas aspect stands in for the
    // pane's shape.
    EXPECT_NEAR(model.feed_local_to_canvas("A", 0.5, 0.1).y(), 0.5 - 0.4 * 0.28125, 1e-12);
    model.set_canvas_aspect(-2.0);        // no aspect: nothing changes
    model.set_viewport_size(1000, 1000);  // the square pane it was laid out for
    EXPECT_EQ(frames.count(), 1);

    // In "auto" the layout follows the canvas aspect until the pane reports.
    HomeCanvasModel automatic;
    automatic.set_zones(zones({zone("A", 0, 0, 1, 1)}));
    EXPECT_EQ(automatic.get_feed_item("A")->canvas_rect_frac(), QRectF(0, 0, 1, 1)) << "16:9 on 16:9";
    automatic.set_canvas_aspect(4.0 / 3.0);
    // On a 4:3 canvas a 16:9 feed of full width is (4/3) / (16/9) = 0.75 high, with 0.125 left
    // above and below.
    EXPECT_EQ(automatic.get_feed_item("A")->canvas_rect_frac(), QRectF(0.0, 0.125, 1.0, 0.75));
}

TEST(CanvasFrames, AZoneKeepsTheAspectItsProjectStored) {
    using spotwright::core::parse_json;
    // Returns the aspect by value, so it outlives the model made inside. A null argument leaves
    // the key out altogether.
    const auto loaded = [](const char* aspect) {
        HomeCanvasModel model;
        Json z = zone("A", 0.25, 0.0, 0.5, 1.0);
        if (aspect) z.as_object().set("source_aspect", parse_json(aspect));
        model.set_zones(zones({z}));
        return model.get_feed_item("A")->source_aspect();
    };
    EXPECT_EQ(loaded(nullptr), std::nullopt) << "an older file reads as before";
    EXPECT_EQ(loaded("1.5"), 1.5);
    // Only a positive number counts as an aspect; true is not read as 1, nor a list as its first
    // element.
    for (const char* bad : {"0", "-1.5", "\"wide\"", "true", "null", "[1.5]"})
        EXPECT_EQ(loaded(bad), std::nullopt) << bad;

    // With the camera down the stored frame holds; a reload keeps the aspect the frames gave.
    HomeCanvasModel model;
    model.set_layout_mode("custom");
    Json z = zone("A", 0.25, 0.0, 0.5, 1.0);
    z.as_object().set("source_aspect", 16.0 / 9.0);
    model.set_zones(zones({z}));
    EXPECT_NEAR(model.feed_local_to_canvas("A", 0.5, 0.1).y(), 0.3, 1e-12);
    // The mesh is empty, so the zone takes the camera's aspect. The reload below still carries
    // 16:9 in its record, but the aspect from the frames wins.
    model.set_feed_source_aspect("A", 2.0);
    model.set_zones(zones({z}));
    EXPECT_EQ(model.get_feed_item("A")->source_aspect(), 2.0);
}

TEST(CanvasFrames, PicturesOfAnotherAspectDoNotMoveAMesh) {
    spotwright::test::LogCapture capture(spotwright::core::log::Level::Info);
    FrameRig rig;
    rig.model.set_feed_source_aspect("A", 16.0 / 9.0);
    HomeFeedItem& item = *rig.model.get_feed_item("A");
    // A single point is enough to tie the zone to its frame: mesh points are fractions of that
    // frame, so another aspect would shift them on the canvas.
    item.mesh().set_points(QList<QPointF>{{0.5, 0.1}});
    rig.take();

    // Another camera: the mesh keeps its frame, and the zone says so, once.
    for (int i = 0; i < 3; ++i) rig.model.set_feed_source_aspect("A", 4.0 / 3.0);
    EXPECT_TRUE(rig.take().empty());
    EXPECT_EQ(item.source_aspect(), 16.0 / 9.0);
    // The refused aspect is kept beside the one in use, so the zone can report the mismatch while
    // its geometry goes on with 16:9.
    EXPECT_EQ(item.mismatched_picture_aspect(), 4.0 / 3.0);
    EXPECT_NEAR(rig.point_y(), 0.3, 1e-12);
    const std::string told =
        "The camera's picture is 4:3, not the 16:9 this zone was calibrated on: the zone keeps the 16:9 "
        "frame of its mesh. Clear the mesh and calibrate the zone again.";
    EXPECT_EQ(picture_mismatch_text(16.0 / 9.0, 4.0 / 3.0).toStdString(), told);
    // Three frames reported the mismatch, but the log has it once.
    EXPECT_EQ(capture.count("Zone 'A' (A): " + told), 1);

    // The old camera back: it fits again.
    rig.model.set_feed_source_aspect("A", 16.0 / 9.0);
    EXPECT_EQ(item.mismatched_picture_aspect(), std::nullopt);
    EXPECT_TRUE(rig.take().empty());
    // Once the mesh is emptied the zone takes the new camera's frame.
    rig.model.set_feed_source_aspect("A", 4.0 / 3.0);
    // Emptying the mesh emits nothing, so the model does not react yet; it takes the 4:3 aspect
    // when the next frame reports it.
    item.mesh().clear_points();
    rig.model.set_feed_source_aspect("A", 4.0 / 3.0);
    EXPECT_EQ(item.source_aspect(), 4.0 / 3.0);
    EXPECT_EQ(item.mismatched_picture_aspect(), std::nullopt);
    EXPECT_EQ(rig.take(), (Lines{"canvas_view_changed", "feed_frames_changed"}));
    EXPECT_TRUE(capture.contains("its mesh is empty, so its frame takes the camera's 4:3 picture"));
}

TEST(CanvasFrames, AspectsReadAsPeopleNameThem) {
    // 1366 / 768 is 1.7786 and 16/9 is 1.7778, so the name is found by nearness, not by an exact
    // match. An aspect near no familiar ratio, such as 1.85 below, is written as a number to 1.
    EXPECT_EQ(aspect_text(1366.0 / 768.0), QStringLiteral("16:9"));
    EXPECT_EQ(aspect_text(640.0 / 480.0), QStringLiteral("4:3"));
    EXPECT_EQ(aspect_text(1.0), QStringLiteral("1:1"));
    EXPECT_EQ(aspect_text(1.85), QStringLiteral("1.85:1"));
}

TEST_F(CanvasModel, GeometryEditsSignalAndSwitchToCustom) {
    HomeCanvasModel fresh;
    SignalLog fresh_log(fresh);
    // An edit of an unknown id neither emits nor leaves "auto".
    fresh.apply_feed_rect("X", QRectF(0, 0, 1, 1));
    EXPECT_EQ(fresh.layout_mode(), QStringLiteral("auto"));
    EXPECT_TRUE(fresh_log.take().empty());

    model.set_layout_mode("auto");
    model.set_feed_flip("D", false, true);  // mirroring is no layout edit
    EXPECT_EQ(model.layout_mode(), QStringLiteral("auto"));
    log.take();
    model.apply_feed_rotation("A", 370);
    EXPECT_EQ(model.layout_mode(), QStringLiteral("custom"));
    // The angle is stored as given, not wrapped to 10 degrees.
    EXPECT_EQ(item("A").rotation_deg, 370.0);
    model.apply_feed_rect("B", QRectF(0.1, 0.2, 0.3, 0.4));
    CropMap crop{{"left", 0.1}};
    model.apply_feed_crop("C", crop);
    // Changing the caller's crop afterwards must not reach the feed, which holds its own copy.
    crop.set("left", 0.9);
    EXPECT_EQ(item("C").crop, (CropMap{{"left", 0.1}}));
    model.set_feed_flip("A", true, false);
    model.set_feed_flip("A", true, false);
    // Each rect, crop or rotation edit emits the view signal and then its own; the switch to
    // "custom" adds none. A flip emits only feed_flip_changed, again on a repeated call.
    EXPECT_EQ(log.take(), (Lines{"canvas_view_changed", "feed_geometry_changed A", "canvas_view_changed",
                                 "feed_geometry_changed B", "canvas_view_changed", "feed_geometry_changed C",
                                 "feed_flip_changed A h -", "feed_flip_changed A h -"}));
    const QRectF b = item("B").canvas_rect_frac();
    model.set_viewport_size(1920, 1080);  // custom now: the layout stays
    EXPECT_EQ(item("B").canvas_rect_frac(), b);
}

TEST_F(CanvasModel, EditsEndAPendingSnap) {
    model.set_zones(zones({zone("A", 0.25, 0.359375, 0.5, 0.28125)}));
    ASSERT_TRUE(model.is_pending_aspect_snap("A"));
    // The rect is the one the feed already has. The edit itself counts as placing it, so the
    // pending snap ends although nothing moved.
    model.apply_feed_rect("A", QRectF(0.25, 0.359375, 0.5, 0.28125));
    EXPECT_FALSE(model.is_pending_aspect_snap("A"));
    model.set_feed_source_aspect("A", 1.0);  // the first decoded frame no longer resizes it
    EXPECT_EQ(item("A").canvas_rect_frac(), QRectF(0.25, 0.359375, 0.5, 0.28125));
}

TEST_F(CanvasModel, RevertRestoresTheSnapshotGeometry) {
    SignalLog quiet(model);
    model.revert_last_transform("A");  // no snapshot yet
    EXPECT_TRUE(quiet.take().empty());

    // One snapshot covers all feeds loaded at this moment; reverting then works on one feed at a
    // time.
    model.take_pre_drag_snapshot();
    model.apply_feed_rect("A", QRectF(0.3, 0.3, 0.1, 0.1));
    model.apply_feed_rotation("A", 45);
    model.apply_feed_crop("A", CropMap{{"top", 0.2}});
    model.set_feed_flip("A", false, true);
    model.apply_feed_z_order("A", "front");
    log.take();
    model.revert_last_transform("A");
    // Rect, rotation and crop return together, with one pair of signals instead of one pair each.
    EXPECT_EQ(log.take(), (Lines{"canvas_view_changed", "feed_layout_changed"}));
    EXPECT_EQ(item("A").canvas_rect_frac(), QRectF(0.0, 0.0, 0.5, 0.5));
    EXPECT_EQ(item("A").rotation_deg, 0.0);
    EXPECT_EQ(item("A").crop, CropMap::zero());
    EXPECT_TRUE(item("A").flip_v);  // flips and stacking are not part of the snapshot
    EXPECT_EQ(model.get_feed_order().last(), QStringLiteral("A"));

    model.apply_feed_rotation("A", 10);
    model.revert_last_transform("A");  // the record stays for a second revert
    EXPECT_EQ(item("A").rotation_deg, 0.0);

    // The snapshot outlives a reload, but it has no entry for E, so reverting E does nothing and
    // stays silent.
    model.set_zones(zones({zone("A", 0, 0, 0.5, 0.5), zone("E", 0, 0, 1, 1)}));
    log.take();
    model.revert_last_transform("E");  // not there when the snapshot was taken
    EXPECT_TRUE(log.take().empty());
}

TEST_F(CanvasModel, CanvasTransformsListEveryFeed) {
    model.apply_feed_crop("D", CropMap{{"left", 0.25}});
    CanvasTransforms transforms = model.get_canvas_transforms();
    ASSERT_EQ(transforms.size(), 4u);
    EXPECT_EQ(transforms[3].first, QStringLiteral("D"));  // not ready, still listed
    // The crop lists only the sides that were set, whereas a feed view writes out all four.
    // Comparing the text also pins the order of the keys.
    EXPECT_EQ(
        spotwright::core::dump_json(transforms[3].second.to_json()),
        R"({"x": 0.5, "y": 0.5, "w": 0.5, "h": 0.5, "crop": {"left": 0.25}, "rotation_deg": 0.0, "z_order": 0})");
    // The list is a copy, so changing its crop leaves the feed's own at 0.25.
    transforms[3].second.crop.set("left", 0.9);
    EXPECT_EQ(item("D").crop.value("left"), 0.25);
}

TEST_F(CanvasModel, FeedViewsHoldRenderableFeedsBottomFirst) {
    // The stack becomes B, C, D, A. D is not ready and drops out, so the views are B, C, A.
    model.apply_feed_z_order("A", "front");
    model.apply_feed_crop("B", CropMap{{"left", 0.1}, {"right", 0.0}, {"bottom", 0.0}});
    model.apply_feed_rotation("B", 370);
    model.set_feed_flip("C", true, true);
    model.select_feed("B");
    std::vector<FeedView> views = model.export_feed_views();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0].zone_id, QStringLiteral("B"));
    EXPECT_EQ(views[2].zone_id, QStringLiteral("A"));
    // The left crop of 0.1 takes a tenth of the width 0.5 off that side: visible_x is 0.5 + 0.05 =
    // 0.55 and visible_w is 0.45, while x and w keep the uncropped rect.
    EXPECT_EQ(
        spotwright::core::dump_json(views[0].to_json()),
        R"({"zone_id": "B", "name": "B", "x": 0.5, "y": 0.0, "w": 0.5, "h": 0.5, "visible_x": 0.55, )"
        R"("visible_y": 0.0, "visible_w": 0.45, "visible_h": 0.5, "selected": true, "z_order": 0, )"
        R"("has_crop": true, "rotation_deg": 370.0, "flip_h": false, "flip_v": false, "crop_left": 0.1, )"
        R"("crop_top": 0.0, "crop_right": 0.0, "crop_bottom": 0.0})");
    EXPECT_TRUE(views[1].flip_h && views[1].flip_v);

    // Suppression only clears the flag in the exported views. The selection itself stays, so
    // lifting it marks B again without a new select_feed.
    model.set_selection_highlight_suppressed(true);
    for (const auto& view : model.export_feed_views()) EXPECT_FALSE(view.selected);
    model.set_selection_highlight_suppressed(false);
    EXPECT_TRUE(model.export_feed_views()[0].selected);

    views[0].x = 0.9;
    EXPECT_EQ(model.export_feed_views()[0].x, 0.5);
}

TEST_F(CanvasModel, ConversionsByZoneId) {
    // Needed although a new model already answers 800 x 600: until a size is set the frame follows
    // the 16:9 canvas aspect, and this 16:9 picture would fill its rect with no bars.
    model.set_viewport_size(800, 600);
    model.apply_feed_rect("A", QRectF(0.25, 0.25, 0.5, 0.5));
    model.set_feed_source_aspect("A", 1.7777777777777777);
    // Rotation 0 at an 800 x 600 pane: the frame is (0.25, 0.3125, 0.5, 0.375).
    const FeedNormPoint corner = canvas_to_feed(model, "A", CanvasNormPoint{0.25, 0.3125});
    EXPECT_NEAR(corner.x, 0.0, 1e-12);
    EXPECT_NEAR(corner.y, 0.0, 1e-12);
    const CanvasNormPoint back = feed_to_canvas(model, "A", FeedNormPoint{0.0, 0.0});
    EXPECT_NEAR(back.x, 0.25, 1e-12);
    EXPECT_NEAR(back.y, 0.3125, 1e-12);

    // For an unknown zone a point comes back unchanged, not clamped, even outside 0 to 1.
    EXPECT_EQ(canvas_to_feed(model, "X", CanvasNormPoint{0.3, 1.7}), (FeedNormPoint{0.3, 1.7}));
    EXPECT_EQ(feed_to_canvas(model, "X", FeedNormPoint{-2.0, 0.4}), (CanvasNormPoint{-2.0, 0.4}));
    EXPECT_EQ(model.feed_local_to_canvas_with_crop("X", 1.5, 2.5), QPointF(1.5, 2.5));

    model.apply_feed_crop("A", CropMap{{"left", 0.3}});
    const CropMap other{{"top", 0.4}};
    // The crop passed in has no effect on where a point lies, just as the feed's own crop has
    // none.
    EXPECT_EQ(model.feed_local_to_canvas_with_crop("A", 0.2, 0.7, &other),
              model.feed_local_to_canvas("A", 0.2, 0.7));
}

TEST_F(CanvasModel, IgnoredOperationsChangeNothing) {
    // These calls are accepted but have no effect on the canvas: no signal follows, and the
    // getters for colours, visibility and masks stay empty.
    model.set_feed_config("A", Json());
    model.cancel_layout_edit_input_state();
    model.set_qml_feed_decorations_active(true);
    model.set_qml_layout_edit_active(true);
    model.set_qml_position_interaction_active(true);
    item("A").mesh().set_calibrated_points({1, 2});
    item("A").mesh().set_mesh_edit(true);
    item("A").mesh().set_calibrating(true);
    EXPECT_TRUE(log.take().empty());
    EXPECT_TRUE(model.get_tracker_colors().isEmpty());
    EXPECT_TRUE(model.get_tracker_visibility().isEmpty());
    EXPECT_TRUE(model.get_intensity_masks().empty());
}

}  // namespace
