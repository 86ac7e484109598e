#include "rtsp_test_server.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frame_stamp.h"
#include "rtp_feeder.h"
#include "support/free_port.h"

namespace spotwright::test {

namespace {

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How many numbered pictures the side channel remembers.
constexpr std::size_t PICTURES_KEPT = 900;

}  // namespace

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

    // The side channel, written by the streaming thread of the payloader. A shared media's pipeline
    // can go on streaming after the server is gone (a client still holds it), so the payloader's probe
    // and the media's signal each hold the state they write, and it outlives the server.
    struct SentLog {
        std::mutex mutex;  // guards everything below
        std::int64_t pictures_sent = 0;
        GstClockTime last_pts = GST_CLOCK_TIME_NONE;
        std::map<GstClockTime, std::int64_t> sent_at;  // by PTS: the last packet's time
        std::map<std::int64_t, GstClockTime> pts_of;   // by picture number

        void note_sent(GstBuffer* buffer) {
            const GstClockTime pts = GST_BUFFER_PTS(buffer);
            const std::int64_t now = steady_ns();
            std::lock_guard lock(mutex);
            if (pts != last_pts) {
                pictures_sent += 1;
                last_pts = pts;
            }
            if (!GST_CLOCK_TIME_IS_VALID(pts)) return;
            sent_at[pts] = now;
            while (sent_at.size() > PICTURES_KEPT) sent_at.erase(sent_at.begin());
        }
    };
    std::shared_ptr<SentLog> sent = std::make_shared<SentLog>();
    // The stamped feeder: a thread that pushes into the current media's appsrc.
    struct SourceSlot {
        std::mutex mutex;  // guards source
        GstElement* source = nullptr;

        void set(GstElement* element) {
            std::lock_guard lock(mutex);
            if (source != nullptr) gst_object_unref(source);
            source = element;
        }
        GstElement* take_ref() {
            std::lock_guard lock(mutex);
            return source != nullptr ? static_cast<GstElement*>(gst_object_ref(source)) : nullptr;
        }
    };
    std::shared_ptr<SourceSlot> source = std::make_shared<SourceSlot>();
    std::atomic<bool> feeding{false};
    std::thread stamper;

    void stamp_loop();

    // Written on the server's threads. A client's thread can still say it closed after the server
    // is gone, so each client's handlers hold the counts themselves.
    struct ClientCounts {
        std::atomic<int> clients{0};
        std::atomic<int> plays{0};
        std::atomic<int> teardowns{0};
        std::atomic<int> tcp_setups{0};
        std::atomic<int> udp_setups{0};
    };
    std::shared_ptr<ClientCounts> counts = std::make_shared<ClientCounts>();
};

namespace {

using SentLogRef = std::shared_ptr<RtspTestServer::Impl::SentLog>;
using SourceSlotRef = std::shared_ptr<RtspTestServer::Impl::SourceSlot>;

GstPadProbeReturn on_payloaded(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& sent = **static_cast<SentLogRef*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        sent.note_sent(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i) sent.note_sent(gst_buffer_list_get(list, i));
    }
    return GST_PAD_PROBE_OK;
}

void drop_sent_log_ref(gpointer data) {
    delete static_cast<SentLogRef*>(data);
}

void on_unprepared(GstRTSPMedia*, gpointer data) {
    (*static_cast<SourceSlotRef*>(data))->set(nullptr);
}

void drop_source_slot_ref(gpointer data, GClosure*) {
    delete static_cast<SourceSlotRef*>(data);
}

void on_media_configure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    auto* impl = static_cast<RtspTestServer::Impl*>(data);
    GstElement* element = gst_rtsp_media_get_element(media);
    if (GstElement* pay = gst_bin_get_by_name(GST_BIN(element), "pay0")) {
        GstPad* pad = gst_element_get_static_pad(pay, "src");
        gst_pad_add_probe(
            pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            on_payloaded, new SentLogRef(impl->sent), drop_sent_log_ref);
        gst_object_unref(pad);
        gst_object_unref(pay);
    }
    if (GstElement* source = gst_bin_get_by_name(GST_BIN(element), "src")) {
        const RtspServerOptions& o = impl->options;
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                            G_TYPE_INT, o.width, "height", G_TYPE_INT, o.height, "framerate",
                                            GST_TYPE_FRACTION, o.rate, 1, nullptr);
        g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "max-buffers",
                     static_cast<guint64>(2), "leaky-type", 2 /* the oldest goes */, nullptr);
        gst_caps_unref(caps);
        g_signal_connect_data(media, "unprepared", G_CALLBACK(on_unprepared), new SourceSlotRef(impl->source),
                              drop_source_slot_ref, GConnectFlags{});
        impl->source->set(source);
    }
    gst_object_unref(element);
}

// The running time of the pipeline `source` is in, when it plays.
std::optional<GstClockTime> running_time(GstElement* source) {
    GstClock* clock = gst_element_get_clock(source);
    if (clock == nullptr) return std::nullopt;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(source);
    if (now < base) return std::nullopt;
    return now - base;
}

using ClientCountsRef = std::shared_ptr<RtspTestServer::Impl::ClientCounts>;

void on_client_closed(GstRTSPClient*, gpointer data) {
    --(*static_cast<ClientCountsRef*>(data))->clients;
}

void on_play_request(GstRTSPClient*, GstRTSPContext*, gpointer data) {
    ++(*static_cast<ClientCountsRef*>(data))->plays;
}

// Before the server looks at the transport, so a refused one counts too.
GstRTSPStatusCode on_pre_setup_request(GstRTSPClient*, GstRTSPContext* ctx, gpointer data) {
    gchar* transport = nullptr;
    if (ctx->request == nullptr ||
        gst_rtsp_message_get_header(ctx->request, GST_RTSP_HDR_TRANSPORT, &transport, 0) != GST_RTSP_OK)
        return GST_RTSP_STS_OK;
    auto& counts = **static_cast<ClientCountsRef*>(data);
    if (std::strstr(transport, "RTP/AVP/TCP") != nullptr) {
        ++counts.tcp_setups;
    } else {
        ++counts.udp_setups;
    }
    return GST_RTSP_STS_OK;
}

void on_teardown_request(GstRTSPClient*, GstRTSPContext*, gpointer data) {
    ++(*static_cast<ClientCountsRef*>(data))->teardowns;
}

void drop_counts_ref(gpointer data, GClosure*) {
    delete static_cast<ClientCountsRef*>(data);
}

void on_client_connected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
    const ClientCountsRef& counts = static_cast<RtspTestServer::Impl*>(data)->counts;
    ++counts->clients;
    g_signal_connect_data(client, "closed", G_CALLBACK(on_client_closed), new ClientCountsRef(counts),
                          drop_counts_ref, GConnectFlags{});
    g_signal_connect_data(client, "play-request", G_CALLBACK(on_play_request), new ClientCountsRef(counts),
                          drop_counts_ref, GConnectFlags{});
    g_signal_connect_data(client, "teardown-request", G_CALLBACK(on_teardown_request),
                          new ClientCountsRef(counts), drop_counts_ref, GConnectFlags{});
    g_signal_connect_data(client, "pre-setup-request", G_CALLBACK(on_pre_setup_request),
                          new ClientCountsRef(counts), drop_counts_ref, GConnectFlags{});
}

// Shared media are kept by the request's address, port included; a client that reaches the server
// through a relay asks on the relay's port, and would be given a media of its own. These factories
// key the media by the path alone, so every client of "/cam" gets the one stream.
gchar* key_by_path(GstRTSPMediaFactory*, const GstRTSPUrl* url) {
    return g_strdup(url->abspath);
}

GType path_keyed_factory_type() {
    static const GType type = g_type_register_static_simple(
        GST_TYPE_RTSP_MEDIA_FACTORY, "SpotwrightPathKeyedFactory", sizeof(GstRTSPMediaFactoryClass),
        [](gpointer klass, gpointer) {
            static_cast<GstRTSPMediaFactoryClass*>(klass)->gen_key = key_by_path;
        },
        sizeof(GstRTSPMediaFactory), nullptr, GTypeFlags{});
    return type;
}

}  // namespace

void RtspTestServer::Impl::stamp_loop() {
    const int w = options.width;
    const int h = options.height;
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    const auto period = std::chrono::duration<double>(1.0 / options.rate);
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t number = 0; feeding.load(); ++number) {
        std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  period * static_cast<double>(number)));
        GstElement* target = source->take_ref();
        if (target == nullptr) continue;
        const std::optional<GstClockTime> pts = running_time(target);
        if (pts) {
            GstBuffer* buffer = gst_buffer_new_allocate(nullptr, luma * 3 / 2, nullptr);
            GstMapInfo map;
            gst_buffer_map(buffer, &map, GST_MAP_WRITE);
            // A moving diagonal ramp, so the coder has a picture to code, and the number on top.
            for (int y = 0; y < h; ++y) {
                std::uint8_t* row = map.data + static_cast<std::size_t>(y) * w;
                for (int x = 0; x < w; ++x) row[x] = static_cast<std::uint8_t>((x + y + number * 8) & 0xff);
            }
            std::memset(map.data + luma, 128, luma / 2);
            stamp_luma(map.data, w, number);
            gst_buffer_unmap(buffer, &map);
            GST_BUFFER_PTS(buffer) = *pts;
            GST_BUFFER_DURATION(buffer) = GST_SECOND / static_cast<GstClockTime>(options.rate);
            {
                std::lock_guard lock(sent->mutex);
                sent->pts_of[number] = *pts;
                while (sent->pts_of.size() > PICTURES_KEPT) sent->pts_of.erase(sent->pts_of.begin());
            }
            gst_app_src_push_buffer(GST_APP_SRC(target), buffer);
        }
        gst_object_unref(target);
    }
}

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

    auto* factory = static_cast<GstRTSPMediaFactory*>(g_object_new(path_keyed_factory_type(), nullptr));
    // The relay sends the parameter sets once a second, before the key frame: with
    // config-interval=-1 the payloader puts them before every slice of a key frame, and the clients'
    // H.264 parsers then take every slice for a picture of its own (38-43 half-empty "pictures" a
    // second from 30). The large receive buffer keeps a key frame's burst whole on a busy machine.
    const std::string launch =
        s.options.stamped
            ? "( appsrc name=src ! openh264enc bitrate=6000000 gop-size=" + std::to_string(s.options.rate) +
                  " ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )"
        : s.options.codec == "h265"
            ? "( udpsrc address=127.0.0.1 buffer-size=4194304 port=" + std::to_string(s.rtp_port) +
                  " caps=\"application/x-rtp,media=video,clock-rate=90000,encoding-name=H265,"
                  "payload=96\" ! rtph265depay ! rtph265pay name=pay0 pt=96 config-interval=1 )"
            : "( udpsrc address=127.0.0.1 buffer-size=4194304 port=" + std::to_string(s.rtp_port) +
                  " caps=\"application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,"
                  "payload=96\" ! rtph264depay ! rtph264pay name=pay0 pt=96 config-interval=1 )";
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    g_signal_connect(factory, "media-configure", G_CALLBACK(on_media_configure), &s);
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    if (s.options.tcp_only) gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_TCP);
    gst_rtsp_media_factory_add_role(factory, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(s.server);
    gst_rtsp_mount_points_add_factory(mounts, "/cam", factory);
    g_object_unref(mounts);

    GstRTSPAuth* auth = gst_rtsp_auth_new();
    GstRTSPToken* token =
        gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", nullptr);
    if (s.options.digest) {
        gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
        gst_rtsp_auth_add_digest(auth, s.options.user.c_str(), s.options.password.c_str(), token);
    } else {
        gchar* basic = gst_rtsp_auth_make_basic(s.options.user.c_str(), s.options.password.c_str());
        gst_rtsp_auth_add_basic(auth, basic, token);
        g_free(basic);
    }
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(s.server, auth);
    g_object_unref(auth);

    g_signal_connect(s.server, "client-connected", G_CALLBACK(on_client_connected), &s);
    s.source_id = gst_rtsp_server_attach(s.server, s.context);
    if (s.source_id == 0) throw std::runtime_error("RTSP test server could not listen");
    s.port = gst_rtsp_server_get_bound_port(s.server);
    s.thread = std::thread([loop = s.loop] { g_main_loop_run(loop); });
    start_feeder();
}

RtspTestServer::~RtspTestServer() {
    Impl& s = *_impl;
    stop_feeder();
    s.source->set(nullptr);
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
    if (s.options.stamped) {
        if (s.feeding.exchange(true)) return;
        s.stamper = std::thread([&s] { s.stamp_loop(); });
        return;
    }
    if (s.feeder > 0) return;
    const std::string source = !s.options.source.empty()
                                   ? s.options.source
                                   : "testsrc2=size=" + std::to_string(s.options.width) + "x" +
                                         std::to_string(s.options.height) +
                                         ":rate=" + std::to_string(s.options.rate);
    const std::string target = "rtp://127.0.0.1:" + std::to_string(s.rtp_port) + "?pkt_size=1200";
    s.feeder = start_rtp_feeder({.source = source,
                                 .codec = s.options.codec == "h265" ? "libx265" : "libx264",
                                 .pixel_format = s.options.pixel_format,
                                 .gop = s.options.rate,
                                 .matrix = s.options.matrix},
                                target);
}

void RtspTestServer::stop_feeder() {
    Impl& s = *_impl;
    if (s.options.stamped) {
        if (s.feeding.exchange(false)) s.stamper.join();
        return;
    }
    stop_rtp_feeder(s.feeder);
}

bool RtspTestServer::feeding() const {
    return _impl->options.stamped ? _impl->feeding.load() : _impl->feeder > 0;
}

std::int64_t RtspTestServer::pictures_sent() const {
    auto& sent = *_impl->sent;
    std::lock_guard lock(sent.mutex);
    return sent.pictures_sent;
}

std::optional<std::int64_t> RtspTestServer::sent_ns(std::int64_t number) const {
    auto& log = *_impl->sent;
    std::lock_guard lock(log.mutex);
    const auto pts = log.pts_of.find(number);
    if (pts == log.pts_of.end()) return std::nullopt;
    const auto sent = log.sent_at.find(pts->second);
    if (sent == log.sent_at.end()) return std::nullopt;
    return sent->second;
}

int RtspTestServer::clients() const {
    return _impl->counts->clients.load();
}

int RtspTestServer::plays() const {
    return _impl->counts->plays.load();
}

int RtspTestServer::teardowns() const {
    return _impl->counts->teardowns.load();
}

int RtspTestServer::tcp_setups() const {
    return _impl->counts->tcp_setups.load();
}

int RtspTestServer::udp_setups() const {
    return _impl->counts->udp_setups.load();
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
