// The network settings on the test namespace's interfaces (scripts/netns): the interface list, bridges
// replaced while their fetch runs, and a row saved on the page reaching the wire through the engine.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "core/json.h"
#include "dmx/engine/dmx_engine.h"
#include "dmx/sacn/sacn.h"
#include "dmx/transports/network_transports.h"
#include "support/temp_home.h"
#include "support/tshark.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"

namespace spotwright::ui::qml_shell {
namespace {

using namespace std::chrono_literals;

bool in_test_namespace() {
    const char* flag = std::getenv("SPOTWRIGHT_NETNS");
    return flag && std::string(flag) == "1";
}

void run_events_until(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class NetworkSettingsOnTheWire : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        qml_shell::detail::reset_nic_cache();
    }
    void TearDown() override {
        run_events_until([] { return NicFetcher::live_count() == 0; }, 20s);
        qml_shell::detail::set_interface_source({});
        qml_shell::detail::reset_nic_cache();
    }
};

TEST_F(NetworkSettingsOnTheWire, ListsTheVethPairWithBroadcastsAndLoopbackLast) {
    // Other tests in this namespace may add interfaces, or extra addresses on the pair, of their own
    // while this one runs: look only at the veth pair's and the loopback's own addresses.
    const std::vector<qml_shell::NicInfo> all = qml_shell::fetch_nics_raw();
    std::vector<qml_shell::NicInfo> nics;
    for (const auto& nic : all) {
        if ((nic.name == u"v0"_qs && nic.ip == u"10.200.0.1"_qs) ||
            (nic.name == u"v1"_qs && nic.ip == u"10.200.0.2"_qs) ||
            (nic.name == u"lo"_qs && nic.ip == u"127.0.0.1"_qs))
            nics.push_back(nic);
    }
    ASSERT_EQ(nics.size(), 3u);
    EXPECT_EQ(nics[0],
              (qml_shell::NicInfo{u"v0"_qs, u"10.200.0.1"_qs, u"255.255.255.0"_qs, u"10.200.0.255"_qs}));
    EXPECT_EQ(nics[1],
              (qml_shell::NicInfo{u"v1"_qs, u"10.200.0.2"_qs, u"255.255.255.0"_qs, u"10.200.0.255"_qs}));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().name, u"lo"_qs);
    EXPECT_EQ(all.back().ip, u"127.0.0.1"_qs);
}

TEST_F(NetworkSettingsOnTheWire, BridgesReplacedDuringASlowFetchNeverReceiveAfterTheyAreGone) {
    qml_shell::detail::set_interface_source([] {
        std::this_thread::sleep_for(150ms);
        return core::query_system_interfaces();
    });
    qml_shell::update_nic_cache({{u"v0"_qs, u"10.200.0.1"_qs, u"255.255.255.0"_qs, u"10.200.0.255"_qs}});

    QObject host;  // stands in for the settings shell: each refresh replaces the bridge
    std::set<QObject*> alive;
    int deliveries = 0, stray = 0;
    QPointer<NetworkBridge> current;
    for (int i = 0; i < 50; ++i) {
        if (current) {
            alive.erase(current.data());
            current->deleteLater();
        }
        auto* bridge = new NetworkBridge(core::parse_json(R"({"bind_ip": "10.200.0.1"})"), &host);
        alive.insert(bridge);
        QObject::connect(bridge, &NetworkBridge::_nicListChanged, bridge, [&, bridge] {
            ++deliveries;
            if (!alive.count(bridge)) ++stray;
        });
        current = bridge;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_GT(NicFetcher::live_count(), 0);  // fetches still ran while their bridges went
    run_events_until([] { return NicFetcher::live_count() == 0; }, 30s);
    EXPECT_EQ(NicFetcher::live_count(), 0);
    EXPECT_EQ(stray, 0);
    EXPECT_GE(deliveries, 1);  // the last bridge got its list
    ASSERT_TRUE(current);
    // At least the veth pair and the loopback (other tests may add interfaces meanwhile).
    EXPECT_GE(current->nicNames().toStringList().size(), 3);
    EXPECT_GE(current->selectedNicIndex(), 0);
}

TEST_F(NetworkSettingsOnTheWire, ARowSavedOnThePageGoesOutOnTheChosenInterface) {
    test::TempHome home;
    std::ofstream("/proc/sys/net/ipv4/conf/v1/accept_local") << "1\n";
    constexpr std::uint16_t port = 55831;
    dmx::sacn::set_sacn_transport_options({.port = port, .clock = {}});

    NetworkBridge bridge(core::parse_json(R"({"bind_ip": "10.200.0.1"})"));
    ASSERT_GE(bridge.selectedNicIndex(), 0);  // v0 (other tests may add interfaces before it)
    bridge.addUniverse();
    bridge.setUniverseField(0, u"protocol"_qs, u"sacn"_qs);
    bridge.setUniverseField(0, u"protocol_universe"_qs, 7);
    bridge.setUniverseField(0, u"priority"_qs, 150);
    ASSERT_FALSE(bridge.hasConflicts()) << bridge.conflictMessage().toStdString();
    QSignalSpy saved(&bridge, &NetworkBridge::saved);
    bridge.save();
    ASSERT_EQ(saved.count(), 1);
    const core::Json section = saved[0][0].value<core::Json>();
    ASSERT_EQ(section.at("bind_ip"), core::Json("10.200.0.1"));

    auto engine = std::make_unique<dmx::engine::DmxEngine>(dmx::transports::make_program_engine_services());
    test::TsharkCapture capture(u"v1"_qs,
                                {"-f", QString("udp port %1").arg(port), "--enable-heuristic", "acn", "-o",
                                 "acn.dmx_enable:TRUE", "-Y", "acn.dmx.universe"},
                                {"acn.dmx.universe", "acn.dmx.priority"}, 3);
    ASSERT_TRUE(capture.ready()) << capture.errors().toStdString();
    engine->set_network_cfg(section);
    while (capture.running()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    engine->close();
    engine.reset();
    dmx::sacn::set_sacn_transport_options({});

    const auto rows = capture.rows();
    ASSERT_FALSE(rows.empty()) << capture.errors().toStdString();
    for (const auto& row : rows) EXPECT_EQ(row, (QList<QByteArray>{"7", "150"}));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
