/*
 * Runs the worker's loop against a fake channel, clock and opener, so no camera is needed and the
 * waits pass in fake time. A test queues control messages and open outcomes, calls run() on its
 * own thread, and afterwards compares what the fakes recorded: messages sent, addresses opened,
 * pictures written, stops and closes. While the loop runs, a test can act through the clock's
 * on_sleep callback, which pushes a new configuration or a stop at a chosen moment. A run
 * therefore needs something that ends it: a stop message, the clock's limit, or a worker that
 * gives up by itself.
 */
#include "video/stream/module/rtsp_worker.h"

#include <gtest/gtest.h>

#include "worker_fakes.h"

namespace spotwright::video::stream::testing {
namespace {

// The order of the members matters: clock is built from channel, and worker from all three fakes,
// so they must be declared before it. They are then also destroyed after it.
struct Loop {
    FakeChannel channel;
    FakeClock clock{channel};
    FakeOpener opener;
    RtspWorker worker{channel, opener, clock};
    int run() { return worker.run(); }
};

TEST(RtspWorkerLoop, OpensTheConfiguredStreamAndWritesEveryPicture) {
    Loop loop;
    loop.channel.control = {config("  rtsp://cam/s  ", "TCP")};
    OpenOutcome ok;
    for (int i = 0; i < 3; ++i) {
        ok.drainer->frames.push_back(picture(16, 8));
        // Capture times 500, 501 and 502 cannot be mistaken for the sequence numbers 1, 2 and 3,
        // so a picture that carries the wrong one of the two shows up below.
        ok.drainer->frames.back().capture_ns = 500 + i;
    }
    loop.opener.outcomes = {ok};
    loop.clock.on_sleep = [&](FakeClock& c) {
        // The stop goes out once the third picture is written; an earlier one could end the loop
        // with pictures still unread. stop_sent keeps later sleeps from queueing a second stop.
        if (loop.channel.frames.size() == 3 && !c.stop_sent) {
            c.channel.control.push_back(stop_message());
            c.stop_sent = true;
        }
    };
    EXPECT_EQ(loop.run(), 0);
    // The waiting status comes first even though a configuration was already queued before the run
    // began.
    const std::vector<Sent> expected = {{"status", "Waiting for RTSP URL..."},
                                        {"startup_connecting", "Connecting to rtsp://cam/s..."},
                                        {"startup_connected", "Connected: rtsp://cam/s"}};
    EXPECT_EQ(loop.channel.sent, expected);
    ASSERT_EQ(loop.opener.urls, std::vector<std::string>{"rtsp://cam/s"});
    EXPECT_EQ(loop.opener.options[0].format[0],
              (std::pair<std::string, std::string>{"rtsp_transport", "tcp"}));
    ASSERT_EQ(loop.channel.frames.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loop.channel.frames[static_cast<std::size_t>(i)].seq, i + 1);
        EXPECT_EQ(loop.channel.frames[static_cast<std::size_t>(i)].capture_ns, 500 + i);
    }
    EXPECT_EQ(loop.channel.wakers_made, 1) << "the drainer wakes the channel";
    EXPECT_EQ(loop.opener.current->stop_calls, 1);
    EXPECT_EQ(loop.opener.inputs->closes, 1);
}

TEST(RtspWorkerLoop, FirstOpenThatFailsIsReportedOnceAndIdlesUntilTheConfigChanges) {
    Loop loop;
    loop.channel.control = {config("rtsp://cam/s")};
    loop.opener.outcomes = {OpenOutcome{"Connection refused"}, OpenOutcome{"Connection refused"}};
    int step = 0;
    loop.clock.on_sleep = [&](FakeClock& c) {
        step += 1;
        // The address and transport are unchanged, so no new open may follow. The two opens
        // counted below are the one at the start and the one for "tcp" at step 40.
        if (step == 20)
            c.channel.control.push_back(config("rtsp://cam/s", "udp", true, true));  // same: ignored
        if (step == 40) c.channel.control.push_back(config("rtsp://cam/s", "tcp"));
        if (step == 60) c.channel.control.push_back(stop_message());
    };
    loop.run();
    EXPECT_EQ(loop.opener.urls.size(), 2u);
    EXPECT_EQ(loop.channel.count("startup_failed"), 2);
    EXPECT_EQ(loop.channel.count("reconnect_failed"), 0);
    // Entry 0 is the waiting status and entry 1 the connecting message, so the failure is entry 2,
    // with the opener's own error text unaltered.
    EXPECT_EQ(loop.channel.sent[2], (Sent{"startup_failed", "Connection refused"}));
    EXPECT_EQ(loop.clock.count_sleeps(RECONNECT_DELAY_SECS), 0) << "no wait after a start-up failure";
}

TEST(RtspWorkerLoop, ResumedStreamReconnectsAndRetriesEverySecond) {
    Loop loop;
    // With these flags a failed first open is treated as a reconnect: it is retried without a new
    // configuration and reported as reconnect_failed, never as startup_failed.
    loop.channel.control = {config("rtsp://cam/s", "udp", true, true)};
    OpenOutcome ok;
    ok.drainer->frames.push_back(picture(4, 4));
    loop.opener.outcomes = {OpenOutcome{"Connection timed out"}, OpenOutcome{"Connection timed out"}, ok};
    loop.clock.on_sleep = [&](FakeClock& c) {
        if (!loop.channel.frames.empty() && !c.stop_sent) {
            c.channel.control.push_back(stop_message());
            c.stop_sent = true;
        }
    };
    loop.run();
    const std::vector<Sent> expected = {
        {"status", "Waiting for RTSP URL..."},
        {"startup_connecting", "Connecting to rtsp://cam/s..."},
        {"reconnect_attempt", "Reconnecting to rtsp://cam/s..."},
        {"reconnect_failed", "Failed to open stream. Retrying... (Connection timed out)"},
        {"reconnect_attempt", "Reconnecting to rtsp://cam/s..."},
        {"reconnect_failed", "Failed to open stream. Retrying... (Connection timed out)"},
        {"reconnect_attempt", "Reconnecting to rtsp://cam/s..."},
        {"startup_connected", "Reconnected: rtsp://cam/s"}};
    // A success after retries keeps the kind startup_connected; just its text changes from
    // "Connected" to "Reconnected".
    EXPECT_EQ(loop.channel.sent, expected);
    // Two failed opens give two waits, and the third open succeeds without another.
    EXPECT_EQ(loop.clock.count_sleeps(RECONNECT_DELAY_SECS), 2);
}

TEST(RtspWorkerLoop, LostAndStalledStreamsReconnect) {
    struct Case {
        const char* name;
        bool error;
        const char* message;
    };
    for (const Case& c : {Case{"lost", true, "Stream lost. Reconnecting..."},
                          Case{"stalled", false, "Stream stalled. Reconnecting..."}}) {
        Loop loop;
        loop.channel.control = {config("rtsp://cam/s")};
        OpenOutcome first;
        // Neither case has a picture in its first stream. With the error flag set the loss is
        // reported at once as "lost"; without it the loop has to find out by the lack of pictures
        // and reports "stalled".
        first.drainer->error = c.error;
        OpenOutcome second;
        second.drainer->frames.push_back(picture(4, 4));
        loop.opener.outcomes = {first, second};
        loop.clock.on_sleep = [&](FakeClock& clock) {
            if (!loop.channel.frames.empty() && !clock.stop_sent) {
                clock.channel.control.push_back(stop_message());
                clock.stop_sent = true;
            }
        };
        loop.run();
        const std::vector<std::string> kinds = {"status",      "startup_connecting", "startup_connected",
                                                "stream_lost", "reconnect_attempt",  "startup_connected"};
        EXPECT_EQ(loop.channel.kinds(), kinds) << c.name;
        EXPECT_EQ(loop.channel.sent[3].message, c.message) << c.name;
        EXPECT_EQ(loop.channel.sent[5].message, "Reconnected: rtsp://cam/s") << c.name;
        // One close is for the stream that was given up, the other for the second stream when the
        // stop arrives. The counter runs on across both opens.
        EXPECT_EQ(loop.opener.inputs->closes, 2) << c.name;
    }
}

TEST(RtspWorkerLoop, StallIsDeclaredOnlyAfterMoreThanThreeSeconds) {
    Loop loop;
    loop.channel.control = {config("rtsp://cam/s")};
    // The limit lies just above the 3.0 s bound: one stall fits into the run, while a second would
    // need more than 3 s of further silence.
    loop.clock.limit = 3.2;
    loop.run();
    // The open sets the stall clock; the loop waits for its drainer, at the latest until the stall
    // falls due, and looks again after every wake-up until the gap exceeds 3.0 s.
    ASSERT_EQ(loop.channel.count("stream_lost"), 1);
    ASSERT_FALSE(loop.clock.waits.empty());
    // No fake time passes between the open and the first wait, so that wait gets the full bound as
    // its timeout.
    EXPECT_DOUBLE_EQ(loop.clock.waits.front(), MAX_STALE_SECS);
    // At least 3000 waits within about 3 s means that they end after roughly a millisecond, long
    // before their timeout.
    EXPECT_GE(loop.clock.count_waits(), 3000);
}

// A lossy link: packets keep coming for 20 s but make no picture. The stream stays open, and only
// once its packets have stopped for more than 3 s is it stalled.
TEST(RtspWorkerLoop, AStreamWhosePacketsStillComeIsNotStalled) {
    Loop loop;
    loop.channel.control = {config("rtsp://cam/s")};
    OpenOutcome silent;
    silent.drainer->seconds_since_packet = 0.01;
    loop.opener.outcomes = {silent};
    // A reading of the fake clock, compared with c.t, not a length of time.
    constexpr double PACKETS_STOP_AT = 120.0;
    double stalled_at = 0.0;
    loop.clock.on_sleep = [&](FakeClock& c) {
        // The outcome copied into the opener shares its drainer with `silent`, so the running loop
        // sees this change. At t = 122.5 the silence is 2.5 s and the stream stays; at t = 123.001
        // it is 3.001 s and counts as a stall.
        if (c.t > PACKETS_STOP_AT) silent.drainer->seconds_since_packet = c.t - PACKETS_STOP_AT;
        // The callback runs after time has moved on, so the report is first noticed when t already
        // includes the wait that followed it. Without taking that wait off, the upper bound of
        // 123.01 below could not hold.
        if (stalled_at == 0.0 && loop.channel.count("stream_lost") == 1) {
            stalled_at = c.t - c.sleeps.back();  // before the wait that follows the report
            c.channel.control.push_back(stop_message());
            c.stop_sent = true;
        }
    };
    loop.run();
    ASSERT_EQ(loop.channel.count("stream_lost"), 1);
    EXPECT_EQ(loop.channel.sent[3].message, "Stream stalled. Reconnecting...");
    EXPECT_GT(stalled_at, PACKETS_STOP_AT + MAX_STALE_SECS);
    EXPECT_LT(stalled_at, PACKETS_STOP_AT + MAX_STALE_SECS + 0.01);
}

TEST(RtspWorkerLoop, DecodeThreadThatWillNotStopEndsTheWorkerWithoutTouchingTheInput) {
    Loop loop;
    loop.channel.control = {config("rtsp://cam/s")};
    OpenOutcome stuck;
    // This drainer refuses to stop and delivers no picture, so the stall leads the worker into a
    // stop that fails.
    stuck.drainer->stops = false;
    loop.opener.outcomes = {stuck};
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(loop.channel.count("stream_lost"), 1);
    EXPECT_EQ(loop.channel.count("worker_restart_requested"), 2);
    EXPECT_EQ(loop.channel.sent.back(),
              (Sent{"worker_restart_requested", "Restarting RTSP stream worker..."}));
    // A decode thread that did not stop may still be reading from the input, so closing it here
    // would pull it away from under that thread.
    EXPECT_EQ(loop.opener.inputs->closes, 0);
    EXPECT_EQ(loop.opener.current->stop_calls, 2);
}

TEST(RtspWorkerLoop, OnlyRtspAddressesAreOpened) {
    // FFmpeg itself can open such addresses, and file, concat and subfile reach local files. The
    // refusal must therefore come before the opener is called, which the empty list of opened
    // addresses shows.
    for (const char* url : {"file:///etc/passwd", "concat:/a|/b", "subfile:,,start,0,end,0,,:/etc/hosts",
                            "http://cam/s", "/etc/passwd"}) {
        Loop loop;
        loop.channel.control = {config(url)};
        loop.clock.limit = 1.0;
        loop.run();
        EXPECT_TRUE(loop.opener.urls.empty()) << url;
        ASSERT_EQ(loop.channel.count("startup_failed"), 1) << url;
        EXPECT_EQ(loop.channel.sent[2].message, SCHEME_REFUSED_TEXT) << url;
    }
    // The scheme is compared without regard to case, and the TLS form is accepted too.
    for (const char* url : {"RTSP://cam/s", "rtsps://cam/s"}) EXPECT_TRUE(is_rtsp_url(url)) << url;
}

TEST(RtspWorkerLoop, OpenOptionsSplitBetweenDemuxerAndDecoder) {
    const OpenOptions low = rtsp_open_options("udp", true);
    // rtsp_transport has to stay first, since the first test reads it as format[0]. FFmpeg takes
    // the timeout in microseconds, so 2000000 is 2 s.
    const OptionList format = {{"rtsp_transport", "udp"},
                               {"timeout", "2000000"},
                               {"protocol_whitelist", "rtsp,rtsps,rtp,srtp,udp,tcp,tls"},
                               {"fflags", "nobuffer"},
                               {"max_delay", "0"},
                               {"reorder_queue_size", "0"},
                               {"probesize", "131072"},
                               {"analyzeduration", "0"}};
    EXPECT_EQ(low.format, format);
    EXPECT_EQ(low.decoder, (OptionList{{"flags", "+low_delay"}, {"ec", "deblock"}}))
        << "a damaged picture is concealed without the slow search for its motion";
    EXPECT_TRUE(low.low_latency);
    EXPECT_FALSE(low.probe_streams) << "the first key frame is decoded, not analysed away";
    EXPECT_TRUE(low.own_rtsp) << "a picture is decoded when its last packet comes";
    // The leading space comes through unchanged: this function does not trim the transport.
    // Without low latency the list ends after the three options that both modes share.
    const OpenOptions plain = rtsp_open_options(" tcp", false);
    EXPECT_EQ(plain.format, (OptionList{{"rtsp_transport", " tcp"},
                                        {"timeout", "2000000"},
                                        {"protocol_whitelist", "rtsp,rtsps,rtp,srtp,udp,tcp,tls"}}));
    EXPECT_TRUE(plain.decoder.empty());
    EXPECT_FALSE(plain.low_latency);
    EXPECT_TRUE(plain.probe_streams);
    EXPECT_FALSE(plain.own_rtsp);
}

TEST(RtspWorkerLoop, FrameTooLargeIsReportedOncePerConfiguration) {
    Loop loop;
    // A picture takes 4 bytes a pixel: 8x8 needs 256 bytes and is dropped, 4x4 needs 64 and fits.
    loop.channel.capacity = 100;
    loop.channel.control = {config("rtsp://cam/s")};
    OpenOutcome first;
    for (int i = 0; i < 3; ++i) first.drainer->frames.push_back(picture(8, 8));
    OpenOutcome second;
    second.drainer->frames.push_back(picture(8, 8));
    second.drainer->frames.push_back(picture(4, 4));
    loop.opener.outcomes = {first, second};
    int step = 0;
    loop.clock.on_sleep = [&](FakeClock& c) {
        step += 1;
        // Another address is a new configuration, so its first oversized picture is reported
        // again: one text for each of the two streams.
        if (step == 5) c.channel.control.push_back(config("rtsp://cam/t"));
        if (step == 10) c.channel.control.push_back(stop_message());
    };
    loop.run();
    EXPECT_EQ(loop.channel.count("text"), 2);
    EXPECT_EQ(loop.channel.sent[3], (Sent{"text", "Frame too large for buffer (8x8, 256 bytes). Dropping."}));
    ASSERT_EQ(loop.channel.frames.size(), 1u);
    // A dropped picture uses up no sequence number: the 4x4 one comes after an 8x8 one and is
    // still number 1.
    EXPECT_EQ(loop.channel.frames[0].seq, 1);
}

TEST(RtspWorkerLoop, EmptyUrlWaitsAndConfigsBehindAStopAreNotRead) {
    Loop loop;
    // The queue is read to its end before anything is opened. The empty address announces nothing,
    // a and b are announced in turn, and the stop then ends the run before either is opened. The
    // configuration for c stays in the queue, hence the size of 1 below.
    loop.channel.control = {config(""), config("rtsp://cam/a"), config("rtsp://cam/b"), stop_message(),
                            config("rtsp://cam/c")};
    loop.run();
    const std::vector<Sent> expected = {{"status", "Waiting for RTSP URL..."},
                                        {"startup_connecting", "Connecting to rtsp://cam/a..."},
                                        {"startup_connecting", "Connecting to rtsp://cam/b..."}};
    EXPECT_EQ(loop.channel.sent, expected);
    EXPECT_TRUE(loop.opener.urls.empty());
    EXPECT_EQ(loop.channel.control.size(), 1u);
}

}  // namespace
}  // namespace spotwright::video::stream::testing
