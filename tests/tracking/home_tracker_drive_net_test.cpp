// A tracker move on a real home page reaches the wire: the page, the canvas model and the DMX engine
// on the real Art-Net transport, inside the test namespace (scripts/netns), checked with Wireshark's
// Art-Net dissector on the far end of the veth pair.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "dmx/artnet/endpoint.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx/transports/network_transports.h"
#include "support/home_net_test_support.h"

namespace spotwright::test::home {
namespace {

TEST_F(HomeOnTheWire, TrackerMoveSendsTheCalibratedPanAndTilt) {
    // Three calibration points of fixture 1 in the zone's frame, with their 16-bit pan and tilt.
    const auto& mesh = ACCEPTANCE_MESH;
    const auto& aims = ACCEPTANCE_AIMS;

    dmx::engine::DmxEngineServices services;
    services.load_catalog = [] {
        dmx::engine::FixtureCatalog catalog;
        catalog["spot"] = spot_fixture_type();
        return catalog;
    };
    services.transports = dmx::transports::make_network_transports();
    engine = std::make_unique<dmx::engine::DmxEngine>(services);
    engine->set_patch(dmx::engine::PatchPlan::from_json(
        core::parse_json(R"({"fixtures": [{"fixture_id": "1", "fixture_type_id": "spot",
        "mode_name": "Default", "patch_universe": 1, "patch_channel": 1}]})")));

    rig = std::make_unique<HomeRig>();
    rig->page->set_dmx_engine(std::make_unique<DmxEngineLink>(*engine));
    rig->set_zones({zone("Z", 0.1, 0.1, 0.8, 0.8)});
    rig->assign("1", "A");
    JsonObject points;
    JsonArray mesh_points;
    for (int i = 0; i < 3; ++i) {
        mesh_points.push_back(JsonArray{mesh[i][0], mesh[i][1]});
        points.set(std::to_string(i), JsonArray{aims[i][0], aims[i][1]});
    }
    rig->p().set_zone_transforms(
        "Z", core::compute_transforms_from_calib_data(JsonObject{{"mesh_points", mesh_points},
                                                                 {"calib_data", JsonObject{{"1", points}}},
                                                                 {"completed_fixtures", JsonArray{"1"}}}));

    const auto [pan, tilt] = acceptance_aim(0.35, 0.25);
    ASSERT_NE(pan, 0);
    ASSERT_NE(tilt, 0);
    const std::string expected = hex16(pan) + hex16(tilt);

    ArtDmxCapture capture(port, 3);
    ASSERT_TRUE(capture.started()) << capture.log().toStdString();
    engine->set_network_cfg(core::parse_json(std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "universes": [
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "destination_ip": "",
         "local_universe": 1, "protocol_universe": 0, "amount": 1}]})"));
    emit rig->page->canvas->tracker_moved("A", 0.35, 0.25);
    while (capture.running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    const QByteArrayList packets = capture.packets();
    ASSERT_FALSE(packets.isEmpty()) << capture.log().toStdString();
    EXPECT_EQ(packets.back().left(8).toStdString(), expected);
}

}  // namespace
}  // namespace spotwright::test::home
