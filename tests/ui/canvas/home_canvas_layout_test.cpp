// The canvas bridge's layout editing: the records the overlay draws, handle hit testing, the drag
// record, the drag updates, the drag end with its crop guard, the context actions, and crops that
// leave without their question answered.
#include <gtest/gtest.h>

#include <QRectF>
#include <algorithm>
#include <cmath>

#include "home_canvas_bridge_test_support.h"
// After the bridge support: it names the canvas model's namespace as `canvas`.
#include "support/canvas_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;
using ModelSignals = ::spotwright::test::canvas::SignalLog;
using ui::qml_shell::LayoutEditFeedRec;

// The canvas in layout edit at a viewport size, with these zones (back-most first).
struct LayoutRig : BridgeRig {
    // Zones go in first, then the viewport size and layout editing, and the explicit refresh
    // builds the records from all three. The two takes drop what this setup logged, so a test sees
    // just the signals its own steps cause.
    LayoutRig(const JsonArray& list, int vw, int vh) {
        set_zones(list);
        model.set_viewport_size(vw, vh);
        model.set_layout_editing(true);
        bridge->refresh();
        take();
        signals_log->take();
    }
    // Dereferences the model's item without a check, so the id must name a zone the rig was given.
    tracking::canvas::HomeFeedItem& item(const char* zid) { return *model.get_feed_item(zid); }
    QRectF rect(const char* zid) { return item(zid).canvas_rect_frac(); }
    // Looks the record up by id and not by index, because the list follows stacking order and an
    // action such as bring_front moves entries.
    const LayoutEditFeedRec& record(const char* zid) {
        const auto& records = bridge->layout_bridge()->layout_edit_feed_records();
        const auto it = std::find_if(records.begin(), records.end(),
                                     [&](const LayoutEditFeedRec& r) { return r.zone_id == zid; });
        EXPECT_NE(it, records.end()) << zid;
        return *it;
    }
    // Folds the hit into one string such as "A/corner_0". A miss comes out as "/", since keys
    // absent from the map convert to empty strings.
    std::string hit(double nx, double ny, bool alt = false) {
        const QVariantMap m = bridge->layout_bridge()->hitLayoutHandle(nx, ny, alt);
        return (m.value("zone_id").toString() + "/" + m.value("handle").toString()).toStdString();
    }
    // The zone's record gets a calibration mesh, with a calibrated fixture or without.
    void give_mesh(std::size_t index, bool fixtures) {
        // The mesh is written to the zone's JSON record and not to the model. The index is the
        // position in the list passed to the rig, and completed_fixtures stays an empty array when
        // no fixture counts as calibrated.
        JsonObject calibration{{"mesh_points", JsonArray{JsonArray{0.1, 0.1}, JsonArray{0.9, 0.9}}},
                               {"completed_fixtures", fixtures ? JsonArray{Json("1")} : JsonArray{}}};
        zones.as_array()[index]["calibration"] = Json(std::move(calibration));
    }
    // Sets the crop through the model, unlike give_mesh, which edits the JSON record. Values are
    // fractions of the zone's own width or height.
    void set_crop(const char* zid, std::initializer_list<std::pair<std::string, double>> crop) {
        model.apply_feed_crop(zid, tracking::canvas::CropMap(crop));
    }
};

// Compares whole lines, so a signal that logs arguments has to be spelled out with them, as in
// "feed_flip_changed A h -".
long count(const Lines& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

// All four differences must be strictly below eps. The default of 1e-4 is in canvas fractions, a
// tenth of a pixel on a canvas 1000 px wide.
bool near(const QRectF& r, double x, double y, double w, double h, double eps = 1e-4) {
    return std::abs(r.x() - x) < eps && std::abs(r.y() - y) < eps && std::abs(r.width() - w) < eps &&
           std::abs(r.height() - h) < eps;
}

// --- records ----------------------------------------------------------------------------------------

TEST(HomeCanvasLayout, RecordsPlaceCornersAndTheRotationHandleInPixels) {
    // clang-format off
    const struct {
        const char* name;
        double x, y, w, h, rotation;
        // Expected points are canvas fractions worked out in pixels. The first zone's top is at
        // 0.4 * 900 = 360 px and its handle 28 px above, at 332. Turned by 90 degrees, the 640 x
        // 180 px zone around (800, 450) sends corner 0 from (-320, -90) to (90, -320) off the
        // centre, which is (890, 130).
        QPointF corner0, corner2, handle;
        // Near the top the handle would sit at 45 - 28 = 17 px, so it moves under the bottom edge
        // to 225 + 28 = 253 px. A zone filling the pane has no room on either side and keeps its
        // handle above, at -28 px.
        bool below;
    } rows[] = {
        {"rotation 0", 0.3, 0.4, 0.4, 0.2, 0.0, {0.3, 0.4}, {0.7, 0.6}, {0.5, 332.0 / 900}, false},
        {"rotation 90", 0.3, 0.4, 0.4, 0.2, 90.0, {0.55625, 130.0 / 900}, {0.44375, 770.0 / 900}, {0.57375, 0.5}, false},
        {"near the top", 0.3, 0.05, 0.4, 0.2, 0.0, {0.3, 0.05}, {0.7, 0.25}, {0.5, 253.0 / 900}, true},
        {"the full pane", 0.0, 0.0, 1.0, 1.0, 0.0, {0.0, 0.0}, {1.0, 1.0}, {0.5, -28.0 / 900}, false},
    };
    // clang-format on
    for (const auto& row : rows) {
        LayoutRig rig({zone("A", row.x, row.y, row.w, row.h, row.rotation)}, 1600, 900);
        // The handle is laid out for a selected zone; unselected records report it as not visible.
        rig.model.select_feed("A");
        const LayoutEditFeedRec& rec = rig.record("A");
        EXPECT_NEAR(rec.corners[0].x(), row.corner0.x(), 1e-12) << row.name;
        EXPECT_NEAR(rec.corners[0].y(), row.corner0.y(), 1e-12) << row.name;
        EXPECT_NEAR(rec.corners[2].x(), row.corner2.x(), 1e-12) << row.name;
        EXPECT_NEAR(rec.corners[2].y(), row.corner2.y(), 1e-12) << row.name;
        EXPECT_NEAR(rec.rotation_handle_x, row.handle.x(), 1e-12) << row.name;
        EXPECT_NEAR(rec.rotation_handle_y, row.handle.y(), 1e-12) << row.name;
        EXPECT_TRUE(rec.rotation_handle_visible) << row.name;
        EXPECT_EQ(rec.rotation_handle_below, row.below) << row.name;
        // Pins the number of keys in the map form of a record, so a key added or removed shows up
        // here.
        EXPECT_EQ(rig.bridge->layout_bridge()->getLayoutEditFeed("A").toMap().size(), 28) << row.name;
    }
}

TEST(HomeCanvasLayout, RecordsFollowStackingAndChangeOnlyWithTheZones) {
    LayoutRig rig({zone("A", 0.1, 0.1, 0.4, 0.4), zone("B", 0.3, 0.3, 0.4, 0.4)}, 1600, 900);
    // A left crop of 0.25 on a width of 0.4 hides 0.1, so the visible part starts at 0.1 + 0.1 =
    // 0.2 while x and the corners stay on the uncropped rectangle.
    rig.set_crop("A", {{"left", 0.25}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}});
    rig.signals_log->take();

    rig.bridge->refresh();
    // A refresh that finds the same zones must not announce new records, even though it runs the
    // whole update.
    EXPECT_EQ(count(rig.signals_log->take(), "_layoutEditFeedsChanged"), 0);
    const LayoutEditFeedRec& a = rig.record("A");
    EXPECT_TRUE(a.has_crop);
    EXPECT_DOUBLE_EQ(a.x, 0.1);
    EXPECT_DOUBLE_EQ(a.corners[0].x(), 0.1);
    EXPECT_DOUBLE_EQ(a.visible_x, 0.2);
    EXPECT_FALSE(a.selected);
    EXPECT_FALSE(a.rotation_handle_visible);
    // With no selection the handle position stays at zero, so a reader has to look at
    // rotation_handle_visible first.
    EXPECT_EQ(a.rotation_handle_x, 0.0);

    // The list runs back-most first, so bringing A to the front moves it to the end, behind B.
    rig.bridge->layout_bridge()->requestContextMenuAction("A", "bring_front");
    const auto& records = rig.bridge->layout_bridge()->layout_edit_feed_records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].zone_id, "B");
    EXPECT_EQ(records[1].zone_id, "A");
    // An unknown id gives a null variant and not an empty map.
    EXPECT_TRUE(rig.bridge->layout_bridge()->getLayoutEditFeed("nope").isNull());

    // Records exist during layout edit. Once it is off, the next refresh empties the list, and
    // even a known id gives null.
    rig.model.set_layout_editing(false);
    rig.bridge->refresh();
    EXPECT_TRUE(rig.bridge->layout_bridge()->layoutEditFeeds().isEmpty());
    EXPECT_TRUE(rig.bridge->layout_bridge()->getLayoutEditFeed("A").isNull());
}

// --- hit testing ------------------------------------------------------------------------------------

TEST(HomeCanvasLayout, HitTestTakesTheFirstHitInPriorityOrder) {
    // One pixel as a fraction of the 1600 x 900 canvas, for rows that probe just inside and just
    // outside a reach given in pixels.
    const double px = 1.0 / 1600, py = 1.0 / 900;
    // clang-format off
    const struct {
        // Reaches are measured in pixels, with the limit itself included: 14 for a corner, 22 for
        // the rotation handle, 8 for a crop band. The same 0.01 step misses a corner sideways,
        // where it is 16 px, and hits it downwards, where it is 9 px.
        const char* name;
        std::pair<int, int> viewport;
        JsonArray zones;
        double rotation;     // of A
        // A crop of 0.25 puts the left edge at 0.3 + 0.25 * 0.4 = 0.4. Alt offers that edge as a
        // crop handle; without Alt the same point is plain body.
        double crop_left;    // of A
        const char* select;  // empty: none
        // At 90 degrees A is drawn from 130 to 770 px down, although its unturned rectangle starts
        // at 360. The point at 145 px therefore hits the body only if the test follows the turned
        // shape. Points off the canvas are clamped first, so (-0.2, 0.4) lands on the corner at
        // (0, 0.4).
        QPointF point;
        bool alt;
        const char* expected;
    } rows[] = {
        {"corner at 14 px", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "", {0.3 - 14 * px, 0.4}, false, "A/corner_0"},
        {"corner at 14.01 px", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "", {0.3 - 14.01 * px, 0.4}, false, "/"},
        {"corner at 13.999 px down, 1000 x 500", {1000, 500}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "", {0.3, 0.6 + 13.999 / 500}, false, "A/corner_3"},
        {"corner at 14.01 px down, 1000 x 500", {1000, 500}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "", {0.3, 0.6 + 14.01 / 500}, false, "/"},
        {"0.01 of the width is 16 px", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "", {0.71, 0.6}, false, "/"},
        {"0.01 of the height is 9 px", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "", {0.7, 0.61}, false, "A/corner_2"},
        {"rotation handle at 22 px", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "A", {0.5, (332.0 - 22) * py}, false, "A/rotation"},
        {"rotation handle at 22.01 px", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "A", {0.5, (332.0 - 22.01) * py}, false, "/"},
        {"no handle on an unselected zone", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "", {0.5, 332.0 * py}, false, "/"},
        {"crop band at 8 px", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "", {0.3 - 8 * px, 0.5}, true, "A/crop_left"},
        {"crop band at 8.01 px", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "", {0.3 - 8.01 * px, 0.5}, true, "/"},
        {"crop band without Alt", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0, "", {0.3 - 8 * px, 0.5}, false, "/"},
        {"cropped edge inside, Alt", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0.25, "", {0.4, 0.5}, true, "A/crop_left"},
        {"cropped edge inside, no Alt", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 0, 0.25, "", {0.4, 0.5}, false, "A/body"},
        {"selected handle under an upper zone", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2), zone("B", 0.4, 0.3, 0.2, 0.2)}, 0, 0, "A", {0.5, 332.0 * py}, false, "A/rotation"},
        {"lower corner under an upper body", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2), zone("B", 0.2, 0.3, 0.2, 0.2)}, 0, 0, "", {0.3, 0.4}, false, "A/corner_0"},
        {"180 degrees: left band on the right", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 180, 0, "", {0.7, 0.5}, true, "A/crop_left"},
        {"90 degrees: left band on top", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 90, 0, "", {0.5, 130.0 * py}, true, "A/crop_left"},
        {"90 degrees: the drawn top end is body", {1600, 900}, {zone("A", 0.3, 0.4, 0.4, 0.2)}, 90, 0, "", {0.5, 145.0 * py}, false, "A/body"},
        {"outside the canvas is clamped", {1600, 900}, {zone("A", 0.0, 0.4, 0.4, 0.2)}, 0, 0, "", {-0.2, 0.4}, false, "A/corner_0"},
    };
    // clang-format on
    for (const auto& row : rows) {
        LayoutRig rig(row.zones, row.viewport.first, row.viewport.second);
        // Rotation, crop and selection are applied to the model with no explicit refresh
        // afterwards, so the hit test has to work from the current state.
        if (row.rotation != 0) rig.model.apply_feed_rotation("A", row.rotation);
        if (row.crop_left != 0) rig.set_crop("A", {{"left", row.crop_left}});
        // Tests the first character, so an empty string leaves nothing selected.
        if (*row.select) rig.model.select_feed(row.select);
        EXPECT_EQ(rig.hit(row.point.x(), row.point.y(), row.alt), row.expected) << row.name;
    }
}

// --- drag start -------------------------------------------------------------------------------------

TEST(HomeCanvasLayout, DragStartRecordsTheAngleInPixels) {
    // clang-format off
    const struct {
        std::pair<int, int> viewport;
        QPointF press;
        // Angles run clockwise from straight up, in pixels around the zone's centre. On 1000 x 500
        // the press at (0.6, 0.4) is 100 px right and 50 px up, giving atan2(100, 50) = 63.435
        // degrees; on a square canvas the same fractions give 45. Presses left of the centre give
        // negative angles.
        double angle;
    } rows[] = {
        {{1000, 500}, {0.6, 0.5}, 90.0},   {{1000, 500}, {0.5, 0.3}, 0.0},
        {{1000, 500}, {0.5, 0.7}, 180.0},  {{1000, 500}, {0.4, 0.5}, -90.0},
        {{1000, 500}, {0.6, 0.4}, 63.435}, {{1000, 500}, {0.45, 0.6}, -135.0},
        {{800, 800}, {0.6, 0.4}, 45.0},
    };
    // clang-format on
    for (const auto& row : rows) {
        LayoutRig rig({zone("A", 0.4, 0.4, 0.2, 0.2)}, row.viewport.first, row.viewport.second);
        rig.bridge->layout_bridge()->beginLayoutDrag("A", "rotation", row.press.x(), row.press.y());
        const auto* drag = rig.peer->layout_drag();
        // The drag pointer is null when no drag runs, and its rotation part is filled for a
        // rotation handle, so both are checked before use.
        ASSERT_TRUE(drag && drag->rotation);
        EXPECT_NEAR(drag->rotation->start_angle, row.angle, 1e-3) << row.press.x() << "," << row.press.y();
        EXPECT_DOUBLE_EQ(drag->rotation->center_nx, 0.5);
        EXPECT_FALSE(drag->crop);
    }
}

TEST(HomeCanvasLayout, DragStartRecordsCropsClampsAndSelects) {
    LayoutRig rig({zone("A", 0.25, 0.25, 0.5, 0.5)}, 800, 600);
    rig.set_crop("A", {{"left", 0.1}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}});
    rig.bridge->layout_bridge()->beginLayoutDrag("A", "crop_left", 0.3, 0.4);
    const auto* drag = rig.peer->layout_drag();
    ASSERT_TRUE(drag && drag->crop);
    EXPECT_EQ(drag->crop->edge, "left");
    // The press is stored as an offset from the zone's centre in pixels: 0.3 * 800 = 240, minus
    // the centre at 400, gives -160.
    EXPECT_DOUBLE_EQ(drag->crop->start_local, -160.0);
    EXPECT_DOUBLE_EQ(drag->crop->orig_val, 0.1);
    EXPECT_FALSE(drag->rotation);
    EXPECT_EQ(rig.peer->crop_preview_zone(), "A");
    // The preview begins as a copy of the zone's present crop, before any pointer movement.
    EXPECT_EQ(rig.peer->crop_preview_crop(), rig.item("A").crop);
    EXPECT_EQ(rig.model.selected_zone_id(), "A");
    // A has no mesh here, so this crop ends without a question and the next drag starts from a
    // settled state.
    rig.bridge->layout_bridge()->endLayoutDrag();

    rig.bridge->layout_bridge()->beginLayoutDrag("A", "body", 1.3, -0.2);
    // Fetched again, because the pointer from the crop drag describes a drag that has ended.
    drag = rig.peer->layout_drag();
    ASSERT_TRUE(drag);
    // The press (1.3, -0.2) is clamped to the canvas, giving exactly (1, 0).
    EXPECT_EQ(drag->start_nx, 1.0);
    EXPECT_EQ(drag->start_ny, 0.0);
    EXPECT_FALSE(drag->rotation || drag->crop);
}

TEST(HomeCanvasLayout, DragStartOnAnUnknownZoneStillReplacesTheSnapshot) {
    LayoutRig rig({zone("A", 0.1, 0.1, 0.2, 0.2)}, 1000, 500);
    // This finished drag moves A from x 0.1 to 0.2 and leaves behind a snapshot that a later
    // revert could use.
    rig.bridge->layout_bridge()->beginLayoutDrag("A", "body", 0.2, 0.2);
    rig.bridge->layout_bridge()->updateLayoutDrag(0.3, 0.2, false);
    rig.bridge->layout_bridge()->endLayoutDrag();
    // Clears the selection so the check below can tell that the failed start selects nothing.
    rig.model.deselect_all();

    rig.bridge->layout_bridge()->beginLayoutDrag("nope", "body", 0.5, 0.5);
    EXPECT_EQ(rig.peer->layout_drag(), nullptr);
    EXPECT_EQ(rig.model.selected_zone_id(), "");
    // The start on "nope" began no drag but did discard A's snapshot, so the revert has nothing to
    // restore. Had the old snapshot survived, A would jump back to x 0.1.
    rig.model.revert_last_transform("A");
    EXPECT_TRUE(near(rig.rect("A"), 0.2, 0.1, 0.2, 0.2));
}

// --- updates ----------------------------------------------------------------------------------------

TEST(HomeCanvasLayout, RotationSnapsWithinFiveDegreesOfEach45) {
    // Pairs of starting angle and stored angle. The result is first brought into one turn, so 400
    // becomes 40 and then snaps to 45. The limit is inclusive: 50 and 355 snap, while 39.9 is 5.1
    // away and stays. Near a full turn the result is 0 and not 360.
    const std::pair<double, double> rows[] = {{3, 0},     {44, 45},     {400, 45},  {20, 20},
                                              {50, 45},   {39.9, 39.9}, {357.5, 0}, {354.9, 354.9},
                                              {-10, 350}, {355, 0},     {130, 135}};
    for (const auto& [orig, expected] : rows) {
        // A file holds angles within a turn either way; an edit may take one past it.
        LayoutRig rig({zone("A", 0.4, 0.4, 0.2, 0.2, std::fmod(orig, 360.0))}, 1000, 500);
        rig.model.apply_feed_rotation("A", orig);
        rig.bridge->layout_bridge()->beginLayoutDrag("A", "rotation", 0.5, 0.2);
        // The pointer has not moved since the press, so the sweep is zero and just the reduction
        // and the snapping change the angle.
        rig.bridge->layout_bridge()->updateLayoutDrag(0.5, 0.2, true);
        EXPECT_NEAR(rig.item("A").rotation_deg, expected, 1e-9) << orig;
    }
    // A quarter turn of the pointer turns the zone a quarter.
    LayoutRig rig({zone("A", 0.4, 0.4, 0.2, 0.2)}, 1000, 500);
    rig.bridge->layout_bridge()->beginLayoutDrag("A", "rotation", 0.5, 0.2);
    // From straight above the centre to straight right of it is a sweep of 90 degrees, already a
    // multiple of 45, so snapping does not alter it.
    rig.bridge->layout_bridge()->updateLayoutDrag(0.8, 0.5, false);
    EXPECT_DOUBLE_EQ(rig.item("A").rotation_deg, 90.0);
}

TEST(HomeCanvasLayout, CropFollowsThePointerWithinItsCap) {
    // clang-format off
    const struct {
        const char* name;
        double rotation;
        // The cap is 0.95 less the opposite crop, so some of the zone stays visible: with 0.5 on
        // the right, the left stops at 0.45. With 0.96 on the right the cap falls below zero, and
        // the lower limit of 0 wins.
        std::initializer_list<std::pair<std::string, double>> crop;
        QPointF press, to;
        // The first row moves 0.06 * 1000 = 60 px over a zone 600 px wide, which adds 0.1 to the
        // starting 0.05. In the turned row the pointer moves 0.12 * 500 = 60 px down, which is
        // again 0.1 of the zone's own width.
        double left;
    } rows[] = {
        {"60 of 600 px", 0, {{"left", 0.05}, {"right", 0.0}}, {0.23, 0.5}, {0.29, 0.5}, 0.15},
        {"capped by the right crop", 0, {{"left", 0.0}, {"right", 0.5}}, {0.2, 0.5}, {0.9, 0.5}, 0.45},
        {"never below 0", 0, {{"left", 0.1}, {"right", 0.0}}, {0.26, 0.5}, {0.0, 0.5}, 0.0},
        {"the opposite above the cap", 0, {{"left", 0.1}, {"right", 0.96}}, {0.26, 0.5}, {0.3, 0.5}, 0.0},
        // 600 px wide, 300 px high: at 90 degrees the zone's own x runs down the screen.
        {"turned 90: down moves the left edge", 90, {{"left", 0.0}, {"right", 0.0}}, {0.5, 0.2}, {0.5, 0.32}, 0.1},
    };
    // clang-format on
    for (const auto& row : rows) {
        LayoutRig rig({zone("A", 0.2, 0.2, 0.6, 0.6, row.rotation)}, 1000, 500);
        rig.set_crop("A", row.crop);
        // Writes an unrelated top crop straight into the item, to show that dragging the left edge
        // carries the other edges over unchanged.
        rig.model.get_feed_item("A")->crop.set("top", 0.07);
        rig.bridge->layout_bridge()->beginLayoutDrag("A", "crop_left", row.press.x(), row.press.y());
        rig.bridge->layout_bridge()->updateLayoutDrag(row.to.x(), row.to.y(), false);
        EXPECT_NEAR(rig.item("A").crop.value("left"), row.left, 1e-9) << row.name;
        EXPECT_DOUBLE_EQ(rig.item("A").crop.value("top"), 0.07) << row.name;
    }
}

TEST(HomeCanvasLayout, MoveSnapsTheCentreStrictlyWithinTheSnapDistance) {
    LayoutRig rig({zone("A", 0.1, 0.1, 0.2, 0.2)}, 1000, 500);
    rig.bridge->layout_bridge()->beginLayoutDrag("A", "body", 0.2, 0.2);
    // The press is on A's centre, so the centre follows the pointer. At 0.476 it is 0.024 from the
    // middle and snaps; at 0.474 it is 0.026 away and does not. The axes are judged separately.
    rig.bridge->layout_bridge()->updateLayoutDrag(0.476, 0.474, false);
    EXPECT_TRUE(near(rig.rect("A"), 0.4, 0.374, 0.2, 0.2, 1e-12));
    // Positions are worked out from the start of the drag, so the x that snapped in the previous
    // update is free again.
    rig.bridge->layout_bridge()->updateLayoutDrag(0.474, 0.476, false);
    EXPECT_TRUE(near(rig.rect("A"), 0.374, 0.4, 0.2, 0.2, 1e-12));
    // The pointer is far outside, yet the centre goes no further than 1.0, which leaves A half off
    // the canvas at x 0.9.
    rig.bridge->layout_bridge()->updateLayoutDrag(5.0, 0.2, false);  // the centre stops on the edge
    EXPECT_TRUE(near(rig.rect("A"), 0.9, 0.1, 0.2, 0.2, 1e-12));
}

TEST(HomeCanvasLayout, CornerResizeKeepsTheOppositeCorner) {
    LayoutRig rig({zone("A", 0.2, 0.2, 0.4, 0.3)}, 1600, 900);
    rig.bridge->layout_bridge()->beginLayoutDrag("A", "corner_2", 0.6, 0.5);
    // Both sides scale together by the pointer's projection on the diagonal from the fixed corner,
    // in fractions: (0.5 * 0.4 + 0.3 * 0.3) / (0.4 * 0.4 + 0.3 * 0.3) = 0.29 / 0.25 = 1.16. That
    // makes 0.464 by 0.348.
    rig.bridge->layout_bridge()->updateLayoutDrag(0.7, 0.5, false);
    EXPECT_TRUE(near(rig.rect("A"), 0.2, 0.2, 0.464, 0.348, 1e-12));
    rig.bridge->layout_bridge()->endLayoutDrag();

    // Puts the rectangle back directly, so the second drag starts from the same numbers as the
    // first.
    rig.model.apply_feed_rect("A", QRectF(0.2, 0.2, 0.4, 0.3));
    rig.bridge->layout_bridge()->beginLayoutDrag("A", "corner_0", 0.2, 0.2);
    rig.bridge->layout_bridge()->updateLayoutDrag(0.7, 0.7, false);
    // The pointer has passed the fixed corner at (0.6, 0.5), so the size stops at its minimum. The
    // shorter side reaches 0.05 first, a scale of 0.05 / 0.3 = 1/6, and the width follows to keep
    // the proportions.
    EXPECT_TRUE(near(rig.rect("A"), 0.6 - 0.4 / 6, 0.45, 0.4 / 6, 0.05, 1e-12));
}

TEST(HomeCanvasLayout, CornerResizeOfATurnedZoneHoldsTheFixedCornerOnScreen) {
    for (const double rotation : {90.0, 180.0, 33.0}) {
        LayoutRig rig({zone("A", 0.3, 0.3, 0.4, 0.3, rotation)}, 1600, 900);
        // Copied by value, since the update below changes the zone's record.
        const auto before = rig.record("A").corners;
        // Corner 2 dragged outward along the zone's own diagonal, as drawn on screen.
        const QPointF c0 = before[0], c2 = before[2];
        // A quarter of the diagonal beyond corner 2 scales the zone by 1.25, so the width goes
        // from 0.4 to 0.5. At 90 degrees this target is at 885 of 900 px down, still on the
        // canvas, so clamping does not disturb it.
        const QPointF to = c2 + (c2 - c0) * 0.25;
        rig.bridge->layout_bridge()->beginLayoutDrag("A", "corner_2", c2.x(), c2.y());
        rig.bridge->layout_bridge()->updateLayoutDrag(to.x(), to.y(), false);
        const auto after = rig.record("A").corners;
        // A zone turns about its centre, and resizing moves that centre, so the rectangle has to
        // shift as well to keep corner 0 still on screen. The difference is scaled to pixels,
        // which puts the tolerance in pixels too.
        EXPECT_NEAR((after[0].x() - before[0].x()) * 1600, 0.0, 1e-9) << rotation;
        EXPECT_NEAR((after[0].y() - before[0].y()) * 900, 0.0, 1e-9) << rotation;
        EXPECT_NEAR(rig.rect("A").width(), 0.5, 1e-9) << rotation;
        EXPECT_NEAR((after[2].x() - to.x()) * 1600, 0.0, 1e-6) << rotation;
    }
}

TEST(HomeCanvasLayout, CornerResizeCutToNothingKeepsTheRectangle) {
    LayoutRig rig({zone("A", 0.0, 0.2, 0.6, 0.6)}, 1000, 500);
    // Hangs the left half of the zone off the canvas, so that corner 0, the fixed one, lies at x =
    // -0.3.
    rig.model.apply_feed_rect("A", QRectF(-0.3, 0.2, 0.6, 0.6));
    rig.bridge->layout_bridge()->beginLayoutDrag("A", "corner_2", 0.3, 0.8);
    rig.bridge->layout_bridge()->updateLayoutDrag(0.0, 0.0, false);
    // Shrunk towards that corner, the zone would be about 0.05 wide, from -0.3 to -0.25, with no
    // part left on the canvas. The update is then dropped and the old rectangle stays.
    EXPECT_EQ(rig.rect("A"), QRectF(-0.3, 0.2, 0.6, 0.6));
}

TEST(HomeCanvasLayout, UpdatesOutsideADragOrForAGoneZoneChangeNothing) {
    LayoutRig rig({zone("A", 0.1, 0.1, 0.2, 0.2)}, 1000, 500);
    ModelSignals log(rig.model);
    // No drag has begun, so this update has nothing to act on.
    rig.bridge->layout_bridge()->updateLayoutDrag(0.5, 0.5, false);
    rig.bridge->layout_bridge()->beginLayoutDrag("A", "sideways", 0.2, 0.2);
    // Drops whatever starting the drag logged, so the check covers the update alone. A handle name
    // that is not known must move nothing and signal nothing.
    log.take();
    rig.bridge->layout_bridge()->updateLayoutDrag(0.5, 0.5, false);
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(rig.rect("A"), QRectF(0.1, 0.1, 0.2, 0.2));
}

// --- drag end, crop guard and context actions -------------------------------------------------------

TEST(HomeCanvasLayout, DragEndStoresTheLayoutOrAsksFirstForACrop) {
    // clang-format off
    const struct {
        const char* name;
        const char* handle;
        int mesh;  // 0 none, 1 mesh, 2 mesh and a calibrated fixture
        // How many times the layout is stored across both calls that end the drag. Crops on a zone
        // with a mesh store nothing yet, because they wait for the answer.
        long stores;
        // The start of the expected question; empty means none is asked. The crop rows never move
        // the pointer, so it is the handle and the mesh that bring up the question, not a changed
        // value.
        const char* question;
    } rows[] = {
        {"move", "body", 1, 1, ""},
        {"corner", "corner_1", 2, 1, ""},
        {"rotation", "rotation", 2, 1, ""},
        {"crop without a mesh", "crop_top", 0, 1, ""},
        {"crop with a mesh", "crop_top", 1, 0, "confirm Reset Mesh?|'A' has a calibration mesh."},
        {"crop with fixtures", "crop_top", 2, 0, "confirm Reset Calibration?|'A' has fixture calibration."},
    };
    // clang-format on
    for (const auto& row : rows) {
        LayoutRig rig({zone("A", 0.1, 0.1, 0.4, 0.4)}, 1000, 500);
        if (row.mesh) rig.give_mesh(0, row.mesh == 2);
        rig.bridge->layout_bridge()->beginLayoutDrag("A", row.handle, 0.3, 0.1);
        rig.signals_log->take();
        // Attached after the drag has begun, so the count covers just what ending it emits.
        ModelSignals log(rig.model);
        rig.bridge->layout_bridge()->endLayoutDrag();
        // The second end finds no running drag and must not store or ask again.
        rig.bridge->layout_bridge()->endLayoutDrag();
        EXPECT_EQ(count(log.take(), "feed_layout_changed"), row.stores) << row.name;
        const Lines requests = rig.signals_log->take();
        const auto question = std::find_if(requests.begin(), requests.end(),
                                           [](const std::string& l) { return l.rfind("confirm ", 0) == 0; });
        if (*row.question) {
            ASSERT_NE(question, requests.end()) << row.name;
            // rfind with position 0 is a prefix test, so wording after the expected part is left
            // open.
            EXPECT_EQ(question->rfind(row.question, 0), 0u) << *question;
            // While the question is open, the preview stays on the zone; with no question it is
            // gone as soon as the drag ends.
            EXPECT_EQ(rig.peer->crop_preview_zone(), "A") << row.name;
        } else {
            EXPECT_EQ(question, requests.end()) << row.name;
            EXPECT_EQ(rig.peer->crop_preview_zone(), "") << row.name;
        }
    }
}

// A crop drag of A's top edge from 0.0 to 0.2, ended with A's mesh in its record.
struct CropQuestionRig : LayoutRig {
    CropQuestionRig() : LayoutRig({zone("A", 0.1, 0.1, 0.4, 0.4)}, 1000, 500) {
        // The mesh has to be in the record before the drag ends, because that is when the question
        // is decided.
        give_mesh(0, true);
        bridge->layout_bridge()->beginLayoutDrag("A", "crop_top", 0.3, 0.1);
        // A is 0.4 * 500 = 200 px high and the pointer moves 0.08 * 500 = 40 px down, so the top
        // crop becomes 0.2.
        bridge->layout_bridge()->updateLayoutDrag(0.3, 0.18, false);
        bridge->layout_bridge()->endLayoutDrag();
        // Drops the calls logged so far but leaves the question open, ready for a test to answer.
        take();
    }
};

TEST(HomeCanvasLayout, AcceptingTheCropClearsTheCalibrationAndKeepsTheCrop) {
    CropQuestionRig rig;
    ModelSignals log(rig.model);
    // Accepting carries out what the drag end held back: the calibration is cleared once and the
    // layout stored once, with the crop as dragged.
    rig.bridge->handleConfirmAccepted();
    EXPECT_EQ(rig.take(), Lines{"calibration cleared A"});
    EXPECT_EQ(count(log.take(), "feed_layout_changed"), 1);
    EXPECT_NEAR(rig.item("A").crop.value("top"), 0.2, 1e-9);
    EXPECT_EQ(rig.peer->crop_preview_zone(), "");
}

TEST(HomeCanvasLayout, RejectingTheCropRestoresTheZone) {
    CropQuestionRig rig;
    ModelSignals log(rig.model);
    rig.bridge->handleConfirmRejected();
    EXPECT_TRUE(rig.take().empty());
    // Rejecting signals the layout twice, against once for accepting, while the calibration is
    // left alone.
    EXPECT_EQ(count(log.take(), "feed_layout_changed"), 2);
    EXPECT_EQ(rig.item("A").crop.value("top"), 0.0);
    EXPECT_EQ(rig.peer->crop_preview_zone(), "");
}

TEST(HomeCanvasLayout, ContextActionsAreGuardedWhereTheyClearACalibration) {
    // clang-format off
    const struct {
        const char* name;
        const char* action;
        bool mesh;
        // A null value leaves the record's crop as it is. Even a left crop of 0.0002 counts as
        // something that reset would lose.
        Json crop;     // of the zone record
        bool flipped;  // the zone record's flip_horizontal
        // A question needs both a mesh and an action that changes the picture under it. Restacking
        // never asks, and reset asks just when there is a crop or a flip to undo.
        bool asks;
        const char* effect;  // the model signal the action leads to
    } rows[] = {
        {"flip_h without a mesh", "flip_h", false, Json(), false, false, "feed_flip_changed A h -"},
        {"flip_h with a mesh", "flip_h", true, Json(), false, true, "feed_flip_changed A h -"},
        {"flip_v with a mesh", "flip_v", true, Json(), false, true, "feed_flip_changed A - v"},
        {"reset, nothing to lose", "reset", true, Json(), false, false, "feed_reset_transform A"},
        {"reset with a crop", "reset", true, JsonObject{{"left", 0.0002}}, false, true, "feed_reset_transform A"},
        {"reset with a flip", "reset", true, Json(), true, true, "feed_reset_transform A"},
        {"bring_front", "bring_front", true, Json(), false, false, "feed_layout_changed"},
        {"send_back", "send_back", true, Json(), false, false, "feed_layout_changed"},
    };
    // clang-format on
    for (const auto& row : rows) {
        LayoutRig rig({zone("A", 0.1, 0.1, 0.4, 0.4)}, 1000, 500);
        if (row.mesh) rig.give_mesh(0, false);
        // Crop and flip are placed in the JSON record and not in the model, so these rows depend
        // on the guard reading the record.
        if (!row.crop.is_null()) rig.zones.as_array()[0]["crop"] = row.crop;
        if (row.flipped) rig.zones.as_array()[0]["video_feed"]["flip_horizontal"] = Json(true);
        ModelSignals log(rig.model);
        rig.bridge->layout_bridge()->requestContextMenuAction("A", row.action);
        const Lines requests = rig.signals_log->take();
        const bool asked = std::any_of(requests.begin(), requests.end(),
                                       [](const std::string& l) { return l.rfind("confirm ", 0) == 0; });
        EXPECT_EQ(asked, row.asks) << row.name;
        if (row.asks) {
            // The action must wait for the answer. Taking the log here also empties it, so the
            // count at the end sees just what accepting caused.
            EXPECT_EQ(count(log.take(), row.effect), 0) << row.name;
            rig.bridge->handleConfirmAccepted();
            EXPECT_EQ(rig.take(), Lines{"calibration cleared A"}) << row.name;
        }
        // Asked or not, the action takes effect exactly once.
        EXPECT_EQ(count(log.take(), row.effect), 1) << row.name;
    }
}

TEST(HomeCanvasLayout, RejectedFlipAndUnknownActionsChangeNothing) {
    LayoutRig rig({zone("A", 0.1, 0.1, 0.4, 0.4)}, 1000, 500);
    rig.give_mesh(0, false);
    ModelSignals log(rig.model);
    rig.bridge->layout_bridge()->requestContextMenuAction("A", "flip_h");
    // Rejecting drops the held flip: the model gets no signal and the calibration is not cleared.
    rig.bridge->handleConfirmRejected();
    // An empty action, an unknown one and an unknown zone are ignored without a signal or a
    // question.
    rig.bridge->layout_bridge()->requestContextMenuAction("A", "");
    rig.bridge->layout_bridge()->requestContextMenuAction("A", "spin");
    rig.bridge->layout_bridge()->requestContextMenuAction("nope", "bring_front");
    EXPECT_TRUE(log.take().empty());
    EXPECT_FALSE(rig.item("A").flip_h);
    EXPECT_TRUE(rig.take().empty());
}

TEST(HomeCanvasLayout, FinishingLayoutEditDropsAMoveAndEndsTheEdit) {
    LayoutRig rig({zone("A", 0.1, 0.1, 0.4, 0.4)}, 1000, 500);
    rig.bridge->layout_bridge()->beginLayoutDrag("A", "body", 0.3, 0.3);
    rig.bridge->layout_bridge()->updateLayoutDrag(0.35, 0.3, false);
    // Attached after the move, so a store seen here could come just from finishing the edit.
    ModelSignals log(rig.model);
    rig.bridge->layout_bridge()->finishLayoutEdit();
    const Lines lines = log.take();
    EXPECT_EQ(count(lines, "feed_layout_changed"), 0);
    EXPECT_EQ(count(lines, "layout_editing_finished"), 1);
    EXPECT_EQ(rig.peer->layout_drag(), nullptr);
    EXPECT_EQ(rig.model.selected_zone_id(), "");
    // The model keeps the moved rectangle, 0.05 to the right. What is dropped is the
    // feed_layout_changed that a normal drag end would emit.
    EXPECT_TRUE(near(rig.rect("A"), 0.15, 0.1, 0.4, 0.4, 1e-12));
}

// --- crops that leave without their question answered -----------------------------------------------

TEST(HomeCanvasLayout, ACropLeftWithoutItsAnswerIsUndone) {
    // clang-format off
    const struct {
        const char* name;
        // Picks the state in which the crop is left: with the drag still running there is no
        // question yet, otherwise it has been asked and not answered.
        bool end_drag;  // the question is open, else the drag still runs
        // Takes the rig by reference, so the step acts on the same bridge and model that are
        // checked afterwards.
        std::function<void(LayoutRig&)> leave;
    } rows[] = {
        {"finishLayoutEdit during the drag", false, [](LayoutRig& r) { r.bridge->layout_bridge()->finishLayoutEdit(); }},
        {"a calibration starts during the drag", false, [](LayoutRig& r) { r.mesh_edit(); }},
        {"a second press during the drag", false, [](LayoutRig& r) { r.bridge->layout_bridge()->beginLayoutDrag("A", "body", 0.3, 0.3); }},
        {"another question while it is open", true, [](LayoutRig& r) { r.peer->confirm("Other", [] {}, [] {}); }},
        {"a new drag while it is open", true, [](LayoutRig& r) { r.bridge->layout_bridge()->beginLayoutDrag("A", "body", 0.3, 0.3); }},
    };
    // clang-format on
    for (const auto& row : rows) {
        LayoutRig rig({zone("A", 0.1, 0.1, 0.4, 0.4)}, 1000, 500);
        rig.give_mesh(0, true);
        rig.bridge->layout_bridge()->beginLayoutDrag("A", "crop_top", 0.3, 0.1);
        rig.bridge->layout_bridge()->updateLayoutDrag(0.3, 0.18, false);
        if (row.end_drag) rig.bridge->layout_bridge()->endLayoutDrag();
        // Makes sure the crop of 0.2 is really in place first; otherwise the check for 0.0 below
        // would pass without anything having been undone.
        ASSERT_GT(rig.item("A").crop.value("top"), 0.1) << row.name;
        ModelSignals log(rig.model);
        row.leave(rig);
        EXPECT_EQ(rig.item("A").crop.value("top"), 0.0) << row.name;
        EXPECT_EQ(rig.peer->crop_preview_zone(), "") << row.name;
        // At least one, not an exact count, since the ways of leaving may differ in how often they
        // signal.
        EXPECT_GE(count(log.take(), "feed_layout_changed"), 1) << row.name;
        const Lines calls = rig.take();
        // Leaving is not an acceptance, so the calibration must survive along with the old crop.
        EXPECT_EQ(count(calls, "calibration cleared A"), 0) << row.name;
    }
}

}  // namespace
}  // namespace spotwright::test::home
