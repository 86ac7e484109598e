// The canvas bridge's intensity masks on the default 800 x 600 canvas: pixel geometry, the view list
// from the canvas model's events, hit testing and selection, and the drags with their emissions.
#include <gtest/gtest.h>

#include "home_canvas_bridge_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;
using core::IntensityMask;
using ui::qml_shell::MaskView;

struct MaskRig : BridgeRig {
    MaskRig() {
        ui::qml_shell::HomeCanvasBridge* b = bridge.get();
        model.set_overlay_runtime(b);
        using M = canvas::HomeCanvasModel;
        QObject::connect(&model, &M::mask_selected, signals_log.get(),
                         [this](int idx) { signals_log->note(QStringLiteral("mask_selected %1").arg(idx)); });
        QObject::connect(&model, &M::masks_changed, signals_log.get(),
                         [this](const std::vector<IntensityMask>& m) {
                             emitted = m;
                             signals_log->note(QStringLiteral("masks_changed %1").arg(m.size()));
                         });
    }
    void set_masks(const std::vector<IntensityMask>& masks, bool edit = true) {
        model.set_intensity_masks(masks);
        model.set_mask_edit(edit);
        signals_log->take();
    }
    const MaskView& m(std::size_t i) const { return bridge->masks_bridge()->mask_records().at(i); }
    QString hit(double px, double py) { return bridge->masks_bridge()->maskHitAt(px / 800.0, py / 600.0); }
    Lines sig() { return signals_log->take(); }

    std::vector<IntensityMask> emitted;
};

MaskView view(double cx = 0.5, double cy = 0.5, double rotation = 0.0, double height = 0.1) {
    MaskView v;
    v.cx = cx;
    v.cy = cy;
    v.rotation = rotation;
    v.height = height;
    return v;
}

void expect_points(const std::vector<QPointF>& got, const std::vector<QPointF>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x(), want[i].x(), 1e-9) << i;
        EXPECT_NEAR(got[i].y(), want[i].y(), 1e-9) << i;
    }
}

TEST(HomeCanvasMasks, CornersAndTheRotationHandleInCanvasPixels) {
    MaskRig rig;
    const HomeCanvasMasksBridge& b = *rig.bridge->masks_bridge();
    expect_points(b._mask_corners_px(view()), {{340, 270}, {460, 270}, {460, 330}, {340, 330}});
    expect_points(b._mask_corners_px(view(0.5, 0.5, 90)), {{430, 240}, {430, 360}, {370, 360}, {370, 240}});

    struct Case {
        const char* name;
        MaskView mask;
        bool below;
        QPointF handle;
    };
    const Case cases[] = {
        {"default: a tie stays above", view(), false, {400, 242}},
        {"more room below", view(0.5, 0.3), true, {400, 238}},
        {"top sticks out", view(0.5, 0.05), true, {400, 88}},
        {"both stick out left: a tie", view(0.02), false, {16, 242}},
        {"rotation 90: the own top faces right", view(0.5, 0.5, 90), false, {458, 300}},
        {"rotation 180: the own top is below", view(0.5, 0.5, 180), false, {400, 358}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b._rotation_handle_below(c.mask), c.below) << c.name;
        const QPointF h = b._rotation_handle_px(c.mask);
        EXPECT_NEAR(h.x(), c.handle.x(), 1e-9) << c.name;
        EXPECT_NEAR(h.y(), c.handle.y(), 1e-9) << c.name;
    }
}

TEST(HomeCanvasMasks, TheViewListComesFromTheModelsMasks) {
    MaskRig rig;
    HomeCanvasMasksBridge& b = *rig.bridge->masks_bridge();
    rig.model.set_intensity_masks({IntensityMask{.name = "", .cx = 0.5, .cy = 0.3, .feather = 1.5}});
    ASSERT_EQ(b.mask_records().size(), 1u);
    EXPECT_EQ(rig.m(0).name, "");
    EXPECT_TRUE(rig.m(0).rotHandleBelow);
    const QVariantMap first = b.masks().toList().at(0).toMap();
    EXPECT_EQ(first.size(), 10);
    EXPECT_FALSE(first.contains("id"));
    EXPECT_EQ(first["feather"].toDouble(), 1.5);
    EXPECT_EQ(rig.sig(), Lines{"_masksChanged"});

    // A new list replaces the view list whole, in its order.
    rig.model.set_intensity_masks(
        {IntensityMask{.name = "Mask 1", .cx = 0.25}, IntensityMask{.name = "Left"}});
    ASSERT_EQ(b.mask_records().size(), 2u);
    EXPECT_EQ(rig.m(0).name, "Mask 1");
    EXPECT_EQ(rig.m(0).cx, 0.25);
    EXPECT_EQ(rig.m(1).idx, 1);
    EXPECT_EQ(rig.m(1).name, "Left");
    EXPECT_EQ(rig.sig(), Lines{"_masksChanged"});

    // A selection beyond the list selects nothing; mask edit off clears it, and twice does nothing.
    rig.model.select_mask(3);
    EXPECT_EQ(rig.sig(), Lines{"_masksChanged"});
    EXPECT_EQ(rig.peer->mask_selected(), 3);
    rig.model.set_mask_edit(true);
    rig.sig();
    rig.model.set_mask_edit(false);
    EXPECT_EQ(rig.peer->mask_selected(), -1);
    EXPECT_EQ(rig.sig(), (Lines{"_masksChanged", "_maskEditActiveChanged", "_interactionModeChanged",
                                "_trackersInteractiveChanged"}));
    rig.model.set_mask_edit(false);
    EXPECT_TRUE(rig.sig().empty());

    // Dataclasses: the feather limited, a new id on every call.
    rig.model.set_intensity_masks({IntensityMask{.feather = 1.5}});
    rig.model.set_mask_edit(true);
    b.maskBeginDrag(0, "body", 0.5, 0.5);
    b.maskUpdateDrag(0.5, 0.5);
    const std::vector<IntensityMask> once = rig.emitted;
    b.maskEndDrag();
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0].feather, 1.0);
    EXPECT_NE(once[0].id, rig.emitted.at(0).id);
}

TEST(HomeCanvasMasks, HitTestPrioritiesAndTheirTexts) {
    MaskRig rig;
    // 0 in the middle; 1 above it, whose body covers 0's rotation handle; 2 at the top left.
    rig.set_masks({IntensityMask{}, IntensityMask{.cy = 0.4}, IntensityMask{.cx = 0.25, .cy = 0.25}}, false);
    EXPECT_EQ(rig.hit(400, 300), "") << "mask edit off";
    rig.model.set_mask_edit(true);
    struct Case {
        double px, py;
        const char* expected;
    };
    const Case unselected[] = {
        {400, 300, "0:body"}, {400, 242, "1:body"},  // 0's handle is not offered while 0 is not selected
        {255, 125, "2:tr"},                          // a corner inside its own body
        {326.1, 270, ""},                            // near 0's corner but outside every body
        {700, 500, ""},
    };
    for (const Case& c : unselected) EXPECT_EQ(rig.hit(c.px, c.py), c.expected) << c.px << "," << c.py;
    rig.bridge->masks_bridge()->maskSelectAt(0);
    const Case selected[] = {
        {400, 242, "0:rot"},    // the selected handle wins over the body above it
        {421.9, 242, "0:rot"},  // within 22 px
        {326.1, 270, "0:tl"},   // within 14 px of the selected corner, outside every body
        {325.9, 270, ""},      {255, 125, "2:tr"}, {-0.2 * 800, 300, ""},  // clamped to the left edge
    };
    for (const Case& c : selected) EXPECT_EQ(rig.hit(c.px, c.py), c.expected) << c.px << "," << c.py;
}

TEST(HomeCanvasMasks, SelectionAndDragEmitInTheirOrder) {
    MaskRig rig;
    HomeCanvasMasksBridge& b = *rig.bridge->masks_bridge();
    rig.set_masks({IntensityMask{}, IntensityMask{.cx = 0.2}});
    b.maskSelectAt(-1);  // nothing selected yet
    b.maskSelectAt(2);   // beyond the list
    b.maskBeginDrag(-1, "body", 0.5, 0.5);
    b.maskBeginDrag(2, "body", 0.5, 0.5);
    b.maskUpdateDrag(0.5, 0.5);
    b.maskEndDrag();
    EXPECT_TRUE(rig.sig().empty());

    b.maskBeginDrag(1, "body", 0.2, 0.5);
    EXPECT_EQ(rig.sig(), (Lines{"_masksChanged", "mask_selected 1"}));
    b.maskBeginDrag(1, "body", 0.5, 0.5);  // already selected: only the drag restarts
    EXPECT_TRUE(rig.sig().empty());
    // Pushed lists are dropped during a drag.
    rig.model.set_intensity_masks({});
    EXPECT_EQ(b.mask_records().size(), 2u);
    EXPECT_TRUE(rig.sig().empty());
    b.maskUpdateDrag(-0.5, 0.5);  // past the left edge
    EXPECT_EQ(rig.m(1).cx, 0.0);
    b.maskUpdateDrag(0.5, 0.5);  // back to the start
    EXPECT_EQ(rig.m(1).cx, 0.2);
    EXPECT_EQ(rig.sig(), (Lines{"_masksChanged", "masks_changed 2", "_masksChanged", "masks_changed 2"}));
    b.maskEndDrag();
    b.maskEndDrag();
    EXPECT_EQ(rig.sig(), Lines{"masks_changed 2"});
    EXPECT_FALSE(rig.peer->mask_drag_active());

    // Another handle text moves nothing but is still reported; selecting again reports again.
    b.maskBeginDrag(0, "middle", 0.5, 0.5);
    rig.sig();
    b.maskUpdateDrag(0.9, 0.9);
    EXPECT_EQ(rig.m(0).cx, 0.5);
    EXPECT_EQ(rig.sig(), (Lines{"_masksChanged", "masks_changed 2"}));
    b.maskSelectAt(0);
    EXPECT_EQ(rig.sig(), (Lines{"_masksChanged", "mask_selected 0"}));
    // Switching mask edit off ends the drag without a masks_changed.
    rig.model.set_mask_edit(false);
    b.maskUpdateDrag(0.1, 0.1);
    EXPECT_EQ(rig.sig(), (Lines{"_masksChanged", "_maskEditActiveChanged", "_interactionModeChanged",
                                "_trackersInteractiveChanged"}));
}

TEST(HomeCanvasMasks, CornerDragsResizeAlongTheMasksOwnAxes) {
    MaskRig rig;
    HomeCanvasMasksBridge& b = *rig.bridge->masks_bridge();
    rig.set_masks({IntensityMask{.rotation = 90}, IntensityMask{.cx = 0.6, .cy = 0.6}});
    // Turned 90 degrees, "br" sits at the bottom left on screen; straight down grows the width.
    b.maskBeginDrag(0, "br", 370 / 800.0, 360 / 600.0);
    b.maskUpdateDrag(370 / 800.0, 420 / 600.0);
    EXPECT_NEAR(rig.m(0).width, 2 * 120 / 800.0, 1e-12);
    EXPECT_NEAR(rig.m(0).height, 0.1, 1e-12);
    b.maskEndDrag();
    // "tr" pulled left of and above the centre: the width stops at 0.02.
    b.maskBeginDrag(1, "tr", 0.65, 0.55);
    b.maskUpdateDrag(0.5, 0.5);
    EXPECT_EQ(rig.m(1).width, 0.02);
    EXPECT_NEAR(rig.m(1).height, 2 * 60 / 600.0, 1e-12);
}

TEST(HomeCanvasMasks, RotationDragsSnapToEighthTurns) {
    // A rotation drag whose pointer stays put stores the starting rotation reduced and snapped.
    struct Case {
        double start, stored;
    };
    const Case cases[] = {{42, 45}, {40, 45},   {39.9, 39.9}, {50.1, 50.1}, {355, 0},   {354.9, 354.9},
                          {2, 0},   {-30, 330}, {725, 0},     {-357, 0},    {-1e-14, 0}};
    for (const Case& c : cases) {
        MaskRig rig;
        rig.set_masks({IntensityMask{.rotation = c.start}});
        rig.bridge->masks_bridge()->maskBeginDrag(0, "rot", 0.5, 0.3);
        rig.bridge->masks_bridge()->maskUpdateDrag(0.5, 0.3);
        EXPECT_DOUBLE_EQ(rig.m(0).rotation, c.stored) << c.start;
    }
    // The turn is swept in pixels: 45 degrees on 1600 x 400, where the fractions would give ~76.
    MaskRig rig;
    rig.model.set_viewport_size(1600, 400);
    rig.set_masks({IntensityMask{.rotation = 10}});
    rig.bridge->masks_bridge()->maskBeginDrag(0, "rot", 0.75, 0.5);
    rig.bridge->masks_bridge()->maskUpdateDrag(0.5625, 0.75);
    EXPECT_DOUBLE_EQ(rig.m(0).rotation, 55.0);
}

}  // namespace
}  // namespace spotwright::test::home
