// The real tracker list and topology plan hosts on the home page: a project's layout record never
// inherits the previous project's node places, and an Alt-drag in the plan's QML reaches the DMX
// engine's next frame.
#include <gtest/gtest.h>

#include <QPointer>

#include "panel_view_support.h"
#include "support/home_engine_test_support.h"
#include "ui/qml_shell/pages/home_topology_host.h"
#include "ui/qml_shell/pages/home_trackers_host.h"

namespace spotwright::test::home {
namespace {

using ui::qml_shell::QmlHomeTopologyHost;
using ui::qml_shell::QmlHomeTrackersHost;

// Fakes for every panel but the tracker list and the plan, which are the program's own.
class PanelHosts : public FakeHosts {
public:
    HomeTrackersLink* make_trackers_panel(QObject* parent) override {
        made.emplace_back("trackers");
        trackers_host = ui::qml_shell::make_home_trackers_host(parent);
        return trackers_host;
    }
    HomeTopologyLink* make_topology_panel(QObject* parent) override {
        made.emplace_back("topology");
        topology_host = ui::qml_shell::make_home_topology_host(parent);
        return topology_host;
    }
    // These are QPointers because the hosts get a parent that may delete them, and the pointer
    // then reads null instead of dangling. Both stay null until the page asks for its panels, so a
    // test uses them after it has built its HomeRig.
    QPointer<QmlHomeTrackersHost> trackers_host;
    QPointer<QmlHomeTopologyHost> topology_host;
};

// Fixture 1 is patched at universe 1, channel 1, so its channels begin at index 0 of that
// universe's frame, which `pan_of` relies on.
const char* const ONE_SPOT_PATCH = R"({"fixtures": [{"fixture_id": "1", "fixture_type_id": "spot",
    "mode_name": "Default", "patch_universe": 1, "patch_channel": 1}]})";

TEST(HomePanelsOnThePage, ANodeTheRecordDoesNotNameStartsAtItsDefaultPlace) {
    auto hosts = std::make_shared<PanelHosts>();
    HomeRig rig(hosts);
    const Json patch = core::parse_json(ONE_SPOT_PATCH);
    rig.page->set_project_sections(patch, core::parse_json(R"({"trackers": ["A"]})"));
    ui::qml_shell::TopologyBridge& plan = *hosts->topology_host->bridge();
    // The place differs from the default (0.1, 0.64), so a leftover from this project would show
    // in the next one's record.
    plan.setFixtureNodePos("1", 0.7, 0.3);
    plan.commitPositions();
    auto stored = [&] { return rig.page->export_tracking_section().at("topology_layout"); };
    EXPECT_EQ(stored().at("fixtures").at("1"), core::parse_json("[0.7, 0.3]"));

    // Project B has fixture 1 too, and no layout record.
    rig.page->set_project_sections(patch, core::parse_json(R"({"trackers": ["A"]})"));
    // Fixture 1 keeps its id across the load, yet 0.7, 0.3 is gone. A section without a layout
    // record puts both nodes at their defaults, and the export spells those places out.
    EXPECT_EQ(stored(),
              core::parse_json(R"({"fixtures": {"1": [0.1, 0.64]}, "trackers": {"A": [0.1, 0.36]}})"));

    // Within a project the record names every node and keeps it.
    rig.page->set_project_sections(patch, core::parse_json(R"({"trackers": ["A"],
        "topology_layout": {"fixtures": {"1": [0.4, 0.5]}, "trackers": {"A": [0.6, 0.2]}}})"));
    EXPECT_EQ(stored(),
              core::parse_json(R"({"fixtures": {"1": [0.4, 0.5]}, "trackers": {"A": [0.6, 0.2]}})"));
}

TEST(HomePanelsOnThePage, ATrackerDeletedInTheListLeavesThePlanAndItsAssignments) {
    auto hosts = std::make_shared<PanelHosts>();
    HomeRig rig(hosts);
    rig.page->set_project_sections(
        core::parse_json(ONE_SPOT_PATCH),
        core::parse_json(R"({"trackers": ["A", "B"], "assignments": {"1": "B"}})"));
    ui::qml_shell::HomeTrackersBridge& list = *hosts->trackers_host->bridge();
    // Row 1 is B, the tracker that fixture 1 is assigned to. The deletion waits for the
    // confirmation, and accepting it has to clear B from the tracker list, the assignments, the
    // plan's names and the layout record, or the project would go on referring to a tracker it no
    // longer has.
    list.deleteTracker(1);
    list.handleConfirmAccepted();
    const Json section = rig.page->export_tracking_section();
    EXPECT_EQ(section.at("trackers"), core::parse_json(R"(["A"])"));
    EXPECT_EQ(section.at("assignments"), Json::object());
    EXPECT_EQ(hosts->topology_host->bridge()->trackerNames(), QStringList{"A"});
    EXPECT_EQ(section.at("topology_layout").at("trackers").as_object().keys(), std::vector<std::string>{"A"});
}

// Pan is read as a 16-bit value with the high byte first: bytes 156 and 64 give 156 * 256 + 64 =
// 40000.
int pan_of(const dmx::engine::UniverseFrames& frames) {
    const auto& frame = frames.at(1);
    return frame[0] * 256 + frame[1];
}

TEST(HomePanelsOnThePage, AnAltDragInThePlanAimsTheFixtureInTheNextFrame) {
    auto hosts = std::make_shared<PanelHosts>();
    EngineHome home({{"spot", spot_fixture_type()}}, core::parse_json(ONE_SPOT_PATCH),
                    JsonArray{"pan", "tilt"}, hosts);
    home.rig.set_zones({zone("Z", 0.0, 0.0, 1.0, 1.0)});
    home.rig.p().set_zone_transforms("Z", {{"1", constant_transform(40000, 20000)}});
    home.rig.bridge.place("A", 0.5, 0.5);
    QmlHomeTopologyHost& plan = *hosts->topology_host;
    plan.set_data(core::parse_json(ONE_SPOT_PATCH).at("fixtures"), {"A"}, Json::object());
    plan.set_layout_positions(
        core::parse_json(R"({"fixtures": {"1": [0.2, 0.8]}, "trackers": {"A": [0.7, 0.2]}})"));
    // The pan must not be 40000 yet, or the check after the drag would pass even if the drag did
    // nothing.
    const int before = pan_of(home.engine._build_local_frames());
    ASSERT_NE(before, 40000);

    PanelView panel(u"HomeTopologyPanel.qml"_qs, u"homeTopologyBridge"_qs, plan.bridge(), QSize(360, 600));
    // The drag runs between the places set above for fixture 1 and tracker A. Nothing else touches
    // the page or engine before the checks, so both the assignment and the new pan come from this
    // gesture.
    panel.drag(panel.plan_point(0.2, 0.8), panel.plan_point(0.7, 0.2), Qt::AltModifier);
    EXPECT_EQ(home.rig.page->export_tracking_section().at("assignments"), core::parse_json(R"({"1": "A"})"));
    EXPECT_EQ(pan_of(home.engine._build_local_frames()), 40000);
}

}  // namespace
}  // namespace spotwright::test::home
