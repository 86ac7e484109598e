// The position calibration window's link on a real home page: a calibration run through the link
// and the real window host aims a tracker's fixture by the map it computed.
#include "ui/qml_shell/pages/calibration_host_link.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include "support/home_engine_test_support.h"
#include "ui/qml_shell/bridge/calibration/calibration_panel_bridge.h"
#include "ui/qml_shell/pages/calibration_host.h"

namespace spotwright::test::home {
namespace {

using ui::qml_shell::CalibrationHostLink;

// The fakes, but the real calibration window behind the page's calibration link.
class RealCalibrationHosts : public FakeHosts {
public:
    HomeCalibrationLink* make_calibration_panel(QObject* parent,
                                                RestoreMeshCallback restore_mesh_cb) override {
        made.emplace_back("calibration");
        link = new CalibrationHostLink(parent, std::move(restore_mesh_cb));
        return link;
    }
    QPointer<CalibrationHostLink> link;
};

// 16-bit pan and tilt of the fixture whose pan sits at channel 1.
std::pair<int, int> pan_tilt(const dmx::engine::UniverseFrames& frames) {
    const auto& frame = frames.at(1);
    return {frame[0] * 256 + frame[1], frame[2] * 256 + frame[3]};
}

TEST(CalibrationHostLink, ACalibrationThroughTheLinkAimsTheTrackersFixture) {
    dmx::engine::FixtureCatalog catalog;
    catalog["spot"] = spot_fixture_type();
    auto hosts = std::make_shared<RealCalibrationHosts>();
    EngineHome home(std::move(catalog), core::parse_json(R"({"fixtures": [
        {"fixture_id": "1", "fixture_type_id": "spot", "mode_name": "Default", "patch_universe": 1, "patch_channel": 1}]})"),
                    JsonArray{"pan", "tilt"}, hosts);
    HomeRig& rig = home.rig;
    CalibrationHostLink* link = hosts->link;
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(rig.page->calibration_panel, link);
    ui::qml_shell::CalibrationPanelBridge* bridge = link->host()->bridge();
    QSignalSpy points(link, &HomeCalibrationLink::calibrated_points_changed);
    EXPECT_TRUE(link->get_transforms()->empty());

    // The mesh as the canvas hands it over, then a session on fixture "1": pan follows x, tilt y.
    const QList<QPointF> mesh{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}};
    link->set_active_zone(u"Stage"_qs);
    bridge->startMeshEdit();
    link->on_mesh_changed(mesh);
    bridge->finish_mesh_edit();
    link->set_mesh_points(mesh);
    ASSERT_TRUE(link->set_current_fixture("1", u"Spot 1"_qs, false));
    EXPECT_EQ(link->current_fixture_id(), "1");
    bridge->startStopCalibration();
    ASSERT_TRUE(link->is_calibrating());
    const std::pair<int, int> aims[] = {{0, 0}, {65535, 0}, {0, 65535}};
    for (int i = 0; i < 3; ++i) {
        link->on_point_clicked(i);
        link->on_fixture_values_changed(aims[i].first, aims[i].second);
    }
    bridge->startStopCalibration();
    ASSERT_FALSE(link->is_calibrating());

    ASSERT_GE(points.count(), 1);
    EXPECT_EQ(points.last().at(0).value<QList<int>>(), (QList<int>{0, 1, 2}));
    EXPECT_EQ(link->get_fixture_point_values("1", 1), (std::pair<double, double>{65535.0, 0.0}));
    EXPECT_EQ(link->get_fixture_point_values("2", 1), std::nullopt);
    const home::SharedTransforms maps = link->get_transforms();
    ASSERT_EQ(maps->size(), 1U);
    ASSERT_EQ(maps->count("1"), 1U);
    EXPECT_EQ(link->get_transforms(), maps);  // unchanged maps: the same record again

    // A tracker outside every zone aims by the window's maps.
    rig.assign("1", "A");
    rig.p().rebuild_ownership();
    rig.bridge.place("A", 0.25, 0.5);
    emit rig.page->canvas->tracker_moved("A", 0.25, 0.5);
    EXPECT_EQ(pan_tilt(home.engine._build_local_frames()), (std::pair<int, int>{16383, 32767}));

    // A new session with other aims refits: the record handed out before stays as it was.
    bridge->startStopCalibration();
    link->on_point_clicked(1);
    link->on_fixture_values_changed(32767, 0);
    link->on_point_clicked(2);
    link->on_fixture_values_changed(0, 32767);
    bridge->startStopCalibration();
    const home::SharedTransforms refitted = link->get_transforms();
    EXPECT_NE(refitted, maps);
    EXPECT_EQ(maps->at("1").dst, (core::calibration_math::PointRows{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}));
    rig.bridge.place("A", 0.5, 0.25);
    emit rig.page->canvas->tracker_moved("A", 0.5, 0.25);
    EXPECT_EQ(pan_tilt(home.engine._build_local_frames()), (std::pair<int, int>{16383, 8191}));
}

}  // namespace
}  // namespace spotwright::test::home
