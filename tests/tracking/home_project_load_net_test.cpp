// A project loaded into a home page with the real DMX engine on the real Art-Net transport aims its
// fixture from the stored tracker position: the calibrated pan and tilt reach the wire without any
// tracker move.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "dmx/transports/network_transports.h"
#include "support/home_net_test_support.h"

namespace spotwright::test::home {
namespace {

TEST_F(HomeOnTheWire, ALoadedProjectSendsTheCalibratedPanAndTiltWithoutAMove) {
    const ProjectSections project = one_fixture_project();
    dmx::engine::DmxEngineServices services;
    services.load_catalog = [] {
        dmx::engine::FixtureCatalog catalog;
        catalog["spot"] = spot_fixture_type();
        return catalog;
    };
    // The network transports replace the fakes here, so the frames leave through a real socket and
    // are read back from it.
    services.transports = dmx::transports::make_network_transports();
    engine = std::make_unique<dmx::engine::DmxEngine>(services);
    engine->set_patch(dmx::engine::PatchPlan::from_json(project.patch));

    rig = std::make_unique<HomeRig>();
    rig->bridge.keep_positions = true;
    rig->page->set_dmx_engine(std::make_unique<DmxEngineLink>(*engine));
    // The connection is made before the project is loaded, because ownership announced during the
    // load would otherwise not reach the engine. The page is the context object, so the connection
    // ends with it.
    QObject::connect(rig->page.get(), &HomePage::fixture_ownership_changed, rig->page.get(),
                     [this](const auto& ownership) {
                         // The engine takes ownership as JSON text states, so each state is
                         // converted on the way.
                         Json map = Json::object();
                         for (const auto& [fx_id, state] : ownership) map[fx_id] = ownership_text(state);
                         engine->set_fixture_ownership(dmx::engine::FixtureOwnershipInput::from_json(map));
                     });

    const auto [pan, tilt] = acceptance_aim(0.35, 0.25);
    // Neither value may be zero, or a dark frame from an unaimed fixture could pass for the
    // expected one.
    ASSERT_NE(pan, 0);
    ASSERT_NE(tilt, 0);

    // The capture listens before the output is configured and the project loaded, so no packet is
    // sent before it is ready.
    ArtDmxCapture capture(port, 3);
    ASSERT_TRUE(capture.started()) << capture.log().toStdString();
    engine->set_network_cfg(core::parse_json(std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "universes": [
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "destination_ip": "",
         "local_universe": 1, "protocol_universe": 0, "amount": 1}]})"));
    rig->load(project);
    while (capture.running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    const QByteArrayList packets = capture.packets();
    // The list must not be empty, since taking its last element would be undefined.
    ASSERT_FALSE(packets.isEmpty()) << capture.log().toStdString();
    // The last packet is read because earlier ones may have been sent before the aim was in place.
    // Eight hex digits are four channels: two bytes of pan, then two of tilt, high byte first.
    EXPECT_EQ(packets.back().left(8).toStdString(), hex16(pan) + hex16(tilt));
}

}  // namespace
}  // namespace spotwright::test::home
