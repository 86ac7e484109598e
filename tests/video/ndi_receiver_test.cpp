/*
 * Runs the NDI receiver with its worker process against a scripted fake runtime. Most tests set up
 * the FakeNdi script first, then start the receiver, attach a recorder and poll until a frame or
 * status arrives. Results are judged from two sides: the statuses and frames the receiver
 * publishes, and the runtime calls that the fake counts or lists. Tests that loop over cases end
 * the receiver before the next case begins, so that no worker of one script runs into the next.
 */
#include "video/ndi/ndi_receiver.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fake_ndi.h"
#include "receiver_recorder.h"
#include "support/log_capture.h"
#include "video/feeds/feed_manager.h"
#include "video/ndi/ndi_api.h"
#include "worker_fixture.h"

namespace spotwright::video::testing {
namespace {

using core::Json;

Json ndi_cfg(Json ndi) {
    return core::JsonObject{{"protocol", "ndi"}, {"ndi", std::move(ndi)}};
}

// The receiver comes from the same table of kinds under the name "ndi", not from its class
// directly. The tests poll right after this call without starting anything themselves.
std::unique_ptr<VideoReceiver> start_ndi(const Json& cfg) {
    return make_receiver(default_receiver_kinds(), QStringLiteral("ndi"), cfg);
}

// Stops with wait and lets the thread finish; the worker and its blocks are gone afterwards.
void finish(VideoReceiver& receiver) {
    receiver.stop(true);
    // The 10 second limit turns a thread that hangs into a test failure instead of a blocked run.
    EXPECT_TRUE(receiver.wait(10000));
}

// The pids of this process's NDI workers.
std::vector<pid_t> ndi_workers() {
    std::vector<pid_t> pids;
    for (const auto& child : child_processes()) {
        // The command line separates arguments with NUL bytes. Appending '\0' as a character keeps
        // it in the string, so "ndi" must be the whole argument that follows the flag; inside one
        // literal the text would end at the first NUL.
        if (child.cmdline.find(std::string("--spotwright-worker") + '\0' + "ndi" + '\0') != std::string::npos)
            pids.push_back(child.pid);
    }
    return pids;
}

using NdiReceiverTest = WorkerTest;

TEST_F(NdiReceiverTest, PublishesFramesOfTheSourceMatchedByNameOrByParts) {
    struct Case {
        const char* name;
        Json ndi;
        const char* connected;
    };
    // In the second case no source is called "renamed", so the match has to come from the parts,
    // CAM and One giving "CAM (One)". The status still shows the configured name.
    const Case cases[] = {
        {"exact", core::JsonObject{{"source_name", "CAM (One)"}}, "Connected: CAM (One)"},
        {"by parts",
         core::JsonObject{{"source_name", "renamed"}, {"client_name", "CAM"}, {"stream_name", "One"}},
         "Connected: renamed"},
    };
    for (const Case& c : cases) {
        // The unwanted source is listed first, so a receiver that simply took the first one would
        // fail the recv_connect check below.
        FakeNdi fake("video BGRA 64 48 0\nsource 0 -1 video OTHER (Two)|\nsource 0 -1 video CAM (One)|\n");
        auto receiver = start_ndi(ndi_cfg(c.ndi));
        ReceiverRecorder recorder(*receiver);
        ASSERT_TRUE(poll_until([&] { return recorder.frame_count() >= 3; })) << c.name;
        const auto statuses = recorder.statuses();
        ASSERT_GE(statuses.size(), 2u) << c.name;
        EXPECT_EQ(statuses[0], "Waiting for NDI source...") << c.name;
        EXPECT_EQ(statuses[1], c.connected) << c.name;
        const auto frames = recorder.frames();
        int last_blue = 0;
        for (int i = 0; i < 3; ++i) {
            // The sequence numbers handed out with the frames start at 1 and have no gaps.
            EXPECT_EQ(frames[static_cast<std::size_t>(i)].first, i + 1) << c.name;
            const QImage& image = frames[static_cast<std::size_t>(i)].second;
            ASSERT_EQ(image.size(), QSize(64, 48)) << c.name;
            EXPECT_EQ(image.format(), QImage::Format_ARGB32);
            // The fake's frame n has the bytes (n, x, y, 200): blue counts frames.
            const QRgb px = image.pixel(5, 7);
            EXPECT_EQ(qGreen(px), 5) << c.name;
            EXPECT_EQ(qRed(px), 7) << c.name;
            EXPECT_EQ(qAlpha(px), 200) << c.name;
            // Strictly rising blue means no frame is published twice, yet it allows frames of the
            // runtime to be skipped in between.
            EXPECT_GT(qBlue(px), last_blue) << c.name;
            last_blue = qBlue(px);
        }
        EXPECT_EQ(fake.count("recv_connect CAM (One)"), 1) << c.name;
        QElapsedTimer timer;
        timer.start();
        receiver->stop(true);
        // stop(true) may take up to 1500 ms; the extra 250 ms are slack for a busy machine.
        EXPECT_LE(timer.elapsed(), 1500 + 250) << c.name;
        EXPECT_TRUE(receiver->wait(10000));
    }
}

TEST_F(NdiReceiverTest, EveryPixelFormatOfTheRuntimeReachesTheImage) {
    struct Case {
        const char* fourcc;
        int stride;
        int alpha;  // -1: a YUV grey
    };
    // 32 pixels take 128 bytes as BGRX and 32 bytes per luma row as I420, so strides 160 and 48
    // bring padded rows through the whole path. Formats with real alpha keep the 200 of the fake,
    // the X formats must come out opaque.
    const Case cases[] = {{"BGRA", 0, 200}, {"BGRX", 160, 255}, {"RGBA", 0, 200}, {"RGBX", 0, 255},
                          {"UYVY", 0, -1},  {"NV12", 0, -1},    {"I420", 48, -1}, {"YV12", 0, -1}};
    for (const Case& c : cases) {
        FakeNdi fake(std::string("video ") + c.fourcc + " 32 16 " + std::to_string(c.stride) +
                     "\nsource 0 -1 video CAM (1)|\n");
        auto receiver = start_ndi(ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}}));
        ReceiverRecorder recorder(*receiver);
        ASSERT_TRUE(poll_until([&] { return recorder.frame_count() >= 1; })) << c.fourcc;
        const QImage image = recorder.frames()[0].second;
        EXPECT_EQ(image.size(), QSize(32, 16)) << c.fourcc;
        const QRgb px = image.pixel(5, 7);
        if (c.alpha >= 0) {
            EXPECT_EQ(qGreen(px), 5) << c.fourcc;
            EXPECT_EQ(qRed(px), 7) << c.fourcc;
            EXPECT_EQ(qAlpha(px), c.alpha) << c.fourcc;
        } else {
            // A grey has equal channels; the tolerance of 2 covers rounding in the YUV conversion.
            EXPECT_NEAR(qRed(px), qGreen(px), 2) << c.fourcc;
            EXPECT_NEAR(qBlue(px), qGreen(px), 2) << c.fourcc;
            EXPECT_EQ(qAlpha(px), 255) << c.fourcc;
        }
        finish(*receiver);
    }
}

TEST_F(NdiReceiverTest, AFrameTheConversionRefusesCostsThatFrameNotTheFeed) {
    // I420 of odd height is a block OpenCV's conversion refuses.
    FakeNdi fake("video I420 32 15 0\nsource 0 -1 video CAM (1)|\n");
    auto receiver = start_ndi(ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}}));
    ReceiverRecorder recorder(*receiver);
    // Searches the whole list, not just the last entry, since other statuses may have followed the
    // failure by the time of the poll.
    const auto shows_failure = [&] {
        const auto statuses = recorder.statuses();
        return std::find(statuses.begin(), statuses.end(), "NDI frame could not be converted.") !=
               statuses.end();
    };
    ASSERT_TRUE(poll_until(shows_failure));
    // Several more frames come and go: the worker and the receiver keep running.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(receiver->isRunning());
    // One worker is still there, so the refused frames did not end the process.
    EXPECT_EQ(ndi_workers().size(), 1u);
    EXPECT_EQ(recorder.frame_count(), 0u);
    finish(*receiver);
}

TEST_F(NdiReceiverTest, TakesAtMost25FramesPerSecond) {
    FakeNdi fake("video BGRX 32 16 0\nsource 0 -1 video CAM (1)|\n");
    auto receiver = start_ndi(ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}}));
    ReceiverRecorder recorder(*receiver);
    ASSERT_TRUE(poll_until([&] { return recorder.frame_count() >= 1; }));
    // Counting starts after the first frame, which keeps the calls made while connecting out of
    // the rate.
    const int before = fake.count("capture");
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const int captures = fake.count("capture") - before;
    // The time is measured because the sleep can overrun. For exactly 1.2 s the limit is 25 * 1.2
    // + 2 = 32 captures; the 2 allow for captures at the edges, such as one between reading
    // `before` and `start`. The lower bound of 5 is loose on purpose of slow machines, but still
    // shows that capturing goes on.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(captures, 25.0 * took + 2);
    EXPECT_GE(captures, 5);
    EXPECT_EQ(qAlpha(recorder.frames().back().second.pixel(0, 0)), 255);  // BGRX gives opaque pixels
    finish(*receiver);
}

TEST_F(NdiReceiverTest, FramesAreReducedForTheBandwidthAndTheBlock) {
    struct Case {
        const char* video;
        const char* bandwidth;
        QSize size;
    };
    // At high bandwidth the side limit is 3840, so 4096 x 2160 is halved. At low it is 1280: 1920
    // x 1080 is halved to 960 x 540 and 1280 x 720 stays as it is. "LOW" shows that letter case
    // does not matter for the limit.
    const Case cases[] = {
        {"video BGRA 3840 2400 0", "high", {1920, 1200}},  // fits the sides, not the block
        {"video UYVY 4096 2160 0", "high", {2048, 1080}},
        {"video BGRA 1920 1080 0", "LOW", {960, 540}},
        {"video BGRA 1280 720 0", "low", {1280, 720}},
    };
    for (const Case& c : cases) {
        FakeNdi fake(std::string(c.video) + "\nsource 0 -1 video CAM (1)|\n");
        auto receiver =
            start_ndi(ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}, {"bandwidth", c.bandwidth}}));
        ReceiverRecorder recorder(*receiver);
        ASSERT_TRUE(poll_until([&] { return recorder.frame_count() >= 1; })) << c.video;
        EXPECT_EQ(recorder.frames()[0].second.size(), c.size) << c.video << " " << c.bandwidth;
        finish(*receiver);
    }
}

TEST_F(NdiReceiverTest, LowBandwidthRecreatesTheReceiverAndCapsAt1280) {
    FakeNdi fake("video BGRA 1920 1080 0\nsource 0 -1 video CAM (1)|\n");
    auto receiver = start_ndi(ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}}));
    ReceiverRecorder recorder(*receiver);
    ASSERT_TRUE(poll_until([&] { return recorder.frame_count() >= 1; }));
    EXPECT_EQ(recorder.frames()[0].second.width(), 1920);
    receiver->set_config(ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}, {"bandwidth", "low"}}));
    // back() is valid here because a first frame has been recorded above. Frames of width 1920 may
    // still arrive for a while after the change, hence the poll.
    ASSERT_TRUE(poll_until([&] { return recorder.frames().back().second.width() == 960; }));
    EXPECT_EQ(fake.count("recv_create bandwidth=100 color=0"), 1);
    EXPECT_EQ(fake.count("recv_create bandwidth=0 color=0"), 1);
    // Checked before finish(): at this point the first receiver has been destroyed and the second
    // one is still in use, so the count is one against two creations.
    EXPECT_EQ(fake.count("recv_destroy"), 1);
    EXPECT_EQ(fake.count("recv_connect CAM (1)"), 2);
    finish(*receiver);
}

TEST_F(NdiReceiverTest, VanishedSourceReconnectsAfter101EmptyCaptures) {
    FakeNdi fake("source 0 0.6 video CAM (1)|\n");
    auto receiver = start_ndi(ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}}));
    ReceiverRecorder recorder(*receiver);
    ASSERT_TRUE(poll_until([&] { return recorder.has_status("Source not visible on network."); }, 20.0));
    // Ending the receiver before reading the calls keeps the list from growing during the scan
    // below.
    finish(*receiver);
    const auto calls = fake.calls();
    std::size_t last_video = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The last free_video marks the final frame taken from the source; captures after it
        // brought no video.
        if (calls[i] == "free_video") last_video = i;
    }
    // Index 0 is also the starting value, so a result above it proves that video was received at
    // all.
    ASSERT_GT(last_video, 0u);
    int empty = 0;
    // Counts up to the next get_sources, the point where the search for the source begins again.
    // Up to 100 empty captures in a row are tolerated and the 101st gives up the connection.
    for (std::size_t i = last_video + 1; i < calls.size() && calls[i] != "get_sources"; ++i) {
        empty += calls[i] == "capture" ? 1 : 0;
    }
    EXPECT_EQ(empty, 101);
    // The source did deliver video before it went away, so the message about a missing signal
    // would be misleading here.
    EXPECT_FALSE(recorder.has_status("Connected (no video signal from source)"));
}

TEST_F(NdiReceiverTest, AudioOnlySourceIsReportedOnceWithoutVideo) {
    FakeNdi fake("source 0 -1 audio CAM (1)|\n");
    auto receiver = start_ndi(ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}}));
    ReceiverRecorder recorder(*receiver);
    ASSERT_TRUE(
        poll_until([&] { return recorder.has_status("Connected (no video signal from source)"); }, 20.0));
    // Leaves time for the status to show up a second time if it were repeated, before the counts
    // are taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    finish(*receiver);
    EXPECT_EQ(recorder.count_status("Connected (no video signal from source)"), 1);
    EXPECT_EQ(recorder.count_status("Connected: CAM (1)"), 1);
    EXPECT_EQ(recorder.frame_count(), 0u);
    // Audio frames have to be given back to the runtime even though nothing is done with them.
    EXPECT_GT(fake.count("free_audio"), 50);
}

TEST_F(NdiReceiverTest, WorkerThatEndsOrIsKilledEndsTheRunWithItsExitCode) {
    struct Case {
        const char* script;
        Json ndi;
        const char* status;
        const char* warning;  // empty: the worker runs until killed
    };
    // The first two workers report their status and leave by themselves with exit code 0. The
    // third has a blank source name, stays alive waiting for a choice, and is killed by the test.
    const Case cases[] = {
        {"init_fails\n", Json::object(), "NDI runtime not available.",
         "NDI worker process exited unexpectedly (exitcode=0)"},
        {"receiver_null\n", Json::object(), "NDI worker init failed.",
         "NDI worker process exited unexpectedly (exitcode=0)"},
        {"", core::JsonObject{{"source_name", ""}}, "Select NDI source and stream.", ""},
    };
    for (const Case& c : cases) {
        FakeNdi fake(c.script);
        // Capturing starts before the receiver does, since a worker that fails at once may be
        // logged before the first poll.
        test::LogCapture log;
        auto receiver = start_ndi(ndi_cfg(c.ndi));
        ReceiverRecorder recorder(*receiver);
        ASSERT_TRUE(poll_until([&] { return recorder.has_status(c.status); })) << c.status;
        std::string warning = c.warning;
        if (warning.empty()) {
            const auto pids = ndi_workers();
            ASSERT_EQ(pids.size(), 1u);
            ::kill(pids[0], SIGKILL);
            // A death by signal is given as the negative signal number, so SIGKILL, which is 9,
            // reads -9.
            warning = "NDI worker process exited unexpectedly (exitcode=-9)";
        }
        // No stop() was called: the receiver thread must notice the end of its worker and finish
        // on its own.
        ASSERT_TRUE(receiver->wait(10000)) << c.status;
        EXPECT_TRUE(log.contains(warning)) << c.status;
    }
}

TEST_F(NdiReceiverTest, MissingRuntimeIsReportedByTheWorker) {
    // Binding the runtime here first matters: the path changed below then affects the worker
    // process and not the runtime in this one.
    ASSERT_NE(ndi::ndi_api(), nullptr);  // this process keeps the runtime it bound
    // Kept so that the variable can be put back for later tests, which need the fake runtime
    // again.
    const std::string runtime = ndi::NdiApi::configured_path();
    ::setenv("SPOTWRIGHT_NDI_RUNTIME", "/nonexistent/libndi.so.6", 1);
    auto receiver = start_ndi(ndi_cfg(Json::object()));
    ReceiverRecorder recorder(*receiver);
    test::LogCapture log;
    EXPECT_TRUE(receiver->wait(10000));
    ::setenv("SPOTWRIGHT_NDI_RUNTIME", runtime.c_str(), 1);
    // The whole list is compared, so no waiting or connecting status may precede or follow the
    // message.
    EXPECT_EQ(recorder.statuses(), std::vector<std::string>{"NDI runtime library not found."});
}

TEST_F(NdiReceiverTest, ConfigThatFindsTheControlQueueFullIsSentLater) {
    FakeNdi fake("source 0 -1 video CAM (1)|\n");
    test::LogCapture log;
    // A record too big for a control slot fails like a full queue.
    Json big = ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}});
    // 80 * 1024 = 81,920 characters make the record too big. The key sits beside "ndi", outside
    // the values that are hashed, so the smaller config sent later has the same hash.
    big.as_object().set("notes", std::string(80 * 1024, 'n'));
    auto receiver = start_ndi(big);
    ReceiverRecorder recorder(*receiver);
    ASSERT_TRUE(poll_until([&] { return log.contains("ctrl_q full, config not sent"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Without the config the worker does not know which source to take, so a connection at this
    // point would mean that the record got through.
    EXPECT_FALSE(recorder.has_status("Connected: CAM (1)"));
    // The same hashed values again, now small enough: it still has to reach the worker.
    receiver->set_config(ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}}));
    // If the failed attempt had been remembered as sent, the equal hash would suppress this one
    // and the worker would wait forever.
    EXPECT_TRUE(poll_until([&] { return recorder.has_status("Connected: CAM (1)"); }));
    finish(*receiver);
    EXPECT_EQ(log.count("ctrl_q full, config not sent"), 1);
}

TEST(NdiConfigHash, CoversTheFiveValuesOnly) {
    using ndi::NDIReceiverThread;
    // MD5 of the text ["", "", "", "", "high"].
    EXPECT_EQ(NDIReceiverThread::cfg_hash(Json::object()),
              QStringLiteral("5196eb1510d789f5f3409289ec385b6c"));
    const Json base = ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}, {"bandwidth", "high"}});
    Json flipped = base;
    flipped.as_object().set("flip_horizontal", true);
    // A setting outside the hashed values leaves the hash alone, so changing it does not look like
    // a new source to the worker.
    EXPECT_EQ(NDIReceiverThread::cfg_hash(flipped), NDIReceiverThread::cfg_hash(base));
    const Json upper = ndi_cfg(core::JsonObject{{"source_name", "CAM (1)"}, {"bandwidth", "High"}});
    // The hash takes the text as written: "High" and "high" differ here.
    EXPECT_NE(NDIReceiverThread::cfg_hash(upper), NDIReceiverThread::cfg_hash(base));
}

}  // namespace
}  // namespace spotwright::video::testing
