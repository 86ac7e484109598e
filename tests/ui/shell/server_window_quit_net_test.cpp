// Quitting a live show from the main window, on a workspace on the program's services in a private
// network of its own, with the rig's side of the wire on the far host and one remote operator
// connected: Ctrl+Q, Project > Quit and the window's close button each ask first, naming what
// quitting stops; Cancel keeps the wire live, Quit logs the leave of the show with what asked.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QQuickWindow>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "../server_window_support.h"
#include "project_io/container.h"
#include "remote/protocol.h"
#include "support/free_port.h"
#include "support/log_capture.h"
#include "support/private_net.h"
#include "support/raw_client.h"
#include "support/server_workspace_test_support.h"
#include "support/wait_for.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/engine.h"

namespace spotwright::test::workspace {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace quick = test::quick;

constexpr int ARTNET_PORT = 6454;
constexpr int OUT_UNIVERSE = 0x0145;

// The rig: every ArtDmx of OUT_UNIVERSE that reaches the far host, with its arrival time.
class FarRig {
public:
    explicit FarRig(private_net::PrivateNet& net) : _fd(net.far_socket(SOCK_DGRAM)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(ARTNET_PORT);
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        _bound = _fd >= 0 && ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (_bound) _reader = std::thread([this] { _read(); });
    }
    ~FarRig() {
        _stop = true;
        if (_reader.joinable()) _reader.join();
        if (_fd >= 0) ::close(_fd);
    }
    bool ok() const { return _bound; }
    std::size_t frames_since(Clock::time_point since) const {
        std::lock_guard lock(_mutex);
        std::size_t count = 0;
        for (const Clock::time_point at : _arrivals) count += at >= since;
        return count;
    }

private:
    void _read() {
        unsigned char packet[1024];
        while (!_stop) {
            pollfd wait{_fd, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) continue;
            const ssize_t size = ::recv(_fd, packet, sizeof packet, 0);
            // "Art-Net\0", OpDmx 0x5000 little-endian at 8, the Port-Address at 14 (SubUni) and 15 (Net).
            if (size < 18 || std::memcmp(packet, "Art-Net\0", 8) != 0 || packet[8] != 0x00 ||
                packet[9] != 0x50)
                continue;
            if ((packet[14] | (packet[15] << 8)) != OUT_UNIVERSE) continue;
            std::lock_guard lock(_mutex);
            _arrivals.push_back(Clock::now());
        }
    }

    int _fd;
    bool _bound = false;
    std::atomic<bool> _stop{false};
    std::thread _reader;
    mutable std::mutex _mutex;  // guards _arrivals
    std::vector<Clock::time_point> _arrivals;
};

class QuitWhileLive : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        std::string why;
        ASSERT_TRUE(net.enter(why)) << why;
        rig = std::make_unique<FarRig>(net);
        ASSERT_TRUE(rig->ok());
        core::fixture_catalog::clear_session_fixtures();
        ServerWorkspaceServices services = spotwright::workspace::make_program_workspace_services();
        services.dialogs = dialogs.dialogs();
        services.quit = [this] { ++quits; };
        workspace = std::make_unique<ServerQmlWorkspace>(qApp, std::move(services));

        const int port = free_tcp_port();
        JsonObject data = project_io::Project::new_empty().data();
        data.set("network", core::parse_json(R"({"bind_ip": "10.200.0.1", "universes": [{"name": "Stage",
            "enabled": true, "direction": "out", "protocol": "artnet", "mode": "unicast", "destination_ip":
            "10.200.0.2", "local_universe": 1, "protocol_universe": )" +
                                             std::to_string(OUT_UNIVERSE) + R"(, "amount": 1}]})"));
        data.set("patch", patch_of({"dim"}));
        data.set("fixture_library", JsonArray{dimmer_type("dim")});
        data.set("show_mode",
                 core::parse_json(R"({"enabled": true, "mode": "standalone", "allowed_attrs": []})"));
        data.set("remote", core::parse_json(R"({"enabled": true, "name": "FOH", "bind_host": "127.0.0.1",
            "control_port": )" + std::to_string(port) +
                                            R"(, "max_clients": 4, "password": ""})"));
        const auto file = home.root() / "live.spw";
        write_file(file, project_io::container::encode(core::dump_json(Json(std::move(data)))));
        dialogs.open_answers.push_back(qstr(file));
        ASSERT_TRUE(workspace->fileOpen());
        ASSERT_TRUE(workspace->runtime_bridge()->showModeEnabled());

        guard.watch(*workspace->build_engine()->engine());
        window = qobject_cast<QQuickWindow*>(workspace->window());
        ASSERT_TRUE(show_active(window, QSize(1280, 800)));

        operator_ = std::make_unique<RawClient>(port);
        ASSERT_TRUE(operator_->connected());
        operator_->send(remote::encode_line(remote::make_hello_message("client", "", "Follow 1")));
        ASSERT_TRUE(wait_for([&] { return workspace->runtime_bridge()->remoteClients() == 1; }));
    }
    void TearDown() override {
        operator_.reset();
        if (workspace) workspace->shutdown();
        workspace.reset();
        rig.reset();
        core::fixture_catalog::clear_session_fixtures();
    }

    // Whether the rig keeps getting frames: ten (a third of a second at 30 Hz) after now.
    bool wire_live() {
        const auto since = Clock::now();
        return wait_for([&] { return rig->frames_since(since) >= 10; }, 10s);
    }

    private_net::PrivateNet net;
    std::unique_ptr<FarRig> rig;
    TempHome home;
    ScriptedDialogs dialogs;
    QmlWarningGuard guard;
    int quits = 0;
    std::unique_ptr<ServerQmlWorkspace> workspace;
    QQuickWindow* window = nullptr;
    std::unique_ptr<RawClient> operator_;
};

TEST_F(QuitWhileLive, KeyMenuAndCloseButtonAskAndCancelKeepsTheWireLive) {
    ASSERT_TRUE(wire_live());
    struct Way {
        const char* what;
        std::function<void()> ask;
        const char* source;
    };
    const Way ways[] = {
        {"Ctrl+Q", [&] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); }, "quit"},
        {"Project > Quit",
         [&] {
             quick::click_item(quick::item(window, u"projectMenuButton"_qs));
             quick::settle(window);
             quick::click_item(quick::item(window, u"menuQuit"_qs));
         },
         "quit"},
        {"the close button", [&] { EXPECT_FALSE(window->close()) << "the window stays until answered"; },
         "window closed"},
    };
    int quitted = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        LogCapture logs;
        for (const bool cancel : {true, false}) {
            way.ask();
            quick::settle(window);
            const ShownDialog shown = shown_dialog(window);
            ASSERT_TRUE(shown.open) << "quit without a question";
            EXPECT_EQ(shown.title, u"Quit while live?"_qs);
            EXPECT_EQ(shown.body,
                      u"The show is live: quitting stops the DMX output and drops 1 remote operator."_qs);
            EXPECT_EQ(shown.accept, u"Quit"_qs);
            EXPECT_EQ(shown.accept_tone, u"danger"_qs);
            EXPECT_EQ(shown.reject, u"Cancel"_qs);
            click_answer(window, cancel ? u"dialogReject"_qs : u"dialogAccept"_qs);
            quick::settle(window);
            EXPECT_FALSE(shown_dialog(window).open);
            if (cancel) {
                EXPECT_EQ(quits, quitted);
                EXPECT_TRUE(workspace->runtime_bridge()->showModeEnabled());
                EXPECT_TRUE(wire_live()) << "Cancel stopped the output";
                EXPECT_EQ(workspace->runtime_bridge()->remoteClients(), 1);
            } else {
                EXPECT_EQ(quits, ++quitted);
            }
        }
        EXPECT_EQ(logs.count(std::string("Quit cancelled, source: ") + way.source), 1);
        EXPECT_EQ(logs.count(std::string("Leaving show mode, source: ") + way.source), 1);
        EXPECT_EQ(logs.count(std::string("Quitting, source: ") + way.source), 1);
    }
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace spotwright::test::workspace
