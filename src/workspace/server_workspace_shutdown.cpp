// The ordered stop of every runtime at the end of the program.
#include <QTimer>

#include "core/log/log.h"
#include "core/nic_watcher.h"
#include "tracking/home_page.h"
#include "ui/qml_shell/pages/video_feed_host.h"
#include "video/feeds/feed_manager.h"
#include "workspace/server_workspace.h"

namespace spotwright::workspace {

namespace {

auto& LOG = core::log::get_logger(WORKSPACE_LOGGER);

}  // namespace

void ServerQmlWorkspace::shutdown() {
    _run_shutdown_steps(_shutdown_steps());
    LOG.info("Server workspace shut down");
}

std::vector<ServerQmlWorkspace::ShutdownStep> ServerQmlWorkspace::_shutdown_steps() {
    return {
        // The watcher goes first, so no interface change arrives while the rest winds down.
        {"Error stopping NicWatcher", [this] { _nic_watcher->stop(); }},
        {"Error stopping remote stream timer", [this] { _remote->stop_stream_timer(); }},
        {"Error stopping remote runtime", [this] { _remote->stop(); }},
        // Early, so the last detach and cancel calls of the video consumers meet a manager shutting
        // down.
        {"Error preparing feed manager shutdown", [this] { _feed_manager->prepare_shutdown(); }},
        {"Error shutting down headless video feed bridge", [this] { video_feed->shutdown(); }},
        {"Error shutting down headless home canvas runtime", [this] { home->shutdown_canvas(); }},
        {"Error shutting down headless home preview runtime", [this] { home->canvas->shutdown(); }},
        // Before the DMX engine closes.
        {"Error shutting down headless feed manager", [this] { _feed_manager->shutdown_all(); }},
        {"Error closing DMX engine", [this] { dmx_engine->close(); }},
    };
}

// Each step on its own: a failure is logged with its text and the next step runs.
void ServerQmlWorkspace::_run_shutdown_steps(const std::vector<ShutdownStep>& steps) {
    for (const auto& [failure_message, step] : steps) {
        try {
            step();
        } catch (...) {
            LOG.log_caught(core::log::Level::Debug, "{}", failure_message);
        }
    }
}

}  // namespace spotwright::workspace
