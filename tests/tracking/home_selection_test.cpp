// The selected-fixture panel's state map and the plan's layout reaching the tracking section, the
// engine and the calibration windows, and the intensity preview under the masks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>

#include "support/home_test_support.h"

namespace spotwright::test::home {
namespace {

using Lines = std::vector<std::string>;

// Each call builds a new record with invert off on both axes, so a test can tell by pointer
// whether a stored entry is this very record or an equal one.
std::shared_ptr<FixtureControl> control(std::int64_t pan, std::int64_t tilt) {
    auto record = std::make_shared<FixtureControl>();
    record->attrs.set("pan", AttrControl{pan, false});
    record->attrs.set("tilt", AttrControl{tilt, false});
    return record;
}

TEST(FixtureControlsFromPanel, OnlyTheShownFixturesEntryIsStoredAndEverythingIsPushed) {
    HomeRig rig;
    FakeEngine& engine = rig.attach_engine();
    const auto kept = control(1, 2);
    // B gets its own record with pan 1 before the panel sends a map in which B has pan 9. The
    // engine check further down can therefore tell the two sources apart.
    rig.p().controls().set("B", kept);
    rig.fixture_info().shown = "A";
    FixtureControls state_map;
    state_map.set("A", control(1000, 2000));
    state_map.set("B", control(9, 9));
    // Dropping the entries made by the setup matters here, because the count below expects exactly
    // one settings entry from this single signal.
    rig.take_log();
    emit rig.fixture_info().state_changed(state_map);

    EXPECT_EQ(*rig.p().controls().find("A"), *state_map.find("A"));  // the record itself
    EXPECT_EQ(*rig.p().controls().find("B"), kept);
    // The engine receives the merged state: pan 1000 for A comes from the panel's map, while pan 1
    // for B comes from the record that was already stored, not the 9 in the map.
    EXPECT_EQ(engine.last_controls.at("A").at("attrs").at("pan").at("value"), Json(1000));
    EXPECT_EQ(engine.last_controls.at("B").at("attrs").at("pan").at("value"), Json(1));
    const Lines log = rig.take_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "calibration on_fixture_values_changed 1000 2000"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "tracking_changed"), log.end());
    // rfind with position 0 matches only at the start of the line, so the values printed after the
    // name do not matter. The count guards against telling the settings section twice for one
    // change.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                return line.rfind("settings on_fixture_values_changed", 0) == 0;
                            }),
              1);

    // A map without the shown fixture stores nothing; the window gets 0, 0.
    emit rig.fixture_info().state_changed(FixtureControls{});
    // A map that lacks the shown fixture must not erase its record. A is still the record stored
    // by the first signal, even though the calibration window was told 0 0.
    EXPECT_EQ(*rig.p().controls().find("A"), *state_map.find("A"));
    const Lines second = rig.take_log();
    EXPECT_NE(std::find(second.begin(), second.end(), "calibration on_fixture_values_changed 0 0"),
              second.end());
}

TEST(FixtureControlsFromPanel, PlanLayoutIsStoredAndANullOneBecomesEmpty) {
    HomeRig rig;
    const Json layout = core::parse_json(R"({"fixtures": {"1": [0.1, 0.2]}, "trackers": {}})");
    emit rig.topology().layout_positions_changed(layout);
    EXPECT_EQ(rig.p().tracking().record.as_object().at("topology_layout"), layout);
    // A default Json is null. Storing it as it is would leave a non-object under topology_layout,
    // so the handler puts an empty object there, which also replaces the earlier layout.
    emit rig.topology().layout_positions_changed(Json());
    EXPECT_EQ(rig.p().tracking().record.as_object().at("topology_layout"), Json::object());
}

TEST(IntensityPreview, NewMasksClearTheAttenuationAndShowTheFullValue) {
    HomeRig rig;
    rig.fixture_info().shown = "1";
    // With the attenuation of 0.5 still in place, an intensity of 255 would be previewed at about
    // half. Seeing 255 below shows that the attenuation is cleared before the preview is
    // refreshed, and not after it.
    ensure_attr_control(rig.p().controls(), "1", "intensity").value = 255;
    rig.p().mask_attenuation().set("1", 0.5);
    rig.page->set_intensity_masks({});
    EXPECT_TRUE(rig.p().mask_attenuation().empty());
    // The last call is compared instead of the whole list, because building the page already
    // leaves an XY entry in the panel's calls.
    EXPECT_EQ(rig.fixture_info().calls.back(), "visual intensity 255");
}

// Fixtures A ("Spot A"), B ("Spot B") and C on the plan; A is shown everywhere and, by default,
// being calibrated with the window open; zone Z is selected with its mesh wired and point 3 picked.
struct PickRig : HomeRig {
    // The order matters: the zone must exist before it is selected, the plan's rows must be there
    // before fixture_by_id looks A up, and the mesh is reachable through the controller once Z is
    // the selected feed. Point 3 is picked so that a later -1 shows a reset, and the log is
    // emptied last so that tests see only their own calls.
    PickRig() {
        set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
        page->canvas->select_feed("Z");
        // C has no name on purpose. Where its name is passed on, the id stands in for it, which is
        // why a later expected entry reads "C C".
        topology().fixtures = core::parse_json(
            R"([{"fixture_id": "A", "name": "Spot A"}, {"fixture_id": "B", "name": "Spot B"},
                {"fixture_id": "C"}])");
        topology().highlighted = "A";
        fixture_info().set_fixture(topology().fixture_by_id("A"));
        calibration().fixture_id = "A";
        calibration().calibrating = true;
        calibration().visible = true;
        settings().fixture_id = "A";
        mesh().set_selected_index(3);
        take_log();
    }
    // The pointer is dereferenced without a check, so this works only while a zone with a wired
    // mesh is selected, as the constructor arranges.
    canvas::HomeMeshProxy& mesh() { return *p().ctrl().active_mesh(); }
    // An empty id plays the cleared selection: the highlight goes first and then the signal
    // carries a null record, so handlers already find the plan without a selected fixture.
    void pick(const std::string& fx_id) {
        if (fx_id.empty()) {
            topology().highlighted.clear();
            emit topology().selected_fixture_changed(Json());
        } else {
            topology().pick(fx_id);
        }
    }
};

TEST(TopologySelection, GuardsTheRunningCalibration) {
    // These are the calls of an accepted switch to B, without the plan's own entry, which the loop
    // puts in front. The word abort marks that the window is told to end its run; the cases
    // without a run show the same calls without it.
    const Lines apply_b{"fixture set_fixture B", "calibration set_current_fixture B Spot B abort",
                        "settings set_current_fixture B Spot B {}", "settings on_fixture_values_changed {}"};
    // The plan goes back to the session's fixture before the question is asked.
    const Lines asked{"topology set_selected_fixture A", "fixture set_fixture A", "calibration guard Z"};
    // Clearing ends one step earlier than a switch: with no fixture there are no values to hand to
    // the settings section. A dash in the log stands for the empty id.
    const Lines clear{"topology set_selected_fixture -", "fixture set_fixture null",
                      "calibration set_current_fixture - abort", "settings set_current_fixture -"};
    struct Case {
        const char* what;
        const char* pick;
        bool running;
        bool visible;
        // Without a value the test gives no answer, either because the pick is applied directly or
        // because the window is hidden and the pick is dropped. With a value, the loop also checks
        // the state while the question is open.
        std::optional<bool> answer;
        Lines log;
        const char* calibrated;  // the window's fixture afterwards
        const char* shown;       // the selected-fixture panel's
        int mesh_index;
    };
    // The mesh index follows the calibrated fixture: it falls to -1 when the window changes to B
    // or to nothing, and stays 3 when A remains. Picking A again during its own run is applied
    // without a question and without abort, so the run goes on.
    const Case cases[] = {
        {"accepted", "B", true, true, true, asked, "B", "B", -1},
        {"cancelled", "B", true, true, false, asked, "A", "A", 3},
        {"window hidden", "B", true, false, std::nullopt, asked, "A", "A", 3},
        {"cleared and accepted", "", true, true, true, asked, "", "", -1},
        {"the calibrated fixture again", "A", true, true, std::nullopt,
         Lines{"fixture set_fixture A", "calibration set_current_fixture A Spot A",
               "settings set_current_fixture A Spot A {}", "settings on_fixture_values_changed {}"},
         "A", "A", 3},
        {"no run", "B", false, true, std::nullopt,
         Lines{"fixture set_fixture B", "calibration set_current_fixture B Spot B",
               "settings set_current_fixture B Spot B {}", "settings on_fixture_values_changed {}"},
         "B", "B", -1},
        {"cleared without a run", "", false, true, std::nullopt,
         Lines{"fixture set_fixture null", "calibration set_current_fixture -",
               "settings set_current_fixture -"},
         "", "", -1},
    };
    for (const Case& c : cases) {
        PickRig rig;
        // These overwrite the running and visible defaults of the rig before the pick, since the
        // handler reads them when the signal arrives.
        rig.calibration().calibrating = c.running;
        rig.calibration().visible = c.visible;
        rig.pick(c.pick);
        Lines expected = c.log;
        if (c.answer) {
            // While the question is open the plan, the panel and the session all keep the session's
            // fixture.
            EXPECT_EQ(rig.topology().highlighted, "A") << c.what;
            EXPECT_EQ(rig.fixture_info().shown, "A") << c.what;
            EXPECT_EQ(rig.calibration().fixture_id, "A") << c.what;
            EXPECT_TRUE(rig.calibration().calibrating) << c.what;
            rig.calibration().answer(*c.answer);
            // The plan was put back to A for the question, so accepting B has to select B on the
            // plan again before the panel, the window and the settings follow.
            if (*c.answer && std::string(c.pick) == "B") {
                expected.push_back("topology set_selected_fixture B");
                expected.insert(expected.end(), apply_b.begin(), apply_b.end());
            }
            if (*c.answer && std::string(c.pick).empty())
                expected.insert(expected.end(), clear.begin(), clear.end());
        }
        // Whole logs are compared, so an extra call fails the case just as a missing or reordered
        // one does. For a cancelled question nothing may follow the three entries of the asking.
        EXPECT_EQ(rig.take_log(), expected) << c.what;
        EXPECT_EQ(rig.calibration().fixture_id, c.calibrated) << c.what;
        EXPECT_EQ(rig.fixture_info().shown, c.shown) << c.what;
        EXPECT_EQ(rig.mesh().selected_index(), c.mesh_index) << c.what;
        // The plan returns to A when the question is refused, or when there is none because the
        // window is hidden. For "cancelled" this is !false, for "window hidden" !false again, and
        // for "no run" !true, where B stays highlighted.
        const bool restored = c.answer ? !*c.answer : !c.visible;
        if (restored) {
            EXPECT_EQ(rig.topology().highlighted, "A") << c.what;
        }
        if (c.running && std::string(c.calibrated) == "A") {
            EXPECT_TRUE(rig.calibration().calibrating) << c.what;
        }
    }
}

// Picking the calibrated fixture while a question is open applies it and leaves the question; a
// newer pick replaces the question, and only its answer ever runs.
TEST(TopologySelection, OnlyTheLastQuestionIsAnswered) {
    PickRig rig;
    rig.pick("B");
    // A is already the session's fixture, so this pick needs no question. It must neither abort
    // the run nor drop the accept callback left by the pick of B.
    rig.pick("A");
    EXPECT_EQ(rig.calibration().fixture_id, "A");
    EXPECT_TRUE(rig.calibration().calibrating);
    EXPECT_TRUE(static_cast<bool>(rig.calibration().accept));
    // The question for C overwrites the one for B. The log is emptied after it, so the single
    // answer below must produce C's calls and none of B's.
    rig.pick("C");
    rig.take_log();
    rig.calibration().answer(true);
    EXPECT_EQ(rig.take_log(),
              (Lines{"topology set_selected_fixture C", "fixture set_fixture C",
                     "calibration set_current_fixture C C abort", "settings set_current_fixture C C {}",
                     "settings on_fixture_values_changed {}"}));
    EXPECT_EQ(rig.calibration().fixture_id, "C");
    // The accepted pick was copied when asked: a plan that changed its row meanwhile does not matter.
    PickRig copied;
    copied.pick("B");
    // The plan loses its rows between question and answer. A lookup by id at answer time would
    // find nothing, yet the panel still receives the name Spot B.
    copied.topology().fixtures = Json::array();
    copied.calibration().answer(true);
    EXPECT_EQ(copied.fixture_info().shown_record.at("name"), Json("Spot B"));
    EXPECT_EQ(copied.fixture_info().shown, "B");
}

TEST(TopologySelection, ARefusedSwitchPutsThePreviousFixtureBack) {
    PickRig rig;
    // The window refuses a fixture during a run unless the run is aborted.
    rig.p().apply_selection(rig.topology().fixture_by_id("B"), "A", false);
    EXPECT_EQ(rig.take_log(), (Lines{"fixture set_fixture B", "calibration set_current_fixture B Spot B",
                                     "topology set_selected_fixture A", "fixture set_fixture A"}));
    EXPECT_EQ(rig.calibration().fixture_id, "A");
    // A plan without the row to restore leaves the panel empty.
    rig.topology().fixtures = Json::array();
    // The run still belongs to A, so clearing is refused as well. Restoring then looks A up in a
    // plan without rows, and the panel ends with no fixture.
    rig.p().apply_selection(Json(), "A", false);
    EXPECT_EQ(rig.fixture_info().shown, "");
}

TEST(TopologySelection, TheRestoredFixturesIntensityIsPreviewed) {
    PickRig rig;
    // A hidden window turns the pick of B down without a question, which is the shortest way to a
    // restored fixture.
    rig.calibration().visible = false;
    ensure_attr_control(rig.p().controls(), "A", "intensity").value = 255;
    rig.p().mask_attenuation().set("A", 0.25);
    rig.fixture_info().calls.clear();
    rig.pick("B");
    // The value is 255 * (1 - 0.25) = 191.25, shown as 191. One entry in all means that B was not
    // previewed on the way.
    EXPECT_EQ(rig.fixture_info().calls, (Lines{"visual intensity 191"}));
}

TEST(CalibrationDialog, OpensOnTheOnlyZoneWithTheShownFixture) {
    HomeRig rig;
    rig.load_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
    rig.topology().fixtures = core::parse_json(R"([{"fixture_id": "A", "name": "Spot A"}])");
    rig.fixture_info().set_fixture(rig.topology().fixture_by_id("A"));
    int refreshes = 0;
    // The counter separates canvas refreshes sent during the call from the one left for the event
    // loop, which the end of the test measures.
    QObject::connect(rig.page->canvas.get(), &canvas::HomeCanvasModel::canvas_view_changed,
                     [&] { ++refreshes; });
    rig.take_log();
    rig.page->show_calibration_dialog();
    EXPECT_EQ(rig.page->canvas->selected_zone_id(), "Z");
    EXPECT_EQ(rig.p().ctrl().last_calib_zone_id(), "Z");
    EXPECT_EQ(rig.calibration().fixture_id, "A");
    EXPECT_TRUE(rig.page->canvas->is_calibration_mode_active());
    const Lines log = rig.take_log();
    // Only the last three entries are fixed: the window has to be shown before it can be raised
    // and activated. The range needs a log of at least three entries.
    const Lines tail(log.end() - 3, log.end());
    EXPECT_EQ(tail, (Lines{"calibration show", "calibration raise_", "calibration activateWindow"}));
    const int before = refreshes;
    // One more refresh arrives only when the event loop runs. The count taken before it keeps
    // refreshes sent directly by the call out of the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, before + 1);
}

TEST(CalibrationDialog, TwoZonesWithoutSelectionAndAWindowWithAFixtureStayAsTheyAre) {
    HomeRig rig;
    rig.load_zones({zone("Y", 0.0, 0.0, 0.5, 1.0), zone("Z", 0.5, 0.0, 0.5, 1.0)});
    rig.fixture_info().set_fixture(core::parse_json(R"({"fixture_id": "B"})"));
    rig.calibration().fixture_id = "A";
    rig.page->show_calibration_dialog();
    // With two zones there is no single choice, so neither the selection nor the remembered
    // calibration zone is filled. Calibration mode and the window still open.
    EXPECT_EQ(rig.page->canvas->selected_zone_id(), "");
    EXPECT_EQ(rig.p().ctrl().last_calib_zone_id(), "");
    // The window keeps A although the panel shows B: the shown fixture is taken over when the
    // window has none, not in place of one it already has.
    EXPECT_EQ(rig.calibration().fixture_id, "A");
    EXPECT_TRUE(rig.page->canvas->is_calibration_mode_active());
    EXPECT_TRUE(rig.calibration().visible);
}

}  // namespace
}  // namespace spotwright::test::home
