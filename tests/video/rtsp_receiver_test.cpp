#include "video/rtsp/rtsp_receiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "rtsp_support.h"
#include "support/log_capture.h"
#include "video/feeds/feed_manager.h"
#include "video/feeds/program_workers.h"
#include "video/stream/stream_channel.h"
#include "video/stream/stream_module.h"

namespace spotwright::video::testing {
namespace {

using rtsp::RTSPReceiverThread;

// A monotonic clock that moves only when the test moves it.
struct FakeClock {
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(1000.0);
    rtsp::MonotonicClock fn() const {
        return [now = now] { return now->load(); };
    }
    void set(double seconds) const { now->store(seconds); }
};

constexpr const char* SECRET = "p%3Aw%40rd";

std::string script_url(const std::string& script) {
    return std::string("rtsp://admin:") + SECRET + "@script/" + script;
}

std::string masked_url(const std::string& script) {
    return "rtsp://admin:***@script/" + script;
}

struct Rig {
    FakeClock clock;
    std::unique_ptr<RTSPReceiverThread> receiver;
    std::unique_ptr<ReceiverRecorder> recorder;

    explicit Rig(const core::Json& cfg) {
        receiver = std::make_unique<RTSPReceiverThread>(nullptr, clock.fn(), "rtsp-script");
        recorder = std::make_unique<ReceiverRecorder>(*receiver);
        receiver->set_config(cfg);
    }
    void start() { receiver->start(); }
    ~Rig() {
        receiver->stop(true);
        EXPECT_TRUE(receiver->wait(10000));
    }
    // The scripted workers' reports of the config messages they took, without their pids.
    std::vector<std::string> configs() const {
        std::vector<std::string> seen;
        for (const auto& s : recorder->statuses()) {
            if (s.rfind("config ", 0) == 0) seen.push_back(s.substr(0, s.find(" pid=")));
        }
        return seen;
    }
    int configs_seen() const { return static_cast<int>(configs().size()); }
};

// The pids of this process's scripted RTSP workers that still run.
int live_script_workers() {
    int n = 0;
    for (const auto& child : child_processes()) {
        if (!child.zombie && child.cmdline.find(std::string("rtsp-script") + '\0') != std::string::npos)
            n += 1;
    }
    return n;
}

using RtspReceiverTest = StreamReceiverTest;

TEST_F(RtspReceiverTest, ConnectedStreamPublishesFramesWithEventsAndMaskedTexts) {
    test::LogCapture logs;
    Rig rig(rtsp_cfg(script_url("connect")));
    rig.start();
    ReceiverRecorder& rec = *rig.recorder;
    ASSERT_TRUE(poll_until([&] { return rec.frame_count() >= 3; }));
    const auto kinds = rec.kinds();
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds[0], "startup_connecting");
    EXPECT_EQ(kinds[1], "startup_connected");
    EXPECT_EQ(kinds[2], "frame_ready");
    const auto events = rec.events();
    EXPECT_EQ(events[0].message, "Connecting to " + masked_url("connect") + "...");
    EXPECT_EQ(events[1].message, "Connected: " + masked_url("connect"));
    EXPECT_FALSE(events[2].has_message);
    EXPECT_EQ(rig.configs(), std::vector<std::string>{"config gen=0 resume=false"});
    EXPECT_TRUE(rec.has_status("Connected: " + masked_url("connect")));
    const auto frames = rec.frames();
    EXPECT_EQ(frames[0].first, 1);
    EXPECT_EQ(frames[0].second.size(), QSize(8, 4));
    EXPECT_EQ(frames[0].second.format(), QImage::Format_ARGB32);
    // The script's frame n carries n in blue.
    EXPECT_LT(qBlue(frames[0].second.pixel(3, 2)), qBlue(frames[2].second.pixel(3, 2)));
    EXPECT_EQ(qAlpha(frames[0].second.pixel(3, 2)), 255);
    for (const auto& s : rec.statuses()) EXPECT_EQ(s.find(SECRET), std::string::npos) << s;
    for (const auto& e : rec.events()) EXPECT_EQ(e.message.find(SECRET), std::string::npos) << e.message;
    rig.receiver->stop(true);
    for (const auto& line : logs.lines()) EXPECT_EQ(line.find(SECRET), std::string::npos) << line;
}

TEST_F(RtspReceiverTest, StartupFailureStandsUntilTheConnectGenerationRises) {
    Rig rig(rtsp_cfg(script_url("fail")));
    rig.start();
    ReceiverRecorder& rec = *rig.recorder;
    const std::string text =
        "RTSP authentication failed: wrong user name or password.\n\nDetails: Server returned 401 "
        "Unauthorized (authorization failed)\n\nTrying again every 60 s.";
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == 1; }));
    EXPECT_EQ(rec.events().back().message, text);
    ASSERT_TRUE(poll_until([&] { return live_script_workers() == 0; }));
    EXPECT_EQ(rec.statuses().back(), text);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(live_script_workers(), 0);
    EXPECT_EQ(rig.configs_seen(), 1);

    rig.receiver->set_config(rtsp_cfg(script_url("fail"), 1));
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == 2; }));
    EXPECT_EQ(rig.configs(),
              (std::vector<std::string>{"config gen=0 resume=false", "config gen=1 resume=false"}));
}

// A failed start is tried again by a new worker after the back-off, on the receiver's clock: a
// refused connection soon and ever later up to every 10 s, a refused login or a missing path once a
// minute. Each failure names its cause and when the next try comes, and each new try is a fresh
// start of the same configuration.
TEST_F(RtspReceiverTest, FailedStartsAreTriedAgainAfterTheirBackOff) {
    struct Case {
        const char* script;
        std::vector<double> waits;
        const char* failure;
        bool slow;
    };
    const Case cases[] = {
        {"refuse",
         {1, 2, 4, 8, 10, 10},
         "RTSP connection was refused: no camera service on that port.\n\nDetails: Connection refused",
         false},
        {"fail",
         {60, 60},
         "RTSP authentication failed: wrong user name or password.\n\nDetails: Server returned 401 "
         "Unauthorized (authorization failed)",
         true},
        {"missing",
         {60},
         "RTSP stream not found: check the stream path.\n\nDetails: Server returned 404 Not Found",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Rig rig(rtsp_cfg(script_url(c.script)));
        rig.start();
        ReceiverRecorder& rec = *rig.recorder;
        double now = 1000.0;
        int attempts = 1;
        for (const double wait : c.waits) {
            const std::string text = std::string(c.failure) + "\n\n" +
                                     (c.slow ? "Trying again every 60 s."
                                             : "Trying again in " + std::to_string(int(wait)) + " s.");
            ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == attempts; }));
            EXPECT_EQ(rec.events().back().message, text);
            EXPECT_EQ(rec.events().back().retry_in_s, wait);
            ASSERT_TRUE(poll_until([&] { return live_script_workers() == 0; }));
            EXPECT_EQ(rec.statuses().back(), text);
            rig.clock.set(now + wait - 0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(rig.configs_seen(), attempts) << "no new worker before the back-off has passed";
            now += wait;
            rig.clock.set(now);
            attempts += 1;
            ASSERT_TRUE(poll_until([&] { return rig.configs_seen() == attempts; })) << "wait " << wait;
        }
        // Every try is a first start of the same configuration.
        for (const std::string& config : rig.configs()) EXPECT_EQ(config, "config gen=0 resume=false");
    }
}

TEST_F(RtspReceiverTest, TheBackOffStartsOverOnANewConfiguration) {
    Rig rig(rtsp_cfg(script_url("refuse")));
    rig.start();
    ReceiverRecorder& rec = *rig.recorder;
    for (int failures = 1; failures <= 3; ++failures) {
        ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == failures; }));
        rig.clock.set(1000.0 + 100.0 * failures);
    }
    // A new configuration (the Reconnect of the video page) starts at once, and its first failure
    // waits only the first step again.
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == 4; }));
    const int before = rig.configs_seen();
    rig.receiver->set_config(rtsp_cfg(script_url("refuse"), 1));
    ASSERT_TRUE(poll_until([&] { return rig.configs_seen() == before + 1; }));
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == 5; }));
    rig.clock.set(1300.0 + 0.99);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rig.configs_seen(), before + 1);
    rig.clock.set(1301.0);
    ASSERT_TRUE(poll_until([&] { return rig.configs_seen() == before + 2; }));
}

// A camera that takes the session but sends no picture is told as such once the wait has passed (on
// the receiver's clock), and that stands for a consumer that comes later; one whose pictures come
// is never told so.
TEST_F(RtspReceiverTest, AConnectedSessionWithoutAPictureIsToldAfterItsWait) {
    const std::string text =
        "Connected, but no picture from the camera.\n\nDetails: The camera took the session but sent no "
        "picture within 5 s; the program goes on reconnecting.";
    for (const char* script : {"silent", "connect"}) {
        SCOPED_TRACE(script);
        Rig rig(rtsp_cfg(script_url(script)));
        rig.start();
        ReceiverRecorder& rec = *rig.recorder;
        ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_connected") == 1; }));
        const bool silent = std::string(script) == "silent";
        if (!silent) {
            ASSERT_TRUE(poll_until([&] { return rec.frame_count() >= 1; }));
        }
        rig.clock.set(1004.99);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(rec.count_kind("no_picture"), 0);
        rig.clock.set(1005.0);
        if (silent) {
            ASSERT_TRUE(poll_until([&] { return rec.count_kind("no_picture") == 1; }));
            EXPECT_EQ(rec.events().back().message, text);
            EXPECT_EQ(rec.statuses().back(), text);
            EXPECT_EQ(rig.receiver->standing_failure().toStdString(), text);
            EXPECT_EQ(live_script_workers(), 1) << "the worker goes on";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            EXPECT_EQ(rec.count_kind("no_picture"), 0);
            EXPECT_TRUE(rig.receiver->standing_failure().isEmpty());
        }
    }
}

TEST_F(RtspReceiverTest, StartupDeadlineFallsAtTenSeconds) {
    Rig rig(rtsp_cfg(script_url("idle")));
    rig.start();
    ReceiverRecorder& rec = *rig.recorder;
    ASSERT_TRUE(poll_until([&] { return rig.configs_seen() == 1; }));
    rig.clock.set(1009.999);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(rec.count_kind("startup_failed"), 0);
    EXPECT_EQ(live_script_workers(), 1);

    rig.clock.set(1010.0);
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == 1; }));
    const std::string text = "RTSP connection timed out after 10 seconds.\n\nTrying again in 1 s.";
    EXPECT_EQ(rec.events().back().message, text);
    EXPECT_EQ(rec.statuses().back(), text);
    ASSERT_TRUE(poll_until([&] { return live_script_workers() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(rig.configs_seen(), 1) << "no worker while the failure stands";
}

TEST_F(RtspReceiverTest, DeadlineIsCheckedBeforeTheFrameIntake) {
    Rig rig(rtsp_cfg(script_url("frame-then-status")));
    // The script writes its frame before it posts "frame written": in the pass that shows that
    // text, the frame's meta is already waiting when the deadline is checked.
    const FakeClock clock = rig.clock;
    QObject::connect(
        rig.receiver.get(), &VideoReceiver::status_changed, rig.receiver.get(),
        [clock](const QString& text) {
            if (text == QLatin1String("frame written")) clock.set(1010.0);
        },
        Qt::DirectConnection);
    rig.start();
    ReceiverRecorder& rec = *rig.recorder;
    ASSERT_TRUE(poll_until([&] { return rec.count_kind("startup_failed") == 1; }));
    EXPECT_EQ(rec.events().back().message,
              "RTSP connection timed out after 10 seconds.\n\nTrying again in 1 s.");
    EXPECT_EQ(rec.frame_count(), 0u);
    EXPECT_EQ(rec.count_kind("frame_ready"), 0);
}

TEST_F(RtspReceiverTest, AnnouncedRestartAfterAStreamResumesInANewWorker) {
    Rig rig(rtsp_cfg(script_url("restart")));
    rig.start();
    ReceiverRecorder& rec = *rig.recorder;
    ASSERT_TRUE(poll_until([&] { return rig.configs_seen() == 2; }));
    const auto events = rec.events();
    std::vector<std::string> kinds;
    for (const auto& e : events) kinds.push_back(e.kind);
    const std::vector<std::string> expected = {"startup_connected", "frame_ready", "worker_restart_requested",
                                               "reconnect_attempt"};
    ASSERT_EQ(kinds, expected);
    EXPECT_EQ(events[3].message, "Reconnecting to RTSP stream...");
    EXPECT_EQ(rig.configs(),
              (std::vector<std::string>{"config gen=0 resume=false", "config gen=0 resume=true"}));
    // The stream had started, so the new worker starts no new deadline.
    rig.clock.set(2000.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rec.count_kind("startup_failed"), 0);
}

TEST_F(RtspReceiverTest, WorkerEndingBeforeAnyStreamIsRestartedWithANewWindow) {
    test::LogCapture logs;
    Rig rig(rtsp_cfg(script_url("exit-early")));
    rig.start();
    ReceiverRecorder& rec = *rig.recorder;
    ASSERT_TRUE(poll_until([&] { return rig.configs_seen() >= 2; }));
    EXPECT_TRUE(rec.has_status("Restarting stream worker..."));
    EXPECT_GE(logs.count("RTSP worker exited unexpectedly; restarting"), 1);
    EXPECT_EQ(rec.count_kind("reconnect_attempt"), 0);
}

TEST_F(RtspReceiverTest, ConfigThatMetAFullControlQueueStillReachesTheWorker) {
    test::LogCapture logs;
    Rig rig(rtsp_cfg(script_url("fill-ctrl")));
    rig.start();
    ReceiverRecorder& rec = *rig.recorder;
    ASSERT_TRUE(poll_until([&] { return rec.has_status("filled"); }));
    rig.receiver->set_config(rtsp_cfg(script_url("idle"), 1));
    ASSERT_TRUE(poll_until([&] { return rig.configs_seen() == 2; }));
    EXPECT_EQ(rig.configs().back(), "config gen=1 resume=false");
    EXPECT_EQ(logs.count("ctrl_q full, config not sent"), 1);
    EXPECT_EQ(live_script_workers(), 1);
}

TEST_F(RtspReceiverTest, WorkerWithoutItsModuleSaysDecodingIsNotAvailable) {
    FakeClock clock;
    auto receiver = std::make_unique<RTSPReceiverThread>(nullptr, clock.fn(), "rtsp-without-module");
    ReceiverRecorder rec(*receiver);
    receiver->set_config(rtsp_cfg("rtsp://cam/s"));
    receiver->start();
    EXPECT_TRUE(poll_until([&] { return rec.has_status(stream::DECODING_UNAVAILABLE_TEXT); }));
    receiver->stop(true);
    EXPECT_TRUE(receiver->wait(10000));
}

TEST_F(RtspReceiverTest, ConfigHashFollowsOnlyTheFieldsTheWorkerUses) {
    const QString base = RTSPReceiverThread::cfg_hash(rtsp_cfg("rtsp://cam/s"));
    EXPECT_EQ(base.size(), 32);
    core::Json other = rtsp_cfg("rtsp://cam/s");
    other["flip_horizontal"] = core::Json(true);
    other["rtsp"]["password"] = core::Json("x");
    EXPECT_EQ(RTSPReceiverThread::cfg_hash(other), base);
    core::Json defaults = rtsp_cfg("rtsp://cam/s");
    defaults["rtsp"]["transport"] = core::Json("udp");
    defaults["rtsp"]["low_latency"] = core::Json(true);
    defaults["rtsp"]["_connect_generation"] = core::Json(std::int64_t{0});
    EXPECT_EQ(RTSPReceiverThread::cfg_hash(defaults), base);
    for (const char* field : {"url", "transport", "low_latency", "_connect_generation"}) {
        core::Json changed = rtsp_cfg("rtsp://cam/s");
        changed["rtsp"][field] = core::Json(std::int64_t{7});
        EXPECT_NE(RTSPReceiverThread::cfg_hash(changed), base) << field;
    }
}

TEST(RtspStartupText, FailureTitleFollowsTheDetailsWords) {
    struct Case {
        const char* detail;
        const char* text;
    };
    const Case cases[] = {
        {"Server returned 401 UNAUTHORIZED (authorization failed)",
         "RTSP authentication failed: wrong user name or password.\n\nDetails: Server returned 401 "
         "UNAUTHORIZED (authorization failed)"},
        {"unauthorized and timed out",
         "RTSP authentication failed: wrong user name or password.\n\nDetails: unauthorized and timed out"},
        {"Server returned 404 Not Found",
         "RTSP stream not found: check the stream path.\n\nDetails: Server returned 404 Not Found"},
        {"Server returned 403 Forbidden (access denied)",
         "RTSP stream forbidden: the camera refuses it to this user.\n\nDetails: Server returned 403 "
         "Forbidden (access denied)"},
        {"  Connection timed out \n",
         "RTSP connection timed out: no answer from that address.\n\nDetails: Connection timed out"},
        {"Connection refused",
         "RTSP connection was refused: no camera service on that port.\n\nDetails: Connection refused"},
        {"Answer is not RTSP: it begins \"HTTP/1.1 400 Bad Request\"",
         "The camera answered something that is not RTSP.\n\nDetails: Answer is not RTSP: it begins "
         "\"HTTP/1.1 400 Bad Request\""},
        {"Invalid data found when processing input",
         "The camera answered something that is not RTSP.\n\nDetails: Invalid data found when processing "
         "input"},
        {"No video stream found in source",
         "RTSP stream has no video: check the stream path.\n\nDetails: No video stream found in source"},
        {"The camera's SETUP answer names no transport to send the video over (Transport: x)",
         "The camera did not say how it sends the video: its answer names no transport.\n\nDetails: The "
         "camera's SETUP answer names no transport to send the video over (Transport: x)"},
        {"Decoder not found", "RTSP stream could not be opened.\n\nDetails: Decoder not found"},
        {"", "RTSP stream could not be opened."},
        {" \t ", "RTSP stream could not be opened."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rtsp::detail::format_terminal_startup_failure(QString::fromUtf8(c.detail)).toStdString(),
                  c.text)
            << c.detail;
    }
}

TEST(RtspAvailability, LooksForTheModuleFileWithoutLoadingIt) {
    const std::string real = stream::stream_module_path();
    EXPECT_TRUE(rtsp::rtsp_is_available());
    stream::set_stream_module_path("/nonexistent/libspotwright_stream.so");
    EXPECT_FALSE(rtsp::rtsp_is_available());
    stream::set_stream_module_path(real);
    EXPECT_FALSE(libavformat_mapped());
}

TEST(RtspFactory, FeedManagerMakesAnRtspReceiverAndTheProgramRunsItsWorker) {
    const auto kinds = default_receiver_kinds();
    ASSERT_EQ(kinds.count(QStringLiteral("rtsp")), 1u);
    std::unique_ptr<VideoReceiver> receiver = kinds.at(QStringLiteral("rtsp"))();
    EXPECT_NE(dynamic_cast<RTSPReceiverThread*>(receiver.get()), nullptr);
    bool found = false;
    for (const auto& entry : program_worker_entries()) found |= std::string(entry.kind) == "rtsp";
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace spotwright::video::testing
