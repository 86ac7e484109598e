#include "rtsp_test_server.h"

#include <fcntl.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/free_port.h"

extern char** environ;

namespace spotwright::test {

struct RtspTestServer::Impl {
    RtspServerOptions options;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GstRTSPServer* server = nullptr;
    guint source_id = 0;
    std::thread thread;
    int port = 0;
    int rtp_port = 0;
    pid_t feeder = -1;
};

RtspTestServer::RtspTestServer(RtspServerOptions options) : _impl(std::make_unique<Impl>()) {
    Impl& s = *_impl;
    s.options = std::move(options);
    gst_init(nullptr, nullptr);
    s.rtp_port = free_udp_port();
    s.context = g_main_context_new();
    s.loop = g_main_loop_new(s.context, FALSE);
    s.server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(s.server, "127.0.0.1");
    gst_rtsp_server_set_service(s.server, std::to_string(s.options.port).c_str());

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    const std::string launch =
        "( udpsrc address=127.0.0.1 port=" + std::to_string(s.rtp_port) +
        " caps=\"application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,"
        "payload=96\" ! rtph264depay ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    gst_rtsp_media_factory_add_role(factory, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(s.server);
    gst_rtsp_mount_points_add_factory(mounts, "/cam", factory);
    g_object_unref(mounts);

    GstRTSPAuth* auth = gst_rtsp_auth_new();
    GstRTSPToken* token =
        gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", nullptr);
    gchar* basic = gst_rtsp_auth_make_basic(s.options.user.c_str(), s.options.password.c_str());
    gst_rtsp_auth_add_basic(auth, basic, token);
    g_free(basic);
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(s.server, auth);
    g_object_unref(auth);

    s.source_id = gst_rtsp_server_attach(s.server, s.context);
    if (s.source_id == 0) throw std::runtime_error("RTSP test server could not listen");
    s.port = gst_rtsp_server_get_bound_port(s.server);
    s.thread = std::thread([loop = s.loop] { g_main_loop_run(loop); });
    start_feeder();
}

RtspTestServer::~RtspTestServer() {
    Impl& s = *_impl;
    stop_feeder();
    g_main_loop_quit(s.loop);
    s.thread.join();
    GSource* source = g_main_context_find_source_by_id(s.context, s.source_id);
    if (source != nullptr) g_source_destroy(source);
    g_object_unref(s.server);
    g_main_loop_unref(s.loop);
    g_main_context_unref(s.context);
}

int RtspTestServer::port() const {
    return _impl->port;
}

std::string RtspTestServer::url(const std::string& user, const std::string& encoded_password) const {
    return "rtsp://" + user + ":" + encoded_password + "@127.0.0.1:" + std::to_string(_impl->port) + "/cam";
}

std::string RtspTestServer::plain_url() const {
    return "rtsp://127.0.0.1:" + std::to_string(_impl->port) + "/cam";
}

void RtspTestServer::start_feeder() {
    Impl& s = *_impl;
    if (s.feeder > 0) return;
    const std::string source = "testsrc2=size=" + std::to_string(s.options.width) + "x" +
                               std::to_string(s.options.height) + ":rate=" + std::to_string(s.options.rate);
    const std::string target = "rtp://127.0.0.1:" + std::to_string(s.rtp_port) + "?pkt_size=1200";
    const std::vector<std::string> args = {"ffmpeg",
                                           "-nostdin",
                                           "-v",
                                           "error",
                                           "-re",
                                           "-f",
                                           "lavfi",
                                           "-i",
                                           source,
                                           "-c:v",
                                           "libx264",
                                           "-preset",
                                           "ultrafast",
                                           "-tune",
                                           "zerolatency",
                                           "-pix_fmt",
                                           "yuv420p",
                                           "-g",
                                           std::to_string(s.options.rate),
                                           "-f",
                                           "rtp",
                                           target};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&s.feeder, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        s.feeder = -1;
        throw std::runtime_error("ffmpeg feeder could not start");
    }
}

void RtspTestServer::stop_feeder() {
    Impl& s = *_impl;
    if (s.feeder <= 0) return;
    ::kill(s.feeder, SIGKILL);
    ::waitpid(s.feeder, nullptr, 0);
    s.feeder = -1;
}

bool RtspTestServer::feeding() const {
    return _impl->feeder > 0;
}

std::string percent_encode(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace spotwright::test
