#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "lossy_relay.h"
#include "rtsp_junk_peer.h"
#include "rtsp_support.h"
#include "rtsp_test_server.h"
#include "support/log_capture.h"
#include "video/rtsp/rtsp_failure_texts.h"
#include "video/rtsp/rtsp_receiver.h"

namespace spotwright::video::testing {
namespace {

using rtsp::RTSPReceiverThread;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A TCP socket on 127.0.0.1 with a port of the system's choice.
int tcp_socket(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
}

struct Receiver {
    std::unique_ptr<RTSPReceiverThread> thread = std::make_unique<RTSPReceiverThread>();
    std::unique_ptr<ReceiverRecorder> recorder = std::make_unique<ReceiverRecorder>(*thread);
    explicit Receiver(const std::string& url) : Receiver(rtsp_cfg(url)) {}
    explicit Receiver(const core::Json& cfg) {
        thread->set_config(cfg);
        thread->start();
    }
    ~Receiver() {
        thread->stop(true);
        EXPECT_TRUE(thread->wait(10000));
    }
    std::string last_status() const {
        const auto s = recorder->statuses();
        return s.empty() ? std::string() : s.back();
    }
};

const std::string PASSWORD = "p:w@rd";

using RtspStreamTest = StreamReceiverTest;

TEST_F(RtspStreamTest, LiveStreamConnectsAndDeliversFramesWithItsPasswordMasked) {
    test::LogCapture logs;
    test::RtspTestServer server({"admin", PASSWORD});
    const std::string encoded = test::percent_encode(PASSWORD);
    const std::string shown = "rtsp://admin:***@127.0.0.1:" + std::to_string(server.port()) + "/cam";
    {
        Receiver r(server.url("admin", encoded));
        ReceiverRecorder& rec = *r.recorder;
        ASSERT_TRUE(poll_until([&] { return rec.frame_count() >= 5; }, 30.0)) << r.last_status();
        EXPECT_TRUE(rec.has_status("Connecting to " + shown + "..."));
        EXPECT_TRUE(rec.has_status("Connected: " + shown));
        const auto kinds = rec.kinds();
        ASSERT_GE(kinds.size(), 3u);
        EXPECT_EQ(kinds[0], "startup_connecting");
        EXPECT_EQ(kinds[1], "startup_connected");
        EXPECT_EQ(kinds[2], "frame_ready");
        const QImage image = rec.frames().back().second;
        EXPECT_EQ(image.size(), QSize(320, 240));
        for (const auto& s : rec.statuses()) {
            EXPECT_EQ(s.find(encoded), std::string::npos) << s;
            EXPECT_EQ(s.find(PASSWORD), std::string::npos) << s;
        }
        for (const auto& e : rec.events()) EXPECT_EQ(e.message.find(encoded), std::string::npos) << e.message;
        // The worker's command line carries descriptors only.
        int workers = 0;
        for (const auto& child : child_processes()) {
            const std::string& args = child.cmdline;
            if (args.find("--spotwright-worker") == std::string::npos) continue;  // the feeder
            workers += 1;
            EXPECT_EQ(args.find(encoded), std::string::npos);
            EXPECT_EQ(args.find("127.0.0.1"), std::string::npos);
        }
        EXPECT_EQ(workers, 1);
    }
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find(encoded), std::string::npos) << line;
        EXPECT_EQ(line.find(PASSWORD), std::string::npos) << line;
    }
}

TEST_F(RtspStreamTest, WrongPasswordFailsUntilTheConnectGenerationRises) {
    test::RtspTestServer server({"admin", PASSWORD});
    Receiver r(server.url("admin", "wrong"));
    ReceiverRecorder& rec = *r.recorder;
    const std::string text =
        "RTSP authentication failed: wrong user name or password.\n\nDetails: Server returned 401 "
        "Unauthorized (authorization failed)\n\nTrying again every 60 s.";
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == 1; }, 30.0)) << r.last_status();
    EXPECT_EQ(r.last_status(), text);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rec.count_kind("startup_connecting"), 1) << "no new worker while the failure stands";
    core::Json again = rtsp_cfg(server.url("admin", "wrong"));
    again["rtsp"]["_connect_generation"] = core::Json(std::int64_t{1});
    r.thread->set_config(again);
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == 2; }, 30.0));
    EXPECT_EQ(rec.count_kind("startup_connecting"), 2);
}

// A desk powered before its camera: the camera's server comes up 10 s after the feed was opened, and
// the feed appears by itself, having said meanwhile why it is not there yet.
TEST_F(RtspStreamTest, ACameraThatComesUpLaterAppearsByItself) {
    test::LogCapture logs;
    int port = 0;
    ::close(tcp_socket(&port));  // a port nothing listens on, for now
    const auto start = Clock::now();
    Receiver r("rtsp://admin:" + test::percent_encode(PASSWORD) + "@127.0.0.1:" + std::to_string(port) +
               "/cam");
    ReceiverRecorder& rec = *r.recorder;
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") >= 1; }, 30.0)) << r.last_status();
    EXPECT_EQ(r.last_status(),
              "RTSP connection was refused: no camera service on that port.\n\nDetails: Connection refused"
              "\n\nTrying again in 1 s.");
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, 10.0 - seconds_since(start))));
    const int failed_before_the_camera = rec.count_kind("startup_failed");
    EXPECT_GE(failed_before_the_camera, 3) << "tried again meanwhile";

    test::RtspTestServer camera({.user = "admin", .password = PASSWORD, .port = port});
    ASSERT_TRUE(poll_until([&] { return rec.frame_count() >= 3; }, 40.0)) << r.last_status();
    const std::string shown = "rtsp://admin:***@127.0.0.1:" + std::to_string(port) + "/cam";
    EXPECT_TRUE(rec.has_status("Connected: " + shown));
    EXPECT_EQ(rec.frames().back().second.size(), QSize(320, 240));
    // Every failed start said the same: one line for the outage and one for its end.
    EXPECT_EQ(logs.count("RTSP stream " + shown + " is down: RTSP connection was refused: "), 1);
    EXPECT_EQ(logs.count("is still down"), 0);
    EXPECT_EQ(logs.count("RTSP stream " + shown + " is back after "), 1);
    EXPECT_TRUE(r.thread->standing_failure().isEmpty());
}

// A camera whose server dies mid-stream is tried again every second for as long as it is away;
// the log tells the outage once per text and its end once, with the attempts counted.
TEST_F(RtspStreamTest, AnOutageIsLoggedOncePerChangeWithItsCount) {
    test::LogCapture logs;
    auto server = std::make_unique<test::RtspTestServer>(test::RtspServerOptions{"admin", PASSWORD});
    const int port = server->port();
    Receiver r(server->url("admin", test::percent_encode(PASSWORD)));
    ReceiverRecorder& rec = *r.recorder;
    ASSERT_TRUE(poll_until([&] { return rec.frame_count() >= 3; }, 30.0)) << r.last_status();
    server.reset();
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("reconnect_failed") >= 4; }, 40.0)) << r.last_status();
    const std::string subject = "RTSP stream rtsp://admin:***@127.0.0.1:" + std::to_string(port) + "/cam";
    EXPECT_EQ(logs.count(subject + " is down: "), 1);
    EXPECT_LE(logs.count(subject + " is still down"), 2) << "a line per new text, not per attempt";
    EXPECT_TRUE(r.thread->standing_failure().isEmpty()) << "a lost stream is no failed start";

    server = std::make_unique<test::RtspTestServer>(
        test::RtspServerOptions{.user = "admin", .password = PASSWORD, .port = port});
    const std::size_t frames = rec.frame_count();
    ASSERT_TRUE(poll_until([&] { return rec.frame_count() > frames + 3; }, 60.0)) << r.last_status();
    ASSERT_EQ(logs.count(subject + " is back after "), 1);
    for (const std::string& line : logs.lines()) {
        if (line.find(" is back after ") == std::string::npos) continue;
        const int attempts = std::stoi(line.substr(line.find(" is back after ") + 15));
        EXPECT_GE(attempts, 4) << line;
    }
}

// A wrong password is tried again, once a minute (on the receiver's clock here), and says so.
TEST_F(RtspStreamTest, WrongPasswordIsTriedAgainOnceAMinuteAndSaysSo) {
    test::RtspTestServer server({"admin", PASSWORD});
    auto now = std::make_shared<std::atomic<double>>(500.0);
    auto thread = std::make_unique<RTSPReceiverThread>(nullptr, [now] { return now->load(); });
    ReceiverRecorder rec(*thread);
    thread->set_config(rtsp_cfg(server.url("admin", "wrong")));
    thread->start();
    const std::string text =
        "RTSP authentication failed: wrong user name or password.\n\nDetails: Server returned 401 "
        "Unauthorized (authorization failed)\n\nTrying again every 60 s.";
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == 1; }, 30.0));
    now->store(559.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rec.count_kind("startup_connecting"), 1);
    now->store(560.0);
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == 2; }, 30.0));
    EXPECT_EQ(rec.count_kind("startup_connecting"), 2);
    EXPECT_EQ(rec.events().back().message, text);
    EXPECT_EQ(rec.statuses().back(), text);
    thread->stop(true);
    EXPECT_TRUE(thread->wait(10000));
}

TEST_F(RtspStreamTest, UnreachableSourcesFailWithTheirOwnTexts) {
    struct Case {
        const char* name;
        const char* text;  // empty: any failure
    };
    for (const Case& c :
         {Case{"closed port",
               "RTSP connection was refused: no camera service on that port.\n\nDetails: Connection refused"
               "\n\nTrying again in 1 s."},
          Case{"full backlog",
               "RTSP connection timed out: no answer from that address.\n\nDetails: Connection timed out"
               "\n\nTrying again in 1 s."},
          Case{"silent listener", ""}}) {
        int port = 0;
        const int listener = tcp_socket(&port);
        std::vector<int> clients;
        std::atomic<bool> done{false};
        std::thread acceptor;
        if (std::string(c.name) == "closed port") {
            ::close(listener);
        } else if (std::string(c.name) == "full backlog") {
            ASSERT_EQ(::listen(listener, 0), 0);
            for (int i = 0; i < 3; ++i) clients.push_back(connect_to(port));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } else {
            ASSERT_EQ(::listen(listener, 4), 0);
            acceptor = std::thread([&] {
                const int peer = ::accept(listener, nullptr, nullptr);
                while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ::close(peer);
            });
        }
        const auto start = Clock::now();
        {
            Receiver r("rtsp://127.0.0.1:" + std::to_string(port) + "/cam");
            ASSERT_TRUE(poll_until([&] { return r.recorder->count_kind("startup_failed") == 1; }, 30.0))
                << c.name;
            const double elapsed = seconds_since(start);
            if (*c.text) {
                EXPECT_EQ(r.last_status(), c.text) << c.name;
            }
            if (std::string(c.name) != "closed port") {
                EXPECT_GT(elapsed, 1.5) << c.name;
                EXPECT_LT(elapsed, 8.0) << c.name << ": the socket time-out is 2 s";
                EXPECT_EQ(r.last_status().find("after 10 seconds"), std::string::npos) << c.name;
            }
        }
        done.store(true);
        if (acceptor.joinable()) acceptor.join();
        for (int fd : clients) ::close(fd);
        if (std::string(c.name) != "closed port") ::close(listener);
    }
}

// A link that loses 5 % of its packets, at 1280 × 720 with a key frame each second (a key frame is
// seldom whole): the tile keeps moving, damaged where packets went missing, and the stream is never
// given up as stalled or lost while its packets come.
TEST_F(RtspStreamTest, ALossyLinkKeepsThePictureMovingWithoutReconnects) {
    test::RtspTestServer server({.user = "admin", .password = PASSWORD, .width = 1280, .height = 720});
    test::LossyRtspRelay relay(server.port(), {.loss = 0.05, .seed = 9});
    Receiver r(relay.url("admin", test::percent_encode(PASSWORD)));
    ReceiverRecorder& rec = *r.recorder;
    ASSERT_TRUE(poll_until([&] { return rec.frame_count() >= 1; }, 30.0)) << r.last_status();
    const std::size_t first = rec.frame_count();
    // 180 pictures are sent in the next 6 s; more than 4 s of them come, longer than a stall.
    const bool moving = poll_until([&] { return rec.frame_count() >= first + 120; }, 6.0);
    // The set-up: the link lost key frames' worth of packets.
    ASSERT_GT(relay.packets_lost(), 100)
        << "the set-up fell short: the relay lost only " << relay.packets_lost() << " packets";
    EXPECT_TRUE(moving) << rec.frame_count() - first;
    EXPECT_EQ(rec.count_kind("stream_lost"), 0) << r.last_status();
    EXPECT_EQ(rec.count_kind("reconnect_attempt"), 0);
    EXPECT_EQ(rec.frames().back().second.size(), QSize(1280, 720));
}

// A camera whose RTP leaves from another port than the one its SETUP answer named, whether or not
// it named its SSRC: the feed plays as through FFmpeg, rather than being taken for a session
// without a picture and reconnected for ever.
TEST_F(RtspStreamTest, ACameraThatSendsFromAnotherPortThanItNamedPlays) {
    test::RtspTestServer server({"admin", PASSWORD});
    for (const bool ssrc_named : {true, false}) {
        SCOPED_TRACE(ssrc_named ? "SSRC named" : "no SSRC named");
        test::LossyRtspRelay relay(server.port(), {.strip_ssrc = !ssrc_named, .rtp_from_another_port = true});
        core::Json cfg = rtsp_cfg(relay.url("admin", test::percent_encode(PASSWORD)));
        cfg["rtsp"]["transport"] = core::Json("udp");
        Receiver r(cfg);
        ReceiverRecorder& rec = *r.recorder;
        ASSERT_TRUE(poll_until([&] { return rec.frame_count() >= 30; }, 30.0)) << r.last_status();
        EXPECT_EQ(relay.sessions().size(), 1u) << "one session, over UDP, never reconnected";
        EXPECT_EQ(rec.count_kind("no_picture"), 0);
        EXPECT_EQ(rec.count_kind("stream_lost"), 0) << r.last_status();
    }
}

// Cameras that answer, but not as a camera should. Each is told by what happened: an answer that is
// no RTSP at once, never as a time-out; a stream without video, and a SETUP answer that names no
// way to send it, by that cause; a camera that takes the session but sends nothing that decodes, as
// a session without a picture.
TEST_F(RtspStreamTest, ACameraThatAnswersWronglySaysWhatHappened) {
    using test::PeerFault;
    struct Case {
        PeerFault fault;
        const char* transport;
        const char* kind;
        const char* headline;
        const char* details;
    };
    const Case cases[] = {
        {PeerFault::RandomBytes, "udp", "startup_failed", rtsp::NOT_RTSP_TEXT,
         "Details: Answer is not RTSP: it begins \"??zq? junk from a camera"},
        {PeerFault::AbsurdLength, "udp", "startup_failed", rtsp::NOT_RTSP_TEXT,
         "Details: Answer is not RTSP: it announces a body of 99999999 bytes"},
        {PeerFault::NoVideo, "udp", "startup_failed", rtsp::NO_VIDEO_TEXT,
         "Details: No video stream found in source"},
        {PeerFault::MissingTransport, "udp", "startup_failed", rtsp::NO_TRANSPORT_TEXT,
         "Details: The camera's SETUP answer names no transport to send the video over (it has no "
         "Transport header)"},
        {PeerFault::NoTransport, "tcp", "startup_failed", rtsp::NO_TRANSPORT_TEXT,
         "Details: The camera's SETUP answer names no transport to send the video over (Transport: "
         "nonsense)"},
        {PeerFault::JunkInterleaved, "tcp", "no_picture", rtsp::NO_PICTURE_TEXT,
         "Details: The camera took the session but sent no picture within 5 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.details);
        test::RtspJunkPeer camera(c.fault);
        core::Json cfg = rtsp_cfg(camera.url());
        cfg["rtsp"]["transport"] = core::Json(c.transport);
        const auto start = Clock::now();
        Receiver r(cfg);
        ReceiverRecorder& rec = *r.recorder;
        ASSERT_TRUE(poll_until([&] { return rec.count_kind(c.kind) == 1; }, 30.0)) << r.last_status();
        std::string told;
        for (const RecordedEvent& e : rec.events()) {
            if (e.kind == c.kind) told = e.message;
        }
        EXPECT_EQ(told.rfind(c.headline, 0), 0u) << told;
        EXPECT_NE(told.find(c.details), std::string::npos) << told;
        EXPECT_EQ(told.find("timed out"), std::string::npos) << told;
        if (std::string(c.kind) == "startup_failed") {
            EXPECT_LT(seconds_since(start), 1.5) << "told at once, not after the socket time-out";
        } else {
            EXPECT_GE(camera.plays(), 1) << "the session played";
            EXPECT_EQ(r.thread->standing_failure().toStdString(), told);
        }
    }
}

TEST_F(RtspStreamTest, LostFeedIsRetriedUntilItReturnsWithoutAStartupFailure) {
    test::RtspTestServer server({"admin", PASSWORD});
    Receiver r(server.url("admin", test::percent_encode(PASSWORD)));
    ReceiverRecorder& rec = *r.recorder;
    ASSERT_TRUE(poll_until([&] { return rec.frame_count() >= 3; }, 30.0)) << r.last_status();
    server.stop_feeder();
    ASSERT_TRUE(poll_until(
        [&] {
            return rec.has_status("Stream stalled. Reconnecting...") ||
                   rec.has_status("Stream lost. Reconnecting...");
        },
        30.0));
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("reconnect_attempt") >= 1; }, 30.0));
    server.start_feeder();
    const std::string shown = "rtsp://admin:***@127.0.0.1:" + std::to_string(server.port()) + "/cam";
    ASSERT_TRUE(poll_until([&] { return rec.has_status("Reconnected: " + shown); }, 60.0)) << r.last_status();
    const std::size_t frames = rec.frame_count();
    ASSERT_TRUE(poll_until([&] { return rec.frame_count() > frames + 3; }, 30.0));
    EXPECT_EQ(rec.count_kind("startup_failed"), 0);
}

}  // namespace
}  // namespace spotwright::video::testing
