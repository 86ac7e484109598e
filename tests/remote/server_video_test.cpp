// The video relay on loopback: real UDP receivers on 127.0.0.1, the real encode thread, and encoders
// that hand the sender payloads of exact sizes.
#include <gtest/gtest.h>
#include <linux/net_tstamp.h>
#include <sys/socket.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <condition_variable>
#include <cstdio>
#include <fstream>

#include "net/udp_socket.h"
#include "remote/server/video_datagram.h"
#include "remote/server/video_relay.h"
#include "server_test_support.h"
#include "support/log_capture.h"

namespace spotwright::remote {

namespace {

using namespace std::chrono_literals;
using server_test::FakeClock;
using server_test::ListenerSetup;
using server_test::loopback_factory;
using server_test::wait_for;

// Payload of an image `h` pixels high: h bytes, each the red value of its first pixel. Blocks while
// the gate is closed, so a test can queue frames while a pass is busy.
struct ScriptedEncoding {
    std::mutex mutex;
    std::condition_variable cv;
    bool gate_open = true;
    std::atomic<int> entered{0};
    std::atomic<bool> fail_empty{false};
    std::atomic<bool> fail_throw{false};
    int last_quality = 0;
    QSize last_size;
};

class ScriptedEncoder final : public JpegEncoder {
public:
    explicit ScriptedEncoder(std::shared_ptr<ScriptedEncoding> script) : _script(std::move(script)) {}
    std::vector<std::uint8_t> encode(const QImage& image, int quality) override {
        std::unique_lock lock(_script->mutex);
        ++_script->entered;
        _script->cv.notify_all();
        _script->cv.wait(lock, [&] { return _script->gate_open; });
        _script->last_quality = quality;
        _script->last_size = image.size();
        if (_script->fail_throw) {
            _script->fail_throw = false;
            throw std::runtime_error("encoder broke");
        }
        if (_script->fail_empty) return {};
        return std::vector<std::uint8_t>(static_cast<std::size_t>(image.height()),
                                         static_cast<std::uint8_t>(qRed(image.pixel(0, 0))));
    }

private:
    std::shared_ptr<ScriptedEncoding> _script;
};

QImage frame_of(int red, int height, int width = 10) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(red, 0, 0));
    return image;
}

struct Received {
    std::vector<std::uint8_t> bytes;
    std::int64_t stamp_ns = 0;  // kernel receive time
};

// A UDP receiver on 127.0.0.1 that notes the kernel's receive time of each datagram.
class Receiver {
public:
    Receiver() {
        _sock.bind("127.0.0.1", 0);
        _sock.set_receive_buffer_size(4 * 1024 * 1024);
        int on = 1;
        ::setsockopt(_sock.native_handle(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
    }
    int port() const { return _sock.local_port(); }
    std::optional<Received> next(std::chrono::milliseconds bound = 5s) {
        if (net::wait_readable(_sock, nullptr, bound) != net::WaitResult::Readable) return std::nullopt;
        Received got;
        got.bytes.resize(65536);
        iovec io{got.bytes.data(), got.bytes.size()};
        alignas(cmsghdr) char control[256];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        const ssize_t n = ::recvmsg(_sock.native_handle(), &msg, 0);
        if (n < 0) return std::nullopt;
        got.bytes.resize(static_cast<std::size_t>(n));
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts{};
                std::memcpy(&ts, CMSG_DATA(c), sizeof(ts));
                got.stamp_ns = static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
            }
        }
        return got;
    }
    // Nothing arrives within `quiet`.
    bool silent(std::chrono::milliseconds quiet = 300ms) {
        return net::wait_readable(_sock, nullptr, quiet) == net::WaitResult::TimedOut;
    }

private:
    net::UdpSocket _sock;
};

struct VideoHarness {
    explicit VideoHarness(bool scripted = true, VideoSocketFactory sockets = {})
        : setup(std::make_shared<ListenerSetup>()), script(std::make_shared<ScriptedEncoding>()) {
        RemoteServerServices services;
        services.clock = [this] { return clock.now.load(); };
        services.listener_factory = loopback_factory(setup);
        if (scripted)
            services.jpeg_encoder_factory = [s = script] { return std::make_unique<ScriptedEncoder>(s); };
        services.video_socket_factory = std::move(sockets);
        RemoteServerLimits limits = server_test::quick_limits();
        server = std::make_unique<RemoteTrackerServer>(std::move(services), limits);
        EXPECT_TRUE(server->start("127.0.0.1", 0));
    }
    void subscribe(const std::string& client, const Receiver& to, const std::string& zone = {}) {
        server->_set_video_subscriber(client, "127.0.0.1", to.port(), zone);
    }
    void close_gate() {
        std::lock_guard lock(script->mutex);
        script->gate_open = false;
    }
    void open_gate() {
        {
            std::lock_guard lock(script->mutex);
            script->gate_open = true;
        }
        script->cv.notify_all();
    }
    bool wait_entered(int count) {
        std::unique_lock lock(script->mutex);
        return script->cv.wait_for(lock, 10s, [&] { return script->entered.load() >= count; });
    }

    FakeClock clock;
    std::shared_ptr<ListenerSetup> setup;
    std::shared_ptr<ScriptedEncoding> script;
    std::unique_ptr<RemoteTrackerServer> server;
};

// The payload points into `got`, which has to outlive the result: a temporary would leave it
// dangling, hence no overload for one.
DecodedVideoDatagram decoded(const std::optional<Received>&& got) = delete;
DecodedVideoDatagram decoded(const std::optional<Received>& got) {
    EXPECT_TRUE(got.has_value());
    if (!got) return {};
    const auto d = decode_video_datagram(got->bytes);
    EXPECT_TRUE(d.has_value());
    return d.value_or(DecodedVideoDatagram{});
}

std::uint32_t frame_id_of(const std::optional<Received>& got) {
    return decoded(got).frame_id;
}

int first_payload_byte(const std::optional<Received>& got) {
    const auto d = decoded(got);
    return d.payload.empty() ? -1 : d.payload[0];
}

TEST(VideoDatagram, ChunksCarryHeaderAndReassemble) {
    struct Case {
        std::size_t length;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {{1, {13}}, {1188, {1200}}, {1189, {1200, 13}}, {3 * 1188, {1200, 1200, 1200}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<std::uint8_t> jpeg(c.length);
        for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<std::uint8_t>(i * 7);
        const auto datagrams = encode_video_datagrams(0x01020304, jpeg);
        ASSERT_EQ(datagrams.size(), c.sizes.size());
        std::vector<std::uint8_t> joined;
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            EXPECT_EQ(datagrams[i].size(), c.sizes[i]);
            EXPECT_EQ(std::string(datagrams[i].begin(), datagrams[i].begin() + 8),
                      std::string("SWV1\x01\x02\x03\x04"));
            const auto d = decode_video_datagram(datagrams[i]);
            ASSERT_TRUE(d);
            EXPECT_EQ(d->frame_id, 0x01020304u);
            EXPECT_EQ(d->chunk_index, i);
            EXPECT_EQ(d->chunk_count, datagrams.size());
            joined.insert(joined.end(), d->payload.begin(), d->payload.end());
        }
        EXPECT_EQ(joined, jpeg);
    }
    EXPECT_TRUE(encode_video_datagrams(1, {}).empty());
    EXPECT_TRUE(encode_video_datagrams(1, std::vector<std::uint8_t>(65535 * 1188 + 1)).empty());
    EXPECT_EQ(encode_video_datagrams(1, std::vector<std::uint8_t>(65535 * 1188)).size(), 65535u);
}

TEST(VideoDatagram, DecodeRejectsMalformed) {
    auto good = encode_video_datagrams(9, std::vector<std::uint8_t>(5, 1)).front();
    auto bad_magic = good;
    bad_magic[3] = '2';
    auto zero_count = good;
    zero_count[10] = zero_count[11] = 0;
    auto index_past = good;
    index_past[9] = 1;
    const std::vector<std::uint8_t> header_only(good.begin(), good.begin() + 12);
    for (const auto& d : {bad_magic, zero_count, index_past, header_only})
        EXPECT_FALSE(decode_video_datagram(d));
    EXPECT_FALSE(decode_video_datagram(std::vector<std::uint8_t>(1201, 0)));
    EXPECT_TRUE(decode_video_datagram(good));
}

TEST(VideoRelay, StreamParamsAreParsedAndClamped) {
    struct Case {
        core::Json quality;
        core::Json width;
        int want_quality;
        int want_width;
    };
    const Case cases[] = {
        {10, 100, 30, 320},     {100, 4000, 95, 1920},  {"soft", core::Json(), 78, 960},
        {77.9, 960.5, 77, 960}, {"50", "700", 50, 700}, {95, 1920, 95, 1920},
    };
    RemoteTrackerServer server;
    for (const auto& c : cases) {
        test::LogCapture logs;
        server.set_video_stream_params(c.quality, c.width);
        const auto diag = server.diagnostics();
        EXPECT_EQ(diag.find("video_quality")->as_int(), c.want_quality);
        EXPECT_EQ(diag.find("video_max_width")->as_int(), c.want_width);
        if (c.want_quality == 78) {
            EXPECT_TRUE(logs.contains("Could not parse video quality, using default 78"));
            EXPECT_TRUE(logs.contains("Could not parse video max_width, using default 960"));
        }
    }
}

TEST(VideoRelay, RealJpegOfAWideFrameIsScaledAndReadable) {
    VideoHarness h(false);
    Receiver rx;
    h.subscribe("c1", rx);
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(QColor(30, 90, 200));
    h.server->broadcast_video_frame(frame);

    std::vector<std::uint8_t> jpeg;
    std::uint16_t count = 0;
    for (std::uint16_t index = 0; count == 0 || index < count; ++index) {
        const auto got = rx.next();
        ASSERT_TRUE(got);
        ASSERT_LE(got->bytes.size(), 1200u);
        const auto d = decode_video_datagram(got->bytes);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->frame_id, 1u);
        EXPECT_EQ(d->chunk_index, index);
        count = d->chunk_count;
        jpeg.insert(jpeg.end(), d->payload.begin(), d->payload.end());
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("frame.jpg");
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", path});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.readAllStandardOutput().trimmed().toStdString(), "960,540");
    // What Qt reads back keeps the colour.
    const QImage back = QImage::fromData(jpeg.data(), static_cast<int>(jpeg.size()), "JPG");
    ASSERT_FALSE(back.isNull());
    const QColor centre = back.pixelColor(480, 270);
    EXPECT_NEAR(centre.blue(), 200, 8);
    EXPECT_NEAR(centre.red(), 30, 8);
}

TEST(VideoRelay, EncodeScalesOnlyFramesWiderThanTheMaximum) {
    VideoHarness h;
    struct Case {
        int w;
        int h;
        QSize want;
    };
    const Case cases[] = {{1280, 720, {960, 540}}, {640, 360, {640, 360}}, {960, 700, {960, 700}}};
    ScriptedEncoder encoder(h.script);
    for (const auto& c : cases) {
        EXPECT_FALSE(h.server->_encode_frame(frame_of(1, c.h, c.w), encoder).empty());
        EXPECT_EQ(h.script->last_size, c.want);
        EXPECT_EQ(h.script->last_quality, 78);
    }
    EXPECT_TRUE(h.server->_encode_frame(QImage(), encoder).empty());
}

TEST(VideoRelay, PayloadSizesGiveTheirDatagramsAndIdsCount) {
    VideoHarness h;
    Receiver rx;
    h.subscribe("c1", rx);
    h.server->broadcast_video_frame(frame_of(1, 1188));
    const auto got = rx.next();
    const auto d = decoded(got);
    EXPECT_EQ(d.frame_id, 1u);
    EXPECT_EQ(d.chunk_count, 1);
    EXPECT_EQ(d.payload.size(), 1188u);

    h.server->broadcast_video_frame(frame_of(2, 1189));
    const auto first = rx.next();
    const auto second = rx.next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->bytes.size(), 1200u);
    EXPECT_EQ(second->bytes.size(), 13u);
    EXPECT_EQ(decoded(first).frame_id, 2u);
    EXPECT_EQ(decoded(second).chunk_index, 1);
    EXPECT_EQ(decoded(second).chunk_count, 2);
    EXPECT_TRUE(wait_for([&] { return h.server->video_relay().send_times_kept() == 2; }));
}

// The relay on its own, its encode loop run by the test as the server runs it: one run after another.
struct RelayRuns {
    explicit RelayRuns(std::uint32_t last_frame_id)
        : script(std::make_shared<ScriptedEncoding>()),
          relay([s = script] { return std::make_unique<ScriptedEncoder>(s); },
                [] { return std::make_shared<net::UdpSocket>(); }, [] { return 0.0; }, 500ms, last_frame_id) {
    }
    ~RelayRuns() { end(); }
    void begin() {
        run = std::make_shared<ServerRun>();
        relay.begin_run();
        loop = std::thread([this, r = run] { relay.run_encode_loop(*r); });
    }
    void end() {
        if (!loop.joinable()) return;
        run->stop();
        relay.wake();
        loop.join();
        relay.end_run();
    }
    std::shared_ptr<ScriptedEncoding> script;
    VideoRelay relay;
    RunPtr run;
    std::thread loop;
};

TEST(VideoRelay, FrameIdWrapsAfterTheLargestAndOutlivesARun) {
    Receiver rx;
    RelayRuns relay(4294967294u);
    relay.begin();
    relay.relay.set_subscriber("c1", "127.0.0.1", rx.port());
    for (std::uint32_t want : {4294967295u, 0u, 1u}) {
        relay.relay.queue_frame(frame_of(3, 20));
        EXPECT_EQ(frame_id_of(rx.next()), want);
    }
    relay.end();
    relay.begin();
    relay.relay.queue_frame(frame_of(3, 20));
    EXPECT_EQ(frame_id_of(rx.next()), 2u);
}

TEST(VideoRelay, FrameIdOutlivesAServerRestart) {
    VideoHarness h;
    Receiver rx;
    h.subscribe("c1", rx);
    h.server->broadcast_video_frame(frame_of(3, 20));
    EXPECT_EQ(frame_id_of(rx.next()), 1u);
    h.server->stop();
    ASSERT_TRUE(h.server->start("127.0.0.1", 0));
    h.subscribe("c1", rx);
    h.server->broadcast_video_frame(frame_of(3, 20));
    EXPECT_EQ(frame_id_of(rx.next()), 2u);
}

TEST(VideoRelay, OnePassServesZonesInQueueOrderWithNewestFrames) {
    VideoHarness h;
    Receiver rx;
    Receiver other_zone;
    h.subscribe("c1", rx, "zone_b");
    h.subscribe("c1", rx, "  ");  // blank is zone_0
    h.subscribe("c2", other_zone, "zone_c");
    h.close_gate();
    h.server->broadcast_video_frame(frame_of(9, 20), "zone_b");  // holds the encoder
    ASSERT_TRUE(h.wait_entered(1));
    h.server->broadcast_video_frame(frame_of(10, 20), "zone_b");
    h.server->broadcast_video_frame(frame_of(20, 20));
    h.server->broadcast_video_frame(frame_of(11, 20), "zone_b");  // replaces 10
    h.server->broadcast_video_frame(frame_of(21, 20), "zone_0");  // replaces 20
    EXPECT_EQ(h.server->video_relay().pending_frames(), 2u);
    h.open_gate();
    const std::pair<std::uint32_t, int> want[] = {{1, 9}, {2, 11}, {3, 21}};
    for (const auto& [id, red] : want) {
        const auto got = rx.next();
        const auto d = decoded(got);
        EXPECT_EQ(d.frame_id, id);
        ASSERT_FALSE(d.payload.empty());
        EXPECT_EQ(d.payload[0], red);
    }
    EXPECT_TRUE(rx.silent());
    EXPECT_TRUE(other_zone.silent(50ms));
}

TEST(VideoRelay, ChunksGoToSubscribersInSubscriptionOrder) {
    VideoHarness h;
    Receiver a;
    Receiver b;
    h.subscribe("z-first", a);  // subscribes first, sorts last by id
    h.subscribe("a-second", b);
    h.server->broadcast_video_frame(frame_of(5, 3 * 1188));
    std::vector<std::pair<std::int64_t, std::string>> order;
    for (int i = 0; i < 3; ++i) {
        const auto from_a = a.next();
        const auto from_b = b.next();
        ASSERT_TRUE(from_a && from_b);
        ASSERT_NE(from_a->stamp_ns, 0);
        order.emplace_back(from_a->stamp_ns, "A" + std::to_string(decoded(from_a).chunk_index));
        order.emplace_back(from_b->stamp_ns, "B" + std::to_string(decoded(from_b).chunk_index));
    }
    std::sort(order.begin(), order.end());
    std::string sequence;
    for (const auto& [stamp, name] : order) sequence += name + " ";
    EXPECT_EQ(sequence, "A0 B0 A1 B1 A2 B2 ");
}

TEST(VideoRelay, NothingQueuedOrSentWithoutSubscribers) {
    VideoHarness h;
    Receiver rx;
    h.server->broadcast_video_frame(frame_of(1, 20));  // nobody subscribed
    EXPECT_EQ(h.server->video_relay().pending_frames(), 0u);
    h.subscribe("c1", rx);
    h.server->_set_video_subscriber("c1", "127.0.0.1", 0);  // and gone again: the zone stays, empty
    h.server->broadcast_video_frame(frame_of(1, 20));
    EXPECT_EQ(h.server->video_relay().pending_frames(), 0u);

    // Subscribers that leave after the frame was queued: nothing encoded, no id, no stamp.
    h.subscribe("c1", rx);
    h.close_gate();
    h.server->broadcast_video_frame(frame_of(1, 20), "zone_0");
    ASSERT_TRUE(h.wait_entered(1));
    h.server->broadcast_video_frame(frame_of(2, 20));
    h.server->_clear_client_video_subscriptions("c1");
    h.open_gate();
    EXPECT_EQ(frame_id_of(rx.next()), 1u);
    EXPECT_TRUE(rx.silent());
    EXPECT_EQ(h.script->entered, 1);
    EXPECT_EQ(h.server->video_relay().send_times_kept(), 1u);

    // Stopped: ignored.
    h.subscribe("c1", rx);
    h.server->stop();
    h.server->broadcast_video_frame(frame_of(3, 20));
    EXPECT_EQ(h.server->video_relay().pending_frames(), 0u);
}

TEST(VideoRelay, EncodeFailuresSkipTheFrameAndTheThreadGoesOn) {
    VideoHarness h;
    Receiver rx;
    h.subscribe("c1", rx);
    test::LogCapture logs;
    h.script->fail_empty = true;
    h.server->broadcast_video_frame(frame_of(1, 20));
    ASSERT_TRUE(h.wait_entered(1));
    EXPECT_TRUE(rx.silent());
    EXPECT_EQ(h.server->video_relay().send_times_kept(), 0u);
    h.script->fail_empty = false;

    for (int i = 0; i < 2; ++i) {
        h.script->fail_throw = true;
        h.server->broadcast_video_frame(frame_of(1, 20));
        ASSERT_TRUE(h.wait_entered(2 + i));
        ASSERT_TRUE(wait_for([&] { return !h.script->fail_throw; }));
    }
    h.server->broadcast_video_frame(frame_of(7, 20));
    const auto got = rx.next();
    const auto d = decoded(got);
    EXPECT_EQ(d.frame_id, 1u);  // neither the skipped nor the failed frames used an id
    EXPECT_EQ(d.payload[0], 7);
    EXPECT_EQ(logs.count("Video relay encoding failed: encoder broke"), 1);
}

TEST(VideoRelay, SocketFailureLogsOnceUntilASocketIsMade) {
    auto failures = std::make_shared<std::atomic<int>>(3);
    VideoHarness h(true, [failures]() -> std::shared_ptr<net::UdpSocket> {
        if (failures->fetch_sub(1) > 0) throw std::runtime_error("no sockets today");
        return std::make_shared<net::UdpSocket>();
    });
    Receiver rx;
    h.subscribe("c1", rx);
    test::LogCapture logs;
    for (int i = 0; i < 3; ++i) {
        h.server->broadcast_video_frame(frame_of(1, 20));
        ASSERT_TRUE(wait_for([&] { return failures->load() <= 2 - i; }));
    }
    EXPECT_TRUE(rx.silent(100ms));
    EXPECT_EQ(logs.count("Failed to create video UDP socket"), 1);
    h.server->broadcast_video_frame(frame_of(4, 20));
    EXPECT_EQ(first_payload_byte(rx.next()), 4);
    h.server->broadcast_video_frame(frame_of(5, 20));
    EXPECT_EQ(first_payload_byte(rx.next()), 5);
    EXPECT_EQ(failures->load(), -1);  // the one socket serves every later pass
}

// The whole road: a client subscribes over its control connection, receives the frames, and loses its
// subscription when it disconnects.
TEST(VideoRelay, ClientSubscribesOverItsConnection) {
    VideoHarness h;
    Receiver rx;
    {
        server_test::Session client(h.server->listening_port());
        EXPECT_FALSE(h.server->has_video_subscribers());
        client.send_msg(make_video_subscribe_message(rx.port()));
        const auto ack = client.next_of("ack");
        ASSERT_TRUE(ack);
        EXPECT_EQ(ack->find("message")->as_string(), "video:" + std::to_string(rx.port()));
        EXPECT_TRUE(h.server->has_video_subscribers());
        h.server->broadcast_video_frame(frame_of(6, 40));
        const auto got = rx.next();
        const auto d = decoded(got);
        ASSERT_EQ(d.payload.size(), 40u);
        EXPECT_EQ(d.payload[0], 6);
    }
    ASSERT_TRUE(wait_for([&] {
        const auto subs = h.server->video_subscribers();
        return subs.contains("zone_0") && subs.at("zone_0").empty();
    }));
    EXPECT_FALSE(h.server->has_video_subscribers());  // the zone stays, empty
    h.server->broadcast_video_frame(frame_of(7, 40));
    EXPECT_EQ(h.server->video_relay().pending_frames(), 0u);
    EXPECT_TRUE(rx.silent());
}

}  // namespace
}  // namespace spotwright::remote
