// Mesh overlay pictures: what each mode paints, the point colours and the web.
#include <gtest/gtest.h>

#include <functional>

#include "mesh_overlay_test_support.h"
#include "picture_probe.h"

namespace {

using namespace spotwright::test::picture;
using spotwright::test::mesh::hover_at;
using spotwright::ui_widgets::MeshOverlayWidget;
using Points = QList<QPointF>;

// Paints mesh overlays into images and probes pixels to tell which layers each mode draws and in
// which colours. The two table tests hand a set-up function to one_point_picture, which places a
// single point before the row picks its mode; the two web tests build their own widgets, as a line
// needs two points. Probe positions come from normalised coordinates times the widget's size, so
// sizes, points and probes have to change together.
const QColor VEIL(0, 0, 0, 130);

bool green(const QColor& c) {
    // Margins instead of an exact colour let blended line pixels count too. The web's 34, 197, 94
    // passes, since 197 exceeds 34 + 80 and 94 + 50; the black veil does not.
    return c.alpha() > 0 && c.green() > c.red() + 80 && c.green() > c.blue() + 50;
}

// White pixels of a point's number.
bool white(const QColor& c) {
    return c.alpha() > 200 && c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

// One point at (100, 100) of a 200 x 200 widget, set up further by `setup`.
QImage one_point_picture(const std::function<void(MeshOverlayWidget&)>& setup) {
    MeshOverlayWidget w;
    w.resize(200, 200);
    w.set_points({{0.5, 0.5}});
    // Runs after set_points, which clears the selection and the calibrated set, so whatever a row
    // sets here survives until the picture is taken.
    setup(w);
    return render(w);
}

TEST(MeshOverlayPaint, ModesPaintTheirLayers) {
    struct Row {
        const char* what;
        std::function<void(MeshOverlayWidget&)> setup;
        std::function<void(const QImage&)> check;
    };
    const Row rows[] = {
        {"under QML control in mesh edit",
         [](MeshOverlayWidget& w) {
             w.set_mesh_edit(true);
             // Mesh edit alone would lay the veil over the widget; QML control has to suppress it.
             w.set_qml_controlled(true);
         },
         [](const QImage& img) { EXPECT_TRUE(untouched(img)); }},
        {"idle without preview", [](MeshOverlayWidget&) {},
         [](const QImage& img) { EXPECT_TRUE(untouched(img)); }},
        {"calibrating without points",
         [](MeshOverlayWidget& w) {
             w.set_points({});
             w.set_calibrating(true);
         },
         [](const QImage& img) { EXPECT_TRUE(untouched(img)); }},
        {"mesh edit without points, small picture rectangle",
         [](MeshOverlayWidget& w) {
             w.set_points({});
             // The rectangle covers only the middle of the widget, so a uniform picture shows that
             // the veil also covers the area around it.
             w.set_content_rect(QRect(50, 50, 100, 100));
             w.set_mesh_edit(true);
         },
         [](const QImage& img) { EXPECT_TRUE(uniform(img, VEIL)); }},
        {"preview with one point", [](MeshOverlayWidget& w) { w.set_preview(true); },
         [](const QImage& img) {
             EXPECT_TRUE(pixel_is(img, 95, 100, QColor("#ef4444")));
             // The square runs from 93 to 106 on both axes, around the point's centre at 100.
             EXPECT_GT(count_pixels(img, QRect(93, 93, 14, 14), white), 3);
             EXPECT_TRUE(pixel_is(img, 0, 0, CLEAR));
             EXPECT_TRUE(pixel_is(img, 100, 112, CLEAR));  // no halo outside calibrating
             // A single point has no partner, so no web may appear.
             EXPECT_EQ(count_pixels(img, img.rect(), green), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.check(one_point_picture(row.setup));
    }
}

TEST(MeshOverlayPaint, PointColourFollowsItsRole) {
    // The probe lies in the disc, left of the number.
    struct Row {
        const char* what;
        std::function<void(MeshOverlayWidget&)> setup;
        QColor fill;
    };
    // The rows go down the order of precedence: selection beats the calibrated mark, and a
    // calibrated point under the pointer differs from a plain one there.
    const Row rows[] = {
        {"selected and calibrated",
         [](MeshOverlayWidget& w) {
             w.set_calibrated_points({0});
             w.set_selected_index(0);
             w.set_calibrating(true);
         },
         QColor("#3b82f6")},
        {"selected",
         [](MeshOverlayWidget& w) {
             w.set_selected_index(0);
             w.set_preview(true);
         },
         QColor("#fb923c")},
        {"calibrated under the pointer",
         [](MeshOverlayWidget& w) {
             w.set_mesh_edit(true);
             w.set_calibrated_points({0});
             // The move has to follow set_mesh_edit, which resets the hover index.
             hover_at(w, QPointF(100, 100));
         },
         QColor("#f59e0b")},
        {"under the pointer",
         [](MeshOverlayWidget& w) {
             w.set_mesh_edit(true);
             hover_at(w, QPointF(100, 100));
         },
         QColor("#f97316")},
        {"other, in preview", [](MeshOverlayWidget& w) { w.set_preview(true); }, QColor("#ef4444")},
        {"other, selection past the end",
         [](MeshOverlayWidget& w) {
             // The setter accepts index 7 although there is one point; painting must then treat
             // point 0 as unselected.
             w.set_selected_index(7);
             w.set_calibrating(true);
         },
         QColor("#ef4444")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(pixel_is(one_point_picture(row.setup), 95, 100, row.fill));
    }
}

TEST(MeshOverlayPaint, WebIsFaintInPreviewAndFullOverTheVeil) {
    // The line's middle at (100, 100.5) covers pixel row 100 wholly.
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing);
        MeshOverlayWidget w;
        // The odd height puts the line at 0.5 * 201 = 100.5, the centre of pixel row 100. An even
        // height would put it on the border between two rows, where its colour could blend.
        w.resize(200, 201);
        w.set_points({{0.25, 0.5}, {0.75, 0.5}});
        w.set_preview(true);
        // Preview stays on in both passes, so the full-strength line shows that mesh edit takes
        // precedence.
        w.set_mesh_edit(editing);
        EXPECT_TRUE(pixel_is(render(w), 100, 100, QColor(34, 197, 94, editing ? 255 : 150)));
    }
}

TEST(MeshOverlayPaint, WebJoinsOnlyThePairsOfTheEdgeBuilder) {
    // Point 0 at (200, 200) is not joined to point 4 at (200, 300), though it is to point 1 at
    // (100, 200).
    MeshOverlayWidget w;
    w.resize(400, 400);
    w.set_points(spotwright::test::mesh::TIE_POINTS);
    w.set_mesh_edit(true);
    const QImage img = render(w);
    // Halfway between points 0 and 1. The looser colour test allows for blending with the veil.
    EXPECT_TRUE(green(img.pixelColor(150, 200)));
    // Halfway between points 0 and 4, where the bare veil proves that no line passes.
    EXPECT_TRUE(pixel_is(img, 200, 250, VEIL));
}

}  // namespace
