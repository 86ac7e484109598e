// Loading a project into the home page: the repairs of stored values, the panels, the signals in
// load order, nothing of the previous project carried over, and the save round trip.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "project_io/project.h"
#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

// One load mixes good and bad entries under most keys, so each check below shows one repair. The
// stored record, the panels and the canvas needn't agree: " A " stays untrimmed in the record
// while the tracker panel holds "A".
TEST(ProjectLoad, StoredValuesAreRepairedOrSkipped) {
    HomeRig rig;
    rig.bridge.keep_positions = true;
    rig.page->set_project_sections(Json(), core::parse_json(R"({
        "trackers": [" A ", "", "  ", "B", "B", 7],
        "assignments": {"5": "A", "6": "  ", "7": "Ghost"},
        "calibration": {"tracker_positions": {"A": [0.25, 0.75, 9], "B": [0.5], "C": "x", "D": ["y", 0.1]},
                        "calib_data": {"1": {}}, "completed_fixtures": ["1"]},
        "topology_layout": {"trackers": {"A": [1.0, 2.0]}},
        "presets": "not a list",
        "future_key": {"kept": true}})"));
    const Json& record = rig.p().tracking().record;
    // A name that is no text (7) is no tracker.
    EXPECT_EQ(record.at("trackers"), core::parse_json(R"([" A ", "B", "B"])"));
    // The panel trims " A ", skips blanks and takes the second "B" as a duplicate, while the
    // record above keeps both. The numbers below follow the panel's names, hence A 1 and B 2.
    EXPECT_EQ(rig.trackers().names, (QStringList{"A", "B"}));
    EXPECT_EQ(record.at("tracker_numbers"), core::parse_json(R"({"A": 1, "B": 2})"));
    // The input has no colours or visibility, so the load must fill in defaults for the trackers
    // it found.
    EXPECT_EQ(record.at("tracker_colors").at("A"), core::parse_json("[200, 200, 200]"));
    EXPECT_EQ(record.at("tracker_visibility").at("B"), Json(true));
    // A blank tracker name drops the assignment of "6". "Ghost" is on no list and still stays: an
    // unknown name isn't a reason to lose an assignment.
    EXPECT_EQ(record.at("assignments"), core::parse_json(R"({"5": "A", "7": "Ghost"})"));
    // A's third number is cut off. B has one coordinate, C is no list and D starts with text, so
    // these are left out whole rather than half filled.
    EXPECT_EQ(rig.bridge.positions, core::parse_json(R"({"A": [0.25, 0.75]})"));
    // Without a patch nothing of the fixtures' calibration stays.
    EXPECT_EQ(record.at("calibration").at("calib_data"), Json::object());
    EXPECT_EQ(record.at("calibration").at("completed_fixtures"), Json::array());
    EXPECT_EQ(record.at("topology_layout").at("trackers").at("A"), core::parse_json("[1.0, 2.0]"));
    EXPECT_EQ(record.at("presets"), Json::array());
    // A key the page doesn't know must come back on export, or saving would lose it from the
    // project.
    EXPECT_EQ(rig.page->export_tracking_section().at("future_key"), core::parse_json(R"({"kept": true})"));
    // The topology gets the names as the record stores them, untrimmed and with the duplicate, not
    // the panel's cleaned list.
    EXPECT_EQ(rig.topology().trackers, (QStringList{" A ", "B", "B"}));

    // Sections of the wrong kind load as empty ones.
    rig.page->set_project_sections(Json("patch"), core::parse_json(R"({"trackers": "AB",
        "calibration": [1], "assignments": [], "fixture_controls": 3})"),
                                   Json("zones"), Json(5));
    // The text "AB" must not be read as a list of letters. The same rig is used again, so this
    // also shows that the first load's trackers are gone.
    EXPECT_EQ(rig.p().tracking().record.at("trackers"), Json::array());
    EXPECT_EQ(rig.p().tracking().record.at("calibration"), Json::object());
    EXPECT_EQ(rig.p().zones(), Json::array());
}

// The word is compared without regard to case but isn't trimmed: "CUSTOM" counts, "custom " with
// its trailing space doesn't. Null and a missing section both give "auto".
TEST(ProjectLoad, LayoutModeIsCustomOnlyForThatWord) {
    const std::vector<std::pair<Json, QString>> cases = {
        {core::parse_json(R"({"layout_mode": "CUSTOM"})"), "custom"},
        {core::parse_json(R"({"layout_mode": "custom "})"), "auto"},
        {core::parse_json(R"({"layout_mode": null})"), "auto"},
        {Json(), "auto"},
    };
    for (const auto& [section, expected] : cases) {
        HomeRig rig;
        // Starting from "custom" makes the "auto" cases meaningful: the load has to set the mode
        // back, not just leave it alone.
        rig.page->canvas->set_layout_mode("custom");
        rig.page->set_project_sections(Json(), Json(), Json(), section);
        EXPECT_EQ(rig.page->canvas_layout_mode(), expected) << core::dump_json(section);
    }
}

TEST(ProjectLoad, OnlyPatchedFixturesKeepControlsAndMissingOnesGetDefaults) {
    HomeRig rig;
    rig.fixture_info().catalog_record = JsonObject{{"spot", spot_fixture_type()}};
    ProjectSections project = one_fixture_project();
    // Fixture "9" isn't in the patch, and "1" stores a pan of 70000, above the 16-bit limit of
    // 65535, and no tilt at all.
    project.tracking.as_object().set(
        "fixture_controls",
        core::parse_json(R"({"1": {"attrs": {"pan": {"value": 70000}}}, "9": {"attrs": {}}})"));
    rig.load(project);
    const Json controls = rig.page->export_tracking_section().at("fixture_controls");
    EXPECT_EQ(controls.as_object().keys(), (std::vector<std::string>{"1"}));
    // A value beyond 16 bits is none: the attribute takes its default.
    EXPECT_EQ(controls.at("1").at("attrs").at("pan"), core::parse_json(R"({"value": 0, "invert": false})"));
    // Tilt wasn't stored, so its whole entry comes from the fixture type in the catalogue.
    EXPECT_EQ(controls.at("1").at("attrs").at("tilt").at("invert"), Json(false));
    // This compares addresses, not contents: the page's controls and the fixture panel must hold
    // the same record, so that a change made through one is seen by the other.
    EXPECT_EQ(rig.p().controls().find("1")->get(), rig.fixture_info().state.find("1")->get());
}

// Both runs load the same project. With the fixture type in the catalogue the load also adds
// default controls, which costs one more "tracking_changed" before the ownership signal.
TEST(ProjectLoad, SignalsArriveInLoadOrder) {
    for (const bool defaults_added : {true, false}) {
        HomeRig rig;
        rig.bridge.keep_positions = true;
        if (defaults_added) rig.fixture_info().catalog_record = JsonObject{{"spot", spot_fixture_type()}};
        // Both handlers write to the rig's own log, so their lines fall in sequence with the
        // "tracking_changed" lines already recorded there.
        QObject::connect(&rig.p().ctrl(), &HomeCanvasController::calibration_mode_changed,
                         [&rig](const canvas::CalibrationMode&) { rig.log->push_back("mode"); });
        QObject::connect(rig.page.get(), &HomePage::fixture_ownership_changed,
                         [&rig](const auto&) { rig.log->push_back("ownership"); });
        // A running smoothing timer and a rise of 300 stand for the state of an earlier project;
        // the checks at the end of the loop expect the load to clear both.
        rig.p().drive()._smooth_timer->start();
        rig.p().drive()._tracker_rise_offsets.set("A", 300);
        // Empties the log so that lines from the setup don't count as signals of the load.
        rig.take_log();
        rig.load(one_fixture_project());
        Lines seen;
        for (const std::string& line : rig.take_log()) {
            if (line == "mode" || line == "tracking_changed" || line == "ownership") seen.push_back(line);
        }
        const Lines expected =
            defaults_added ? Lines{"mode", "mode", "tracking_changed", "tracking_changed", "ownership"}
                           : Lines{"mode", "mode", "tracking_changed", "ownership"};
        EXPECT_EQ(seen, expected) << defaults_added;
        EXPECT_FALSE(rig.p().timer_active());
        EXPECT_TRUE(rig.p().drive()._tracker_rise_offsets.empty());
        // A fixture without an entry is read as Idle, so a missing entry fails the comparison
        // instead of dereferencing null.
        EXPECT_EQ(rig.p().ownership().find("1") ? *rig.p().ownership().find("1") : FixtureOwnership::Idle,
                  FixtureOwnership::Tracked);
        EXPECT_NE(rig.output("1").first, -1);  // re-aimed from the stored position
    }
}

// Project A's zone "ZA" is calibrated with a mesh whose coordinates (0.123...) nothing else uses;
// project B's calibration has no mesh.
ProjectSections project_with_zone(const std::string& id, const Json& calibration) {
    ProjectSections project;
    project.patch = core::parse_json(R"({"fixtures": [{"fixture_id": "1", "fixture_type_id": "spot"}]})");
    Json z = zone(id, 0.0, 0.0, 1.0, 1.0);
    // The same calibration goes into the zone and into the tracking section, so a leftover could
    // come from either place.
    z.as_object().set("calibration", calibration);
    project.zones = JsonArray{z};
    project.tracking = JsonObject{{"trackers", JsonArray{"A"}}, {"calibration", calibration}};
    project.home_canvas = JsonObject{{"layout_mode", "custom"}};
    return project;
}

TEST(ProjectLoad, NothingOfThePreviousProjectsCalibrationIsCarriedOver) {
    HomeRig rig;
    rig.calibration().keep_loaded = true;
    const Json mesh_a = core::parse_json("[[0.1231, 0.1232], [0.1233, 0.1234], [0.1235, 0.1236]]");
    rig.load(project_with_zone("ZA", JsonObject{{"mesh_points", mesh_a}}));
    // These two checks make sure project A's mesh really was wired; without them the later
    // "nothing is left" checks could pass on a page that never held it.
    ASSERT_EQ(rig.p().ctrl().last_calib_zone_id(), QStringLiteral("ZA"));
    ASSERT_NE(rig.p().ctrl().active_mesh(), nullptr);

    // Calibrating: the operator moves the wired mesh; the panels take it and the save stores it.
    const QList<QPointF> edited{{0.1237, 0.1238}, {0.1239, 0.124}, {0.1241, 0.1242}, {0.1243, 0.1244}};
    // Four points replace the three that were loaded, so the size of 4 checked after the reload
    // can come from the edit alone.
    rig.p().ctrl().active_mesh()->set_points(edited);
    rig.calibration().set_mesh_points(edited);
    rig.p().save();

    // A same-project reload after an export keeps its zone and the edited mesh.
    const Json zones_a = rig.page->flush_zones_to_project();
    // The reload is fed with the page's own exports, as after a save, so the edited mesh has to
    // travel through these sections.
    ProjectSections again{JsonObject{{"fixtures", core::parse_json(R"([{"fixture_id": "1"}])")}},
                          rig.page->export_tracking_section(), zones_a,
                          rig.page->export_home_canvas_section()};
    rig.load(again);
    EXPECT_EQ(rig.p().ctrl().last_calib_zone_id(), QStringLiteral("ZA"));
    EXPECT_EQ(rig.page->canvas->get_feed_item("ZA")->mesh().get_points(), edited);
    EXPECT_EQ(rig.p().zones().at(0).at("calibration").at("mesh_points").size(), 4u);

    // Drops the lines logged so far, which may hold A's coordinates; the scan below must see those
    // of the next load.
    rig.take_log();
    rig.load(
        project_with_zone("ZB", JsonObject{{"tracker_positions", JsonObject{{"A", JsonArray{0.5, 0.5}}}}}));
    // Two prefixes are needed because A's numbers run from 0.1231 to 0.1244: the loaded mesh and
    // the first edited values match "0.123", the rest "0.124". B's 0.5 matches neither.
    const auto holds_a = [](const std::string& text) {
        return text.find("0.123") != std::string::npos || text.find("0.124") != std::string::npos;
    };
    // ZB has no mesh, so no zone takes over as the last calibrated one.
    EXPECT_TRUE(rig.p().ctrl().last_calib_zone_id().isEmpty());
    EXPECT_FALSE(holds_a(core::dump_json(rig.p().tracking().to_json())));
    for (const std::string& line : rig.take_log()) EXPECT_FALSE(holds_a(line)) << line;
    EXPECT_FALSE(holds_a(core::dump_json(rig.calibration().get_save_data())));
    // The flush comes before the last export, so the tracking section is searched both as loaded
    // and as it stands after the zones were written.
    const Json flushed = rig.page->flush_zones_to_project();
    EXPECT_FALSE(holds_a(core::dump_json(flushed)));
    EXPECT_FALSE(holds_a(core::dump_json(rig.page->export_tracking_section())));
}

// Two calibrated zones side by side, "Z1" and "Z2", the tracker "A" of fixture "1" in Z2.
ProjectSections two_zone_project(const Json& calibration) {
    ProjectSections project = one_fixture_project();
    JsonArray zones;
    // Each zone is half the canvas wide, Z1 from x 0 and Z2 from 0.5. The tracker's x of 0.75
    // below therefore lies in Z2.
    for (const auto& [id, x] : {std::pair{"Z1", 0.0}, std::pair{"Z2", 0.5}}) {
        Json z = zone(id, x, 0.0, 0.5, 1.0);
        z.as_object().set("calibration", calibration);
        zones.push_back(std::move(z));
    }
    project.zones = std::move(zones);
    // The tracker position is added to a copy that goes into the tracking section; the zones were
    // given the calibration as it came in.
    Json tracking_calibration = calibration;
    tracking_calibration.as_object().set("tracker_positions", JsonObject{{"A", JsonArray{0.75, 0.45}}});
    project.tracking.as_object().set("calibration", tracking_calibration);
    return project;
}

// The zone ids are the same in both projects, so ids alone can't tell that the zones are others. A
// page that had a project open must end up like a new page that loads the same one.
TEST(ProjectLoad, AnotherProjectsZonesOfTheSameIdsStartAsOnAFreshStart) {
    const Json calibration = one_fixture_project().zones.at(0).at("calibration");
    const ProjectSections b = two_zone_project(calibration);
    // Pages whose fixture has pan and tilt and whose canvas keeps tracker positions, so the load aims.
    const auto aiming = [](HomeRig& rig) {
        rig.bridge.keep_positions = true;
        rig.fixture_info().catalog_record = JsonObject{{"spot", spot_fixture_type()}};
    };
    HomeRig fresh;
    aiming(fresh);
    fresh.load(b, ProjectLoad::OtherProject);
    // Shows that the load aimed the fixture; otherwise the final comparison of outputs could match
    // on two fixtures that were never aimed.
    ASSERT_NE(fresh.output("1").second, -1);

    HomeRig rig;
    aiming(rig);
    rig.load(two_zone_project(calibration));
    rig.page->canvas->select_feed("Z2");  // the operator picked Z2 for calibrating
    ASSERT_EQ(rig.p().ctrl().last_calib_zone_id(), QStringLiteral("Z2"));
    for (const char* id : {"Z1", "Z2"}) rig.page->canvas->set_feed_source_aspect(id, 2.0);  // A's cameras
    rig.load(b, ProjectLoad::OtherProject);

    EXPECT_EQ(rig.p().ctrl().last_calib_zone_id().toStdString(),
              fresh.p().ctrl().last_calib_zone_id().toStdString());
    EXPECT_EQ(rig.page->canvas->selected_zone_id().toStdString(),
              fresh.page->canvas->selected_zone_id().toStdString());
    // The aspect of 2.0 belonged to the previous project's camera and must not stay with the new
    // zone of the same id.
    EXPECT_FALSE(rig.page->canvas->get_feed_item("Z2")->source_aspect());
    EXPECT_EQ(rig.output("1"), fresh.output("1"));
}

TEST(ProjectLoad, ARoundTripThroughTheProjectFileKeepsTheCanonicalForm) {
    HomeRig rig;
    // Tracker order and numbers disagree on purpose, the numbers have gaps, the presets are out of
    // order and the third has no number or id. The load has to bring all this into one form.
    Json tracking = core::parse_json(R"({
        "trackers": ["B", "A", "C"], "tracker_numbers": {"A": 5, "B": 9, "C": 20},
        "presets": [{"preset_id": "p2", "name": "Two", "number": 7, "mapping": {}},
                    {"preset_id": "p1", "name": "One", "number": 3, "mapping": {"1": "A"}},
                    {"name": "Three", "mapping": {}}],
        "future_key": [1, 2]})");
    // Zone "a" has nothing but its id and "b" only a rectangle, so the other keys checked below
    // must be filled in by the page.
    Json zones = core::parse_json(
        R"([{"id": "a"}, {"id": "b", "canvas_rect": {"x": 0.5, "y": 0.0, "w": 0.5, "h": 1.0}}])");
    rig.page->set_project_sections(Json::object(), tracking, zones, Json::object());

    QTemporaryDir dir;
    const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / "show.spw";
    project_io::Project project = project_io::Project::new_empty();
    project.set_section("zones", rig.page->flush_zones_to_project());
    project.set_section("tracking", rig.page->export_tracking_section());
    project.set_section("home_canvas", rig.page->export_home_canvas_section());
    project.save(path);

    const project_io::Project loaded = project_io::Project::load(path);
    // A second page does the loading, so whatever it holds came through the file and not from the
    // first page's memory.
    HomeRig again;
    again.page->set_project_sections(loaded.get_section("patch"), loaded.get_section("tracking"),
                                     loaded.get_section("zones"), loaded.get_section("home_canvas"));
    const Json saved_zones = again.page->flush_zones_to_project();
    for (const Json& z : saved_zones.as_array()) {
        for (const char* key : {"canvas_rect", "canvas_z", "crop", "rotation_deg"})
            EXPECT_TRUE(z.contains(key)) << key;
    }
    const Json section = again.page->export_tracking_section();
    // The trackers are sorted by their stored numbers 5, 9 and 20, which puts A before B, and are
    // then numbered 1, 2, 3 without gaps.
    EXPECT_EQ(section.at("trackers"), core::parse_json(R"(["A", "B", "C"])"));
    EXPECT_EQ(section.at("tracker_numbers"), core::parse_json(R"({"A": 1, "B": 2, "C": 3})"));
    std::vector<std::pair<std::string, std::int64_t>> presets;
    for (const Json& preset : section.at("presets").as_array())
        presets.push_back({preset.at("name").as_string(), preset.at("number").as_int()});
    // Sorted by number, One (3) comes before Two (7); Three has none and goes last. All are then
    // numbered from 1.
    EXPECT_EQ(presets,
              (std::vector<std::pair<std::string, std::int64_t>>{{"One", 1}, {"Two", 2}, {"Three", 3}}));
    EXPECT_EQ(section.at("future_key"), core::parse_json("[1, 2]"));
}

}  // namespace
}  // namespace spotwright::test::home
