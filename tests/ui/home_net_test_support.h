// What the home page's wire tests share: the namespace check, a capture of the ArtDmx data on v1
// (Wireshark's Art-Net dissector on the far end of the veth pair), and the pan and tilt that the
// small project's calibration gives for a tracker at a canvas point, computed independently.
#pragma once

#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "dmx/artnet/endpoint.h"
#include "dmx/engine/dmx_engine.h"
#include "home_test_support.h"

namespace spotwright::test::home {

using namespace std::chrono_literals;

inline constexpr const char* BIND_IP = "10.200.0.1";

inline bool in_test_namespace() {
    const char* flag = std::getenv("SPOTWRIGHT_NETNS");
    return flag && std::string(flag) == "1";
}

// The DMX data of every ArtDmx seen on v1 during a few seconds, as hexadecimal text per packet.
class ArtDmxCapture {
public:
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
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline && _tshark.state() != QProcess::NotRunning) {
            _tshark.waitForReadyRead(100);
            _log += _tshark.readAllStandardError();
            if (_log.contains("Capturing on")) return true;
        }
        return false;
    }
    bool running() const { return _tshark.state() != QProcess::NotRunning; }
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

inline std::string hex16(int value) {
    char text[5];
    std::snprintf(text, sizeof text, "%02x%02x", (value >> 8) & 0xff, value & 0xff);
    return text;
}

// The Art-Net endpoint on v0 at a free port, released afterwards; skipped outside the namespace.
class HomeOnTheWire : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        std::ofstream("/proc/sys/net/ipv4/conf/v1/accept_local") << "1\n";
        dmx::artnet::_set_endpoint_port_for_tests(0);
        _endpoint = dmx::artnet::_acquire_endpoint(BIND_IP);
        port = _endpoint->destination_port();
    }
    void TearDown() override {
        if (engine) engine->close();
        rig.reset();
        engine.reset();
        if (_endpoint) {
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

// The 16-bit pan and tilt of fixture "1" of one_fixture_project() for a tracker at (cx, cy): the zone
// fills its rect, so the frame point is the rect-relative point, and pan and tilt are the
// barycentric blend of the three aims. Zero when the point is outside the triangle.
inline std::pair<int, int> acceptance_aim(double cx, double cy) {
    const auto& mesh = ACCEPTANCE_MESH;
    const auto& aims = ACCEPTANCE_AIMS;
    const double fx = (cx - 0.1) / 0.8;
    const double fy = (cy - 0.1) / 0.8;
    const double det = (mesh[1][1] - mesh[2][1]) * (mesh[0][0] - mesh[2][0]) +
                       (mesh[2][0] - mesh[1][0]) * (mesh[0][1] - mesh[2][1]);
    const double w0 =
        ((mesh[1][1] - mesh[2][1]) * (fx - mesh[2][0]) + (mesh[2][0] - mesh[1][0]) * (fy - mesh[2][1])) / det;
    const double w1 =
        ((mesh[2][1] - mesh[0][1]) * (fx - mesh[2][0]) + (mesh[0][0] - mesh[2][0]) * (fy - mesh[2][1])) / det;
    const double w2 = 1.0 - w0 - w1;
    if (std::min({w0, w1, w2}) <= 0.0) return {0, 0};
    const auto sixteen = [&](int axis) {
        const double norm = (w0 * aims[0][axis] + w1 * aims[1][axis] + w2 * aims[2][axis]) / 65535.0;
        return static_cast<int>(std::trunc(norm * 65535));
    };
    return {sixteen(0), sixteen(1)};
}

}  // namespace spotwright::test::home
