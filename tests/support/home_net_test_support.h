// What the home page's wire tests share: the namespace check, a capture of the ArtDmx data on v1
// (Wireshark's Art-Net dissector on the far end of the veth pair).
#pragma once

#include <gtest/gtest.h>

#include <QByteArrayList>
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
#include "support/tshark.h"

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
    ArtDmxCapture(std::uint16_t port, int seconds)
        : _tshark("v1",
                  {"-f", QString("udp port %1").arg(port), "-d", QString("udp.port==%1,artnet").arg(port),
                   "-Y", "artnet.output"},
                  {"dmx_chan.data_filter"}, seconds) {}
    // Waits (generously) until tshark reports that it captures.
    bool started() { return _tshark.ready(); }
    bool running() const { return _tshark.running(); }
    // Once the capture has ended.
    QByteArrayList packets() {
        QByteArrayList out;
        for (const QList<QByteArray>& fields : _tshark.rows()) out.push_back(fields.join('|'));
        return out;
    }
    const QByteArray& log() const { return _tshark.errors(); }

private:
    TsharkCapture _tshark;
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
        dmx::artnet::detail::set_endpoint_port_for_tests(0);
        _endpoint = dmx::artnet::acquire_endpoint(BIND_IP);
        port = _endpoint->destination_port();
    }
    void TearDown() override {
        if (engine) engine->close();
        rig.reset();
        engine.reset();
        if (_endpoint) {
            _endpoint.reset();
            dmx::artnet::release_endpoint(BIND_IP);
            dmx::artnet::detail::set_endpoint_port_for_tests(dmx::artnet::ARTNET_PORT);
        }
    }

    std::uint16_t port = 0;
    std::unique_ptr<dmx::engine::DmxEngine> engine;
    std::unique_ptr<HomeRig> rig;

private:
    std::shared_ptr<dmx::artnet::ArtNetEndpoint> _endpoint;
};

}  // namespace spotwright::test::home
