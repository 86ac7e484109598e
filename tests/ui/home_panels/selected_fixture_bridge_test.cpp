/*
 * Drives a SelectedFixtureBridge with patch records, control states and a catalog of fixture
 * types, and checks what it shows, stores and announces. Loading a record looks its type up,
 * splits the mode's attributes over a standard and an extra row model, and seeds missing values
 * into the state map entry under the fixture's id. Rows and stored values are two copies: a map or
 * entry changed from outside reaches the rows at the next load. A changed catalog likewise takes
 * reload_fixture_catalog and then load_fixture to show. Entries are shared pointers, so some tests
 * read results through the map they handed in.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "selected_fixture_test_support.h"
#include "support/log_capture.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::selected_fixture;
using tracking::AttrControl;
using tracking::FixtureControl;
using tracking::FixtureControls;
using ui::qml_shell::SelectedFixtureAttrModel;
using ui::qml_shell::SelectedFixtureBridge;

std::vector<std::string> names(const SelectedFixtureAttrModel& model) {
    std::vector<std::string> out;
    for (const auto& row : model.rows()) out.push_back(row.attr_name);
    return out;
}

// Every notification of the bridge and its two models, in order.
std::shared_ptr<std::vector<std::string>> record_notifications(SelectedFixtureBridge& bridge) {
    // The log is shared between the caller and the lambdas, because the connections last as long
    // as the bridge and may outlive the caller's copy.
    auto log = std::make_shared<std::vector<std::string>>();
    const auto note = [log](const char* what) { return [log, what] { log->push_back(what); }; };
    QObject::connect(&bridge, &SelectedFixtureBridge::_definitionMissingChanged, note("definitionMissing"));
    QObject::connect(&bridge, &SelectedFixtureBridge::_xyModeChanged, note("xyMode"));
    QObject::connect(&bridge.std_model(), &QAbstractItemModel::modelReset, note("std reset"));
    QObject::connect(&bridge.extra_model(), &QAbstractItemModel::modelReset, note("extra reset"));
    QObject::connect(&bridge, &SelectedFixtureBridge::_hasExtraChanged, note("hasExtra"));
    QObject::connect(&bridge, &SelectedFixtureBridge::_fixtureNameChanged, note("name"));
    QObject::connect(&bridge, &SelectedFixtureBridge::_fixtureTypeChanged, note("type"));
    QObject::connect(&bridge, &SelectedFixtureBridge::_hasFixtureChanged, note("hasFixture"));
    QObject::connect(&bridge, &SelectedFixtureBridge::stateChanged,
                     [log] { log->push_back("stateChanged"); });
    return log;
}

class SelectedFixtureBridgeTest : public ::testing::Test {
protected:
    // Built before the bridge, whose provider takes it; the tests change the types through this
    // same pointer. GoogleTest makes a new fixture object for each test, so such changes do not
    // carry over.
    std::shared_ptr<FixtureCatalog> catalog = std::make_shared<FixtureCatalog>(catalog_of({spot_type()}));
    SelectedFixtureBridge bridge{nullptr, provider_of(catalog)};
};

TEST_F(SelectedFixtureBridgeTest, DisplayNameFromTheRecord) {
    struct Case {
        const char* record;
        const char* name;
    };
    // The name is trimmed; an empty one is replaced by "Fixture" and the id, and a record with
    // neither name nor id shows "Fixture" alone. An empty record and a text in place of a record
    // give no name.
    const Case cases[] = {
        {R"({"fixture_id": 12, "name": "  Spot L1 ", "fixture_type_id": "spot"})", "Spot L1"},
        {R"({"fixture_id": 12, "name": "", "fixture_type_id": "spot"})", "Fixture 12"},
        {R"({"fixture_type_id": "spot"})", "Fixture"},
        {R"({})", ""},
        {R"("not a record")", ""},
    };
    for (const Case& c : cases) {
        bridge.load_fixture(core::parse_json(c.record));
        EXPECT_EQ(bridge.fixtureName().toStdString(), c.name) << c.record;
    }
    EXPECT_FALSE(bridge.hasFixture());
    bridge.load_fixture(Json::object());
    EXPECT_TRUE(bridge.hasFixture());  // an empty record is held, and shows nothing
    EXPECT_EQ(bridge.std_model().rowCount(), 0);
}

TEST_F(SelectedFixtureBridgeTest, ModeSelectionAndTheStandardExtraSplit) {
    // Of the seven attributes in the first mode, five have an integer channel. strobe gives its
    // channel as text and shutter as a bool, so both are left out; " Pan " has just a fine channel
    // and is listed under its trimmed, lower-case name. The rows keep the order of the mode.
    catalog->set("order", std::make_shared<Json>(core::parse_json(R"({"fixture_type_id": "order", "modes": [
        {"name": "First", "attributes": [{"attr": "gobo1", "coarse": 1}, {"attr": "tilt", "coarse": 2},
            {"attr": "intensity", "coarse": 3}, {"attr": "color_wheel", "coarse": 4},
            {"attr": " Pan ", "fine": 0}, {"attr": "strobe", "coarse": "5"}, {"attr": "shutter", "coarse": true}]},
        {"name": "Default", "attributes": [{"attr": "pan", "coarse": 1}]}]})")));
    bridge.reload_fixture_catalog();

    bridge.load_fixture(patch_row("1", "order", "default"));  // no exact match: the first mode
    EXPECT_EQ(names(bridge.std_model()), (std::vector<std::string>{"tilt", "intensity", "pan"}));
    EXPECT_EQ(names(bridge.extra_model()), (std::vector<std::string>{"gobo1", "color_wheel"}));
    EXPECT_TRUE(bridge.hasExtraAttrs());
    EXPECT_EQ(bridge.std_model().get_row("pan")->to_val, 65535);  // fine 0 is a fine channel
    const auto entry = *bridge.state_map().find("1");
    EXPECT_EQ(entry->attrs.size(), 5u);  // no state for attributes without an integer channel
    EXPECT_FALSE(entry->attrs.contains("strobe"));

    // Without a mode in the record, "Default" is chosen by name: it stands second here, so taking
    // the first mode would show three standard rows instead of one.
    bridge.load_fixture(core::parse_json(R"({"fixture_id": "2", "fixture_type_id": "order"})"));
    EXPECT_EQ(names(bridge.std_model()), (std::vector<std::string>{"pan"}));  // "Default" when absent
    EXPECT_FALSE(bridge.hasExtraAttrs());
}

TEST_F(SelectedFixtureBridgeTest, LoadNotifiesInOrderWithAndWithoutAFixture) {
    auto log = record_notifications(bridge);
    Json fine = patch_row("1");
    FixtureControls controls;
    controls.set("1", FixtureControl::from_json(core::parse_json(R"({"attrs": {}, "xy_mode": "Fine"})")));
    bridge.set_state_map(controls);
    bridge.load_fixture(patch_row("9", "gone"));
    bridge.load_fixture(fine);
    EXPECT_FALSE(bridge.xyModeCoarse());
    // definitionMissing and xyMode come before the model resets and only when the value changes:
    // the first load sets the missing flag, the second clears it and turns to fine. hasExtra,
    // name, type and hasFixture follow on each load, changed or not, as the repeated load below
    // shows.
    EXPECT_EQ(*log, (std::vector<std::string>{"definitionMissing", "std reset", "extra reset", "hasExtra",
                                              "name", "type", "hasFixture",  // the unknown type
                                              "definitionMissing", "xyMode", "std reset", "extra reset",
                                              "hasExtra", "name", "type", "hasFixture"}));
    log->clear();
    bridge.load_fixture(fine);  // again: a full rebuild, nothing repeated that did not change
    EXPECT_EQ(*log, (std::vector<std::string>{"std reset", "extra reset", "hasExtra", "name", "type",
                                              "hasFixture"}));

    log->clear();
    bridge.load_fixture(Json());
    EXPECT_EQ(*log, (std::vector<std::string>{"std reset", "extra reset", "hasExtra", "name", "type",
                                              "hasFixture"}));
    EXPECT_FALSE(bridge.xyModeCoarse());  // kept without a fixture

    bridge.load_fixture(patch_row("9", "gone"));
    log->clear();
    // On a clear the missing flag is announced after hasExtra, whereas a load announces it first.
    bridge.load_fixture(Json());
    // The unknown type had no rows: neither model resets on the clear.
    EXPECT_EQ(*log,
              (std::vector<std::string>{"hasExtra", "definitionMissing", "name", "type", "hasFixture"}));
}

TEST_F(SelectedFixtureBridgeTest, AMissingDefinitionShowsNoRowsAndStillGetsAnEntry) {
    bridge.load_fixture(patch_row("7", "gone"));
    EXPECT_TRUE(bridge.definitionMissing());
    EXPECT_EQ(bridge.std_model().rowCount() + bridge.extra_model().rowCount(), 0);
    const auto states = bridge.state_map();  // a copy: kept while its entry is read
    const auto* entry = states.find("7");
    ASSERT_TRUE(entry && *entry);
    EXPECT_TRUE((*entry)->attrs.empty());

    // A catalog reload changes nothing shown until the next load.
    bridge.load_fixture(patch_row("1"));
    *catalog = FixtureCatalog();
    // Emptying the catalog leaves the four rows and the flag as they were built; the flag is
    // worked out anew by the load further down, which then misses the type.
    bridge.reload_fixture_catalog();
    EXPECT_FALSE(bridge.definitionMissing());
    EXPECT_EQ(bridge.std_model().rowCount(), 4);
    bridge.load_fixture(patch_row("1"));
    EXPECT_TRUE(bridge.definitionMissing());
}

TEST_F(SelectedFixtureBridgeTest, SeedingGivesDefaultsAndNormalisesWhatIsStored) {
    FixtureControls controls;
    // zoom's 300 is readable but past its range and is cut to 255, with the invert of 1 read as
    // true; 70000 and -3 are unreadable and give way to the default; pan and gobo1 are absent and
    // are filled in.
    controls.set("1", FixtureControl::from_json(core::parse_json(R"({"attrs": {
        "tilt": {"value": 70000}, "zoom": {"value": 300, "invert": 1}, "intensity": {"value": -3},
        "prism": {"value": 999}}})")));
    bridge.set_state_map(controls);
    bridge.load_fixture(patch_row("1"));
    // set_state_map copies the map but not the entry, so the seeding shows up in the caller's
    // `controls`. The double dereference goes through the pointer from find and then the shared
    // pointer.
    const FixtureControl& entry = **controls.find("1");  // the caller's own entry
    EXPECT_EQ(entry.attrs.find("pan")->value, 32768);
    // 70000 is no 16-bit value: none is read, and the attribute takes its default.
    EXPECT_EQ(entry.attrs.find("tilt")->value, 32768);
    EXPECT_EQ(*entry.attrs.find("zoom"), (AttrControl{255, true}));
    EXPECT_EQ(entry.attrs.find("intensity")->value, 255);  // -3 is none either: the default
    EXPECT_EQ(*entry.attrs.find("gobo1"), (AttrControl{0, false}));
    EXPECT_EQ(*entry.attrs.find("prism"), (AttrControl{999, std::nullopt}));  // another mode's: untouched
    EXPECT_EQ(bridge.std_model().get_row("tilt")->value, 32768);
}

TEST_F(SelectedFixtureBridgeTest, EnsureAllDefaultsSeedsEveryResolvableFixture) {
    FixtureControls controls;
    controls.set("2", FixtureControl::from_json(core::parse_json(
                          R"({"attrs": {"pan": {"value": 300, "invert": true}, "tilt": {"value": 5}}})")));
    controls.set("other", FixtureControl::from_json(core::parse_json(R"({"attrs": {"x": {"value": 1}}})")));
    bridge.set_state_map(controls);
    // One row for each outcome: 1 has no entry yet, 2 has an incomplete one, 3 has an unknown
    // type, and the last two have no id or are no record.
    const Json fixtures = JsonArray{patch_row("1"), patch_row("2", "spot", "Narrow"), patch_row("3", "gone"),
                                    Json(JsonObject{{"fixture_type_id", "spot"}}), Json(5)};
    EXPECT_TRUE(bridge.ensure_all_defaults(fixtures));
    const FixtureControls after = bridge.state_map();
    // 1 is added behind the keys already there. 3 gets no entry, although load_fixture would make
    // an empty one for a type it cannot find.
    EXPECT_EQ(after.keys(), (std::vector<std::string>{"2", "other", "1"}));
    EXPECT_EQ(*(*after.find("1"))->attrs.find("intensity"), (AttrControl{255, false}));
    // In the Narrow mode pan ends at 255, so the stored 300 is cut down while its invert stays.
    EXPECT_EQ(*(*after.find("2"))->attrs.find("pan"), (AttrControl{255, true}));
    EXPECT_EQ(*(*after.find("2"))->attrs.find("tilt"), (AttrControl{5, false}));  // gained invert only
    EXPECT_EQ((*after.find("other"))->attrs.size(), 1u);
    EXPECT_FALSE(bridge.ensure_all_defaults(fixtures));  // nothing missing any more
    EXPECT_FALSE(bridge.ensure_all_defaults(Json()));
}

TEST_F(SelectedFixtureBridgeTest, ADefaultThatIsNoNumberCountsAsNoneWithOneWarning) {
    catalog->set("bad", std::make_shared<Json>(one_mode_type(
                            "bad", R"([{"attr": "pan", "coarse": 1, "fine": 2, "default": "abc"},
                                      {"attr": "zoom", "coarse": 3, "default": "7"}])")));
    bridge.reload_fixture_catalog();
    // Started before the type is first resolved: the ensure and the two loads below all meet the
    // same bad default and together may log it once.
    test::LogCapture log(core::log::Level::Warning);
    EXPECT_TRUE(bridge.ensure_all_defaults(JsonArray{patch_row("5", "bad")}));
    bridge.load_fixture(patch_row("6", "bad"));
    bridge.load_fixture(patch_row("6", "bad"));
    EXPECT_EQ(bridge.fixtureName(), "Fixture 6");
    EXPECT_EQ(bridge.std_model().get_row("pan")->value, 0);
    EXPECT_EQ(bridge.std_model().get_row("zoom")->value, 7);  // a text holding an integer converts
    EXPECT_EQ(bridge.get_attr_value("pan"), 0);
    EXPECT_EQ(log.count("default 'abc' of attribute 'pan'"), 1) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(SelectedFixtureBridgeTest, EntriesAreSharedAndTopLevelMapsAreNot) {
    bridge.load_fixture(patch_row("1"));
    FixtureControls out = bridge.state_map();
    (*out.find("1"))->attrs.find("tilt")->value = 4242;
    EXPECT_EQ(bridge.get_attr_value(" TILT "), 4242);
    out.set("99", std::make_shared<FixtureControl>());
    EXPECT_FALSE(bridge.state_map().contains("99"));

    FixtureControls in;
    in.set("1", std::make_shared<FixtureControl>());
    bridge.set_state_map(in);
    in.set("2", std::make_shared<FixtureControl>());
    EXPECT_FALSE(bridge.state_map().contains("2"));
    EXPECT_EQ(bridge.std_model().get_row("tilt")->value, 32768);  // rows wait for the next load
    EXPECT_EQ(bridge.get_attr_value("tilt"), std::nullopt);
    bridge.load_fixture(patch_row("1"));
    EXPECT_EQ((*in.find("1"))->attrs.find("tilt")->value, 32768);  // seeded into the caller's entry
    EXPECT_EQ(bridge.get_attr_value("nothing"), std::nullopt);
    bridge.load_fixture(Json());
    EXPECT_EQ(bridge.get_attr_value("tilt"), std::nullopt);
}

TEST_F(SelectedFixtureBridgeTest, OperationsEmitTheStateMapAsTheirTableSays) {
    struct Case {
        const char* name;
        std::function<void(SelectedFixtureBridge&)> run;
        // How often stateChanged is sent, then zoom as the state map holds it and as its row shows
        // it. The last two differ for set_attr_visual_value, which changes the row alone.
        int state_changed;
        std::optional<std::int64_t> zoom_stored;
        std::int64_t zoom_shown;
    };
    // zoom starts at 0. A slider value of 300 is stored as it comes, without the cut to 255 that a
    // load makes. update_attr_display stores and shows but stays silent, and so do a reset without
    // a row and setting the xy mode to its present value.
    const std::vector<Case> cases = {
        {"slider", [](auto& b) { b.onSliderMoved("Zoom", 300); }, 1, 300, 300},
        {"invert", [](auto& b) { b.onInvertToggled("zoom", true); }, 1, 0, 0},
        {"reset", [](auto& b) { b.onDoubleClickReset("intensity"); }, 1, 0, 0},
        {"reset without row", [](auto& b) { b.onDoubleClickReset("prism"); }, 0, 0, 0},
        {"set_attr_value", [](auto& b) { b.set_attr_value(" ZOOM", 12); }, 1, 12, 12},
        {"set_attr_values",
         [](auto& b) {
             // Fractions are cut off, 12.9 to 12, and two attributes in one call make a single
             // announcement.
             b.set_attr_values(JsonObject{{"zoom", 12.9}, {"pan", -3.7}});
         },
         1, 12, 12},
        {"set_attr_values empty", [](auto& b) { b.set_attr_values(Json::object()); }, 0, 0, 0},
        {"update_attr_display", [](auto& b) { b.update_attr_display("zoom", 40); }, 0, 40, 40},
        {"set_attr_visual_value", [](auto& b) { b.set_attr_visual_value("zoom", 40); }, 0, 0, 40},
        {"ensure_all_defaults", [](auto& b) { b.ensure_all_defaults(JsonArray{patch_row("1")}); }, 0, 0, 0},
        {"load_fixture", [](auto& b) { b.load_fixture(patch_row("1")); }, 0, 0, 0},
        {"xy mode same", [](auto& b) { b.setXyModeCoarse(true); }, 0, 0, 0},
        {"xy mode", [](auto& b) { b.setXyModeCoarse(false); }, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // A bridge of its own for each case, so a value stored by one does not show in the next;
        // the spy is attached after the load to count what `run` causes.
        SelectedFixtureBridge b(nullptr, provider_of(catalog));
        b.load_fixture(patch_row("1"));
        QSignalSpy spy(&b, &SelectedFixtureBridge::stateChanged);
        c.run(b);
        EXPECT_EQ(spy.count(), c.state_changed) << c.name;
        EXPECT_EQ(b.get_attr_value("zoom"), c.zoom_stored) << c.name;
        EXPECT_EQ(b.std_model().get_row("zoom")->value, c.zoom_shown) << c.name;
        EXPECT_FALSE(ui::qml_shell::SelectedFixtureBridgeTestPeer(b).syncing()) << c.name;
    }
}

TEST_F(SelectedFixtureBridgeTest, InvertAndResetDetails) {
    bridge.load_fixture(patch_row("7"));
    QSignalSpy state(&bridge, &SelectedFixtureBridge::stateChanged);
    QSignalSpy inverted(&bridge, &SelectedFixtureBridge::invertToggled);
    bridge.onInvertToggled("Tilt", true);
    bridge.onInvertToggled("zoom", true);
    // Both calls set an invert and announce the state, but invertToggled is sent for tilt and not
    // for zoom. It carries the fixture id and the lower-case name, though the caller wrote "Tilt".
    EXPECT_EQ(state.count(), 2);
    ASSERT_EQ(inverted.count(), 1);
    EXPECT_EQ(inverted[0][0].toString(), "7");
    EXPECT_EQ(inverted[0][1].toString(), "tilt");
    EXPECT_TRUE(bridge.std_model().get_row("tilt")->invert);
    EXPECT_EQ((*bridge.state_map().find("7"))->attrs.find("tilt")->invert, true);

    bridge.onSliderMoved("pan", 1);
    bridge.onSliderMoved("prism", 5);  // no row: stored all the same
    EXPECT_EQ(bridge.get_attr_value("prism"), 5);
    bridge.onDoubleClickReset("PAN");
    EXPECT_EQ(bridge.get_attr_value("pan"), 32768);
    EXPECT_EQ(bridge.std_model().get_row("pan")->value, 32768);

    bridge.load_fixture(Json());
    state.clear();
    inverted.clear();
    bridge.onInvertToggled("pan", true);
    bridge.onSliderMoved("pan", 3);
    EXPECT_EQ(state.count(), 2);  // announced with the unchanged map
    EXPECT_EQ(inverted.count(), 0);
}

TEST_F(SelectedFixtureBridgeTest, SetAttrValuesSkipsWhatDoesNotConvert) {
    bridge.load_fixture(patch_row("1"));
    test::LogCapture log(core::log::Level::Debug);
    QSignalSpy state(&bridge, &SelectedFixtureBridge::stateChanged);
    // Values are taken one by one: the text "12" converts and is stored under the trimmed,
    // lower-case name, while "x" is logged and passed over, so tilt keeps its seeded value.
    bridge.set_attr_values(JsonObject{{"Pan ", "12"}, {"tilt", "x"}});
    EXPECT_EQ(state.count(), 1);
    EXPECT_EQ(bridge.get_attr_value("pan"), 12);
    EXPECT_EQ(bridge.std_model().get_row("pan")->value, 12);
    EXPECT_EQ(bridge.get_attr_value("tilt"), 32768);
    EXPECT_TRUE(log.contains("Cannot parse value for attr 'tilt'"));
    EXPECT_FALSE(log.contains("attr 'pan'"));
}

TEST_F(SelectedFixtureBridgeTest, ASliderMoveReportedWhileTheBridgeSetsValuesIsDropped) {
    bridge.load_fixture(patch_row("1"));
    int reentered = 0;
    // The lambda runs inside the bridge's own row update, as a direct connection does, and so
    // plays a slider that reports back while it is being set.
    const auto listener = QObject::connect(&bridge.std_model(), &QAbstractItemModel::dataChanged, [&] {
        ++reentered;
        bridge.onSliderMoved("tilt", 1);  // what a slider bound to the row would report
    });
    QSignalSpy state(&bridge, &SelectedFixtureBridge::stateChanged);
    bridge.update_attr_display("pan", 1000);
    bridge.set_attr_values(JsonObject{{"pan", 2000}});
    // Both setters reached the listener, so the untouched tilt below comes from the drop and not
    // from a listener that never ran.
    EXPECT_EQ(reentered, 2);
    EXPECT_EQ(bridge.get_attr_value("tilt"), 32768);
    EXPECT_EQ(state.count(), 1);  // set_attr_values' own
    QObject::disconnect(listener);
    bridge.onSliderMoved("tilt", 5);  // outside the guard the slot works again
    EXPECT_EQ(bridge.get_attr_value("tilt"), 5);
}

TEST_F(SelectedFixtureBridgeTest, AttrCapsCoverBothListsAndARecordWithoutIdStoresNothing) {
    bridge.load_fixture(patch_row("1"));
    const auto caps = bridge.attr_caps();
    // gobo1 is from the extra list, the other four from the standard one. The cap is the top of
    // the attribute's range: 65535 for pan, 255 for gobo1.
    EXPECT_EQ(caps.keys(), (std::vector<std::string>{"gobo1", "pan", "tilt", "intensity", "zoom"}));
    EXPECT_EQ(*caps.find("pan"), 65535);
    EXPECT_EQ(*caps.find("gobo1"), 255);

    const std::size_t before = bridge.state_map().size();
    // Without an id there is no key to store under: the rows are filled from the defaults, and the
    // invert below changes neither the row nor the size of the map.
    bridge.load_fixture(core::parse_json(R"({"fixture_type_id": "spot"})"));
    EXPECT_EQ(bridge.std_model().get_row("pan")->value, 32768);  // rows from the defaults
    bridge.onInvertToggled("pan", true);
    EXPECT_FALSE(bridge.std_model().get_row("pan")->invert);
    EXPECT_EQ(bridge.state_map().size(), before);
    bridge.load_fixture(Json());
    EXPECT_TRUE(bridge.attr_caps().empty());
}

}  // namespace
