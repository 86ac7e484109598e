// The tracking section's helpers, the tracker order, the exports and layout mode, and the zones'
// canonical form with the mesh context brought back after a zone reload.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/text.h"
#include "core/trimmed_text.h"
#include "support/home_test_support.h"
#include "tracking/canvas/layout_defaults.h"
#include "tracking/home_records.h"

namespace spotwright::test::home {
namespace {

TEST(HomeHelpers, NormTrimsAndDefaultSectionsShareNothing) {
    EXPECT_EQ(core::trimmed_text(std::string_view("  Spot 1 ")), "Spot 1");
    // A null QString compares equal to an empty one in Qt, so this asks only that trimming null
    // text gives no text.
    EXPECT_EQ(core::trimmed_text(QString()), QString());
    EXPECT_EQ(core::trimmed_lower(QStringLiteral(" MiXed ")), QStringLiteral("mixed"));
    TrackingSection a = default_tracking_section();
    const TrackingSection b = default_tracking_section();
    a.record["trackers"].push_back("A");
    // Each call has to build its own arrays. If they were shared, the tracker pushed into one
    // section would turn up in the other.
    EXPECT_TRUE(b.record.at("trackers").as_array().empty());
    // A key added to or dropped from the default section changes this count.
    EXPECT_EQ(b.record.as_object().size(), 9u);
}

TEST(TrackerOrder, StoredNumbersOrderTheTrackersOnce) {
    const QStringList abc{"A", "B", "C"};
    struct Case {
        const char* numbers;
        QStringList expected;
    };
    // Trackers with a usable number come first, lowest first, and the rest follow in list order.
    // Equal numbers keep list order too: B and C, both 1, stand before A at 2. 0 and -1 do not
    // count as numbers, so A and B fall behind C at 4. Nor does true count as 1, or B would lead
    // the fifth case, since it precedes C in the list.
    const std::vector<Case> cases = {
        {R"({"C": 1, "A": 2})", {"C", "A", "B"}},
        {R"({"A": 2, "B": 1, "C": 1})", {"B", "C", "A"}},
        {R"({})", {"A", "B", "C"}},
        {R"({"A": 2.0, "B": 1.0, "C": " 3 "})", {"B", "A", "C"}},
        {R"({"A": "3.0", "B": true, "C": 1})", {"C", "A", "B"}},
        {R"({"A": 0, "B": -1, "C": 4})", {"C", "A", "B"}},
    };
    for (const Case& c : cases) {
        const Json numbers = core::parse_json(c.numbers);
        EXPECT_EQ(HomePageTestPeer::ordered_trackers(abc, numbers), c.expected) << c.numbers;
    }
    // A name listed twice is returned twice; ordering must not drop or merge entries.
    EXPECT_EQ(HomePageTestPeer::ordered_trackers({"A", "A"}, core::parse_json(R"({"A": 1})")),
              (QStringList{"A", "A"}));
}

TEST(TrackerOrder, NumbersAreRewrittenAsPositionsFromTheTrackerList) {
    HomeRig rig;
    rig.page->set_project_sections(
        Json(),
        core::parse_json(R"({"trackers": ["X", "Y", "Z"], "tracker_numbers": {"X": 20, "Y": 5, "Z": 9}})"));
    // Sorted by 5, 9 and 20 the names come out as Y, Z, X. The stored numbers are then replaced by
    // the positions 1, 2 and 3, so gaps do not survive the load.
    EXPECT_EQ(rig.trackers().names, (QStringList{"Y", "Z", "X"}));
    EXPECT_EQ(rig.p().tracking().record.at("tracker_numbers"),
              core::parse_json(R"({"Y": 1, "Z": 2, "X": 3})"));
}

TEST(TrackingExport, ExportsAreDeepCopiesAndTheLayoutModeIsClean) {
    HomeRig rig;
    FakeEngine& engine = rig.attach_engine();
    rig.assign("1", "A");
    rig.p().controls().set("1", std::make_shared<FixtureControl>());
    rig.p().emit_tracking();
    // Comparing whole vectors fixes the order as well: both set calls come before
    // tracking_changed, and nothing else is logged.
    EXPECT_EQ(rig.take_log(),
              (std::vector<std::string>{"set_fixture_controls", "set_mask_attenuation", "tracking_changed"}));
    // With no attenuation in place the engine is handed an empty object, not null.
    EXPECT_EQ(engine.last_attenuation, Json::object());

    // The section's own fixture_controls is filled by hand so that the export has one entry to
    // copy.
    rig.p().tracking().fixture_controls = rig.p().controls();
    Json exported = rig.page->export_tracking_section();
    // The export is changed in two ways, by an overwritten value and by an added key. If it shared
    // storage with the page, fixture 1 would now follow B and the next export would hold two
    // controls.
    exported["assignments"].as_object().set("1", "B");
    exported["fixture_controls"].as_object().set("2", Json::object());
    EXPECT_EQ(rig.p().tracking().record.at("assignments").at("1"), Json("A"));
    EXPECT_EQ(rig.page->export_tracking_section().at("fixture_controls").as_object().size(), 1u);

    EXPECT_EQ(rig.page->export_home_canvas_section(), core::parse_json(R"({"layout_mode": "auto"})"));
    QSignalSpy spy(rig.page.get(), &HomePage::canvasLayoutModeChanged);
    // Letter case is folded but spaces are not trimmed, so "custom " falls back to auto, as the
    // empty text does. The signal must come on each call, even when auto follows auto, because
    // takeFirst() needs a non-empty list. It also removes the entry before the next mode is tried.
    for (const auto& [mode, clean] : std::vector<std::pair<QString, QString>>{
             {"CuStOm", "custom"}, {"custom ", "auto"}, {"", "auto"}, {"custom", "custom"}}) {
        rig.page->set_canvas_layout_mode(mode);
        EXPECT_EQ(rig.page->canvas_layout_mode(), clean) << mode.toStdString();
        EXPECT_EQ(spy.takeFirst().at(0).toString(), clean);
    }
}

// Fractions of the canvas: rect(0.0, 0.0, 1.0, 1.0) covers all of it.
Json rect(double x, double y, double w, double h) {
    return JsonObject{{"x", x}, {"y", y}, {"w", w}, {"h", h}};
}

// One missing rect sends all three zones to grid cells, even those with a rect of their own,
// unless a calibrated zone is among them. Then the stored rects stay, and only the zone without
// one takes the cell of its index.
TEST(ZoneCanonicalForm, MissingRectsTakeGridCellsUnlessACalibratedZoneHolds) {
    const Json mesh = JsonObject{{"mesh_points", JsonArray{JsonArray{0.1, 0.1}}}};
    const Json own = rect(0.2, 0.2, 0.3, 0.3);
    struct Case {
        bool first_calibrated;
        std::vector<Json> expected;
    };
    const std::vector<Case> cases = {
        {false,
         {canvas::default_canvas_rect(0, 3).to_json(), canvas::default_canvas_rect(1, 3).to_json(),
          canvas::default_canvas_rect(2, 3).to_json()}},
        {true, {own, rect(0.6, 0.6, 0.1, 0.1), canvas::default_canvas_rect(2, 3).to_json()}},
    };
    for (const Case& c : cases) {
        HomeRig rig;
        Json first = JsonObject{{"id", "a"}, {"canvas_rect", own}, {"canvas_z", 7}};
        if (c.first_calibrated) first.as_object().set("calibration", mesh);
        // The zone without a rect is b in the first case and c in the second.
        Json second = c.first_calibrated
                          ? Json(JsonObject{{"id", "b"}, {"canvas_rect", rect(0.6, 0.6, 0.1, 0.1)}})
                          : Json(JsonObject{{"id", "b"}});
        Json third = c.first_calibrated
                         ? Json(JsonObject{{"id", "c"}})
                         : Json(JsonObject{{"id", "c"}, {"canvas_rect", rect(0.6, 0.6, 0.1, 0.1)}});
        rig.p().zones() = JsonArray{first, second, third};
        rig.p().canonicalize_zones();
        const JsonArray& zones = rig.p().zones().as_array();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(zones[i].at("canvas_rect"), c.expected[i]) << i;
            EXPECT_EQ(zones[i].at("crop"),
                      core::parse_json(R"({"left": 0.0, "top": 0.0, "right": 0.0, "bottom": 0.0})"));
            EXPECT_EQ(zones[i].at("rotation_deg"), Json(0.0));
        }
        // A stored canvas_z survives; a missing one becomes the zone's index, which is 1 for b.
        EXPECT_EQ(zones[0].at("canvas_z"), Json(7));
        EXPECT_EQ(zones[1].at("canvas_z"), Json(1));
    }
}

TEST(ZoneCanonicalForm, FlushSavesCanonicalisesAndHandsOutACopy) {
    HomeRig rig;
    EXPECT_EQ(rig.page->flush_zones_to_project(), Json::array());
    rig.page->set_zones(JsonArray{JsonObject{{"id", "a"}}});
    Json flushed = rig.page->flush_zones_to_project();
    // A lone zone without a rect gets the whole canvas.
    EXPECT_EQ(flushed.at(0).at("canvas_rect"), rect(0.0, 0.0, 1.0, 1.0));
    flushed.as_array()[0].as_object().set("id", "changed");
    EXPECT_EQ(rig.p().zones().at(0).at("id"), Json("a"));
}

TEST(MeshContext, TheFirstCalibratedZoneIsWiredWhenTheLastOneIsGone) {
    HomeRig rig;
    Json a = zone("a", 0.0, 0.0, 0.5, 1.0);
    Json b = zone("b", 0.5, 0.0, 0.5, 1.0);
    Json c = zone("c", 0.0, 0.0, 0.2, 0.2);
    const Json mesh = JsonObject{{"mesh_points", JsonArray{JsonArray{0.25, 0.5}}}};
    b.as_object().set("calibration", mesh);
    c.as_object().set("calibration", mesh);
    rig.load_zones({a, b, c});
    QSignalSpy views(rig.page->canvas.get(), &canvas::HomeCanvasModel::canvas_view_changed);
    // "gone" is not among the surviving ids, so the first calibrated zone in list order is taken:
    // a has no calibration, b has one, and c comes too late. The choice is both selected on the
    // canvas and remembered as the last calibration zone.
    rig.p().restore_mesh_context("gone", {"a", "b", "c"});
    EXPECT_EQ(rig.page->canvas->selected_zone_id(), QStringLiteral("b"));
    EXPECT_EQ(rig.p().ctrl().last_calib_zone_id(), QStringLiteral("b"));
    EXPECT_FALSE(views.isEmpty());

    rig.load_zones({a});
    // Deselecting and clearing the spy first means that the checks below see only what
    // restore_mesh_context does. Without a calibrated zone it must neither select nor redraw.
    rig.page->canvas->deselect_all();
    views.clear();
    rig.p().restore_mesh_context("", {"a"});
    EXPECT_TRUE(views.isEmpty());
    EXPECT_TRUE(rig.page->canvas->selected_zone_id().isEmpty());
}

TEST(ZoneLoad, SetZonesCopiesBuildsTransformsAndPrimesEveryMesh) {
    HomeRig rig;
    Json a = zone("a", 0.0, 0.0, 0.5, 1.0);
    // [0.3] has too few coordinates and is dropped, and the third coordinate of [0.4, 0.5, 0.6] is
    // ignored, which leaves two mesh points.
    a.as_object().set("calibration",
                      core::parse_json(R"({"mesh_points": [[0.1, 0.2], [0.3], [0.4, 0.5, 0.6]]})"));
    Json b = zone("b", 0.5, 0.0, 0.5, 1.0);
    b.as_object().set("calibration", Json::object());
    Json zones = JsonArray{a, b};
    rig.page->set_zones(zones);
    zones.as_array()[0].as_object().set("id", "changed");
    EXPECT_EQ(rig.p().zones().at(0).at("id"), Json("a"));
    // Mesh points without calib_data are enough for a to have transforms, while the empty
    // calibration of b gives null.
    EXPECT_NE(rig.p().zone_transforms("a"), nullptr);
    EXPECT_EQ(rig.p().zone_transforms("b"), nullptr);
    EXPECT_EQ(rig.page->canvas->get_feed_item("a")->mesh().get_points(),
              (QList<QPointF>{{0.1, 0.2}, {0.4, 0.5}}));
    EXPECT_TRUE(rig.page->canvas->get_feed_item("b")->mesh().get_points().isEmpty());
    EXPECT_EQ(rig.p().ctrl().last_calib_zone_id(), QStringLiteral("a"));

    // Null loads as an empty list. It must also clear the remembered calibration zone and the
    // canvas items, or they would refer to zones that are gone.
    rig.page->set_zones(Json());
    EXPECT_EQ(rig.p().zones(), Json::array());
    EXPECT_TRUE(rig.p().ctrl().last_calib_zone_id().isEmpty());
    EXPECT_EQ(rig.page->canvas->get_feed_item("a"), nullptr);
}

TEST(ZoneLoad, AnOpenCalibrationWindowKeepsItsSurvivingZoneSelected) {
    for (const bool visible : {true, false}) {
        HomeRig rig;
        rig.page->set_zones(JsonArray{zone("a", 0.0, 0.0, 0.5, 1.0), zone("b", 0.5, 0.0, 0.5, 1.0)});
        // Selecting b also makes it the last calibration zone, which the reload below starts from.
        rig.page->canvas->select_feed("b");
        ASSERT_EQ(rig.p().ctrl().last_calib_zone_id(), QStringLiteral("b"));
        rig.calibration().visible = visible;
        // The same two ids are loaded again. b ends up selected only while the calibration window
        // is visible; otherwise the selection is empty, though b stays remembered in both runs.
        rig.page->set_zones(JsonArray{zone("a", 0.0, 0.0, 0.5, 1.0), zone("b", 0.5, 0.0, 0.5, 1.0)});
        EXPECT_EQ(rig.page->canvas->selected_zone_id(), visible ? QStringLiteral("b") : QString()) << visible;
        EXPECT_EQ(rig.p().ctrl().last_calib_zone_id(), QStringLiteral("b"));
    }
}

}  // namespace
}  // namespace spotwright::test::home
