// The discovery advert of a workspace sync on the real broadcaster, heard by a scanner on the
// loopback: an enabled sync announces the server there, a disabled one ends the adverts.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "remote/discovery.h"
#include "workspace_runtime_support.h"

namespace spotwright::ui::qml_shell {

using workspace::make_program_discovery_factory;
using workspace::ServerWorkspaceServices;
namespace {

using namespace std::chrono_literals;

// The adverts the scanner hears before the deadline, once it hears any.
std::vector<remote::ServerAdvert> listen(remote::LanDiscoveryScanner& scanner,
                                         std::chrono::milliseconds for_at_most) {
    const auto deadline = std::chrono::steady_clock::now() + for_at_most;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<remote::ServerAdvert> heard = scanner.poll(0.05);
        if (!heard.empty()) return heard;
        std::this_thread::sleep_for(10ms);
    }
    return {};
}

TEST(WorkspaceRemoteNet, AnEnabledSyncAdvertisesOnTheLoopbackAndADisabledOneStops) {
    auto scanner = std::make_unique<remote::LanDiscoveryScanner>(3.0, 0);
    const std::uint16_t port = scanner->local_port();
    test::RuntimeWorkspace rig([port](ServerWorkspaceServices& services) {
        services.make_discovery = make_program_discovery_factory(port);
    });
    rig.nics = {{"lo", "127.0.0.1", "255.0.0.0", "127.0.0.1"}};
    core::JsonObject& cfg = rig.peer().remote_cfg().as_object();
    cfg.set("enabled", true);
    cfg.set("bind_ip", "127.0.0.1");
    cfg.set("name", "Net Booth");
    cfg.set("control_port", 5001);
    rig.peer().sync_remote_runtime();

    const std::vector<remote::ServerAdvert> heard = listen(*scanner, 5000ms);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].host, "127.0.0.1");
    EXPECT_EQ(heard[0].name, "Net Booth");
    EXPECT_EQ(heard[0].control_port, 5001);

    cfg.set("enabled", false);
    rig.peer().sync_remote_runtime();
    scanner.reset();
    remote::LanDiscoveryScanner after(1.0, port);
    EXPECT_TRUE(listen(after, 2500ms).empty());  // more than two periods of the broadcaster
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
