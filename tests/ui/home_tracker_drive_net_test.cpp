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
#include "dmx/engine/real_transports.h"
#include "home_test_support.h"

namespace spotwright::test::home {
namespace {

using namespace std::chrono_literals;

// The endpoint is acquired and released under this address and the engine's network configuration
// names it too. They have to agree, because the capture listens on the port of that endpoint.
constexpr const char* BIND_IP = "10.200.0.1";

// An unset variable gives null, which must be ruled out before a string is built from it. A value
// other than exactly "1" counts as no.
bool in_test_namespace() {
    const char* flag = std::getenv("SPOTWRIGHT_NETNS");
    return flag && std::string(flag) == "1";
}

// The DMX data of every ArtDmx seen on v1 during a few seconds, as hexadecimal text per packet.
class ArtDmxCapture {
public:
    // Starting does not wait for tshark, so started() has to succeed before anything is sent. The
    // -d option is needed because the test port is not one that tshark takes for Art-Net by
    // itself, and the duration makes tshark stop on its own.
    ArtDmxCapture(std::uint16_t port, int seconds) {
        _tshark.start("tshark",
                      {"-i", "v1", "-n", "-a", QString("duration:%1").arg(seconds), "-f",
                       QString("udp port %1").arg(port), "-d", QString("udp.port==%1,artnet").arg(port), "-Y",
                       "artnet.output", "-T", "fields", "-e", "dmx_chan.data_filter"});
    }
    ~ArtDmxCapture() {
        if (_tshark.state() != QProcess::NotRunning) {
            _tshark.kill();
            _tshark.waitForFinished(2000);
        }
    }
    // Waits (generously) until tshark reports that it captures.
    bool started() {
        // Ends early if tshark cannot start or exits. The output is gathered in _log because the
        // message may arrive in pieces, and the text then explains a failed start.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline && _tshark.state() != QProcess::NotRunning) {
            _tshark.waitForReadyRead(100);
            _log += _tshark.readAllStandardError();
            if (_log.contains("Capturing on")) return true;
        }
        return false;
    }
    bool running() const { return _tshark.state() != QProcess::NotRunning; }
    // Waits for tshark to end, then gives one entry per packet; the empty piece after the last
    // newline is dropped. Reading empties the buffer, so a second call would return nothing.
    QByteArrayList packets() {
        _tshark.waitForFinished(20000);
        QByteArrayList out;
        for (const QByteArray& line : _tshark.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty()) out.push_back(line.trimmed());
        }
        return out;
    }
    const QByteArray& log() const { return _log; }

private:
    QProcess _tshark;
    QByteArray _log;
};

// High byte first, as four lower-case digits to match tshark's text: 10000 becomes "2710". The
// buffer holds the digits and the closing null.
std::string hex16(int value) {
    char text[5];
    std::snprintf(text, sizeof text, "%02x%02x", (value >> 8) & 0xff, value & 0xff);
    return text;
}

class TrackerDriveOnTheWire : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves SetUp at once, but TearDown still runs, which is why it checks the
        // engine and the endpoint for null.
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        // Both ends of the pair are in this namespace, so packets reach v1 with a local source
        // address, which the kernel refuses by default.
        std::ofstream("/proc/sys/net/ipv4/conf/v1/accept_local") << "1\n";
        // Has to come before the endpoint is acquired. Zero is no port to filter on, so the actual
        // one is read back from the endpoint.
        dmx::artnet::_set_endpoint_port_for_tests(0);
        _endpoint = dmx::artnet::_acquire_endpoint(BIND_IP);
        port = _endpoint->destination_port();
    }
    void TearDown() override {
        // The engine is closed first, while the page can still be reached, but destroyed after the
        // rig, whose link holds a reference to it.
        if (engine) engine->close();
        rig.reset();
        engine.reset();
        if (_endpoint) {
            // The test's own reference goes before the release, and the usual port is put back for
            // later tests in this process.
            _endpoint.reset();
            dmx::artnet::_release_endpoint(BIND_IP);
            dmx::artnet::_set_endpoint_port_for_tests(dmx::artnet::ARTNET_PORT);
        }
    }

    std::uint16_t port = 0;
    std::unique_ptr<dmx::engine::DmxEngine> engine;
    std::unique_ptr<HomeRig> rig;

private:
    std::shared_ptr<dmx::artnet::_ArtNetEndpoint> _endpoint;
};

TEST_F(TrackerDriveOnTheWire, TrackerMoveSendsTheCalibratedPanAndTilt) {
    // Three calibration points of fixture 1 in the zone's frame, with their 16-bit pan and tilt.
    const double mesh[3][2] = {{0.1, 0.1}, {0.9, 0.2}, {0.3, 0.8}};
    // One row per mesh point, pan then tilt.
    const int aims[3][2] = {{10000, 20000}, {50000, 15000}, {25000, 60000}};

    dmx::engine::DmxEngineServices services;
    services.load_catalog = [] {
        dmx::engine::FixtureCatalog catalog;
        catalog["spot"] = spot_fixture_type();
        return catalog;
    };
    services.transports = dmx::engine::make_network_transports();
    engine = std::make_unique<dmx::engine::DmxEngine>(services);
    engine->set_patch(core::parse_json(R"({"fixtures": [{"fixture_id": "1", "fixture_type_id": "spot",
        "mode_name": "Default", "patch_universe": 1, "patch_channel": 1}]})"));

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

    // Independently: the zone fills its rect, so the frame point is the rect-relative point, and pan
    // and tilt are the barycentric blend of the three aims.
    const double fx = (0.35 - 0.1) / 0.8;
    // The frame point is (0.3125, 0.1875). It gives weights of about 0.667, 0.243 and 0.090, hence
    // pan 21076.39 and tilt 22395.83.
    const double fy = (0.25 - 0.1) / 0.8;
    const double det = (mesh[1][1] - mesh[2][1]) * (mesh[0][0] - mesh[2][0]) +
                       (mesh[2][0] - mesh[1][0]) * (mesh[0][1] - mesh[2][1]);
    const double w0 =
        ((mesh[1][1] - mesh[2][1]) * (fx - mesh[2][0]) + (mesh[2][0] - mesh[1][0]) * (fy - mesh[2][1])) / det;
    const double w1 =
        ((mesh[2][1] - mesh[0][1]) * (fx - mesh[2][0]) + (mesh[0][0] - mesh[2][0]) * (fy - mesh[2][1])) / det;
    const double w2 = 1.0 - w0 - w1;
    ASSERT_GT(std::min({w0, w1, w2}), 0.0);  // inside the triangle
    const auto sixteen = [&](int axis) {
        const double norm = (w0 * aims[0][axis] + w1 * aims[1][axis] + w2 * aims[2][axis]) / 65535.0;
        // Truncates rather than rounds: tilt 22395.83 becomes 22395, and the expected text is
        // "5254577b".
        return static_cast<int>(std::trunc(norm * 65535));
    };
    const std::string expected = hex16(sixteen(0)) + hex16(sixteen(1));
    // A channel that was never set would also read zero, so a zero aim could match without the
    // move having had an effect.
    ASSERT_NE(sixteen(0), 0);
    ASSERT_NE(sixteen(1), 0);

    ArtDmxCapture capture(port, 3);
    // The capture must be running before the network configuration below lets the engine send. Its
    // three seconds then have to cover the move and the packets after it.
    ASSERT_TRUE(capture.started()) << capture.log().toStdString();
    engine->set_network_cfg(core::parse_json(std::string(R"({"bind_ip": ")") + BIND_IP + R"(", "universes": [
        {"enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "destination_ip": "",
         "local_universe": 1, "protocol_universe": 0, "amount": 1}]})"));
    // The same canvas point as in the calculation above. The loop after it keeps events running
    // until tshark ends by itself.
    emit rig->page->canvas->tracker_moved("A", 0.35, 0.25);
    while (capture.running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    const QByteArrayList packets = capture.packets();
    ASSERT_FALSE(packets.isEmpty()) << capture.log().toStdString();
    // The last packet is taken because earlier ones may precede the move. Eight digits are four
    // channels: pan high and low, then tilt high and low.
    EXPECT_EQ(packets.back().left(8).toStdString(), expected);
}

}  // namespace
}  // namespace spotwright::test::home
