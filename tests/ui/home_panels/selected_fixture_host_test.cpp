/*
 * Drives the selected-fixture host first by itself and then on a real home page. Alone, the tests
 * call set_fixture, act through the bridge's slots and read the result back from the host's
 * signals and getters. On the page, RealFixtureInfoHosts supplies the host while the page is
 * built, and a project load then fills the control entries. Page and host hold the same entry
 * objects, so an operator's change shows in the page's store and a drive write shows in the panel
 * without any copying back.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "selected_fixture_test_support.h"
#include "ui/qml_shell/pages/home_hosts.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::selected_fixture;
using tracking::FixtureControls;
using tracking::HomePage;
using tracking::HomePageServices;
using tracking::HomePageTestPeer;
using tracking::TrackingSection;
using ui::qml_shell::QmlHomeSelectedFixtureHost;
using ui::qml_shell::SelectedFixtureBridge;

TEST(SelectedFixtureHost, OwnsItsBridgeAndPassesItsSignalsOn) {
    auto catalog = std::make_shared<FixtureCatalog>(catalog_of({spot_type()}));
    QObject page;
    QmlHomeSelectedFixtureHost* host = ui::qml_shell::make_selected_fixture_host(&page, provider_of(catalog));
    EXPECT_EQ(host->parent(), &page);
    SelectedFixtureBridge* bridge = host->bridge();
    EXPECT_EQ(bridge->parent(), host);
    EXPECT_EQ(host->bridge(), bridge);
    // With no fixture shown the getters answer with empty values: an object without members, an
    // empty id and a null row.
    EXPECT_TRUE(host->_controls().as_object().empty());
    EXPECT_EQ(host->shown_fixture_id(), "");
    EXPECT_TRUE(host->shown_fixture().is_null());

    host->set_fixture(patch_row("4"));
    EXPECT_EQ(host->shown_fixture_id(), "4");
    EXPECT_EQ(host->shown_fixture(), patch_row("4"));
    EXPECT_EQ(host->catalog(), Json(JsonObject{{"spot", spot_type()}}));

    // The spies are attached after set_fixture, so the counts below come from the two slot calls
    // alone.
    QSignalSpy state(host, &QmlHomeSelectedFixtureHost::state_changed);
    QSignalSpy inverted(host, &QmlHomeSelectedFixtureHost::invert_toggled);
    bridge->onSliderMoved("pan", 7);
    ASSERT_EQ(state.count(), 1);
    const auto emitted = state[0][0].value<FixtureControls>();
    EXPECT_EQ(emitted.keys(), bridge->state_map().keys());
    // Compares pointers, not contents: the map carried by the signal may be a copy, but its
    // entries must be the shared ones, or later writes would miss the receiver.
    EXPECT_EQ(emitted.find("4")->get(), bridge->state_map().find("4")->get());  // the same entry
    bridge->onInvertToggled("tilt", true);
    ASSERT_EQ(inverted.count(), 1);
    EXPECT_EQ(inverted[0][0].toString(), "4");
    EXPECT_EQ(inverted[0][1].toString(), "tilt");
    // An invert change raises both signals, so the slider's one state_changed becomes two.
    EXPECT_EQ(state.count(), 2);
    // The lookup ignores case: "PAN" finds the row "pan" that the slider set to 7.
    EXPECT_EQ(host->get_attr_value("PAN"), 7);
}

TEST(SelectedFixtureHost, ControlsGiveEachRowsMaximum) {
    auto catalog = std::make_shared<FixtureCatalog>(catalog_of({one_mode_type(
        "wash", R"([{"attr": "pan", "coarse": 1, "fine": 2}, {"attr": "intensity", "coarse": 3}])")}));
    QmlHomeSelectedFixtureHost host(nullptr, provider_of(catalog));
    host.set_fixture(patch_row("1", "wash"));
    // The row with a fine channel spans 16 bits (65535), the one without spans 8 (255). Comparing
    // the dumped text also pins the member order, which follows the attribute list.
    EXPECT_EQ(core::dump_json(host._controls()), R"({"pan": {"max": 65535}, "intensity": {"max": 255}})");
    EXPECT_EQ(host.controls(), host._controls());
    host.set_fixture(Json());
    EXPECT_EQ(host._fixture(), nullptr);
}

TEST(SelectedFixtureHost, TheProgramsHostFactoryMakesIt) {
    QObject page;
    ui::qml_shell::ProgramHomeHosts factory;
    auto* host = qobject_cast<QmlHomeSelectedFixtureHost*>(factory.make_fixture_info_panel(&page));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->parent(), &page);
    // Asked through the link interface, the factory's host must still give the concrete bridge;
    // qobject_cast yields null for an object of another class.
    EXPECT_NE(
        qobject_cast<SelectedFixtureBridge*>(static_cast<tracking::HomeSelectedFixtureLink*>(host)->bridge()),
        nullptr);
}

// The real host on a home page with fake other hosts: what the page stores, and what its drive
// writes into the shared entries.
class SelectedFixtureOnThePage : public ::testing::Test {
protected:
    void SetUp() override {
        HomePageServices services;
        // The test keeps its own share of hosts, because the services are moved into the page and
        // real_fixture_info is read afterwards.
        services.hosts = hosts;
        services.monotonic_clock = [] { return 0.0; };
        page = std::make_unique<HomePage>(std::move(services));
        peer = std::make_unique<HomePageTestPeer>(*page);
        host = hosts->real_fixture_info;
        ASSERT_TRUE(host);
        // Connected before the project sections are set, so a load may already add to the count; a
        // test that counts must zero it first.
        QObject::connect(page.get(), &HomePage::tracking_changed,
                         [this](const TrackingSection&) { ++tracking_changes; });
        const Json patch = JsonObject{{"fixtures", JsonArray{patch_row("1"), patch_row("2")}}};
        // A stored value that is no number reads as none and gets its default.
        const Json tracking = core::parse_json(R"({"fixture_controls": {
            "1": {"attrs": {"pan": {"value": "abc"}, "tilt": {"value": 1234, "invert": true}}},
            "9": {"attrs": {"pan": {"value": 1}}}}})");
        page->set_project_sections(patch, tracking);
    }
    // Member order matters: hosts is initialised from catalog, so catalog has to be declared
    // before it. Destruction runs in reverse, so peer goes before the page it was made over.
    std::shared_ptr<FixtureCatalog> catalog = std::make_shared<FixtureCatalog>(catalog_of({spot_type()}));
    std::shared_ptr<RealFixtureInfoHosts> hosts =
        std::make_shared<RealFixtureInfoHosts>(provider_of(catalog));
    std::unique_ptr<HomePage> page;
    std::unique_ptr<HomePageTestPeer> peer;
    QPointer<QmlHomeSelectedFixtureHost> host;
    int tracking_changes = 0;
};

TEST_F(SelectedFixtureOnThePage, AProjectLoadSeedsEveryPatchedFixture) {
    FixtureControls& controls = peer->controls();
    // The stored entry for "9" is gone because no patch row has that id, while "2" gets an entry
    // without having had a stored one.
    EXPECT_EQ(controls.keys(), (std::vector<std::string>{"1", "2"}));
    const auto& one = (*controls.find("1"))->attrs;
    // The stored "abc" gives way to the type's default of 128, scaled to the 16-bit range: 128 *
    // 256 = 32768.
    EXPECT_EQ(one.find("pan")->value, 32768);
    EXPECT_EQ(one.find("tilt")->value, 1234);
    EXPECT_EQ(one.find("tilt")->invert, true);
    EXPECT_EQ((*controls.find("2"))->attrs.find("intensity")->value, 255);
    EXPECT_EQ(controls.find("1")->get(), host->state_map().find("1")->get());
}

TEST_F(SelectedFixtureOnThePage, OperatorChangesReachTheStoreAndDriveWritesShowOnTheNextLoad) {
    host->set_fixture(patch_row("1"));
    // One control for each of the five attributes in the type's "Default" mode.
    EXPECT_EQ(host->_controls().size(), 5u);
    tracking_changes = 0;
    host->bridge()->onSliderMoved("intensity", 42);
    EXPECT_EQ(tracking_changes, 1);
    EXPECT_EQ((*peer->controls().find("1"))->attrs.find("intensity")->value, 42);
    EXPECT_EQ(peer->tracking().fixture_controls.find("1")->get()->attrs.find("intensity")->value, 42);

    // The drive moves fixture 2 while fixture 1 is shown, and the shown one too.
    peer->apply_fixture_values("2", 1000, 2000);
    peer->apply_fixture_values("1", 3000, 4000);
    // A drive write to the shown fixture reaches its row at once; fixture 2's values wait in its
    // entry until set_fixture builds rows from it.
    EXPECT_EQ(host->bridge()->std_model().get_row("pan")->value, 3000);
    host->set_fixture(patch_row("2"));
    EXPECT_EQ(host->bridge()->std_model().get_row("pan")->value, 1000);
    EXPECT_EQ(host->bridge()->std_model().get_row("tilt")->value, 2000);
    EXPECT_EQ(host->get_attr_value("tilt"), 2000);
}

TEST_F(SelectedFixtureOnThePage, ACatalogReloadThroughThePageReachesThePanel) {
    host->set_fixture(patch_row("3", "wash"));
    EXPECT_TRUE(host->bridge()->definitionMissing());
    // Changes the catalog object the provider reads from. The provider copies it at the time of a
    // call, so the new type counts once the reload has asked again.
    catalog->set("wash",
                 std::make_shared<Json>(one_mode_type("wash", R"([{"attr": "intensity", "coarse": 1}])")));
    page->fixture_info_panel->reload_fixture_catalog();  // as the workspace does after New, Open or an import
    host->set_fixture(patch_row("3", "wash"));
    EXPECT_FALSE(host->bridge()->definitionMissing());
    EXPECT_EQ(host->bridge()->std_model().rowCount(), 1);
}

}  // namespace
