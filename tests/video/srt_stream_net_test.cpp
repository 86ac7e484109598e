/*
 * Runs SRTReceiverThread against real ffmpeg peers over loopback, in caller and listener mode.
 * Receiver starts a thread on construction and stops it on destruction, while its recorder
 * collects the frames and statuses that the cases poll for. A case picks a free port, starts one
 * side, then waits for frames, a failure or a reconnect. Where a passphrase is used, the log, and
 * in the stream cases the statuses too, must not show it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "rtsp_support.h"
#include "srt_peer.h"
#include "support/log_capture.h"
#include "video/feeds/feed_manager.h"
#include "video/srt/srt_receiver.h"

namespace spotwright::video::testing {
namespace {

using srt::SRTReceiverThread;

// The port goes in as text, not as a number.
core::Json srt_cfg(const std::string& host, int port, const std::string& mode,
                   const std::string& passphrase) {
    core::Json srt = core::JsonObject{
        {"host", host}, {"port", std::to_string(port)}, {"mode", mode}, {"passphrase", passphrase}};
    return core::JsonObject{{"protocol", "srt"}, {"srt", srt}};
}

// The recorder is built on the thread and destroyed before it; the destructor body has ended the
// thread by then.
struct Receiver {
    std::unique_ptr<SRTReceiverThread> thread = std::make_unique<SRTReceiverThread>();
    std::unique_ptr<ReceiverRecorder> recorder = std::make_unique<ReceiverRecorder>(*thread);
    explicit Receiver(const core::Json& cfg) {
        thread->set_config(cfg);
        thread->start();
    }
    ~Receiver() {
        thread->stop(true);
        EXPECT_TRUE(thread->wait(10000));
    }
    // Counts all frames since the start, so a caller who wants new ones adds to an earlier count.
    bool frames(std::size_t n, double seconds = 40.0) {
        return poll_until([&] { return recorder->frame_count() >= n; }, seconds);
    }
};

void expect_secret_nowhere(const ReceiverRecorder& rec, const test::LogCapture& logs,
                           const std::string& secret) {
    // An empty text is found at position 0 of any string, so without this return each line would
    // fail.
    if (secret.empty()) return;
    for (const auto& s : rec.statuses()) EXPECT_EQ(s.find(secret), std::string::npos) << s;
    for (const auto& line : logs.lines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

using SrtStreamTest = StreamReceiverTest;

TEST_F(SrtStreamTest, CallerReceivesFramesFromAnFfmpegListener) {
    // The second passphrase must work as a whole, 13 characters with the "&"; cut at the "&" it
    // would no longer match the peer's.
    for (const std::string& passphrase : {std::string(), std::string("x&pbkeylen=32")}) {
        test::LogCapture logs;
        const int port = free_udp_port();
        SrtPeer peer("listener", port, passphrase);
        // The peer gives no sign that it is listening, so the caller is held back for a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        {
            // The inner scope ends the receiver before its peer is killed, so that kill is not
            // seen as a lost stream.
            Receiver receiver(srt_cfg("127.0.0.1", port, "caller", passphrase));
            ASSERT_TRUE(receiver.frames(3)) << passphrase;
            EXPECT_TRUE(
                receiver.recorder->has_status("Connected (SRT/caller): 127.0.0.1:" + std::to_string(port)));
            // The size of the peer's default test picture.
            EXPECT_EQ(receiver.recorder->frames()[0].second.size(), QSize(320, 240));
            expect_secret_nowhere(*receiver.recorder, logs, passphrase);
        }
        peer.kill();
    }
}

TEST_F(SrtStreamTest, ListenerReceivesFramesFromAnFfmpegCaller) {
    const int port = free_udp_port();
    // A listener does not use the host: the connected status below names 0.0.0.0.
    Receiver receiver(srt_cfg("ignored.example", port, "listener", ""));
    ASSERT_TRUE(poll_until([&] { return receiver.recorder->has_status("Connecting (SRT/listener)..."); }));
    std::unique_ptr<SrtPeer> peer;
    // The poll also does work: each round replaces a caller process that has ended. The peer is
    // held outside the lambda so that a live one survives from round to round.
    const bool got = poll_until(
        [&] {
            // A caller that came too early gives up; another one follows.
            if (!peer || !peer->alive()) peer = std::make_unique<SrtPeer>("caller", port);
            return receiver.recorder->frame_count() >= 3;
        },
        40.0);
    ASSERT_TRUE(got);
    EXPECT_TRUE(receiver.recorder->has_status("Connected (SRT/listener): 0.0.0.0:" + std::to_string(port)));
    peer->kill();
}

TEST_F(SrtStreamTest, WrongPassphraseFailsTheOpenAndRetries) {
    test::LogCapture logs;
    const int port = free_udp_port();
    SrtPeer peer("listener", port, "right-passphrase-1");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Receiver receiver(srt_cfg("127.0.0.1", port, "caller", "wrong-passphrase-2"));
    // The refused handshake shows up only as a failed open with a general I/O error; the status
    // does not name the passphrase as the cause.
    ASSERT_TRUE(poll_until(
        [&] {
            return receiver.recorder->has_status(
                "Failed to open SRT stream. Retrying... (Input/output error)");
        },
        30.0));
    EXPECT_EQ(receiver.recorder->frame_count(), 0u);
    expect_secret_nowhere(*receiver.recorder, logs, "wrong-passphrase-2");
    peer.kill();
}

TEST_F(SrtStreamTest, PeerThatGoesAndComesBackIsReconnected) {
    test::LogCapture logs;
    const int port = free_udp_port();
    auto peer = std::make_unique<SrtPeer>("listener", port);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Receiver receiver(srt_cfg("127.0.0.1", port, "caller", ""));
    ASSERT_TRUE(receiver.frames(3));
    peer->kill();
    // Either status will do, since the loss may be noticed as an end of the stream or as a stall.
    ASSERT_TRUE(poll_until(
        [&] {
            return receiver.recorder->has_status("Stream lost. Reconnecting...") ||
                   receiver.recorder->has_status("Stream stalled. Reconnecting...");
        },
        20.0));
    // The loss stands for a consumer that connects now, and is logged once.
    EXPECT_FALSE(receiver.thread->standing_failure().isEmpty());
    const std::string subject = "SRT stream 127.0.0.1:" + std::to_string(port);
    // The text stops after "Stream ", leaving the reason open. One line is expected even though
    // the receiver goes on retrying.
    EXPECT_EQ(logs.count(subject + " is down: Stream "), 1);
    // Taken before the new peer starts, so the three further frames must come after the loss.
    const std::size_t before = receiver.recorder->frame_count();
    peer = std::make_unique<SrtPeer>("listener", port);
    ASSERT_TRUE(receiver.frames(before + 3, 60.0));
    // One status from the first connection and at least one from the reconnect.
    EXPECT_GE(receiver.recorder->count_status("Connected (SRT/caller): 127.0.0.1:" + std::to_string(port)),
              2);
    EXPECT_TRUE(receiver.thread->standing_failure().isEmpty());
    EXPECT_EQ(logs.count(subject + " is back after "), 1);
    peer->kill();
}

// Covers two places where the thread may be waiting when stop comes: for a peer to call, and
// between two attempts to open. Each mode is first brought to that point by its status.
TEST_F(SrtStreamTest, StopEndsAListenerWithoutPeerAndACallerInItsBackoff) {
    for (const char* mode : {"listener", "caller"}) {
        const int port = free_udp_port();
        auto receiver = std::make_unique<SRTReceiverThread>();
        ReceiverRecorder rec(*receiver);
        receiver->set_config(srt_cfg("127.0.0.1", port, mode, ""));
        receiver->start();
        if (std::string(mode) == "caller") {
            ASSERT_TRUE(
                poll_until([&] { return rec.has_status_containing("Failed to open SRT stream"); }, 30.0));
        } else {
            ASSERT_TRUE(poll_until([&] { return rec.has_status("Connecting (SRT/listener)..."); }));
        }
        // The status is signalled before the wait it announces, so the thread gets time to enter
        // it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        receiver->stop(true);
        EXPECT_TRUE(receiver->isFinished()) << mode;
        // The bound covers the whole stop(true) call, which has to cut the wait short and end the
        // worker.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.5)
            << mode;
    }
}

TEST_F(SrtStreamTest, ShutdownFindsEveryReceiverEndedWithinItsWait) {
    test::LogCapture logs;
    {
        // The manager lives in an inner scope so that the log lines of its destruction are
        // captured too.
        VideoFeedManager manager;
        ASSERT_NE(manager.attach(QStringLiteral("z1"), srt_cfg("", free_udp_port(), "listener", ""),
                                 QStringLiteral("home_canvas")),
                  nullptr);
        ASSERT_NE(manager.attach(QStringLiteral("z2"),
                                 srt_cfg("127.0.0.1", free_udp_port(), "caller", "long-passphrase"),
                                 QStringLiteral("home_canvas")),
                  nullptr);
        // The caller fails its first open and waits; the listener waits for a peer.
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        manager.shutdown_all();
    }
    // A receiver that outlasts the shutdown is looked for by this log text.
    EXPECT_EQ(logs.count("still running"), 0);
    // Written out here because the manager's receivers have no recorder to hand to
    // expect_secret_nowhere.
    for (const auto& line : logs.lines()) EXPECT_EQ(line.find("long-passphrase"), std::string::npos) << line;
}

}  // namespace
}  // namespace spotwright::video::testing
