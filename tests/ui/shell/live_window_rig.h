// A live show in the main window, on a workspace on the program's services in a private network of
// its own: one dimmer at 180 on an Art-Net row broadcast from the show machine, whose frames the rig
// reads on the far host (tests/show/wire_reader.h), show mode on in standalone, and one remote
// operator logged in. GUI thread only.
#pragma once

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>
#include <chrono>
#include <optional>

#include "../server_window_support.h"
#include "project_io/container.h"
#include "remote/protocol.h"
#include "show/wire_reader.h"
#include "support/free_port.h"
#include "support/private_net.h"
#include "support/raw_client.h"
#include "support/server_workspace_test_support.h"
#include "support/wait_for.h"
#include "ui/qml_shell/bridge/server_runtime_bridge.h"
#include "ui/qml_shell/engine.h"

namespace spotwright::test::workspace {

using namespace std::chrono_literals;
using show_test::Clock;
using show_test::Protocol;
using show_test::WireFrame;

inline constexpr int LIVE_UNIVERSE = 0x0145;
inline constexpr int LIVE_DIMMER = 180;  // channel 1

// One of the layer frame's answers: "dialogAccept", "dialogReject" or "dialogAlternate".
inline QQuickItem* answer_button(QQuickWindow* window, const QString& name) {
    QObject* frame = window->findChild<QObject*>(QStringLiteral("dialogFrame"));
    auto* content = frame ? frame->property("contentItem").value<QQuickItem*>() : nullptr;
    QQuickItem* button = content ? content->findChild<QQuickItem*>(name) : nullptr;
    EXPECT_NE(button, nullptr) << name.toStdString();
    return button;
}

class LiveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!private_net::in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        std::string why;
        ASSERT_TRUE(net.enter(why)) << why;
        rig = std::make_unique<show_test::WireReader>(net);
        ASSERT_TRUE(rig->ok());
        core::fixture_catalog::clear_session_fixtures();
        ServerWorkspaceServices services = spotwright::workspace::make_program_workspace_services();
        services.dialogs = dialogs.dialogs();
        services.quit = [this] { ++quits; };
        workspace = std::make_unique<ServerQmlWorkspace>(qApp, std::move(services));

        port = free_tcp_port();
        JsonObject data = project_io::Project::new_empty().data();
        data.set("network", core::parse_json(R"({"bind_ip": "10.200.0.1", "universes": [{"name": "Stage",
            "enabled": true, "direction": "out", "protocol": "artnet", "mode": "broadcast", "destination_ip":
            "", "local_universe": 1, "protocol_universe": )" +
                                             std::to_string(LIVE_UNIVERSE) + R"(, "amount": 1}]})"));
        data.set("patch", patch_of({"dim"}));
        data.set("fixture_library", JsonArray{dimmer_type("dim")});
        data.set("tracking",
                 core::parse_json(R"({"fixture_controls": {"1": {"attrs": {"dimmer": {"value": )" +
                                  std::to_string(LIVE_DIMMER) + R"(, "invert": false}}}}})"));
        data.set("show_mode",
                 core::parse_json(R"({"enabled": true, "mode": "standalone", "allowed_attrs": []})"));
        data.set("remote", core::parse_json(R"({"enabled": true, "name": "FOH", "bind_host": "127.0.0.1",
            "control_port": )" + std::to_string(port) +
                                            R"(, "max_clients": 4, "password": ""})"));
        live_file = home.root() / "live.spw";
        write_file(live_file, project_io::container::encode(core::dump_json(Json(std::move(data)))));
        dialogs.open_answers.push_back(qstr(live_file));
        ASSERT_TRUE(workspace->fileOpen());
        ASSERT_TRUE(workspace->runtime_bridge()->showModeEnabled());
        dialogs.asked.clear();

        guard.watch(*workspace->build_engine()->engine());
        window = qobject_cast<QQuickWindow*>(workspace->window());
        ASSERT_TRUE(show_active(window, QSize(1280, 800)));

        ASSERT_TRUE(connect_operator());
    }
    // One remote operator logged in, in place of any before, by the name it gave.
    bool connect_operator() {
        operator_ = std::make_unique<RawClient>(port);
        if (!operator_->connected()) return false;
        operator_->send(remote::encode_line(remote::make_hello_message("client", "", "Follow 1")));
        ServerQmlWorkspaceTestPeer peer(*workspace);
        return wait_for([&] {
            return workspace->runtime_bridge()->remoteClients() == 1 &&
                   peer.remote_server()->operator_names() == QStringList{u"Follow 1"_qs};
        });
    }
    // The live show opened again (nothing is live or unsaved then, so nothing is asked), its
    // operator back.
    bool reopen_live() {
        const bool open = workspace->runtime_bridge()->showModeEnabled() &&
                          workspace->project.path() == live_file && !workspace->project.dirty();
        if (open) return workspace->runtime_bridge()->remoteClients() == 1;
        if (!workspace->open_project_file(live_file)) return false;
        return workspace->runtime_bridge()->showModeEnabled() && !workspace->project.dirty() &&
               connect_operator();
    }
    void TearDown() override {
        operator_.reset();
        if (workspace) workspace->shutdown();
        workspace.reset();
        rig.reset();
        core::fixture_catalog::clear_session_fixtures();
    }

    // The frames of the live universe that reached the rig since `since`.
    std::vector<WireFrame> frames_since(Clock::time_point since) const {
        std::vector<WireFrame> out;
        for (const WireFrame& frame : rig->frames(Protocol::ArtNet, LIVE_UNIVERSE))
            if (frame.at >= since) out.push_back(frame);
        return out;
    }
    // Whether the rig keeps getting frames: ten (a third of a second at 30 Hz) after now.
    bool wire_live() {
        const auto since = Clock::now();
        return wait_for([&] { return frames_since(since).size() >= 10; }, 10s);
    }
    // Whether the rig keeps getting the live show's channels unchanged: ten frames after now, each
    // with the dimmer at LIVE_DIMMER and every other channel at 0.
    ::testing::AssertionResult wire_live_unchanged() {
        const auto since = Clock::now();
        if (!wire_live()) return ::testing::AssertionFailure() << "the output stopped";
        std::array<std::uint8_t, 512> expected{};
        expected[0] = LIVE_DIMMER;
        for (const WireFrame& frame : frames_since(since)) {
            if (frame.data != expected)
                return ::testing::AssertionFailure()
                       << "a channel changed: channel 1 is " << int(frame.data[0]);
        }
        return ::testing::AssertionSuccess();
    }
    // Whether the rig gets nothing for a while once `settle` has passed.
    bool wire_quiet(std::chrono::milliseconds settle = 300ms) {
        QTest::qWait(static_cast<int>(settle.count()));
        const auto since = Clock::now();
        QTest::qWait(600);
        return frames_since(since).empty();
    }

    private_net::PrivateNet net;
    std::unique_ptr<show_test::WireReader> rig;
    TempHome home;
    ScriptedDialogs dialogs;
    QmlWarningGuard guard;
    int quits = 0;
    int port = 0;  // the remote server's
    std::filesystem::path live_file;
    std::unique_ptr<ServerQmlWorkspace> workspace;
    QQuickWindow* window = nullptr;
    std::unique_ptr<RawClient> operator_;
};

}  // namespace spotwright::test::workspace
